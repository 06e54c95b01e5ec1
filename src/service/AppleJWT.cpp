#include "AppleJWT.h"

#include "APILogin.h"
#include "PrefsCreds.h"

#include "core/Exceptions.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "shell/Guard.h"
#include "shell/Logging.h"
#include "shell/Strings.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QHash>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Apple {

namespace {

using json = nlohmann::ordered_json;

struct Clocks {
    std::function<QDateTime()> wall;
    std::function<qint64()> monotonicMs;
};

Clocks& TheClocks() {
    static Clocks clocks;
    return clocks;
}

QDateTime Now() {
    const auto& clock = TheClocks().wall;
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

qint64 MonotonicMs() {
    const Clocks& clocks = TheClocks();
    if (clocks.monotonicMs) return clocks.monotonicMs();
    if (clocks.wall) return clocks.wall().toMSecsSinceEpoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A signer's words for the user and the log: enough to say why, never a flood.
constexpr qsizetype kReasonCharacters = 1000;

// The compact serialisation of a signed token: three base64url parts, nothing else.
bool IsCompactToken(const QString& text) {
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+")));
    return form.match(text).hasMatch();
}

QHash<QString, std::shared_ptr<AppleJWT>>& Instances() {
    static QHash<QString, std::shared_ptr<AppleJWT>> instances;
    return instances;
}

// Team IDs are compared ignoring case, so one team has one token source whatever its spelling.
QString CacheKey(const QString& teamID) {
    return teamID.toCaseFolded();
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

AppleJWT::AppleJWT(const QString& teamID, int minutes) {
    const auto login = APILogin::GetAPIByTeamID(teamID);
    if (!login) throw NilObjectException(QStringLiteral("No credentials are stored for the team %1.").arg(teamID));
    mIssuer = login->IssuerID();
    mKeyID = login->KeyID();
    mKey = login->p8data();
    mMinutes = minutes;
    Reset();
}

void AppleJWT::RemoveStaleKeyCopies() {
    try {
        const QByteArray folder = QFile::encodeName(Core::PrivateTempDir() + QStringLiteral("/cvt"));
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            // unlinkat removes a link itself, never what it leads to.
            if (name.endsWith(".p8")) ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::closedir(dir);
        ::rmdir(folder.constData());  // only when nothing else is left in it
    } catch (const IOException& e) {
        Logging::WriteLine(QStringLiteral("Old key copies could not be looked for: ") + e.Message());
    }
}

std::shared_ptr<AppleJWT> AppleJWT::Create(const QString& teamID) {
    if (!Prefs::HasAppleJWTCreds(teamID)) return nullptr;
    auto& instances = Instances();
    const QString key = CacheKey(teamID);
    auto it = instances.find(key);
    if (it == instances.end()) it = instances.insert(key, std::make_shared<AppleJWT>(teamID, 2));
    return it.value();
}

bool AppleJWT::ApplyHeader(QNetworkRequest& request, const QString& teamID) {
    const auto source = Create(teamID);
    if (!source) throw NilObjectException(QStringLiteral("No credentials are stored for the team %1.").arg(teamID));
    const QString token = source->Token();
    if (token.isEmpty()) return false;
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return true;
}

void AppleJWT::ResetToken() {
    Instances().clear();
}

void AppleJWT::WhenTokenReady(const QString& teamID, QObject* context, std::function<void()> then) {
    const auto source = Create(teamID);
    if (!source || source->Fresh() || source->FailedLately()) {
        then();
        return;
    }
    source->mWaiting.emplace_back(context, std::move(then));
    if (!source->mSigning) source->StartSigning(false);
}

AppleJWT::Lifetime AppleJWT::NewLifetime() const {
    const QDateTime now = Now();
    const qint64 monotonic = MonotonicMs();
    const qint64 wallMs = now.toMSecsSinceEpoch();
    const qint64 issued = now.toSecsSinceEpoch();
    // Its age counts from the whole second that "iat" names, so it never outlives "exp".
    const qint64 fraction = wallMs - issued * 1000;
    return {QDateTime::fromSecsSinceEpoch(issued, Qt::UTC),
            QDateTime::fromSecsSinceEpoch(issued + qint64(mMinutes) * 60, Qt::UTC), monotonic - fraction,
            wallMs - monotonic};
}

void AppleJWT::StartSigning(bool retry) {
    const Lifetime lifetime = NewLifetime();
    QStringList arguments;
    Core::ToolOptions options;
    QString why;
    if (!SigningCall(lifetime, arguments, options, why)) {
        // Those that wait are told as an event all the same, never inside the call that asked.
        QTimer::singleShot(0, [self = shared_from_this(), lifetime, retry, why] {
            Guard::Unexpected([&] { self->Signed(lifetime, retry, QString(), why); });
        });
        return;
    }
    // The source lives while a job of its own runs: the job holds it.
    mSigning = Core::StartTool(QStringLiteral("tokenquill"), arguments, options,
                               [self = shared_from_this(), lifetime, retry](const Core::ToolResult& result) {
                                   Guard::Unexpected([&] {
                                       QString why;
                                       const QString token = TokenOf(result, why);
                                       self->Signed(lifetime, retry, token, why);
                                   });
                               });
    // The tool has its own copy of the descriptor once started.
    ::close(options.inheritedFd);
}

void AppleJWT::Signed(const Lifetime& lifetime, bool retry, const QString& token, const QString& why) {
    if (mSigning) mSigning->deleteLater();
    mSigning = nullptr;
    if (!Install(lifetime, token)) {
        // A run that outlived its token's freshness (the clock jumped, the machine slept) is run
        // once more for those that wait; a token already spent is never handed out.
        if (!token.isEmpty() && !retry && !mWaiting.empty()) {
            StartSigning(true);
            return;
        }
        Failed(token.isEmpty() ? why : CameTooLate());
    }
    const auto waiting = std::exchange(mWaiting, {});
    for (const auto& [context, then] : waiting)
        if (context) then();
}

QString AppleJWT::CameTooLate() {
    Logging::WriteLine(QStringLiteral("No token was signed: the one tokenquill made came too late to be used."));
    return QStringLiteral("The token that tokenquill signed came too late to be used.");
}

bool AppleJWT::Install(const Lifetime& lifetime, const QString& token) {
    if (token.isEmpty() || !Left(lifetime, kRenewBeforeSecs)) return false;
    mCreateTime = lifetime.issued;
    mExpireTime = lifetime.expires;
    mCreateMs = lifetime.issuedMs;
    mWallAheadMs = lifetime.wallAheadMs;
    mToken = token;
    mFailedUntilMs.reset();
    mFailure.clear();
    return true;
}

void AppleJWT::Failed(const QString& why) {
    mFailedUntilMs = MonotonicMs() + qint64(kFailureKeptSecs) * 1000;
    mFailure = why;
}

bool AppleJWT::Left(const Lifetime& lifetime, int secs) const {
    const qint64 monotonic = MonotonicMs();
    if (qAbs(Now().toMSecsSinceEpoch() - monotonic - lifetime.wallAheadMs) > kClockJumpMs) return false;
    const qint64 lifetimeMs = lifetime.expires.toMSecsSinceEpoch() - lifetime.issued.toMSecsSinceEpoch();
    return monotonic - lifetime.issuedMs + qint64(secs) * 1000 <= lifetimeMs;
}

bool AppleJWT::Fresh() const {
    return !mToken.isEmpty() && Left({mCreateTime, mExpireTime, mCreateMs, mWallAheadMs}, kRenewBeforeSecs);
}

bool AppleJWT::FailedLately() const {
    return mFailedUntilMs && MonotonicMs() < *mFailedUntilMs;
}

QString AppleJWT::LastUnexpired() const {
    return Expired() ? QString() : mToken;
}

QString AppleJWT::Token() {
    if (Fresh()) return mToken;
    if (!FailedLately()) {
        const Lifetime lifetime = NewLifetime();
        QString why;
        const QString token = SignedToken(lifetime, why);
        if (Install(lifetime, token)) return mToken;
        Failed(token.isEmpty() ? why : CameTooLate());
    }
    return LastUnexpired();
}

QString AppleJWT::WhyNoToken() const {
    return mFailure;
}

bool AppleJWT::Expired() const {
    // Past its end by either clock: the wall clock that its times are read by, or the time that
    // has passed since it was issued.
    const qint64 lifetimeMs = mExpireTime.toMSecsSinceEpoch() - mCreateTime.toMSecsSinceEpoch();
    return Now() > mExpireTime || MonotonicMs() - mCreateMs > lifetimeMs;
}

void AppleJWT::Reset() {
    const Lifetime lifetime = NewLifetime();
    mCreateTime = lifetime.issued;
    mExpireTime = lifetime.expires;
    mCreateMs = lifetime.issuedMs;
    mWallAheadMs = lifetime.wallAheadMs;
    mToken.clear();
}

QString AppleJWT::Header() const {
    json header;
    header["alg"] = "ES256";
    header["kid"] = mKeyID.toStdString();
    header["typ"] = "JWT";
    return QString::fromStdString(header.dump());
}

QString AppleJWT::PayloadOf(const Lifetime& lifetime) const {
    json payload;
    payload["iss"] = mIssuer.toStdString();
    payload["iat"] = lifetime.issued.toSecsSinceEpoch();
    payload["exp"] = lifetime.expires.toSecsSinceEpoch();
    payload["aud"] = "appstoreconnect-v1";
    return QString::fromStdString(payload.dump());
}

bool AppleJWT::SigningCall(const Lifetime& lifetime, QStringList& arguments, Core::ToolOptions& options,
                           QString& why) const {
    // An anonymous file in memory: it has no name anyone could open, goes with its last
    // descriptor, and reaches this one run of tokenquill alone (close-on-exec elsewhere).
    const int fd = ::memfd_create("key", MFD_CLOEXEC);
    const int failure = fd < 0 ? errno : ::fchmod(fd, 0600) == 0 ? Core::WriteAll(fd, mKey) : errno;
    if (failure != 0) {
        if (fd >= 0) ::close(fd);
        why = QStringLiteral("The key could not be handed to tokenquill: ") + ErrnoText(failure);
        Logging::WriteLine(why);
        return false;
    }
    arguments = {QStringLiteral("-header"), Header(), QStringLiteral("-payload"), PayloadOf(lifetime), QStringLiteral("-key"),
                 QStringLiteral("/dev/fd/%1").arg(fd)};
    options.standardOutputOnly = true;
    options.inheritedFd = fd;
    options.maxOutputBytes = kMaxSignerOutput;
    return true;
}

QString AppleJWT::SignedToken(const Lifetime& lifetime, QString& why) const {
    QStringList arguments;
    Core::ToolOptions options;
    if (!SigningCall(lifetime, arguments, options, why)) return QString();
    const Core::ToolResult result = Core::RunTool(QStringLiteral("tokenquill"), arguments, options);
    ::close(options.inheritedFd);
    return TokenOf(result, why);
}

QString AppleJWT::TokenOf(const Core::ToolResult& result, QString& why) {
    const bool ended = result.started && result.exitStatus == 0 && !result.outputTooLarge;
    if (ended) {
        const QString token = result.output.trimmed();
        if (IsCompactToken(token)) return token;
    }

    // Standard output is never logged: a run that printed the token and then hung or failed still
    // holds it there. tokenquill writes only its own messages and flag errors to standard error.
    QString logged;
    if (ended || result.outputTooLarge) {
        // Whatever it wrote, it is no token, and it goes nowhere: not into a request, not into a header.
        why = QStringLiteral("tokenquill gave no token");
        logged = result.outputTooLarge
                     ? why + QStringLiteral(": it wrote more than %1 bytes and was stopped.").arg(kMaxSignerOutput)
                     : why + QStringLiteral(": its output is not one line of three base64url parts.");
    } else if (!result.started) {
        why = QStringLiteral("tokenquill could not be started: ") + result.output.trimmed();
    } else if (result.timedOut) {
        why = QStringLiteral("tokenquill did not finish in time.");  // the runner has logged its limit
    } else if (result.exitStatus < 0) {
        why = QStringLiteral("tokenquill ended abnormally.");
    } else {
        why = QStringLiteral("tokenquill ended with status %1.").arg(result.exitStatus);
    }
    if (logged.isEmpty()) {
        const QStringList errors = result.errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!errors.isEmpty()) why += QLatin1Char(' ') + errors.join(QStringLiteral(" / ")).trimmed();
    }
    why = Strings::Clip(why, kReasonCharacters);
    Logging::WriteLine(QStringLiteral("No token was signed: ") + (logged.isEmpty() ? why : logged));
    return QString();
}

void AppleJWT::SetClock(std::function<QDateTime()> wall, std::function<qint64()> monotonicMs) {
    TheClocks() = {std::move(wall), std::move(monotonicMs)};
}

}  // namespace Apple
