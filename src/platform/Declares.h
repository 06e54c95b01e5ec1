#pragma once
// Declares: single platform messages and functions on raw handles and texts, without a wrapper.
// Handles answered here are borrowed unless a comment says otherwise.

#include "objc/Runtime.h"

#include <QFileInfo>
#include <QString>

namespace Apple {
class NSError;
}

namespace Declares {

// A new instance of the named class (alloc, init), owned by the caller: one reference, two when
// retain is true; nil when no class bears the name.
objc::id AllocInit(const QString& className, bool retain);
objc::id BundleURL(objc::id bundle);
// New data holding the bytes.
objc::id DataWithBytes(const QByteArray& bytes);
// The bytes of the file at a file URL text; nil when unreadable or not a file URL.
objc::id DataWithContentsOfURL(const QString& urlText);
// Sets the folder's excluded-from-backup resource value; a failure is ignored.
void ExcludedFromBackup(const QFileInfo& file, bool value);
QString LocalizedDescription(objc::id error);
objc::Class NSClassFromString(const QString& className);
QString NSTemporaryDirectory();
// The property list in the data, or nil with the platform's error in the holder.
objc::id PropertyListWithData(objc::id data, long long options, objc::NSInteger* format, Apple::NSError* holder);
// Shows the error's description in a modal message box; nil shows nothing.
void ShowErrorDescription(objc::id error);
QString StringByAppendingPathComponent(const QString& path, const QString& component);
// The file's URL; a nil file reference raises NilObjectException.
objc::id ToNSURL(const QFileInfo& file);
objc::id URLByAppendingPathComponent(objc::id url, const QString& component);
// nil when the text is no valid URL (a blank makes it invalid).
objc::id URLWithString(const QString& urlText);

}  // namespace Declares
