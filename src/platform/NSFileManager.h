#pragma once
// Apple::NSFileManager: the process-wide platform file manager. Every wrapper comes from
// SharedManager and borrows the one manager, which lives as long as the process.

#include "platform/NSObject.h"
#include "platform/NSURL.h"

#include <QFileInfo>

namespace Apple {

class NSDictionary;
class NSError;

class NSFileManager : public NSObject {
public:
    // The platform's search-path values, passed on unchanged.
    enum SearchPathDirectories : long long { LibraryDirectory = 5, ItemReplacementDirectory = 99 };
    enum SearchPathDomainMasks : long long { UserDomainMask = 1 };

    static NSFileManager SharedManager();
    static void InitSharedInstance();
    // The user's temporary folder (the private per-user folder), borrowed.
    static NSURL TemporaryDirectory();
    static QFileInfo UserHome();
    // The folder's URL, borrowed; raises RuntimeException with the platform's description and code
    // when there is none. The reference file is used only for directory 99 in domain 1.
    static NSURL URLForDirectory(long long directory, long long domain, const QFileInfo& reference = QFileInfo(),
                                 bool create = false);

    // These answer the platform's boolean and leave its error in the holder (nil after a success).
    bool CopyItemAtPath(const QString& from, const QString& to, NSError* holder);
    bool CopyItemAtURL(const NSURL& from, const NSURL& to, NSError* holder);
    bool CreateDirectoryAtURL(const NSURL& url, bool intermediates, const NSDictionary* attributes, NSError* holder);
    bool RemoveItemAtPath(const QString& path, NSError* holder);
    bool RemoveItemAtURL(const NSURL& url, NSError* holder);

    NSURL HomeDirectoryForCurrentUser();
    bool IsUbiquitous(const QFileInfo& file);
    // Shows the platform's reason in a message box when it fails.
    bool SetUbiquitous(const QFileInfo& file, bool value);

protected:
    QString ClassName() const override { return QStringLiteral("NSFileManager"); }

private:
    explicit NSFileManager(objc::id handle) : NSObject(handle) {}
    static objc::id mSharedFileManager;
};

}  // namespace Apple
