/*
 * Turns single runtime messages into plain functions: Qt texts become platform strings on the way
 * in, and answers leave as handles or Qt texts. Messages to a class find their receiver by name on
 * each call, through the local NSClassFromString. Nothing is kept between calls. The signature
 * stated in each send must match the method's own exactly, or the runtime raises.
 */
#include "platform/Declares.h"

#include "core/Exceptions.h"

#include "platform/NSError.h"
#include "platform/NSURL.h"
#include "shell/Helpers.h"

#include <QMessageBox>

namespace Declares {

// For an unknown name cls is nil, so both nested sends answer nil and the result is nil instead of
// an exception.
objc::id AllocInit(const QString& className, bool retain) {
    objc::Class cls = NSClassFromString(className);
    objc::id object = objc::send<objc::id()>(objc::send<objc::id()>(cls, "alloc"), "init");
    // alloc has already handed over one reference; this adds a second, so the caller then owes two
    // releases.
    if (retain) objc::send<objc::id()>(object, "retain");
    return object;
}

objc::id BundleURL(objc::id bundle) {
    return objc::send<objc::id()>(bundle, "bundleURL");
}

objc::id DataWithBytes(const QByteArray& bytes) {
    return objc::send<objc::id(const void*, objc::NSUInteger)>(NSClassFromString(QStringLiteral("NSData")), "dataWithBytes:length:",
                                                              bytes.constData(), objc::NSUInteger(bytes.size()));
}

objc::id DataWithContentsOfURL(const QString& urlText) {
    objc::id url = URLWithString(urlText);
    // Text that makes no URL ends here, so NSData is never sent a nil URL.
    if (!url) return nullptr;
    return objc::send<objc::id(objc::id)>(NSClassFromString(QStringLiteral("NSData")), "dataWithContentsOfURL:", url);
}

void ExcludedFromBackup(const QFileInfo& file, bool value) {
    // Only an empty path is refused; whether the folder exists is not checked here.
    if (file.filePath().isEmpty()) throw NilObjectException(QStringLiteral("No folder was given to mark for backup."));
    Apple::NSError holder;
    Apple::NSURL::URLWithPath(file.absoluteFilePath()).SetResourceValue(QStringLiteral("NSURLIsExcludedFromBackupKey"), value, &holder);
}

QString LocalizedDescription(objc::id error) {
    return objc::ToQString(objc::send<objc::id()>(error, "localizedDescription"));
}

objc::Class NSClassFromString(const QString& className) {
    return objc::NSClassFromString(objc::ToNSString(className));
}

QString NSTemporaryDirectory() {
    return objc::ToQString(objc::NSTemporaryDirectory());
}

objc::id PropertyListWithData(objc::id data, long long options, objc::NSInteger* format, Apple::NSError* holder) {
    // Starts as nil because the platform may leave it untouched when parsing succeeds.
    objc::id error = nullptr;
    objc::id plist = objc::send<objc::id(objc::id, objc::NSUInteger, objc::NSInteger*, objc::id*)>(
        NSClassFromString(QStringLiteral("NSPropertyListSerialization")), "propertyListWithData:options:format:error:", data,
        objc::NSUInteger(options), format, &error);
    // Runs after success too, handing the holder whatever error then contains.
    Apple::NSError::SetErrorObject(holder, error);
    return plist;
}

void ShowErrorDescription(objc::id error) {
    // Without this check a nil error would still open a box, with an empty description.
    if (!error) return;
    QMessageBox box;
    Helpers::SetPlainTexts(box, LocalizedDescription(error), QString());
    box.exec();
}

QString StringByAppendingPathComponent(const QString& path, const QString& component) {
    return objc::ToQString(
        objc::send<objc::id(objc::id)>(objc::ToNSString(path), "stringByAppendingPathComponent:", objc::ToNSString(component)));
}

objc::id ToNSURL(const QFileInfo& file) {
    return URLWithString(Apple::NSURL::FileURLPath(file));
}

objc::id URLByAppendingPathComponent(objc::id url, const QString& component) {
    return objc::send<objc::id(objc::id)>(url, "URLByAppendingPathComponent:", objc::ToNSString(component));
}

objc::id URLWithString(const QString& urlText) {
    return objc::send<objc::id(objc::id)>(NSClassFromString(QStringLiteral("NSURL")), "URLWithString:", objc::ToNSString(urlText));
}

}  // namespace Declares
