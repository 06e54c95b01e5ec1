#pragma once
// Apple::NSControl: wrapper of a platform NSControl.

#include "platform/NSView.h"

namespace Apple {

class NSControl : public NSView {
public:
    NSControl() : NSView(Create{"NSControl"}) {}
    NSControl(objc::id handle) : NSView(handle) {}

protected:
    explicit NSControl(Create create) : NSView(create) {}
    QString ClassName() const override { return QStringLiteral("NSControl"); }
};

}  // namespace Apple
