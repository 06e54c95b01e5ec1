/*
 * Asks the platform's date class for the current moment.
 */
#include "platform/NSDate.h"

namespace Apple {

NSDate NSDate::Date() {
    return NSDate(objc::send<objc::id()>(objc::NSClassFromString("NSDate"), "date"));
}

}  // namespace Apple
