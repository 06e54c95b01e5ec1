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
    return ReadRegularFileNative(QFile::encodeName(path), maxBytes, data, error);
}

bool ReadRegularFileNative(const QByteArray& native, qint64 maxBytes, QByteArray& data, QString* error) {
    // The name is decoded for a reason to give only.
    const auto path = [&native] { return QFile::decodeName(native); };
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked on the open file.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        SetError(error, QStringLiteral("%1 cannot be opened: %2").arg(path(), QString::fromLocal8Bit(std::strerror(err))));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetError(error, QStringLiteral("%1 is not a regular file.").arg(path()));
        return false;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        SetError(error, QStringLiteral("%1 is larger than %2 bytes.").arg(path()).arg(maxBytes));
        return false;
    }
    // The buffer is sized to the file once and kept exactly so: its bytes are often kept for long.
    QByteArray buffer(qsizetype(st.st_size), Qt::Uninitialized);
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
            SetError(error, QStringLiteral("%1 cannot be read: %2").arg(path(), QString::fromLocal8Bit(std::strerror(err))));
            return false;
        }
        if (n == 0) break;
        total += n;
        if (total > maxBytes) break;
        if (!inBuffer) buffer.append(probe, qsizetype(n));
    }
    ::close(fd);
    if (total > maxBytes) {
        SetError(error, QStringLiteral("%1 is larger than %2 bytes.").arg(path()).arg(maxBytes));
        return false;
    }
    buffer.resize(qsizetype(total));
    data = std::move(buffer);
    return true;
}

}  // namespace Core
