#include "AppleJWT.h"

#include "APILogin.h"
#include "PrefsCreds.h"

#include "core/Exceptions.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QNetworkRequest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// A team ID of letters and digits names the file as it is; anything else (a path separator, a dot,
// a blank) is hex-encoded behind a "_" that no plain name holds, so it stays inside the folder.
QString KeyFileName(const QString& teamID) {
    bool plain = !teamID.isEmpty();
    for (const QChar c : teamID)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) plain = false;
    if (plain) return teamID + QStringLiteral(".p8");
    return QStringLiteral("_") + QString::fromLatin1(teamID.toUtf8().toHex()) + QStringLiteral(".p8");
}

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

AppleJWT::AppleJWT(const QString& teamID, int minutes) {
    const auto login = APILogin::GetAPIByTeamID(teamID);
    if (!login) throw NilObjectException(QStringLiteral("No credentials are stored for the team %1.").arg(teamID));
    mIssuer = login->IssuerID();
    mKeyID = login->KeyID();

    const QString temp = Core::PrivateTempDir();
    const QString folder = temp + QStringLiteral("/cvt");
    if (temp.isEmpty() || !Core::MakePrivateDir(folder))
        throw IOException(QStringLiteral("The folder for the key copy could not be made."));
    const QString path = folder + QLatin1Char('/') + KeyFileName(teamID);
    const QByteArray native = QFile::encodeName(path);

    // A leftover of an earlier run (whatever it is, even a link) goes; the new file is made
    // exclusively, so nothing but our own private file ever receives the key.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        throw IOException(QStringLiteral("The old key copy could not be removed: ") + ErrnoText(), errno);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw IOException(QStringLiteral("The key copy could not be created: ") + ErrnoText(), errno);

    bool ok = ::fchmod(fd, 0600) == 0;
    struct stat st {};
    ok = ok && ::fstat(fd, &st) == 0;
    const QByteArray& key = login->p8data();
    const char* p = key.constData();
    qsizetype left = key.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    const int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(native.constData());
        throw IOException(QStringLiteral("The key copy could not be written: ") +
                              QString::fromLocal8Bit(std::strerror(savedErrno)),
                          savedErrno);
    }
    mKeyFolderitem = path;
    mKeyDevice = st.st_dev;
    mKeyInode = st.st_ino;

    mMinutes = minutes;
    Reset();
}

AppleJWT::~AppleJWT() {
    RemoveKeyCopy();
}

void AppleJWT::RemoveKeyCopy() {
    if (mKeyFolderitem.isEmpty()) return;
    const QByteArray native = QFile::encodeName(mKeyFolderitem);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && st.st_dev == mKeyDevice && st.st_ino == mKeyInode)
        ::unlink(native.constData());
    mKeyFolderitem.clear();
}

std::shared_ptr<AppleJWT> AppleJWT::Create(const QString& teamID) {
    if (!Prefs::HasAppleJWTCreds(teamID)) return nullptr;
    auto& instances = Instances();
    if (instances.isEmpty()) {
        // Key copies never outlive the application.
        static bool quitHooked = false;
        if (!quitHooked && QCoreApplication::instance()) {
            quitHooked = true;
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { ResetToken(); });
        }
    }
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
    auto& instances = Instances();
    for (auto& source : instances) source->RemoveKeyCopy();
    instances.clear();
}

QString AppleJWT::Token() {
    if (Expired()) Reset();
    if (!mToken.isEmpty()) return mToken;
    mToken = SignedToken();
    return mToken;
}

bool AppleJWT::Expired() const {
    return Now() > mExpireTime;
}

void AppleJWT::Reset() {
    mCreateTime = Now();
    mExpireTime = QDateTime::fromSecsSinceEpoch(mCreateTime.toSecsSinceEpoch() + qint64(mMinutes) * 60, Qt::UTC);
    mToken.clear();
}

QString AppleJWT::Header() const {
    json header;
    header["alg"] = "ES256";
    header["kid"] = mKeyID.toStdString();
    header["typ"] = "JWT";
    return QString::fromStdString(header.dump());
}

QString AppleJWT::Payload() const {
    json payload;
    payload["iss"] = mIssuer.toStdString();
    payload["iat"] = mCreateTime.toSecsSinceEpoch();
    payload["exp"] = mExpireTime.toSecsSinceEpoch();
    payload["aud"] = "appstoreconnect-v1";
    return QString::fromStdString(payload.dump());
}

QString AppleJWT::SignedToken() const {
    if (mKeyFolderitem.isEmpty()) return QString();
    const Core::ToolResult result = Core::RunTool(
        QStringLiteral("tokenquill"),
        {QStringLiteral("-header"), Header(), QStringLiteral("-payload"), Payload(), QStringLiteral("-key"),
         mKeyFolderitem},
        {}, /*standardOutputOnly=*/true);
    if (!result.started || result.exitStatus != 0) return QString();
    return result.output.trimmed();
}

void AppleJWT::SetClock(std::function<QDateTime()> clock) {
    ClockFunction() = std::move(clock);
}

}  // namespace Apple
