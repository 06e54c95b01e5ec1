/*
 * Converts between QFileInfo, text and platform URLs, with the platform doing the parsing and path
 * arithmetic. Files go in as percent-encoded text made by FileURLPath and come back through
 * URLString and File as plain paths. The URLs made here are wrapped as borrowed, so code that
 * holds one for longer must see to its lifetime.
 */
#include "platform/NSURL.h"

#include "core/Exceptions.h"
#include "platform/NSError.h"
#include "platform/NSNumber.h"

#include <QUrl>

namespace Apple {

namespace {
objc::id URLWithString(const QString& classname, const QString& text) {
    return objc::send<objc::id(objc::id)>(objc::NSClassFromString(classname), "URLWithString:", objc::ToNSString(text));
}
}  // namespace

NSURL::NSURL(const QFileInfo& file) : NSObject(objc::id(nullptr)) {
    // Assigned in the body because ClassName is virtual and may not be called until the base is
    // constructed. Setting mObj directly leaves the release flag false.
    mObj = URLWithString(ClassName(), FileURLPath(file));
}

NSURL::NSURL(const QString& urlText) : NSObject(objc::id(nullptr)) {
    mObj = URLWithString(ClassName(), urlText);
}

QString NSURL::FileURLPath(const QFileInfo& file) {
    if (file.filePath().isEmpty()) throw NilObjectException(QStringLiteral("A nil file reference was passed where a file is needed"));
    QString path = file.absoluteFilePath();
    // The slash marks a folder, and relative URLs resolve inside it. isDir asks the file system,
    // so a folder not yet created gets no slash.
    if (file.isDir() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

NSURL NSURL::URLWithPath(const QString& path) {
    return NSURL(objc::send<objc::id(objc::id)>(objc::NSClassFromString("NSURL"), "fileURLWithPath:", objc::ToNSString(path)));
}

QString NSURL::Path() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "path"));
}

// Standardizing resolves "." and ".." steps before the path is read: "/a/b/../c" comes out as
// "/a/c". Path skips this.
QString NSURL::URLString() const {
    return objc::ToQString(objc::send<objc::id()>(objc::send<objc::id()>(mObj, "standardizedURL"), "path"));
}

QFileInfo NSURL::File() const {
    const QString path = URLString();
    return path.isEmpty() ? QFileInfo() : QFileInfo(path);
}

QString NSURL::LastPathComponent() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "lastPathComponent"));
}

NSURL NSURL::URLByAppendingPathComponent(const QString& component) const {
    return NSURL(objc::send<objc::id(objc::id)>(mObj, "URLByAppendingPathComponent:", objc::ToNSString(component)));
}

NSURL NSURL::URLByDeletingLastPathComponent() const {
    return NSURL(objc::send<objc::id()>(mObj, "URLByDeletingLastPathComponent"));
}

bool NSURL::SetResourceValue(const QString& key, bool value, NSError* holder) {
    const NSNumber number = NSNumber::NumberWithBoolean(value);
    objc::id error = nullptr;
    const bool ok = objc::send<bool(objc::id, objc::id, objc::id*)>(mObj, "setResourceValue:forKey:error:", number.Handle(),
                                                                    objc::ToNSString(key), &error);
    NSError::SetErrorObject(holder, error);
    return ok;
}

}  // namespace Apple
