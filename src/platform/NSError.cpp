/*
 * Reads a platform error's fields by message, builds new errors, and fills the holders that
 * failing operations report through. Wrappers elsewhere collect a raw error handle from the
 * platform and pass it to SetErrorObject, after which the caller reads the holder.
 */
#include "platform/NSError.h"

#include "platform/NSArray.h"
#include "platform/NSMutableDictionary.h"

namespace Apple {

NSError NSError::ErrorWithDomainAndCode(long long code, const QString& description) {
    NSMutableDictionary info;
    // The platform's localizedDescription looks under this user-info key, so LocalizedDescription
    // returns the given text.
    info.Value(QStringLiteral("NSLocalizedDescription"), description);
    return NSError(objc::send<objc::id(objc::id, objc::NSInteger, objc::id)>(
        objc::NSClassFromString("NSError"), "errorWithDomain:code:userInfo:",
        objc::ToNSString(QStringLiteral("NSCocoaErrorDomain")), objc::NSInteger(code), info.Handle()));
}

void NSError::SetErrorObject(NSError* holder, objc::id handle) {
    // A null holder means the caller dropped the error, so wrappers can call this without a check.
    if (holder) holder->SetObject(handle);
}

long long NSError::Code() const {
    return objc::send<objc::NSInteger()>(mObj, "code");
}

QString NSError::Domain() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "domain"));
}

QString NSError::LocalizedDescription() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "localizedDescription"));
}

QString NSError::LocalizedFailureReason() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "localizedFailureReason"));
}

QString NSError::LocalizedRecoverySuggestion() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "localizedRecoverySuggestion"));
}

QStringList NSError::LocalizedRecoveryOptions() const {
    const NSArray options(objc::send<objc::id()>(mObj, "localizedRecoveryOptions"));
    QStringList out;
    // Copies the options in the platform's order, so an index in the result is also the index in
    // the platform's array.
    for (long long i = 0, n = options.Count(); i < n; ++i) out << options.StringAt(i);
    return out;
}

}  // namespace Apple
