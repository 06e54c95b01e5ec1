/*
 * Adds no behaviour to NSObject beyond naming the platform class to create; ownership stays with
 * the base.
 */
#pragma once
// Apple::NSResponder: wrapper of a platform NSResponder.

#include "platform/NSObject.h"

namespace Apple {

class NSResponder : public NSObject {
public:
    NSResponder() : NSObject(Create{"NSResponder"}) {}
    NSResponder(objc::id handle) : NSObject(handle) {}

protected:
    // Lets a subclass such as NSView have its own platform class allocated instead of NSResponder.
    explicit NSResponder(Create create) : NSObject(create) {}
    QString ClassName() const override { return QStringLiteral("NSResponder"); }
};

}  // namespace Apple
