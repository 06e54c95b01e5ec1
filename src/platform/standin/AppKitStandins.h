#pragma once
// Storage of the stand-in AppKit classes: views and windows over Qt widgets, images, shadows,
// alerts and buttons, save and open panels, content types. Only the stand-ins include this.

#include "objc/Runtime.h"

#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace objc::standin {

// NSView and NSWindow: a widget as the platform sees it. One object per widget and class,
// kept while the widget lives.
struct ViewObject : objc_object {
    QPointer<QWidget> widget;
    bool wantsLayer = false;
    id shadow = nullptr;  // retained
    ~ViewObject() override;
};

struct ButtonObject : ViewObject {
    QString title;
    bool hasDestructiveAction = false;
    QString keyEquivalent;  // "\r": Return presses it; "\x1b": Escape does
};

struct ImageObject : objc_object {
    QPixmap pixmap;
};

struct ShadowObject : objc_object {
    CGFloat blurRadius = 0;
    NSSize offset;
};

// The handle of a widget (as NSView) or of its window (as NSWindow); borrowed.
id ViewForWidget(QWidget* widget);
id WindowForWidget(QWidget* widget);
QWidget* WidgetOf(id view);  // nullptr for nil or a handle without a widget

// Named content types: identifier -> file name extensions.
struct ContentTypeObject : objc_object {
    QString identifier;
    QStringList extensions;  // empty: any file
    bool isBundle = false;   // chosen as a folder with one of the extensions
    bool isDirectory = false;
};

void RegisterAppKitViews();  // NSResponder, NSView, NSControl, NSButton, NSWindow, NSImage
void RegisterNSShadow();
void RegisterNSAlert();
void RegisterUTType();
void RegisterNSSavePanel();  // NSSavePanel, NSOpenPanel, the panel delegate protocol
inline void RegisterAppKit() {
    RegisterAppKitViews();
    RegisterNSShadow();
    RegisterNSAlert();
    RegisterUTType();
    RegisterNSSavePanel();
}

}  // namespace objc::standin
