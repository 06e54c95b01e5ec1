#pragma once
// Where things live on this machine: the application's folder, the private temporary folder,
// the Library folder and the application bundle.

#include <QString>
#include <QStringList>

namespace Core {

// Reverse-DNS name of the application: names its folder under Application Support, the log's
// folder and the keychain item's service.
inline constexpr const char* kBundleIdentifier = "com.corvinet.Corvinet";

// $HOME (the account's home folder).
QString HomeDir();

// Application Support: $XDG_DATA_HOME, else ~/.local/share.
QString ApplicationSupportDir();

// The application's own folder under Application Support, created with mode 0700 when missing.
// A symbolic link in its place is followed when it leads to a folder of the user's own (the
// answer is then that folder). Answers an empty text when no usable folder can be had, and then
// says in problem which folder cannot be used and why.
QString AppDataDir(QString* problem = nullptr);

// The user's Library folder ($HOME/Library); profile folders keep Xcode's relative paths under it.
QString LibraryDir();

// A per-user private temporary folder (mode 0700, owned by the user, not a symlink), the same for
// the life of the process. Everything the system puts "in the temporary folder" goes here. When
// somebody else holds its usual name, every process of the user takes the same one of a few others.
// Raises IOException when no such folder can be made.
QString PrivateTempDir();

// The private temporary folders that processes of this user may have used, as PrivateTempDir names
// them (only those that exist and are private), so that what earlier processes left can be found.
QStringList PrivateTempDirs();

// The application bundle (".../Corvinet.app"): found from the executable's path
// (Contents/MacOS/<exe>), or named by CVT_BUNDLE_DIR for programs that run outside it (tests).
QString BundleDir();
QString ContentsDir();
QString HelpersDir();
QString ResourcesDir();

// Creates a folder (and its parents) and sets the folder itself to mode 0700. True when it exists
// afterwards as a folder of ours that nobody else can read.
bool MakePrivateDir(const QString& path);

// Writes all of data to an open file descriptor. Answers 0, or the errno of the failure.
int WriteAll(int fd, const QByteArray& data);

// Writes data to path atomically (a temporary file in the same folder, then a rename) with the
// given permissions, so a crash or a full disk never leaves a broken or empty file behind.
// Answers false and leaves the old file untouched when anything fails.
bool WriteFileAtomically(const QString& path, const QByteArray& data, int mode = 0600);

// An absolute native path without "." and ".." (a ".." takes away the name before it, as written,
// links not followed), and "/" for the root.
QByteArray CleanNativePath(const QByteArray& absolute);

}  // namespace Core
