// NSResponder, NSView, NSControl, NSButton and NSWindow over Qt widgets, and NSImage over a pixmap.
// A widget's handle is what the toolkit would hand out as its native view: one object per widget,
// alive as long as the widget.

#include "platform/standin/AppKitStandins.h"
#include "platform/standin/Standins.h"

#include <QDialog>
#include <QGraphicsDropShadowEffect>

namespace objc::standin {

namespace {

// Holds the one reference of a widget's handle and gives it back with the widget.
class HandleHolder : public QObject {
public:
    HandleHolder(QWidget* widget, const char* name, id handle) : QObject(widget), mHandle(handle) {
        setObjectName(QLatin1String(name));
    }
    ~HandleHolder() override { release(mHandle); }
    id Handle() const { return mHandle; }

private:
    id mHandle;
};

id HandleFor(QWidget* widget, const char* className, const char* holderName) {
    if (!widget)
        return nullptr;
    if (auto* holder = static_cast<HandleHolder*>(
            widget->findChild<QObject*>(QLatin1String(holderName), Qt::FindDirectChildrenOnly)))
        return holder->Handle();
    id handle = class_createInstance(NSClassFromString(className));
    ivars<ViewObject>(handle).widget = widget;
    new HandleHolder(widget, holderName, handle);
    return handle;
}

// The platform's shadow drawn by the toolkit: its offset's positive height points up, the
// toolkit's positive y points down.
void ApplyShadow(ViewObject& view) {
    if (!view.widget)
        return;
    auto* shadow = dynamic_cast<ShadowObject*>(view.shadow);
    if (!shadow) {
        view.widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(shadow->blurRadius);
    effect->setOffset(shadow->offset.width, -shadow->offset.height);
    effect->setColor(QColor(0, 0, 0, 85));
    view.widget->setGraphicsEffect(effect);
}

}  // namespace

ViewObject::~ViewObject() {
    release(shadow);
}

id ViewForWidget(QWidget* widget) {
    return HandleFor(widget, "NSView", "cvtNSView");
}

id WindowForWidget(QWidget* widget) {
    return HandleFor(widget ? widget->window() : nullptr, "NSWindow", "cvtNSWindow");
}

QWidget* WidgetOf(id view) {
    auto* v = dynamic_cast<ViewObject*>(view);
    return v ? v->widget.data() : nullptr;
}

void RegisterAppKitViews() {
    DefineSubclass("NSResponder", "NSObject");
    Class view = DefineClass<ViewObject>("NSView", "NSResponder");
    AddClassMethod<id(QWidget*)>(view, "viewWithWidget:", [](id, QWidget* w) { return ViewForWidget(w); });
    AddMethod<void(bool)>(view, "setWantsLayer:", [](id self, bool on) { ivars<ViewObject>(self).wantsLayer = on; });
    AddMethod<bool()>(view, "wantsLayer", [](id self) { return ivars<ViewObject>(self).wantsLayer; });
    AddMethod<void(id)>(view, "setShadow:", [](id self, id shadow) {
        ViewObject& v = ivars<ViewObject>(self);
        retain(shadow);
        release(v.shadow);
        v.shadow = shadow;
        ApplyShadow(v);
    });
    AddMethod<id()>(view, "shadow", [](id self) { return ivars<ViewObject>(self).shadow; });
    AddMethod<id()>(view, "window", [](id self) { return WindowForWidget(ivars<ViewObject>(self).widget); });

    DefineSubclass("NSControl", "NSView");
    Class button = DefineClass<ButtonObject>("NSButton", "NSControl");
    AddMethod<id()>(button, "title", [](id self) { return String(ivars<ButtonObject>(self).title); });
    AddMethod<void(id)>(button, "setTitle:", [](id self, id title) { ivars<ButtonObject>(self).title = Text(title); });
    AddMethod<bool()>(button, "hasDestructiveAction",
                      [](id self) { return ivars<ButtonObject>(self).hasDestructiveAction; });
    AddMethod<void(bool)>(button, "setHasDestructiveAction:",
                          [](id self, bool on) { ivars<ButtonObject>(self).hasDestructiveAction = on; });
    AddMethod<id()>(button, "keyEquivalent", [](id self) { return String(ivars<ButtonObject>(self).keyEquivalent); });
    AddMethod<void(id)>(button, "setKeyEquivalent:",
                        [](id self, id key) { ivars<ButtonObject>(self).keyEquivalent = Text(key); });

    Class window = DefineClass<ViewObject>("NSWindow", "NSResponder");
    AddClassMethod<id(QWidget*)>(window, "windowWithWidget:", [](id, QWidget* w) { return WindowForWidget(w); });
    AddMethod<bool()>(window, "isVisible", [](id self) {
        QWidget* w = ivars<ViewObject>(self).widget;
        return w && w->isVisible();
    });
    AddMethod<void()>(window, "close", [](id self) {
        QWidget* w = ivars<ViewObject>(self).widget;
        if (!w)
            return;
        // A dialog that refuses to close (a message box without an escape button) is hidden.
        if (!w->close() && w->isVisible())
            w->hide();
    });

    Class image = DefineClass<ImageObject>("NSImage", "NSObject");
    AddClassMethod<id(QPixmap)>(image, "imageWithPixmap:", [](id cls, QPixmap pixmap) {
        id img = class_createInstance(static_cast<Class>(cls));
        ivars<ImageObject>(img).pixmap = std::move(pixmap);
        return autorelease(img);
    });
}

}  // namespace objc::standin
