#include "Paths.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Core {

namespace {

QString EnvOr(const char* name, const QString& fallback) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : QString::fromLocal8Bit(v);
}

bool IsPrivateDirOfOurs(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

QString HomeDir() {
    return EnvOr("HOME", QDir::homePath());
}

QString ApplicationSupportDir() {
    return EnvOr("XDG_DATA_HOME", HomeDir() + QStringLiteral("/.local/share"));
}

QString AppDataDir() {
    const QString dir = ApplicationSupportDir() + QLatin1Char('/') + QLatin1String(kBundleIdentifier);
    return MakePrivateDir(dir) ? dir : QString();
}

QString LibraryDir() {
    return HomeDir() + QStringLiteral("/Library");
}

bool MakePrivateDir(const QString& path) {
    if (path.isEmpty()) return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(p.constData(), 0700) != 0) return false;
    return true;
}

QString PrivateTempDir() {
    static QString cached;
    if (!cached.isEmpty() && IsPrivateDirOfOurs(QFile::encodeName(cached))) return cached;

    QString base = EnvOr("TMPDIR", QStringLiteral("/tmp"));
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString named = base + QStringLiteral("/corvinet-%1").arg(::getuid());
    const QByteArray n = QFile::encodeName(named);
    if (::mkdir(n.constData(), 0700) == 0 || errno == EEXIST) {
        if (IsPrivateDirOfOurs(n)) {
            cached = named;
            return cached;
        }
    }
    // Somebody else holds the usual name (or it is not private): make a fresh one instead.
    QByteArray tmpl = QFile::encodeName(named + QStringLiteral("-XXXXXX"));
    if (char* made = ::mkdtemp(tmpl.data())) {
        cached = QFile::decodeName(made);
        return cached;
    }
    return QString();
}

QString BundleDir() {
    const QByteArray env = qgetenv("CVT_BUNDLE_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    if (QCoreApplication::instance()) {
        QDir dir(QCoreApplication::applicationDirPath());
        // <bundle>/Contents/MacOS or <bundle>/Contents/Helpers
        if (dir.cdUp() && dir.dirName() == QLatin1String("Contents") && dir.cdUp()) return dir.absolutePath();
    }
    return QString();
}

QString ContentsDir() {
    return BundleDir() + QStringLiteral("/Contents");
}

QString HelpersDir() {
    return ContentsDir() + QStringLiteral("/Helpers");
}

QString ResourcesDir() {
    return ContentsDir() + QStringLiteral("/Resources");
}

int WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, int mode) {
    const QFileInfo info(path);
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    if (ok) {
        const int failure = WriteAll(fd, data);
        ok = failure == 0;
        if (!ok) errno = failure;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) == 0;
    if (!ok) {
        const int failure = errno;  // callers report why the write failed, not why the clean-up did
        ::unlink(tmpl.constData());
        errno = failure;
    }
    return ok;
}

}  // namespace Core
