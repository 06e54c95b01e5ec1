/*
 * Gets native handles by sending the widget pointer to a class method of NSView or NSWindow; nil
 * widgets are answered before any message is sent.
 */
#include "platform/WidgetHandles.h"

namespace Apple {

objc::id ViewHandle(QWidget* control) {
    if (!control)
        return nullptr;
    return objc::send<objc::id(QWidget*)>(objc::NSClassFromString("NSView"), "viewWithWidget:", control);
}

objc::id WindowHandle(QWidget* widget) {
    if (!widget)
        return nullptr;
    return objc::send<objc::id(QWidget*)>(objc::NSClassFromString("NSWindow"), "windowWithWidget:", widget);
}

}  // namespace Apple
