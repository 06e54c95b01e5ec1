#pragma once
// Apple::NSPropertyListSerialization: a dictionary made into XML property-list data.

#include "platform/NSData.h"

namespace Apple {

class NSDictionary;
class NSError;

class NSPropertyListSerialization {
public:
    // The platform's XML property-list format (version 1.0).
    static constexpr long long kXMLFormat = 100;

    // XML property-list data of the dictionary, borrowed; a nil handle with the platform's reason in
    // the holder when it holds a value that a property list cannot. A nil dictionary raises.
    static NSData FromPropertyList(const NSDictionary& dictionary, NSError* holder);

    NSPropertyListSerialization() = delete;
};

}  // namespace Apple
