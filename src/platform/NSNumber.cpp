/*
 * Wraps the platform's autoreleased boolean number as borrowed, so nothing is released here.
 */
#include "platform/NSNumber.h"

namespace Apple {

NSNumber NSNumber::NumberWithBoolean(bool value) {
    return NSNumber(objc::send<objc::id(bool)>(objc::NSClassFromString("NSNumber"), "numberWithBool:", value));
}

}  // namespace Apple
