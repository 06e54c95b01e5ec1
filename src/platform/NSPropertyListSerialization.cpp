/*
 * Turns a dictionary into property-list data with one platform call and passes the outcome's error
 * to the holder.
 */
#include "platform/NSPropertyListSerialization.h"

#include "platform/NSDictionary.h"
#include "platform/NSError.h"

namespace Apple {

NSData NSPropertyListSerialization::FromPropertyList(const NSDictionary& dictionary, NSError* holder) {
    RequireHandle(dictionary.Handle(), "dictionary");
    // Starting from nil matters: the platform need not write the error on success, and the holder
    // is set from it either way.
    objc::id error = nullptr;
    objc::id data = objc::send<objc::id(objc::id, objc::NSInteger, objc::NSUInteger, objc::id*)>(
        objc::NSClassFromString("NSPropertyListSerialization"), "dataWithPropertyList:format:options:error:",
        dictionary.Handle(), objc::NSInteger(kXMLFormat), objc::NSUInteger(0), &error);
    NSError::SetErrorObject(holder, error);
    return NSData(data);
}

}  // namespace Apple
