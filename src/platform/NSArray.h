#pragma once
// Apple::NSArray: a platform array whose elements are read as texts.

#include "platform/NSObject.h"

namespace Apple {

class NSArray : public NSObject {
public:
    NSArray() : NSObject(Create{"NSArray"}) {}
    NSArray(objc::id handle) : NSObject(handle) {}

    long long Count() const;
    // The element at index (0 to Count - 1), which must be a string.
    QString StringAt(long long index) const;

protected:
    explicit NSArray(Create create) : NSObject(create) {}
    QString ClassName() const override { return QStringLiteral("NSArray"); }
};

}  // namespace Apple
