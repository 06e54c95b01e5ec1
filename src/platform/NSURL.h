#pragma once
// Apple::NSURL: a platform URL, file URLs above all. A file reference is a QFileInfo; one with an
// empty path counts as nil.

#include "platform/NSObject.h"

#include <QFileInfo>

namespace Apple {

class NSError;

class NSURL : public NSObject {
public:
    NSURL() : NSObject(Create{"NSURL"}) {}
    NSURL(objc::id handle) : NSObject(handle) {}
    // The file's URL (its percent-encoded file-scheme text), borrowed. A nil file raises.
    explicit NSURL(const QFileInfo& file);
    // The URL of a URL text, borrowed; a text that is no valid URL gives a nil handle.
    explicit NSURL(const QString& urlText);

    static NSURL URLWithPath(const QString& path);
    // The file-scheme URL text of a file reference ("file:///a%20b/c", folders end in "/").
    // A nil file raises NilObjectException.
    static QString FileURLPath(const QFileInfo& file);

    QString Path() const;
    // The standardized URL's path (a path, not a URL text).
    QString URLString() const;
    // The file at URLString; an empty file reference when the path is empty.
    QFileInfo File() const;
    QString LastPathComponent() const;
    NSURL URLByAppendingPathComponent(const QString& component) const;
    NSURL URLByDeletingLastPathComponent() const;
    bool SetResourceValue(const QString& key, bool value, NSError* holder);

protected:
    QString ClassName() const override { return QStringLiteral("NSURL"); }
};

}  // namespace Apple
