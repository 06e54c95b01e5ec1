#include "Logging.h"

#include "Strings.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Logging {

namespace {

std::unique_ptr<QFile> stream;
// Pages of the App Store Connect API are read on worker threads, and a record they skip is logged.
QMutex streamLock;

// One line may hold a whole profile's tree, but never so much that the log fills the disk.
constexpr qsizetype kMaxLineCharacters = 256 * 1024;

// log.txt for writing, emptied; -1 when it cannot be had. Whatever stands under the name in our
// private folder that is not a plain file (a link, a FIFO) is removed, never followed or waited on.
int OpenLog(const QByteArray& path) {
    constexpr int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.constData(), flags | O_CREAT | O_TRUNC, 0600);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        if (::unlink(path.constData()) != 0 && errno != ENOENT) return -1;
        fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return -1;
    }
    // An older file keeps its mode on open; the log may hold paths and names, so it stays private.
    if (::fchmod(fd, 0600) != 0 || ::fcntl(fd, F_SETFL, O_WRONLY) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void Init() {
    const QMutexLocker lock(&streamLock);
    stream.reset();
    // A tool the runner had to stop is told here, whichever caller ran it.
    Core::SetToolReport(&WriteLine);
    try {
        const QString dir = Core::AppDataDir();
        if (dir.isEmpty()) return;
        const int fd = OpenLog(QFile::encodeName(dir + QStringLiteral("/log.txt")));
        if (fd < 0) return;
        auto file = std::make_unique<QFile>();
        if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return;
        }
        stream = std::move(file);
    } catch (...) {
        stream.reset();
    }
}

void WriteLine(const QString& line) {
    const QMutexLocker lock(&streamLock);
    if (!stream) return;
    const QStringView kept = Strings::Head(line, kMaxLineCharacters);
    QByteArray bytes = kept.toUtf8();
    if (kept.size() < line.size())
        bytes += QStringLiteral(" [%1 more characters not logged]").arg(line.size() - kept.size()).toUtf8();
    bytes.append('\n');
    // Flushed at once so that the lines before a crash are on disk.
    if (stream->write(bytes) != bytes.size() || !stream->flush()) stream.reset();
}

bool Enabled() {
    const QMutexLocker lock(&streamLock);
    return stream != nullptr;
}

}  // namespace Logging
