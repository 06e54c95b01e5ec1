#pragma once
// Apple::NSNumber: a platform number.

#include "platform/NSObject.h"

namespace Apple {

class NSNumber : public NSObject {
public:
    NSNumber() : NSObject(Create{"NSNumber"}) {}
    NSNumber(objc::id handle) : NSObject(handle) {}

    // A borrowed boolean number.
    static NSNumber NumberWithBoolean(bool value);

protected:
    QString ClassName() const override { return QStringLiteral("NSNumber"); }
};

}  // namespace Apple
