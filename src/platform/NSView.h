#pragma once
// Apple::NSView: wrapper of a platform NSView.

#include "platform/NSResponder.h"

namespace Apple {

class NSView : public NSResponder {
public:
    NSView() : NSResponder(Create{"NSView"}) {}
    NSView(objc::id handle) : NSResponder(handle) {}

protected:
    explicit NSView(Create create) : NSResponder(create) {}
    QString ClassName() const override { return QStringLiteral("NSView"); }
};

}  // namespace Apple
