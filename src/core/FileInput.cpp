#include "core/FileInput.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Core {

namespace {

void SetError(QString* error, const QString& text) {
    if (error) *error = text;
}

// Opens the file and reads it whole into data: into data's own buffer when reuse (which keeps its
// room for the next file), else into a new one sized to the file. path names the file in a reason.
bool Read(int dirfd, const char* name, qint64 maxBytes, QByteArray& data, bool reuse, const QString& path,
          QString* error, struct stat* info) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked on the open file.
    const int fd = ::openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        SetError(error, QStringLiteral("%1 cannot be opened: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetError(error, QStringLiteral("%1 is not a regular file.").arg(path));
        return false;
    }
    if (info) *info = st;
    if (st.st_size > maxBytes) {
        ::close(fd);
        SetError(error, QStringLiteral("%1 is larger than %2 bytes.").arg(path).arg(maxBytes));
        return false;
    }
    // A new buffer is sized to the file exactly: its bytes are often kept for long.
    QByteArray fresh = reuse ? QByteArray() : QByteArray(qsizetype(st.st_size), Qt::Uninitialized);
    QByteArray& buffer = reuse ? data : fresh;
    buffer.resize(qsizetype(st.st_size));
    qint64 total = 0;
    char probe[4096];
    for (;;) {
        // Past the size fstat gave, a probe tells the end of the file from a file that grew.
        const bool inBuffer = total < buffer.size();
        char* into = inBuffer ? buffer.data() + total : probe;
        const size_t room = inBuffer ? size_t(buffer.size() - total) : sizeof probe;
        const ssize_t n = ::read(fd, into, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            SetError(error, QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
            return false;
        }
        if (n == 0) break;
        total += n;
        if (total > maxBytes) break;
        if (!inBuffer) buffer.append(probe, qsizetype(n));
    }
    ::close(fd);
    if (total > maxBytes) {
        SetError(error, QStringLiteral("%1 is larger than %2 bytes.").arg(path).arg(maxBytes));
        return false;
    }
    buffer.resize(qsizetype(total));
    if (!reuse) data = std::move(fresh);
    return true;
}

}  // namespace

bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& data, QString* error) {
    return ReadRegularFileNative(QFile::encodeName(path), maxBytes, data, error);
}

bool ReadRegularFileNative(const QByteArray& native, qint64 maxBytes, QByteArray& data, QString* error) {
    return Read(AT_FDCWD, native.constData(), maxBytes, data, false, QFile::decodeName(native), error, nullptr);
}

bool ReadRegularFileAt(int dirfd, const QByteArray& name, qint64 maxBytes, QByteArray& buffer, QString* error,
                       struct stat* info) {
    return Read(dirfd, name.constData(), maxBytes, buffer, true, QFile::decodeName(name), error, info);
}

}  // namespace Core
