/*
 * Appends to the wrapped platform array; the wrapper forms funnel into the handle form, whose nil
 * check runs before the message because addObject: raises a platform exception for nil.
 */
#include "platform/NSMutableArray.h"

#include "core/Exceptions.h"

namespace Apple {

void NSMutableArray::Add(const NSObject* object) {
    if (!object) throw NilObjectException(QStringLiteral("A nil object cannot be added to an array"));
    Add(object->Handle());
}

void NSMutableArray::Add(const NSObject& object) {
    Add(object.Handle());
}

void NSMutableArray::Add(objc::id handle) {
    objc::send<void(objc::id)>(mObj, "addObject:", RequireHandle(handle, "array element"));
}

void NSMutableArray::Add(const QString& text) {
    objc::send<void(objc::id)>(mObj, "addObject:", objc::ToNSString(text));
}

}  // namespace Apple
