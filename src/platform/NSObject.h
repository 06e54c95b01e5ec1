#pragma once
// Apple::NSObject: the base of the wrappers of platform objects. A wrapper either owns its object
// (exactly one reference, released when the wrapper goes) or borrows it (never retained or
// released). Only the plain constructor and Retain make a wrapper own its object.

#include "objc/Runtime.h"

#include <QString>

namespace Apple {

class NSObject {
public:
    // The plain constructor: a new instance of the platform class named ClassName (alloc, init),
    // owned. A name that no class bears gives a nil handle.
    NSObject();
    // The conversion from a handle: the wrapper borrows it (nil included).
    NSObject(objc::id handle);
    NSObject(NSObject&& other) noexcept;
    NSObject& operator=(NSObject&& other) noexcept;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject();

    objc::id Handle() const { return mObj; }
    operator objc::id() const { return mObj; }
    // A new mutable copy of the object; the caller owns it and releases it when done.
    objc::id MutableCopy() const;
    // Replaces the object: an owned one is released first; the new one is borrowed.
    void SetObject(objc::id handle);

protected:
    struct Create {
        const char* className;
    };
    // The plain constructor of a subclass, which names its own platform class.
    explicit NSObject(Create create);
    // The platform class that the wrapper's plain constructor creates.
    virtual QString ClassName() const;
    // Takes a reference of the wrapper's own when it borrows; nothing when it owns already.
    void Retain();

    objc::id mObj = nullptr;

private:
    bool mNeedsRelease = false;
};

// The handle, or a NilObjectException when it is nil: for objects that must go to the platform.
objc::id RequireHandle(objc::id handle, const char* what = "object");

}  // namespace Apple
