#include "platform/NSBundle.h"

namespace Apple {

NSBundle NSBundle::BundleWithURL(const NSURL& url) {
    RequireHandle(url.Handle(), "URL");
    return NSBundle(objc::send<objc::id(objc::id)>(objc::NSClassFromString("NSBundle"), "bundleWithURL:", url.Handle()));
}

NSURL NSBundle::BundleURL() const {
    return NSURL(objc::send<objc::id()>(mObj, "bundleURL"));
}

QString NSBundle::StringForInfoDictionaryKey(const QString& key) const {
    return objc::ToQString(objc::send<objc::id(objc::id)>(mObj, "objectForInfoDictionaryKey:", objc::ToNSString(key)));
}

QString NSBundle::BundleIdentifier() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "bundleIdentifier"));
}

QString NSBundle::ExecutablePath() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "executablePath"));
}

}  // namespace Apple
