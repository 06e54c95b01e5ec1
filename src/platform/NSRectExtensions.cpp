/*
 * Builds a shadow object, attaches it to the platform view behind a widget, and then gives up the
 * reference that alloc returned.
 */
#include "platform/NSRectExtensions.h"

#include "core/Exceptions.h"
#include "platform/WidgetHandles.h"

namespace Apple::NSRectExtensions {

void AddShadow(QWidget* control) {
    if (!control)
        throw NilObjectException(QStringLiteral("A shadow needs a control"));
    objc::id shadow = objc::send<objc::id()>(
        objc::send<objc::id()>(objc::NSClassFromString("NSShadow"), "alloc"), "init");
    objc::send<void(objc::CGFloat)>(shadow, "setShadowBlurRadius:", 3.0);
    // NSShadow measures its offset with y pointing up, so the negative height is what moves the
    // shadow down.
    objc::send<void(objc::NSSize)>(shadow, "setShadowOffset:", objc::NSSize{0.0, -3.0});
    objc::id view = ViewHandle(control);
    objc::send<void(bool)>(view, "setWantsLayer:", true);
    objc::send<void(objc::id)>(view, "setShadow:", shadow);
    // The view keeps its own reference.
    objc::send<void()>(shadow, "release");
}

}  // namespace Apple::NSRectExtensions
