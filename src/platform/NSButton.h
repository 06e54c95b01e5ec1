#pragma once
// Apple::NSButton: wrapper of a platform button, such as one that an alert keeps.

#include "platform/NSControl.h"

namespace Apple {

class NSButton : public NSControl {
public:
    NSButton() : NSControl(Create{"NSButton"}) {}
    NSButton(objc::id handle) : NSControl(handle) {}

    bool HasDestructiveAction() const;
    void SetHasDestructiveAction(bool value);
    // The key that presses the button: "\r" for Return, "\x1b" for Escape, "" for none.
    QString KeyEquivalent() const;
    void SetKeyEquivalent(const QString& value);
    QString Title() const;
    void SetTitle(const QString& value);

protected:
    QString ClassName() const override { return QStringLiteral("NSButton"); }
};

}  // namespace Apple
