/*
 * Sends count and index messages to a platform array, casting between its unsigned numbers and
 * signed ones.
 */
#include "platform/NSArray.h"

namespace Apple {

long long NSArray::Count() const {
    return static_cast<long long>(objc::send<objc::NSUInteger()>(mObj, "count"));
}

QString NSArray::StringAt(long long index) const {
    return objc::ToQString(objc::send<objc::id(objc::NSUInteger)>(mObj, "objectAtIndex:", objc::NSUInteger(index)));
}

}  // namespace Apple
