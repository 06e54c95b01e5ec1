/*
 * Each getter and setter sends one message to the platform button, with texts converted between
 * QString and the platform's string. No value is cached here, so a read gives what the platform
 * object holds at that moment.
 */
#include "platform/NSButton.h"

namespace Apple {

bool NSButton::HasDestructiveAction() const {
    return objc::send<bool()>(mObj, "hasDestructiveAction");
}

void NSButton::SetHasDestructiveAction(bool value) {
    objc::send<void(bool)>(mObj, "setHasDestructiveAction:", value);
}

QString NSButton::KeyEquivalent() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "keyEquivalent"));
}

void NSButton::SetKeyEquivalent(const QString& value) {
    objc::send<void(objc::id)>(mObj, "setKeyEquivalent:", objc::ToNSString(value));
}

QString NSButton::Title() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "title"));
}

void NSButton::SetTitle(const QString& value) {
    objc::send<void(objc::id)>(mObj, "setTitle:", objc::ToNSString(value));
}

}  // namespace Apple
