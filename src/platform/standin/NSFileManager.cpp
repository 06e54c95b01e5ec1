// NSFileManager: the process-wide file manager (copy, move, remove, create folders, standard folders).

#include "platform/standin/Standins.h"

#include "core/FileTree.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace objc::standin {

namespace {
// Gives the bytes that the POSIX calls below take; Qt's own classes, such as QFileInfo, are handed
// the QString instead.
QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Uses lstat, so a symbolic link counts as present even when its target is gone: such a link can
// be copied or moved, and it also blocks a destination. Any lstat failure reads as absent, for
// example a parent folder that may not be searched.
bool Exists(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// Nothing is ever merged or replaced: the destination must be free. The source is tested first, so
// a missing source with an occupied destination is reported as ENOENT, not EEXIST. Failures are
// gathered as one errno value, 0 meaning success, and turned into an error object in a single
// place.
bool Copy(const QString& from, const QString& to, id* error) {
    const QByteArray src = Native(from), dst = Native(to);
    int failure = 0;
    if (!Exists(src)) failure = ENOENT;
    else if (Exists(dst)) failure = EEXIST;
    else failure = Core::FileTree::Copy(src, dst, false).error;
    if (failure) {
        SetErrorSlot(error, FileError(FileOperation::Copy, failure, from, to));
        return false;
    }
    return true;
}

// Same contract as Copy, and it matters more here, because rename would silently replace an
// existing file. Moving an item onto its own path therefore fails with EEXIST as well.
bool Move(const QString& from, const QString& to, id* error) {
    const QByteArray src = Native(from), dst = Native(to);
    int failure = 0;
    if (!Exists(src)) failure = ENOENT;
    else if (Exists(dst)) failure = EEXIST;
    else if (::rename(src.constData(), dst.constData()) != 0) {
        // Saved at once, since later calls may overwrite errno.
        failure = errno;
        // rename cannot cross file systems and answers EXDEV. The move then becomes a copy
        // followed by a removal, and the source is removed only after the copy has reported no
        // error, so that a failed copy never costs the original. The result of each step replaces
        // EXDEV, which is not reported itself.
        if (failure == EXDEV) {
            failure = Core::FileTree::Copy(src, dst, false).error;
            if (!failure) failure = Core::FileTree::Remove(src, false).error;
        }
    }
    if (failure) {
        SetErrorSlot(error, FileError(FileOperation::Move, failure, from, to));
        return false;
    }
    return true;
}

// Takes the error number straight from the tree removal. An empty path is answered with ENOENT
// before it gets that far.
bool Remove(const QString& path, id* error) {
    if (path.isEmpty()) {
        SetErrorSlot(error, FileError(FileOperation::Remove, ENOENT, path));
        return false;
    }
    if (const int failure = Core::FileTree::Remove(Native(path), false).error) {
        SetErrorSlot(error, FileError(FileOperation::Remove, failure, path));
        return false;
    }
    return true;
}

// With intermediates, a folder that already exists is a success, so callers may repeat the call;
// without, a single mkdir must succeed, and an existing item gives EEXIST. New folders start from
// mode 0777, which the process's umask narrows.
bool CreateFolder(const QString& path, bool intermediates, id attributes, id* error) {
    const QByteArray p = Native(path);
    int failure = 0;
    if (intermediates) {
        struct stat st {};
        // stat follows links, unlike Exists, so a link to a folder is accepted as the folder.
        // Anything else at the path gives EEXIST.
        if (::stat(p.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) failure = EEXIST;
        } else {
            // Make each missing parent in turn so that the first failure tells why.
            const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            // The prefix keeps absolute and relative paths apart once the slashes have been split
            // off: "/a/b" goes through "/a" and "/a/b", while "a/b" goes through "./a" and
            // "./a/b".
            QString sofar = path.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral(".");
            for (const QString& part : parts) {
                sofar += QLatin1Char('/') + part;
                // EEXIST is passed over because parents usually exist already, or may appear
                // meanwhile. A plain file standing in for a parent still stops the loop: the mkdir
                // below it fails with ENOTDIR.
                if (::mkdir(Native(sofar).constData(), 0777) != 0 && errno != EEXIST) {
                    failure = errno;
                    break;
                }
            }
        }
    } else if (::mkdir(p.constData(), 0777) != 0) {
        failure = errno;
    }
    if (failure) {
        SetErrorSlot(error, FileError(FileOperation::CreateFolder, failure, path));
        return false;
    }
    // Permissions go to the last folder only, and also to one that existed before; parents made on
    // the way keep the umask's result. They are set with chmod because mkdir's mode would be cut
    // by the umask. The mask keeps the permission, set-id and sticky bits: 448 gives 0700. With
    // nil attributes the cast yields null and the step is skipped.
    if (auto* attrs = dynamic_cast<DictionaryObject*>(attributes)) {
        if (auto* mode = dynamic_cast<NumberObject*>(attrs->Find(String(QStringLiteral("NSFilePosixPermissions")))))
            ::chmod(p.constData(), mode_t(mode->integer & 07777));
    }
    return true;
}

// Only joins the names; whether the folder exists is not looked at.
QString HomeFolder(const QString& sub) {
    return Core::HomeDir() + QLatin1Char('/') + sub;
}

// The search-path folders of the user's domain, laid out as on the platform where it matters.
QString SearchPathFolder(NSUInteger directory) {
    // The cases are NSSearchPathDirectory values. An empty string means that the folder is not
    // offered, and the caller turns that into an error, so a new case must return a non-empty
    // path.
    switch (directory) {
    case 5: return Core::LibraryDir();                                // Library
    case 9: return HomeFolder(QStringLiteral("Documents"));           // Documents
    case 12: return HomeFolder(QStringLiteral("Desktop"));            // Desktop
    case 13: return Core::LibraryDir() + QStringLiteral("/Caches");  // Caches
    case 14: return Core::ApplicationSupportDir();                    // Application Support
    case 15: return HomeFolder(QStringLiteral("Downloads"));          // Downloads
    default: return QString();
    }
}

// Kept out of SearchPathFolder because it names no fixed place: each request makes a new folder.
constexpr NSUInteger kItemReplacementDirectory = 99;
// Compared for equality, not as a bit, so a mask that combines several domains is refused.
constexpr NSUInteger kUserDomainMask = 1;
}  // namespace

// The Path and URL forms of each operation differ only in how the argument becomes a string, Text
// for a path and LocalPath for a URL; both then run the same helper, so a change there reaches
// both.
void RegisterNSFileManager() {
    Class cls = DefineClass<objc_object>("NSFileManager", "NSObject");
    AddClassMethod<id()>(cls, "defaultManager", [](id self) {
        static id shared = nullptr;
        // Made on the first request and kept in the static, so later calls hand back the same
        // object.
        if (!shared) {
            shared = class_createInstance(static_cast<Class>(self));
            shared->immortal = true;
        }
        return shared;
    });
    AddMethod<bool(id, id, id*)>(cls, "copyItemAtPath:toPath:error:", [](id, id from, id to, id* error) {
        return Copy(Text(from), Text(to), error);
    });
    AddMethod<bool(id, id, id*)>(cls, "copyItemAtURL:toURL:error:", [](id, id from, id to, id* error) {
        return Copy(LocalPath(from), LocalPath(to), error);
    });
    AddMethod<bool(id, id, id*)>(cls, "moveItemAtPath:toPath:error:", [](id, id from, id to, id* error) {
        return Move(Text(from), Text(to), error);
    });
    AddMethod<bool(id, id, id*)>(cls, "moveItemAtURL:toURL:error:", [](id, id from, id to, id* error) {
        return Move(LocalPath(from), LocalPath(to), error);
    });
    AddMethod<bool(id, id*)>(cls, "removeItemAtPath:error:", [](id, id path, id* error) {
        return Remove(Text(path), error);
    });
    AddMethod<bool(id, id*)>(cls, "removeItemAtURL:error:", [](id, id url, id* error) {
        return Remove(LocalPath(url), error);
    });
    AddMethod<bool(id, bool, id, id*)>(cls, "createDirectoryAtURL:withIntermediateDirectories:attributes:error:",
                                       [](id, id url, bool intermediates, id attrs, id* error) {
                                           return CreateFolder(LocalPath(url), intermediates, attrs, error);
                                       });
    AddMethod<bool(id, bool, id, id*)>(cls, "createDirectoryAtPath:withIntermediateDirectories:attributes:error:",
                                       [](id, id path, bool intermediates, id attrs, id* error) {
                                           return CreateFolder(Text(path), intermediates, attrs, error);
                                       });
    // QFileInfo follows links, so a link with a missing target is absent here although Exists
    // finds it. Copy and Move can thus answer EEXIST for a path that this method calls free.
    AddMethod<bool(id)>(cls, "fileExistsAtPath:", [](id, id path) {
        return !Text(path).isEmpty() && QFileInfo::exists(Text(path));
    });
    AddMethod<bool(id, bool*)>(cls, "fileExistsAtPath:isDirectory:", [](id, id path, bool* isDir) {
        const QFileInfo info(Text(path));
        const bool exists = !Text(path).isEmpty() && info.exists();
        // The caller may pass null for isDir. Otherwise it is written in both cases, false for a
        // missing item.
        if (isDir) *isDir = exists && info.isDir();
        return exists;
    });
    AddMethod<id()>(cls, "homeDirectoryForCurrentUser", [](id) { return FileUrl(Core::HomeDir()); });
    AddMethod<id()>(cls, "temporaryDirectory", [](id) { return FileUrl(Core::PrivateTempDir()); });
    // Checks the domain first, then the replacement folder, then the fixed folders. Each way out
    // with nil has filled the error slot before.
    AddMethod<id(NSUInteger, NSUInteger, id, bool, id*)>(
        cls, "URLForDirectory:inDomain:appropriateForURL:create:error:",
        [](id, NSUInteger directory, NSUInteger domain, id reference, bool create, id* error) -> id {
            if (domain != kUserDomainMask) {
                SetErrorSlot(error, CocoaErrorWithText(kFeatureUnsupported,
                                                       QStringLiteral("Only the user\u2019s own folders are available.")));
                return nullptr;
            }
            // Must come before the SearchPathFolder lookup, which would answer 99 with an empty
            // string. The reference only has to have a local path; the new folder lies in the
            // private temporary folder, and create is not consulted.
            if (directory == kItemReplacementDirectory) {
                if (LocalPath(reference).isEmpty()) {
                    SetErrorSlot(error, CocoaErrorWithText(kFileWriteUnknown,
                                                           QStringLiteral("A folder for replacing an item needs the item\u2019s location.")));
                    return nullptr;
                }
                // mkdtemp overwrites the six X characters in place, so the template has to be a
                // writable array, and the folder's name is read from it afterwards. The folder is
                // made for the owner alone (0700).
                QByteArray tmpl = Native(Core::PrivateTempDir() + QStringLiteral("/ItemReplacement.XXXXXX"));
                if (!::mkdtemp(tmpl.data())) {
                    SetErrorSlot(error, FileError(FileOperation::CreateFolder, errno, QFile::decodeName(tmpl)));
                    return nullptr;
                }
                return FileUrl(QFile::decodeName(tmpl));
            }
            const QString folder = SearchPathFolder(directory);
            if (folder.isEmpty()) {
                SetErrorSlot(error, CocoaErrorWithText(kFileNoSuchFile, QStringLiteral("The requested folder isn\u2019t available.")));
                return nullptr;
            }
            // CreateFolder has already filled the error slot when it fails. An existing folder
            // passes, so asking with create again does no harm.
            if (create && !CreateFolder(folder, true, nullptr, error)) return nullptr;
            return DirectoryUrl(folder);
        });
    // Agrees with setUbiquitous below: no item is ever in iCloud, and each attempt to put one
    // there fails with an error that names the file.
    AddMethod<bool(id)>(cls, "isUbiquitousItemAtURL:", [](id, id) { return false; });
    AddMethod<bool(bool, id, id, id*)>(cls, "setUbiquitous:itemAtURL:destinationURL:error:",
                                       [](id, bool, id item, id, id* error) {
                                           SetErrorSlot(error, CocoaErrorWithText(
                                                                   kFeatureUnsupported,
                                                                   QStringLiteral("The file \u201C%1\u201D couldn\u2019t be moved to iCloud because iCloud isn\u2019t available on this computer.")
                                                                       .arg(QFileInfo(LocalPath(item)).fileName()),
                                                                   LocalPath(item)));
                                           return false;
                                       });
}

}  // namespace objc::standin
