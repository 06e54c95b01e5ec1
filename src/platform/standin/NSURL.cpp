// NSURL: URLs, file URLs above all.

#include "platform/standin/Standins.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace objc::standin {

namespace {
// Registers the URL class around a QUrl and provides the helpers that turn paths into file URLs
// and back. Paths go through MakeFileUrl, which makes them absolute and marks a directory with a
// trailing slash; URL texts go through ParseStrict, which answers with an invalid QUrl on failure.
// PathOf and LocalPath strip the trailing slash again, so the directory mark shows in
// absoluteString but not in path.
QUrl& UrlOf(id self) {
    return ivars<URLObject>(self).url;
}

// Follows symbolic links, so a link to a folder counts as a folder. Any failure of stat, a missing
// item included, reads as false.
bool IsDirectory(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString WithoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

id MakeFileUrl(QString path, bool directory) {
    if (path.isEmpty()) return nullptr;
    // With the current folder /home, "docs" becomes "/home/docs".
    if (!QDir::isAbsolutePath(path)) path = QDir::currentPath() + QLatin1Char('/') + path;
    // Stripped first, so that the flag alone decides about the slash: "/a/b/" with directory false
    // becomes "/a/b". The root keeps its slash and does not get a second one.
    path = WithoutTrailingSlash(path);
    if (directory && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return Url(QUrl::fromLocalFile(path));
}

// A URL text with anything that a URL may not hold (blanks, non-ASCII letters, ...) is refused.
QUrl ParseStrict(const QString& text) {
    if (text.isEmpty()) return QUrl();
    // Only 0x21 to 0x7e passes, less the characters listed; such characters must arrive
    // percent-encoded.
    for (QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == QLatin1Char('"') || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char('\\') || c == QLatin1Char('^') || c == QLatin1Char('`') ||
            c == QLatin1Char('{') || c == QLatin1Char('|') || c == QLatin1Char('}'))
            return QUrl();
    // Strict mode also refuses what the loop lets through, such as a "%" without two hex digits
    // after it.
    QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

// Decoded for use as a path text: "%20" comes out as a blank.
QString PathOf(const QUrl& url) {
    return WithoutTrailingSlash(url.path(QUrl::FullyDecoded));
}
}  // namespace

id Url(const QUrl& url) {
    id u = class_createInstance(NSClassFromString("NSURL"));
    UrlOf(u) = url;
    return autorelease(u);
}

id FileUrl(const QString& path) {
    // Looks at the disk at this moment: a folder not created yet gets no trailing slash.
    // DirectoryUrl adds it without looking.
    return MakeFileUrl(path, IsDirectory(path));
}

id DirectoryUrl(const QString& path) {
    return MakeFileUrl(path, true);
}

QString LocalPath(id url) {
    auto* u = dynamic_cast<URLObject*>(url);
    if (!u || !u->url.isLocalFile()) return QString();
    return WithoutTrailingSlash(u->url.toLocalFile());
}

void RegisterNSURL() {
    Class cls = DefineClass<URLObject>("NSURL", "NSObject");
    AddClassMethod<id(id)>(cls, "URLWithString:", [](id, id text) -> id {
        const QUrl url = ParseStrict(Text(text));
        return url.isValid() ? Url(url) : nullptr;
    });
    AddClassMethod<id(id)>(cls, "fileURLWithPath:", [](id, id path) { return FileUrl(Text(path)); });
    AddClassMethod<id(id, bool)>(cls, "fileURLWithPath:isDirectory:", [](id, id path, bool dir) {
        return MakeFileUrl(Text(path), dir);
    });
    AddMethod<id(id)>(cls, "initWithString:", [](id self, id text) -> id {
        const QUrl url = ParseStrict(Text(text));
        if (!url.isValid()) {
            // As in every failed init, the reference from alloc is released before nil is
            // returned.
            release(self);
            return nullptr;
        }
        UrlOf(self) = url;
        return self;
    });
    AddMethod<id()>(cls, "path", [](id self) -> id {
        const QUrl& url = UrlOf(self);
        if (url.isEmpty()) return nullptr;
        return String(PathOf(url));
    });
    AddMethod<id()>(cls, "absoluteString", [](id self) {
        return String(QString::fromUtf8(UrlOf(self).toEncoded()));
    });
    AddMethod<id()>(cls, "description", [](id self) {
        return String(QString::fromUtf8(UrlOf(self).toEncoded()));
    });
    AddMethod<id()>(cls, "scheme", [](id self) { return String(UrlOf(self).scheme()); });
    AddMethod<bool()>(cls, "isFileURL", [](id self) { return UrlOf(self).isLocalFile(); });
    AddMethod<id()>(cls, "standardizedURL", [](id self) {
        return Url(UrlOf(self).adjusted(QUrl::NormalizePathSegments));
    });
    AddMethod<id()>(cls, "lastPathComponent", [](id self) {
        const QString p = PathOf(UrlOf(self));
        if (p == QLatin1String("/")) return String(p);
        return String(p.mid(p.lastIndexOf(QLatin1Char('/')) + 1));
    });
    AddMethod<id()>(cls, "pathExtension", [](id self) {
        const QString p = PathOf(UrlOf(self));
        const QString last = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
        // "/x/Foo.app/" gives "app", because PathOf has dropped the slash; "/x/.app" gives "", as
        // its only dot comes first.
        return String(dot > 0 ? last.mid(dot + 1) : QString());
    });
    AddMethod<id(id)>(cls, "URLByAppendingPathComponent:", [](id self, id component) {
        QUrl url = UrlOf(self);
        QString path = WithoutTrailingSlash(url.path(QUrl::FullyDecoded));
        QString c = Text(component);
        while (c.startsWith(QLatin1Char('/'))) c.remove(0, 1);
        // The component has lost its leading slashes, so "/a" and "/b" give "/a/b", and the root
        // adds no second slash.
        path = (path == QLatin1String("/") ? path : path + QLatin1Char('/')) + c;
        // The result is marked as a directory if one exists there or if the component was written
        // with a trailing slash.
        if (url.isLocalFile()) return MakeFileUrl(path, IsDirectory(path) || c.endsWith(QLatin1Char('/')));
        // The path was decoded above, so a literal "%" in it must be encoded again and not taken
        // as an escape.
        url.setPath(path, QUrl::DecodedMode);
        return Url(url);
    });
    AddMethod<id()>(cls, "URLByDeletingLastPathComponent", [](id self) {
        QUrl url = UrlOf(self);
        const QString path = PathOf(url);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // The slash stays on the parent to mark a directory: "/a/b" gives "/a/". Both "/a" and an
        // empty path give "/".
        QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash + 1);
        url.setPath(parent, QUrl::DecodedMode);
        return Url(url);
    });
    // No backup service runs here: a resource value is accepted for an item that exists.
    AddMethod<bool(id, id, id*)>(cls, "setResourceValue:forKey:error:", [](id self, id, id, id* error) {
        const QString path = LocalPath(self);
        if (!path.isEmpty() && QFileInfo::exists(path)) return true;
        // LocalPath is empty for a URL that is no file URL, so the error then names the URL's own
        // path.
        SetErrorSlot(error, FileError(FileOperation::Write, ENOENT, path.isEmpty() ? PathOf(UrlOf(self)) : path));
        return false;
    });
    AddMethod<id()>(cls, "copy", [](id self) { return retain(self); });
}

}  // namespace objc::standin
