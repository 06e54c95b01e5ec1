/*
 * Ties one platform reference to the life of a wrapper through mNeedsRelease. Creation by class
 * name and Retain set the flag, wrapping a handle leaves it false, and a move carries it along
 * with the handle. The destructor, move assignment and SetObject send release just where the flag
 * is set, so a borrowed object is not released.
 */
#include "platform/NSObject.h"

#include "core/Exceptions.h"

namespace Apple {

namespace {
objc::id AllocInit(const char* className) {
    objc::Class cls = objc::NSClassFromString(className);
    return objc::send<objc::id()>(objc::send<objc::id()>(cls, "alloc"), "init");
}
}  // namespace

NSObject::NSObject() : NSObject(Create{"NSObject"}) {}

NSObject::NSObject(Create create) : mObj(AllocInit(create.className)), mNeedsRelease(true) {}

NSObject::NSObject(objc::id handle) : mObj(handle) {}

NSObject::NSObject(NSObject&& other) noexcept : mObj(other.mObj), mNeedsRelease(other.mNeedsRelease) {
    // Emptying the source leaves one wrapper responsible for the reference; otherwise both
    // destructors would release it.
    other.mObj = nullptr;
    other.mNeedsRelease = false;
}

NSObject& NSObject::operator=(NSObject&& other) noexcept {
    // Without this test a self-move would release the object and then lose the handle.
    if (this != &other) {
        if (mNeedsRelease) objc::send<void()>(mObj, "release");
        mObj = other.mObj;
        mNeedsRelease = other.mNeedsRelease;
        other.mObj = nullptr;
        other.mNeedsRelease = false;
    }
    return *this;
}

NSObject::~NSObject() {
    if (mNeedsRelease) objc::send<void()>(mObj, "release");
}

QString NSObject::ClassName() const {
    return QStringLiteral("NSObject");
}

objc::id NSObject::MutableCopy() const {
    return objc::send<objc::id()>(mObj, "mutableCopy");
}

void NSObject::Retain() {
    // A second retain would leak, because the destructor sends a single release.
    if (mNeedsRelease) return;
    mObj = objc::send<objc::id()>(mObj, "retain");
    mNeedsRelease = true;
}

void NSObject::SetObject(objc::id handle) {
    if (mNeedsRelease) {
        objc::send<void()>(mObj, "release");
        mNeedsRelease = false;
    }
    mObj = handle;
}

objc::id RequireHandle(objc::id handle, const char* what) {
    if (!handle) throw NilObjectException(QStringLiteral("A nil %1 was passed where one is needed").arg(QLatin1String(what)));
    return handle;
}

}  // namespace Apple
