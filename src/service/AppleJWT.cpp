#include "AppleJWT.h"

#include "APILogin.h"
#include "PrefsCreds.h"

#include "core/Exceptions.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "shell/Guard.h"
#include "shell/Logging.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QHash>
#include <QNetworkRequest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Apple {

namespace {

using json = nlohmann::ordered_json;

std::function<QDateTime()>& ClockFunction() {
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime Now() {
    const auto& clock = ClockFunction();
    return clock ? clock() : QDateTime::currentDateTimeUtc();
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

void AppleJWT::ApplyHeader(QNetworkRequest& request, const QString& teamID) {
    const auto source = Create(teamID);
    if (!source) throw NilObjectException(QStringLiteral("No credentials are stored for the team %1.").arg(teamID));
    request.setRawHeader("Authorization", "Bearer " + source->Token().toUtf8());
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
    const qint64 issued = Now().toSecsSinceEpoch();
    return {QDateTime::fromSecsSinceEpoch(issued, Qt::UTC),
            QDateTime::fromSecsSinceEpoch(issued + qint64(mMinutes) * 60, Qt::UTC)};
}

void AppleJWT::StartSigning(bool retry) {
    const Lifetime lifetime = NewLifetime();
    QStringList arguments;
    Core::ToolOptions options;
    if (!SigningCall(lifetime, arguments, options)) {
        // Those that wait are told as an event all the same, never inside the call that asked.
        QTimer::singleShot(0, [self = shared_from_this(), lifetime, retry] {
            Guard::Unexpected([&] { self->Signed(lifetime, retry, Core::ToolResult{}); });
        });
        return;
    }
    // The source lives while a job of its own runs: the job holds it.
    mSigning = Core::StartTool(QStringLiteral("tokenquill"), arguments, options,
                               [self = shared_from_this(), lifetime, retry](const Core::ToolResult& result) {
                                   Guard::Unexpected([&] { self->Signed(lifetime, retry, result); });
                               });
    // The tool has its own copy of the descriptor once started.
    ::close(options.inheritedFd);
}

void AppleJWT::Signed(const Lifetime& lifetime, bool retry, const Core::ToolResult& result) {
    if (mSigning) mSigning->deleteLater();
    mSigning = nullptr;
    const QString token = TokenOf(result);
    if (!Install(lifetime, token)) {
        // A run that outlived its token's freshness (the clock jumped, the machine slept) is run
        // once more for those that wait; a token already spent is never handed out.
        if (!token.isEmpty() && !retry && !mWaiting.empty()) {
            StartSigning(true);
            return;
        }
        if (!token.isEmpty())
            Logging::WriteLine(QStringLiteral("No token was signed: the one tokenquill made came too late to be used."));
        mFailedUntil = Now().addSecs(kFailureKeptSecs);
    }
    const auto waiting = std::exchange(mWaiting, {});
    for (const auto& [context, then] : waiting)
        if (context) then();
}

bool AppleJWT::Install(const Lifetime& lifetime, const QString& token) {
    if (token.isEmpty() || Now().addSecs(kRenewBeforeSecs) > lifetime.expires) return false;
    mCreateTime = lifetime.issued;
    mExpireTime = lifetime.expires;
    mToken = token;
    mFailedUntil = QDateTime();
    return true;
}

bool AppleJWT::Fresh() const {
    return !mToken.isEmpty() && Now().addSecs(kRenewBeforeSecs) <= mExpireTime;
}

bool AppleJWT::FailedLately() const {
    return mFailedUntil.isValid() && Now() < mFailedUntil;
}

QString AppleJWT::LastUnexpired() const {
    return Expired() ? QString() : mToken;
}

QString AppleJWT::Token() {
    if (Fresh()) return mToken;
    if (!FailedLately()) {
        const Lifetime lifetime = NewLifetime();
        if (Install(lifetime, SignedToken(lifetime))) return mToken;
        mFailedUntil = Now().addSecs(kFailureKeptSecs);
    }
    return LastUnexpired();
}

bool AppleJWT::Expired() const {
    return Now() > mExpireTime;
}

void AppleJWT::Reset() {
    const Lifetime lifetime = NewLifetime();
    mCreateTime = lifetime.issued;
    mExpireTime = lifetime.expires;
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

bool AppleJWT::SigningCall(const Lifetime& lifetime, QStringList& arguments, Core::ToolOptions& options) const {
    // An anonymous file in memory: it has no name anyone could open, goes with its last
    // descriptor, and reaches this one run of tokenquill alone (close-on-exec elsewhere).
    const int fd = ::memfd_create("key", MFD_CLOEXEC);
    if (fd < 0) {
        Logging::WriteLine(QStringLiteral("The key could not be handed to tokenquill: ") + ErrnoText(errno));
        return false;
    }
    const int failure = ::fchmod(fd, 0600) == 0 ? Core::WriteAll(fd, mKey) : errno;
    if (failure != 0) {
        ::close(fd);
        Logging::WriteLine(QStringLiteral("The key could not be handed to tokenquill: ") + ErrnoText(failure));
        return false;
    }
    arguments = {QStringLiteral("-header"), Header(), QStringLiteral("-payload"), PayloadOf(lifetime), QStringLiteral("-key"),
                 QStringLiteral("/dev/fd/%1").arg(fd)};
    options.standardOutputOnly = true;
    options.inheritedFd = fd;
    return true;
}

QString AppleJWT::SignedToken(const Lifetime& lifetime) const {
    QStringList arguments;
    Core::ToolOptions options;
    if (!SigningCall(lifetime, arguments, options)) return QString();
    const Core::ToolResult result = Core::RunTool(QStringLiteral("tokenquill"), arguments, options);
    ::close(options.inheritedFd);
    return TokenOf(result);
}

QString AppleJWT::TokenOf(const Core::ToolResult& result) {
    if (result.started && result.exitStatus == 0) return result.output.trimmed();

    // Standard output is never logged: a run that printed the token and then hung or failed still
    // holds it there. tokenquill writes only its own messages and flag errors to standard error.
    QString why;
    if (!result.started)
        why = QStringLiteral("tokenquill could not be started: ") + result.output.trimmed();
    else if (result.timedOut)
        why = QStringLiteral("tokenquill did not finish in time.");  // the runner has logged its limit
    else if (result.exitStatus < 0)
        why = QStringLiteral("tokenquill ended abnormally.");
    else
        why = QStringLiteral("tokenquill ended with status %1.").arg(result.exitStatus);
    const QStringList errors = result.errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!errors.isEmpty()) why += QLatin1Char(' ') + errors.join(QStringLiteral(" / ")).trimmed();
    Logging::WriteLine(QStringLiteral("No token was signed: ") + why);
    return QString();
}

void AppleJWT::SetClock(std::function<QDateTime()> clock) {
    ClockFunction() = std::move(clock);
}

}  // namespace Apple
