#include "core/FileInput.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Core {

namespace {
void SetError(QString* error, const QString& text) {
    if (error) *error = text;
}
}  // namespace

bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& data, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked on the open file.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, QStringLiteral("%1 cannot be opened: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetError(error, QStringLiteral("%1 is not a regular file.").arg(path));
        return false;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        SetError(error, QStringLiteral("%1 is larger than %2 bytes.").arg(path).arg(maxBytes));
        return false;
    }
    QByteArray buffer;
    buffer.resize(qsizetype(st.st_size));
    qint64 total = 0;
    for (;;) {
        // One byte more than the cap tells a file that grew while it was read.
        if (total == buffer.size()) {
            if (total > maxBytes) break;
            buffer.resize(std::min<qint64>(maxBytes + 1, std::max<qint64>(total * 2, 4096)));
        }
        const ssize_t n = ::read(fd, buffer.data() + total, size_t(buffer.size() - total));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            SetError(error, QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
            return false;
        }
        if (n == 0) break;
        total += n;
    }
    ::close(fd);
    if (total > maxBytes) {
        SetError(error, QStringLiteral("%1 is larger than %2 bytes.").arg(path).arg(maxBytes));
        return false;
    }
    buffer.resize(qsizetype(total));
    data = std::move(buffer);
    return true;
}

}  // namespace Core
