/*
 * Stores values in the wrapped platform dictionary under string keys. Booleans and integers are
 * boxed as NSNumber objects first, since the platform dictionary holds objects and not plain
 * values, while both wrapper forms pass through the handle form and share its nil check.
 */
#include "platform/NSMutableDictionary.h"

#include "core/Exceptions.h"

namespace Apple {

namespace {
objc::Class NumberClass() {
    return objc::NSClassFromString("NSNumber");
}
}  // namespace

void NSMutableDictionary::Value(const QString& key, bool value) {
    objc::id number = objc::send<objc::id(bool)>(NumberClass(), "numberWithBool:", value);
    objc::send<void(objc::id, objc::id)>(mObj, "setObject:forKey:", number, objc::ToNSString(key));
}

void NSMutableDictionary::Value(const QString& key, long long value) {
    objc::id number = objc::send<objc::id(objc::NSInteger)>(NumberClass(), "numberWithInteger:", objc::NSInteger(value));
    objc::send<void(objc::id, objc::id)>(mObj, "setObject:forKey:", number, objc::ToNSString(key));
}

void NSMutableDictionary::Value(const QString& key, const NSObject* object) {
    // The pointer is tested here because Handle() is called through it on the next line; a wrapper
    // around a nil handle gets past this test and is caught by RequireHandle instead.
    if (!object) throw NilObjectException(QStringLiteral("A nil object cannot be stored in a dictionary"));
    Value(key, object->Handle());
}

void NSMutableDictionary::Value(const QString& key, const NSObject& object) {
    Value(key, object.Handle());
}

void NSMutableDictionary::Value(const QString& key, objc::id handle) {
    RequireHandle(handle, "dictionary value");
    objc::send<void(objc::id, objc::id)>(mObj, "setObject:forKey:", handle, objc::ToNSString(key));
}

void NSMutableDictionary::Value(const QString& key, const QString& text) {
    objc::send<void(objc::id, objc::id)>(mObj, "setValue:forKey:", objc::ToNSString(text), objc::ToNSString(key));
}

}  // namespace Apple
