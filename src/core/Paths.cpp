/*
 * Works out folder paths from environment variables with fallbacks, and makes the private ones on
 * demand with raw POSIX calls. A private folder is accepted only after lstat shows a real
 * directory owned by this user, so a name that already exists is checked and not taken on its
 * word. The application's folder and the temporary folder rest on such checks, while the bundle
 * paths are plain text built from one root. Failures travel through errno, so the order of calls
 * around it matters. The file writer prepares a hidden sibling file and renames it as its last
 * step.
 */
#include "Paths.h"

#include "Exceptions.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace Core {

namespace {

// A variable that is set but empty counts as unset, so the fallback is used for both.
QString EnvOr(const char* name, const QString& fallback) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : QString::fromLocal8Bit(v);
}

// Uses lstat so that a symbolic link fails the directory test even when its target would pass. The
// mask 077 picks the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050 and
// fails.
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

QString AppDataDir(QString* problem) {
    const QString dir = ApplicationSupportDir() + QLatin1Char('/') + QLatin1String(kBundleIdentifier);
    const QByteArray native = QFile::encodeName(dir);
    const auto fail = [&](const QString& why) {
        if (problem) *problem = QStringLiteral("%1: %2").arg(dir, why);
        return QString();
    };
    struct stat st {};
    // A link is resolved here first because MakePrivateDir refuses one at the path itself; it is
    // given the resolved target instead.
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A user who moved the folder elsewhere keeps it there: the link is followed to a folder of
        // the user's own, never to one that somebody else could have placed there.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(native.constData(), nullptr), &std::free);
        if (!resolved) return fail(QStringLiteral("it is a symbolic link that leads to nothing."));
        const QString target = QFile::decodeName(resolved.get());
        struct stat t {};
        if (::stat(resolved.get(), &t) != 0 || !S_ISDIR(t.st_mode))
            return fail(QStringLiteral("it is a symbolic link to %1, which is not a folder.").arg(target));
        if (t.st_uid != ::getuid())
            return fail(QStringLiteral("it is a symbolic link to %1, which belongs to another user.").arg(target));
        if (!MakePrivateDir(target))
            return fail(QStringLiteral("it is a symbolic link to %1, which cannot be made private.").arg(target));
        return target;
    }
    if (MakePrivateDir(dir)) return dir;
    // Saved at once, since the lstat below may overwrite errno and the last message needs the
    // reason the folder could not be made.
    const int err = errno;
    if (::lstat(native.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return fail(QStringLiteral("it is not a folder."));
        if (st.st_uid != ::getuid()) return fail(QStringLiteral("it belongs to another user."));
        return fail(QStringLiteral("it cannot be made private."));
    }
    return fail(QStringLiteral("it cannot be created (%1).").arg(QString::fromLocal8Bit(std::strerror(err))));
}

QString LibraryDir() {
    return HomeDir() + QStringLiteral("/Library");
}

bool MakePrivateDir(const QString& path) {
    if (path.isEmpty()) return false;
    // The result is not looked at: if a parent is still missing, the mkdir below fails and that is
    // what the caller learns.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray p = QFile::encodeName(path);
    // An existing name is no failure yet. EEXIST is also what a file or a link gives, so the lstat
    // below decides whether it is a folder of this user.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    // mkdir applies the umask and an older folder may have any mode, so the bits are set here when
    // they differ from 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(p.constData(), 0700) != 0) return false;
    return true;
}

namespace {

QString TempBase() {
    QString base = EnvOr("TMPDIR", QStringLiteral("/tmp"));
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

// The names the private temporary folder takes, in the order every process tries them: the usual
// one, then a few more when somebody else holds it, so that processes of this user still meet in
// one folder (and the start-up sweep finds what earlier runs left).
constexpr int kOtherNames = 8;
// For user 1000 and base /tmp this gives /tmp/corvinet-1000, then /tmp/corvinet-1000-1 up to
// /tmp/corvinet-1000-8. The order must stay fixed, or processes would settle on different folders.
QStringList PrivateTempNames(const QString& base) {
    const QString usual = base + QStringLiteral("/corvinet-%1").arg(::getuid());
    QStringList names{usual};
    for (int n = 1; n <= kOtherNames; ++n) names << usual + QStringLiteral("-%1").arg(n);
    return names;
}

}  // namespace

QString PrivateTempDir() {
    static QString cached;
    // Checked again on each call, because the folder can be removed or changed while the process
    // runs; the search below then starts over.
    if (!cached.isEmpty() && IsPrivateDirOfOurs(QFile::encodeName(cached))) return cached;

    const QString base = TempBase();
    const QStringList names = PrivateTempNames(base);
    for (const QString& named : names) {
        const QByteArray n = QFile::encodeName(named);
        // A name that exists but is not private, one with mode 0755 for instance, is passed over
        // and left as it is; the next name is tried.
        if ((::mkdir(n.constData(), 0700) == 0 || errno == EEXIST) && IsPrivateDirOfOurs(n)) {
            cached = named;
            return cached;
        }
    }
    // Somebody else holds every one of those names (or none is private): make a fresh one instead.
    QByteArray tmpl = QFile::encodeName(names.first() + QStringLiteral("-XXXXXX"));
    // mkdtemp replaces the six X characters in the buffer itself, so tmpl must be a writable copy
    // of the name.
    if (char* made = ::mkdtemp(tmpl.data())) {
        cached = QFile::decodeName(made);
        return cached;
    }
    // Without it every "temporary" path would start at the root of the file system.
    const int err = errno;
    throw IOException(QStringLiteral("No private temporary folder can be made in %1: %2")
                          .arg(base, QString::fromLocal8Bit(std::strerror(err))),
                      err);
}

QStringList PrivateTempDirs() {
    QStringList found;
    for (const QString& named : PrivateTempNames(TempBase()))
        if (IsPrivateDirOfOurs(QFile::encodeName(named))) found << named;
    return found;
}

QString BundleDir() {
    const QByteArray env = qgetenv("CVT_BUNDLE_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    if (QCoreApplication::instance()) {
        // The executable's folder can be had only while an application object exists. From
        // X.app/Contents/MacOS the first cdUp reaches Contents, whose name is checked, and the
        // second reaches X.app.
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
        // write may take only part of the data, so the pointer and the count move on by what was
        // taken. A call interrupted by a signal is simply repeated.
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
    // The temporary file must be in the target's own folder, since rename cannot cross file
    // systems.
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Set on the descriptor before any data is written. Unlike a mode given at creation, fchmod is
    // not reduced by the umask.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    if (ok) {
        const int failure = WriteAll(fd, data);
        ok = failure == 0;
        if (!ok) errno = failure;
    }
    // The data is flushed before the rename, so that the new name does not reach the disk ahead of
    // its contents.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs even after an earlier failure; otherwise
    // the descriptor would leak.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) == 0;
    if (!ok) {
        const int failure = errno;  // callers report why the write failed, not why the clean-up did
        ::unlink(tmpl.constData());
        errno = failure;
    }
    return ok;
}

// Works on the text alone and never touches the disk. "/a/./b/../c" collects a and b, drops b and
// adds c, giving "/a/c"; a ".." with nothing before it is ignored, so "/.." gives "/".
QByteArray CleanNativePath(const QByteArray& absolute) {
    QList<QByteArray> parts;
    for (const QByteArray& part : absolute.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            if (!parts.isEmpty()) parts.removeLast();
            continue;
        }
        parts << part;
    }
    return '/' + parts.join('/');
}

}  // namespace Core
