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
    // A value of another kind (a number where text belongs) reads as missing, never as a message
    // that only text answers.
    const objc::id value = objc::send<objc::id(objc::id)>(mObj, "objectForInfoDictionaryKey:", objc::ToNSString(key));
    if (!value || !objc::isKindOfClass(value, objc::NSClassFromString("NSString"))) return QString();
    return objc::ToQString(value);
}

QString NSBundle::BundleIdentifier() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "bundleIdentifier"));
}

QString NSBundle::ExecutablePath() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "executablePath"));
}

}  // namespace Apple
