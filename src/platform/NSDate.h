#pragma once
// Apple::NSDate: a platform date.

#include "platform/NSObject.h"

namespace Apple {

class NSDate : public NSObject {
public:
    NSDate() : NSObject(Create{"NSDate"}) {}
    NSDate(objc::id handle) : NSObject(handle) {}

    // The current moment, borrowed.
    static NSDate Date();

protected:
    QString ClassName() const override { return QStringLiteral("NSDate"); }
};

}  // namespace Apple
