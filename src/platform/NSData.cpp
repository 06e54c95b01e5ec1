/*
 * Writes the wrapped bytes to a path or a URL, reporting success as a bool; only the path form
 * also passes on the platform's error.
 */
#include "platform/NSData.h"

#include "platform/NSError.h"
#include "platform/NSURL.h"

namespace Apple {

bool NSData::writeToFile(const QString& path, long long options, NSError* holder) const {
    objc::id error = nullptr;
    const bool ok = objc::send<bool(objc::id, objc::NSUInteger, objc::id*)>(
        mObj, "writeToFile:options:error:", objc::ToNSString(path), objc::NSUInteger(options), &error);
    // Runs after success too, so a reused holder loses its earlier error.
    NSError::SetErrorObject(holder, error);
    return ok;
}

bool NSData::WriteToURL(const NSURL& url, bool atomically) const {
    RequireHandle(url.Handle(), "URL");
    return objc::send<bool(objc::id, bool)>(mObj, "writeToURL:atomically:", url.Handle(), atomically);
}

}  // namespace Apple
