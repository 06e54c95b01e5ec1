#pragma once
// Apple::NSData: platform bytes, written to files.

#include "platform/NSObject.h"

namespace Apple {

class NSError;
class NSURL;

class NSData : public NSObject {
public:
    NSData() : NSObject(Create{"NSData"}) {}
    NSData(objc::id handle) : NSObject(handle) {}

    // Writes to the path with the platform's writing options (1 atomic, 2 without overwriting);
    // false with the platform's error in the holder.
    bool writeToFile(const QString& path, long long options, NSError* holder) const;
    // Writes to a file URL; false when it cannot. A nil URL raises NilObjectException.
    bool WriteToURL(const NSURL& url, bool atomically) const;

protected:
    QString ClassName() const override { return QStringLiteral("NSData"); }
};

}  // namespace Apple
