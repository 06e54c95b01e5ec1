#pragma once
// Apple::NSError: a platform error, and the error holder that the operations which can fail fill.
// A holder is made with the plain constructor and passed as the last argument (or nullptr to drop
// the error); afterwards it holds that operation's platform error, or nil after a success.

#include "platform/NSObject.h"

#include <QStringList>

namespace Apple {

class NSError : public NSObject {
public:
    NSError() : NSObject(Create{"NSError"}) {}
    NSError(objc::id handle) : NSObject(handle) {}

    // A borrowed error of the Cocoa domain with the code and the description as its localized text.
    static NSError ErrorWithDomainAndCode(long long code, const QString& description);
    // Puts the handle into the holder (an owned previous object is released); nothing for nullptr.
    static void SetErrorObject(NSError* holder, objc::id handle);

    long long Code() const;
    QString Domain() const;
    QString LocalizedDescription() const;
    QString LocalizedFailureReason() const;
    QString LocalizedRecoverySuggestion() const;
    QStringList LocalizedRecoveryOptions() const;

protected:
    QString ClassName() const override { return QStringLiteral("NSError"); }
};

}  // namespace Apple
