/*
 * Answers questions about the user and the system by messages to Objective-C classes, each public
 * function inside an autorelease pool of its own.
 */
#include "SystemInfo.h"

#include "objc/Runtime.h"

namespace SystemInfo {

namespace {
objc::id ProcessInfo() {
    return objc::send<objc::id()>(objc::NSClassFromString("NSProcessInfo"), "processInfo");
}
}  // namespace

QString FullUserName() {
    objc::AutoreleasePool pool;
    // The returned text is built before the pool drains, so the borrowed string still lives while
    // it is converted.
    return objc::ToQString(objc::send<objc::id()>(ProcessInfo(), "fullUserName"));
}

bool HasMonospacedSystemFont() {
    objc::AutoreleasePool pool;
    return objc::send<bool(objc::NSOperatingSystemVersion)>(ProcessInfo(), "isOperatingSystemAtLeastVersion:",
                                                           objc::NSOperatingSystemVersion{10, 15, 0});
}

QString MonospacedSystemFontName() {
    objc::AutoreleasePool pool;
    // AppKit has this method from macOS 10.15 on, the version HasMonospacedSystemFont tests for.
    const objc::id font = objc::send<objc::id(objc::CGFloat, objc::CGFloat)>(
        objc::NSClassFromString("NSFont"), "monospacedSystemFontOfSize:weight:", objc::CGFloat(12.0), objc::CGFloat(0.0));
    return objc::ToQString(objc::send<objc::id()>(font, "displayName"));
}

}  // namespace SystemInfo
