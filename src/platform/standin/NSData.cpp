// NSData: bytes, read from and written to files.

#include "platform/standin/Standins.h"

#include "core/Paths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace objc::standin {

namespace {
// Holds a byte array and moves it to and from files through POSIX calls, with errno values as the
// common language for failure. ReadFile leaves its reason in errno, while WriteFile returns it,
// with 0 for success. The methods that take an error slot turn that number into an error object
// through FileError; the others reduce it to nil or false. The two write options are bits and may
// be combined.
constexpr NSUInteger kWritingAtomic = 1;
constexpr NSUInteger kWritingWithoutOverwriting = 2;

// A writable reference into the object, which MakeData uses to fill a new instance.
QByteArray& BytesOf(id self) {
    return ivars<DataObject>(self).bytes;
}

// Reads a whole file; false with errno set when it cannot.
bool ReadFile(const QString& path, QByteArray* out) {
    // Reported as a missing file, so that an empty path gives the caller a proper error.
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Opening a folder for reading succeeds, so it has to be caught here. errno is set after
    // close, which may change it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    QByteArray bytes;
    char buf[65536];
    // Reads until the end and does not rely on the size from fstat, so a file that grows or
    // reports no size is still read whole.
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the call before any data came; the read is simply repeated.
            if (errno == EINTR) continue;
            // Saved because close may overwrite the reason that the caller is going to read.
            const int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        bytes.append(buf, n);
    }
    ::close(fd);
    *out = bytes;
    return true;
}

// The mask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
// gives 0666 & ~022 = 0644, the mode a plain open would have given the file.
int DefaultMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return int(0666 & ~mask);
}

// Writes the bytes; answers 0 or the errno of the failure.
int WriteFile(const QString& path, const QByteArray& bytes, NSUInteger options) {
    if (path.isEmpty()) return ENOENT;
    const QByteArray p = QFile::encodeName(path);
    if (options & kWritingWithoutOverwriting) {
        struct stat st {};
        // lstat looks at the link itself, so a symbolic link counts as existing even when its
        // target is gone. This is also the check that the atomic path below relies on.
        if (::lstat(p.constData(), &st) == 0) return EEXIST;
    }
    if (options & kWritingAtomic) {
        // Cleared so that a value left by an earlier call is not taken for this failure; a failure
        // that sets none is reported as EIO.
        errno = 0;
        if (Core::WriteFileAtomically(path, bytes, DefaultMode())) return 0;
        return errno ? errno : EIO;
    }
    // O_EXCL makes the open itself fail with EEXIST if the file appeared after the check above.
    // Without that option an existing file is emptied first, or a longer old content would leave
    // its tail behind.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | ((options & kWritingWithoutOverwriting) ? O_EXCL : O_TRUNC);
    const int fd = ::open(p.constData(), flags, 0666);
    if (fd < 0) return errno;
    int failure = Core::WriteAll(fd, bytes);
    // Some file systems report a failed write only at close, so its result counts, but an earlier
    // failure is kept as the more telling one.
    if (::close(fd) != 0 && !failure) failure = errno;
    return failure;
}

// Takes the class from the caller, so a class method sent to a subclass makes an instance of that
// subclass.
id MakeData(Class cls, const QByteArray& bytes) {
    id d = class_createInstance(cls);
    BytesOf(d) = bytes;
    return autorelease(d);
}
}  // namespace

id Data(const QByteArray& bytes) {
    return MakeData(NSClassFromString("NSData"), bytes);
}

void RegisterNSData() {
    Class cls = DefineClass<DataObject>("NSData", "NSObject");
    AddClassMethod<id()>(cls, "data", [](id self) { return MakeData(static_cast<Class>(self), {}); });
    AddClassMethod<id(const void*, NSUInteger)>(cls, "dataWithBytes:length:", [](id self, const void* bytes, NSUInteger n) {
        // A null pointer gives empty data whatever the length says; otherwise the bytes are copied
        // and the caller keeps its buffer.
        return MakeData(static_cast<Class>(self), bytes ? QByteArray(static_cast<const char*>(bytes), qsizetype(n)) : QByteArray());
    });
    // Only file URLs are read; anything else (a web address included) gives nil.
    AddClassMethod<id(id)>(cls, "dataWithContentsOfURL:", [](id self, id url) -> id {
        QByteArray bytes;
        if (!ReadFile(LocalPath(url), &bytes)) return nullptr;
        return MakeData(static_cast<Class>(self), bytes);
    });
    AddClassMethod<id(id)>(cls, "dataWithContentsOfFile:", [](id self, id path) -> id {
        QByteArray bytes;
        if (!ReadFile(Text(path), &bytes)) return nullptr;
        return MakeData(static_cast<Class>(self), bytes);
    });
    AddClassMethod<id(id, NSUInteger, id*)>(cls, "dataWithContentsOfFile:options:error:",
                                            [](id self, id path, NSUInteger, id* error) -> id {
                                                QByteArray bytes;
                                                if (!ReadFile(Text(path), &bytes)) {
                                                    SetErrorSlot(error, FileError(FileOperation::Read, errno, Text(path)));
                                                    return nullptr;
                                                }
                                                return MakeData(static_cast<Class>(self), bytes);
                                            });
    AddMethod<NSUInteger()>(cls, "length", [](id self) { return NSUInteger(BytesOf(self).size()); });
    // Points into the object's own storage, so it is good only while the object lives and its
    // bytes stay unchanged.
    AddMethod<const void*()>(cls, "bytes", [](id self) -> const void* { return BytesOf(self).constData(); });
    AddMethod<bool(id)>(cls, "isEqualToData:", [](id self, id other) { return ObjectsEqual(self, other); });
    // The same object with one more reference, which serves as a copy as long as the bytes are not
    // changed after creation.
    AddMethod<id()>(cls, "copy", [](id self) { return retain(self); });
    AddMethod<bool(id, NSUInteger, id*)>(cls, "writeToFile:options:error:", [](id self, id path, NSUInteger options, id* error) {
        // A nonzero errno is the failure; the slot is written only then and is left alone on
        // success.
        if (int failure = WriteFile(Text(path), BytesOf(self), options)) {
            SetErrorSlot(error, FileError(FileOperation::Write, failure, Text(path)));
            return false;
        }
        return true;
    });
    AddMethod<bool(id, bool)>(cls, "writeToFile:atomically:", [](id self, id path, bool atomically) {
        // Without the atomic flag the file is written in place, so a failure midway can leave it
        // cut short.
        return WriteFile(Text(path), BytesOf(self), atomically ? kWritingAtomic : 0) == 0;
    });
    AddMethod<bool(id, bool)>(cls, "writeToURL:atomically:", [](id self, id url, bool atomically) {
        return WriteFile(LocalPath(url), BytesOf(self), atomically ? kWritingAtomic : 0) == 0;
    });
}

}  // namespace objc::standin
