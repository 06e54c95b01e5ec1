#include "mainwindow/ProfileFiles.h"

#include "core/FileInput.h"
#include "core/Paths.h"
#include "model/ApiAccess.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"
#include "shell/Desktop.h"
#include "shell/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProfileFiles {

namespace {

// Installed profiles are readable by the user's other tools, as the IDE leaves them.
constexpr int kProfileFileMode = 0644;

QUrl Join(const QUrl& base, const QString& path, const QString& id) {
    QString address = base.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return QUrl(address + path + QString::fromLatin1(QUrl::toPercentEncoding(id)), QUrl::StrictMode);
}

QString ChangedFile() {
    return QStringLiteral("Its file now holds something other than what the list shows, so it was left as it is. "
                          "Refresh and try again.");
}

// The name with every byte outside ASCII (and "%") written as %XX: a UTF-8 name for a file whose
// own name is not.
QByteArray EncodedName(const QByteArray& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && c != '%') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// Moves the file at the path to the trash. The trash takes a path as text, which cannot name a file
// whose name is not UTF-8: such a file first takes a UTF-8 name beside it, and gets its own back
// when the trash refuses it.
bool TrashPath(const QByteArray& path, QString* error) {
    const QString text = TextPath(path);
    if (!text.isEmpty()) return Desktop::Current().MoveToTrash(text, error);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash + 1);
    const QByteArray name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray stem = EncodedName(dot > 0 ? name.left(dot) : name);
    const QByteArray extension = dot > 0 ? EncodedName(name.mid(dot)) : QByteArray();
    for (int n = 1; n < 100; ++n) {
        const QByteArray renamed = folder + stem + (n == 1 ? QByteArray() : '-' + QByteArray::number(n)) + extension;
        if (::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, renamed.constData(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) continue;
            if (error) *error = qt_error_string(errno);
            return false;
        }
        if (Desktop::Current().MoveToTrash(QFile::decodeName(renamed), error)) return true;
        ::renameat2(AT_FDCWD, renamed.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE);
        return false;
    }
    if (error) *error = QStringLiteral("No free name could be found for it.");
    return false;
}

// Writes the bytes beside the path under a temporary name, then gives them the path only where
// nothing stands: a file that has come there since it was looked at is never replaced, and no
// half-written file is ever seen under the name.
bool WriteNewFile(const QByteArray& path, const QByteArray& data, QString* error) {
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray temporary = path.left(slash + 1) + '.' + path.mid(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = qt_error_string(errno);
        return false;
    }
    int failure = ::fchmod(fd, kProfileFileMode) == 0 ? 0 : errno;
    if (failure == 0) failure = Core::WriteAll(fd, data);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 &&
        ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) != 0) {
        failure = errno;
        // A file system without the exclusive rename: a hard link fails the same way on a name taken.
        if ((failure == EINVAL || failure == ENOSYS) && ::link(temporary.constData(), path.constData()) == 0)
            failure = 0;
        else if (failure == EINVAL || failure == ENOSYS)
            failure = errno;
    }
    ::unlink(temporary.constData());
    if (failure == 0) return true;
    if (error)
        *error = failure == EEXIST ? QStringLiteral("another file has come to stand there meanwhile; it was left as it is.")
                                   : qt_error_string(failure);
    return false;
}

}  // namespace

QByteArray PathOf(const Apple::ProvisioningProfile& profile, QString* error) {
    // The file the row was read from, whatever its name: a second copy of a UUID is its own file.
    if (!profile.LocalFile().isEmpty()) return profile.LocalFile();
    const QString folder = Apple::ProfilesDirectory();
    if (folder.isEmpty()) {
        if (error) *error = QStringLiteral("The profiles folder cannot be determined.");
        return {};
    }
    const QString name = profile.Filename();
    if (name.isEmpty()) {
        if (error) *error = QStringLiteral("Its UUID cannot name a file.");
        return {};
    }
    return QFile::encodeName(folder + QLatin1Char('/') + name);
}

bool Present(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

QString TextPath(const QByteArray& path) {
    const QString text = QFile::decodeName(path);
    return QFile::encodeName(text) == path ? text : QString();
}

bool IsAppleID(const QString& id) {
    if (id.isEmpty()) return false;
    for (const QChar c : id)
        if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    return true;
}

QUrl DeveloperSiteBaseUrl() {
    const QUrl overridden(qEnvironmentVariable("CVT_DEVELOPER_SITE_URL"), QUrl::StrictMode);
    if (overridden.isValid() && !overridden.host().isEmpty()) return overridden;
    return QUrl(QStringLiteral("https://developer.apple.com"));
}

QUrl ProfilePageUrl(const QString& appleID) {
    return Join(DeveloperSiteBaseUrl(), QStringLiteral("/account/resources/profiles/review/"), appleID);
}

QUrl ProfileDeleteUrl(const QString& appleID) {
    return Join(Apple::ApiAccess::ApiBaseUrl(), QStringLiteral("/v1/profiles/"), appleID);
}

FileState StateOfFile(const Apple::ProvisioningProfile& profile, QByteArray* path, QString* error) {
    const QByteArray file = PathOf(profile, error);
    if (path) *path = file;
    if (file.isEmpty()) return FileState::Different;
    if (!Present(file)) return FileState::Missing;
    // Reading no more than the profile's own size: anything longer differs anyway.
    QByteArray content;
    if (!profile.HasFileData() || !Core::ReadRegularFileNative(file, profile.FileSize(), content))
        return FileState::Different;
    return profile.HoldsFileData(content) ? FileState::Holds : FileState::Different;
}

QString ListedFileGone(const Apple::ProvisioningProfile& profile, FileState state) {
    if (state != FileState::Missing || profile.LocalFile().isEmpty()) return {};
    return QStringLiteral("Its file can no longer be found: it was moved or removed since the list was read. "
                          "Refresh and try again.");
}

bool Install(const Apple::ProvisioningProfile& profile, QString* error, QString* movedAside) {
    if (movedAside) movedAside->clear();
    if (!profile.HasFileData()) {
        if (error) *error = QStringLiteral("There is no content to write.");
        return false;
    }
    QByteArray path;
    const FileState state = StateOfFile(profile, &path, error);
    if (path.isEmpty()) return false;
    // Already there: writing it again would only touch its date, and replace a link with a copy.
    if (state == FileState::Holds) return true;
    if (profile.ExistsLocally() && state == FileState::Different) {
        if (error) *error = ChangedFile();
        return false;
    }
    if (const QString gone = ListedFileGone(profile, state); !gone.isEmpty()) {
        if (error) *error = gone;
        return false;
    }
    const QByteArray data = profile.FileData();
    const QString file = TextPath(path);
    if (data.isEmpty() || file.isEmpty()) {
        if (error) *error = QStringLiteral("Its content can no longer be read.");
        return false;
    }
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("The profiles folder %1 cannot be created.").arg(folder);
        return false;
    }
    // Something else has come to stand under the name since the list was read (a file put back
    // from the trash, or copied in): it goes to the trash, never under the new bytes.
    if (state == FileState::Different) {
        QString why;
        if (!TrashPath(path, &why)) {
            if (error)
                *error = QStringLiteral("%1 holds something else and cannot be moved to the Trash: %2").arg(file, why);
            return false;
        }
        if (movedAside) *movedAside = file;
    }
    QString why;
    if (!WriteNewFile(path, data, &why)) {
        if (error) *error = QStringLiteral("%1 cannot be written: %2").arg(file, why);
        return false;
    }
    return true;
}

bool MoveToTrash(const Apple::ProvisioningProfile& profile, bool* moved, QString* error) {
    if (moved) *moved = false;
    QByteArray path;
    QString why;
    const FileState state = StateOfFile(profile, &path, &why);
    switch (state) {
    case FileState::Missing:
        if (const QString gone = ListedFileGone(profile, state); !gone.isEmpty()) {
            if (error) *error = gone;
            return false;
        }
        return true;
    case FileState::Different:
        if (error) *error = !why.isEmpty() ? why : ChangedFile();
        return false;
    case FileState::Holds:
        break;
    }
    if (!TrashPath(path, &why)) {
        if (error) *error = QStringLiteral("It cannot be moved to the Trash: %1").arg(why);
        return false;
    }
    if (moved) *moved = true;
    return true;
}

bool TrashWouldTake(const QByteArray& path, QString* error) {
    QString why;
    const QString text = TextPath(path);
    // The desktop's services take names as text; a name that is not UTF-8 is judged by its bytes,
    // as the trash itself will take it.
    if (text.isEmpty() ? Trash::Check(path, &why) : Desktop::Current().CanTrash(text, &why)) return true;
    if (error) *error = QStringLiteral("It cannot be moved to the Trash: %1").arg(why);
    return false;
}

QString FailureLine(const Apple::ProvisioningProfile& profile, const QString& reason) {
    const QString who = profile.Name().isEmpty() ? profile.UUID()
                                                 : profile.Name() + QStringLiteral(" (") + profile.UUID() + QLatin1Char(')');
    return who + QStringLiteral(": ") + reason;
}

}  // namespace ProfileFiles
