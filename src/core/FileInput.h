#pragma once
// Reading a whole file that the user or the outside world controls: only a regular file is read
// (a FIFO or a device such as /dev/zero is refused instead of hanging or growing without bound),
// opened without blocking, and only up to a size cap.

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace Core {

// 64 KiB: ample for a key file or the preferences, small enough to refuse anything else.
inline constexpr qint64 kSmallFileCap = 64 * 1024;
// 4 MiB for a property list read from a file (an installed profile, an app's Info.plist, an
// entitlements file): they are tens of kilobytes; a few megabytes is far beyond any of them, and a
// larger file would only cost memory and time.
inline constexpr qint64 kPropertyListFileCap = 4 * 1024 * 1024;

// Reads the whole file at path into data. False, with a reason for the user in error (when given),
// when path is no regular file, is larger than maxBytes, or cannot be opened or read; data is then
// left as it was.
bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& data, QString* error = nullptr);
// The same for a path in the file system's own bytes, as a folder listing gives it.
bool ReadRegularFileNative(const QByteArray& nativePath, qint64 maxBytes, QByteArray& data, QString* error = nullptr);
// The same for a file named relative to an open folder (dirfd), as one pass over a folder reads its
// files: the bytes go into buffer's own room, which serves file after file (its content is undefined
// after a failure), and info receives what the open file was when it was opened.
bool ReadRegularFileAt(int dirfd, const QByteArray& name, qint64 maxBytes, QByteArray& buffer, QString* error,
                       struct stat* info);

}  // namespace Core
