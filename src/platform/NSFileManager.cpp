/*
 * Wraps the platform's file manager for finding directories and for copying, creating and removing
 * items. The static functions use one shared platform object, fetched at first use, while the
 * others send to the handle of their own wrapper. Most operations that can fail return a bool and
 * put the platform's error into an optional holder; URLForDirectory raises an exception instead,
 * and SetUbiquitous hands the error on to be shown.
 */
#include "platform/NSFileManager.h"

#include "core/Exceptions.h"
#include "platform/Declares.h"
#include "platform/NSDictionary.h"
#include "platform/NSError.h"

namespace Apple {

objc::id NSFileManager::mSharedFileManager = nullptr;

// Later calls find the handle set and do nothing, so any function that needs the shared manager
// can call this first.
void NSFileManager::InitSharedInstance() {
    if (!mSharedFileManager)
        mSharedFileManager = objc::send<objc::id()>(objc::NSClassFromString("NSFileManager"), "defaultManager");
}

// Each call makes a new wrapper, but all of them refer to the same platform object.
NSFileManager NSFileManager::SharedManager() {
    InitSharedInstance();
    return NSFileManager(mSharedFileManager);
}

NSURL NSFileManager::TemporaryDirectory() {
    return NSURL(objc::send<objc::id()>(SharedManager().Handle(), "temporaryDirectory"));
}

NSURL NSFileManager::HomeDirectoryForCurrentUser() {
    return NSURL(objc::send<objc::id()>(mObj, "homeDirectoryForCurrentUser"));
}

QFileInfo NSFileManager::UserHome() {
    return SharedManager().HomeDirectoryForCurrentUser().File();
}

NSURL NSFileManager::URLForDirectory(long long directory, long long domain, const QFileInfo& reference, bool create) {
    InitSharedInstance();
    // Starts as an explicit nil handle, which is what the platform receives when no reference
    // applies.
    NSURL referenceURL{objc::id(nullptr)};
    // The platform uses the reference only to choose the volume of an item-replacement directory,
    // so it is passed on just for that directory in the user domain.
    if (!reference.filePath().isEmpty() && directory == ItemReplacementDirectory && domain == UserDomainMask)
        referenceURL = NSURL(NSURL::FileURLPath(reference));
    objc::id error = nullptr;
    objc::id url = objc::send<objc::id(objc::NSUInteger, objc::NSUInteger, objc::id, bool, objc::id*)>(
        mSharedFileManager, "URLForDirectory:inDomain:appropriateForURL:create:error:", objc::NSUInteger(directory),
        objc::NSUInteger(domain), referenceURL.Handle(), create, &error);
    // The missing URL decides failure, not the error variable, as Cocoa methods promise a
    // meaningful error only when the result signals one.
    if (!url) {
        const NSError e(error);
        throw RuntimeException(e.LocalizedDescription(), e.Code());
    }
    return NSURL(url);
}

// The holder is filled on both outcomes, so the returned bool is what tells success from failure.
bool NSFileManager::CopyItemAtPath(const QString& from, const QString& to, NSError* holder) {
    objc::id error = nullptr;
    const bool ok = objc::send<bool(objc::id, objc::id, objc::id*)>(mObj, "copyItemAtPath:toPath:error:",
                                                                    objc::ToNSString(from), objc::ToNSString(to), &error);
    NSError::SetErrorObject(holder, error);
    return ok;
}

bool NSFileManager::CopyItemAtURL(const NSURL& from, const NSURL& to, NSError* holder) {
    // Both URLs are checked before the message is sent, so a nil one raises an exception with
    // nothing copied.
    RequireHandle(from.Handle(), "URL");
    RequireHandle(to.Handle(), "URL");
    objc::id error = nullptr;
    const bool ok = objc::send<bool(objc::id, objc::id, objc::id*)>(mObj, "copyItemAtURL:toURL:error:", from.Handle(),
                                                                    to.Handle(), &error);
    NSError::SetErrorObject(holder, error);
    return ok;
}

bool NSFileManager::CreateDirectoryAtURL(const NSURL& url, bool intermediates, const NSDictionary* attributes,
                                         NSError* holder) {
    RequireHandle(url.Handle(), "URL");
    objc::id error = nullptr;
    const bool ok = objc::send<bool(objc::id, bool, objc::id, objc::id*)>(
        mObj, "createDirectoryAtURL:withIntermediateDirectories:attributes:error:", url.Handle(), intermediates,
        attributes ? attributes->Handle() : nullptr, &error);
    NSError::SetErrorObject(holder, error);
    return ok;
}

// Removal is immediate and takes a directory's contents with it; nothing goes to the Trash.
bool NSFileManager::RemoveItemAtPath(const QString& path, NSError* holder) {
    objc::id error = nullptr;
    const bool ok = objc::send<bool(objc::id, objc::id*)>(mObj, "removeItemAtPath:error:", objc::ToNSString(path), &error);
    NSError::SetErrorObject(holder, error);
    return ok;
}

bool NSFileManager::RemoveItemAtURL(const NSURL& url, NSError* holder) {
    RequireHandle(url.Handle(), "URL");
    objc::id error = nullptr;
    const bool ok = objc::send<bool(objc::id, objc::id*)>(mObj, "removeItemAtURL:error:", url.Handle(), &error);
    NSError::SetErrorObject(holder, error);
    return ok;
}

bool NSFileManager::IsUbiquitous(const QFileInfo& file) {
    // An empty path stands for a nil file reference. Whether the file exists is not checked here.
    if (file.filePath().isEmpty()) throw NilObjectException(QStringLiteral("A nil file reference was passed where a file is needed"));
    // The path is made absolute first, so a relative reference is resolved against the current
    // directory.
    const NSURL url = NSURL::URLWithPath(file.absoluteFilePath());
    return objc::send<bool(objc::id)>(mObj, "isUbiquitousItemAtURL:", url.Handle());
}

bool NSFileManager::SetUbiquitous(const QFileInfo& file, bool value) {
    if (file.filePath().isEmpty()) throw NilObjectException(QStringLiteral("A nil file reference was passed where a file is needed"));
    const NSURL url = NSURL::URLWithPath(file.absoluteFilePath());
    objc::id error = nullptr;
    const bool ok = objc::send<bool(bool, objc::id, objc::id, objc::id*)>(
        mObj, "setUbiquitous:itemAtURL:destinationURL:error:", value, url.Handle(), url.Handle(), &error);
    // There is no holder parameter: the error goes to Declares::ShowErrorDescription, and the
    // caller learns only that the call failed.
    if (!ok) Declares::ShowErrorDescription(error);
    return ok;
}

}  // namespace Apple
