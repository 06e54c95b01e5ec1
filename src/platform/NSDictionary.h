/*
 * Wraps a platform dictionary handle, adding no entry access of its own; the protected constructor
 * lets a derived class name the platform class to create.
 */
#pragma once
// Apple::NSDictionary: a platform dictionary.

#include "platform/NSObject.h"

namespace Apple {

class NSDictionary : public NSObject {
public:
    NSDictionary() : NSObject(Create{"NSDictionary"}) {}
    NSDictionary(objc::id handle) : NSObject(handle) {}

protected:
    explicit NSDictionary(Create create) : NSObject(create) {}
    QString ClassName() const override { return QStringLiteral("NSDictionary"); }
};

}  // namespace Apple
