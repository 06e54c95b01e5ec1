#pragma once
// Apple::NSMutableArray: a platform mutable array; the plain constructor makes an empty one.

#include "platform/NSArray.h"

namespace Apple {

class NSMutableArray : public NSArray {
public:
    NSMutableArray() : NSArray(Create{"NSMutableArray"}) {}
    NSMutableArray(objc::id handle) : NSArray(handle) {}

    // Each form appends one element; a nil wrapper or handle raises NilObjectException.
    void Add(const NSObject* object);
    void Add(const NSObject& object);
    void Add(objc::id handle);
    void Add(const QString& text);

protected:
    QString ClassName() const override { return QStringLiteral("NSMutableArray"); }
};

}  // namespace Apple
