/*
 * Walks, copies and removes trees by recursion, asking lstat what each item is and taking a
 * folder's children from Names, which has read and sorted them before the first is touched. Errors
 * travel up as Failure values: a walk or copy stops at the first, while a removal carries on and
 * returns the first. Copy wraps CopyItem, refusing an existing target beforehand and clearing a
 * partial result with RemoveItem afterwards. Shown and FailureText turn native bytes into text for
 * messages.
 */
#include "FileTree.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Core::FileTree {

namespace {

Failure Fail(int error, const QByteArray& item) {
    return Failure{error, item};
}

// Relaxed order is enough, since nothing else is read on the strength of the flag. Without a flag
// the operation runs to its end.
bool Stopped(const std::atomic_bool* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

// The folder is read whole and closed before anything below it is visited, so a deep tree never
// holds more than one folder open.
Failure WalkFolder(const QByteArray& folder, const QByteArray& relative, const Visitor& visit,
                   const std::atomic_bool* stop, bool& ended) {
    QList<QByteArray> names;
    if (Failure failure = Names(folder, names)) return failure;
    for (const QByteArray& name : names) {
        if (Stopped(stop)) return Fail(ECANCELED, folder);
        const QByteArray path = folder + '/' + name;
        // The root's relative path is empty, so its child "a" becomes "a" and not "/a"; a child
        // "b" below that becomes "a/b".
        const QByteArray rel = relative.isEmpty() ? name : relative + '/' + name;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) return Fail(errno, path);
        if (!visit(path, rel, st)) {
            ended = true;
            return {};
        }
        if (S_ISDIR(st.st_mode)) {
            if (Failure failure = WalkFolder(path, rel, visit, stop, ended)) return failure;
            // The empty Failure alone would look like a folder walked to its end; ended makes the
            // outer levels stop too.
            if (ended) return {};
        }
    }
    return {};
}

mode_t CopyMode(mode_t mode, bool folder, bool ownerWritable) {
    // Drops the file type bits that lstat puts in the mode. With ownerWritable a 0555 folder
    // becomes 0755 and a 0444 file 0644.
    mode &= 07777;
    if (ownerWritable) mode |= folder ? S_IRWXU : (S_IRUSR | S_IWUSR);
    return mode;
}

Failure CopyFile(const QByteArray& from, const QByteArray& to, mode_t mode) {
    // O_NONBLOCK and the type checked on the open file: an item that turned into a FIFO since it was
    // looked at must not make the copy wait for a writer.
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return Fail(errno, from);
    struct stat st {};
    // The error is kept in a variable because close may change errno before it is reported.
    const int error = ::fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EOPNOTSUPP;
    if (error) {
        ::close(in);
        return Fail(error, from);
    }
    // O_EXCL fails on any existing name, a link included, so nothing is overwritten or written
    // through a link. 0600 keeps the content to the owner until the final mode is set.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return Fail(error, to);
    }
    Failure failure;
    // Static, so that 64 KiB do not land on the stack at the bottom of CopyItem's recursion; one
    // per thread, so that parallel copies do not mix their data.
    static thread_local char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = Fail(errno, from);
            break;
        }
        // write may take less than it was given: of 65536 bytes read and 40000 written, the next
        // round offers the remaining 25536. After EINTR done is unchanged and the same piece is
        // tried again.
        for (ssize_t done = 0; done < n && !failure;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno != EINTR) failure = Fail(errno, to);
                continue;
            }
            done += w;
        }
        if (failure) break;
    }
    ::close(in);
    // close can be the first to report a failed write, so its result counts. The mode is set by
    // chmod because the one given to open is cut by the umask.
    if (::close(out) != 0 && !failure) failure = Fail(errno, to);
    if (!failure && ::chmod(to.constData(), mode) != 0) failure = Fail(errno, to);
    return failure;
}

Failure CopyItem(const QByteArray& from, const QByteArray& to, bool ownerWritable, const std::atomic_bool* stop) {
    // The flag is looked at once per item, so a file already being copied is finished first.
    if (Stopped(stop)) return Fail(ECANCELED, from);
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0) return Fail(errno, from);
    if (S_ISLNK(st.st_mode)) {
        QByteArray target;
        if (Failure failure = LinkTarget(from, target)) return failure;
        return ::symlink(target.constData(), to.constData()) == 0 ? Failure{} : Fail(errno, to);
    }
    if (S_ISDIR(st.st_mode)) {
        // Owner permissions let the folder be filled whatever the source's mode; the real mode
        // follows at the end.
        if (::mkdir(to.constData(), 0700) != 0) return Fail(errno, to);
        QList<QByteArray> names;
        Failure failure = Names(from, names);
        for (const QByteArray& name : names) {
            if (failure) break;
            failure = CopyItem(from + '/' + name, to + '/' + name, ownerWritable, stop);
        }
        // The mode last: a read-only folder is filled first.
        if (::chmod(to.constData(), CopyMode(st.st_mode, true, ownerWritable)) != 0 && !failure) failure = Fail(errno, to);
        return failure;
    }
    if (IsSpecial(st.st_mode)) return Fail(EOPNOTSUPP, from);
    return CopyFile(from, to, CopyMode(st.st_mode, false, ownerWritable));
}

Failure RemoveItem(const QByteArray& path, bool makeWritable) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return Fail(errno, path);
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.constData()) == 0 ? Failure{} : Fail(errno, path);
    // Emptying a folder takes read permission to list it and write and search permission to unlink
    // in it. The result of chmod is not looked at: if it fails, the listing or removal below
    // reports the problem.
    if (makeWritable && st.st_uid == ::geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.constData(), (st.st_mode & 07777) | S_IRWXU);
    QList<QByteArray> names;
    Failure first = Names(path, names);
    for (const QByteArray& name : names) {
        const Failure failure = RemoveItem(path + '/' + name, makeWritable);
        // A child that stays makes rmdir below fail as well; keeping the first failure reports the
        // cause and not that consequence.
        if (!first) first = failure;
    }
    if (::rmdir(path.constData()) != 0 && !first) first = Fail(errno, path);
    return first;
}

}  // namespace

Failure Names(const QByteArray& folder, QList<QByteArray>& names) {
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return Fail(errno, folder);
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be 0 before the loop.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names << QByteArray(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error) return Fail(error, folder);
    std::sort(names.begin(), names.end());
    return {};
}

Failure LinkTarget(const QByteArray& path, QByteArray& target) {
    target.resize(PATH_MAX);
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (n < 0) {
        const int error = errno;
        target.clear();
        return Fail(error, path);
    }
    // readlink writes no terminating zero; its count is the only mark of where the target ends.
    target.truncate(n);
    return {};
}

Failure Walk(const QByteArray& root, const Visitor& visit, const std::atomic_bool* stop) {
    bool ended = false;
    return WalkFolder(root, QByteArray(), visit, stop, ended);
}

bool IsSpecial(mode_t mode) {
    return !S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode);
}

Failure Copy(const QByteArray& from, const QByteArray& to, bool ownerWritable, const std::atomic_bool* stop) {
    struct stat st {};
    // lstat also finds a link that leads nowhere, which stat would report as missing.
    if (::lstat(to.constData(), &st) == 0) return Fail(EEXIST, to);
    // The cleanup below passes makeWritable because finished folders may already carry a read-only
    // mode. Its own result is dropped, so the caller learns why the copy failed.
    const Failure failure = CopyItem(from, to, ownerWritable, stop);
    // Only what this copy made goes: a folder it failed to make may be somebody else's.
    if (failure && !(failure.item == to && failure.error == EEXIST)) RemoveItem(to, true);
    return failure;
}

Failure Remove(const QByteArray& path, bool makeWritable) {
    return RemoveItem(path, makeWritable);
}

QString Shown(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        // The longest sequence from i that is UTF-8; a byte that starts none is shown in hex.
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length > 0 && i + length <= bytes.size()) {
            const QByteArray chunk = bytes.mid(i, length);
            const QString decoded = QString::fromUtf8(chunk);
            // Invalid input decodes to replacement characters, which encode to other bytes, so the
            // comparison fails and the lead byte goes to hex. Only that byte is consumed; the next
            // is judged afresh.
            if (decoded.toUtf8() == chunk) {
                text += decoded;
                i += length;
                continue;
            }
        }
        text += QStringLiteral("\\x") + QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        ++i;
    }
    return text;
}

bool IsText(const QByteArray& bytes) {
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

QString FailureText(const Failure& failure, const QList<QByteArray>& bases) {
    QByteArray item = failure.item;
    for (const QByteArray& base : bases) {
        const qsizetype slash = base.lastIndexOf('/');
        // The added slash keeps base "/x/App" from matching "/x/App2". For item "/x/App/file" the
        // last slash of the base is at 2, so mid(3) gives "App/file".
        if (slash < 0 || (item != base && !item.startsWith(base + '/'))) continue;
        item = item.mid(slash + 1);
        break;
    }
    // Both values go into one arg call, so a "%2" within a file name is not taken for a
    // placeholder.
    return QStringLiteral("\u201c%1\u201d: %2").arg(Shown(item), QString::fromLocal8Bit(std::strerror(failure.error)));
}

}  // namespace Core::FileTree
