#pragma once
// Apple::NSBundle: a platform bundle (an application with its Info.plist).

#include "platform/NSObject.h"
#include "platform/NSURL.h"

namespace Apple {

class NSBundle : public NSObject {
public:
    NSBundle() : NSObject(Create{"NSBundle"}) {}
    NSBundle(objc::id handle) : NSObject(handle) {}

    // The bundle at the URL, borrowed; a nil handle when the folder is no bundle.
    // A nil URL raises NilObjectException.
    static NSBundle BundleWithURL(const NSURL& url);

    NSURL BundleURL() const;
    // The Info.plist string under the key; "" when the key is missing or holds no text.
    QString StringForInfoDictionaryKey(const QString& key) const;
    QString BundleIdentifier() const;
    QString ExecutablePath() const;

protected:
    QString ClassName() const override { return QStringLiteral("NSBundle"); }
};

}  // namespace Apple
