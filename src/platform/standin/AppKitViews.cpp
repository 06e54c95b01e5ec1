// NSResponder, NSView, NSControl, NSButton and NSWindow over Qt widgets, and NSImage over a pixmap.
// A widget's handle is what the toolkit would hand out as its native view: one object per widget,
// alive as long as the widget.

#include "platform/standin/AppKitStandins.h"
#include "platform/standin/Standins.h"

#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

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

// The look of a drop shadow: the view's rectangle blurred, moved by the offset and tinted.
struct ShadowLook {
    qreal blurRadius = 0;
    QPointF offset;
    QColor color;
    bool operator==(const ShadowLook&) const = default;
};

// A view's drop shadow, painted by a sibling stacked right under the view. Its picture is a small
// tile of the blurred corners and edges, made once (again only for another look or pixel ratio) and
// stretched along the edges whatever the view's size, so a repaint of the view (a scroll, a new
// row) never touches it and a repaint of the shadow is a few pixmap copies.
class EdgeShadow : public QWidget {
public:
    static constexpr const char* kName = "cvtShadow";

    EdgeShadow(QWidget* target, const ShadowLook& look) : QWidget(target->parentWidget()), mTarget(target), mLook(look) {
        setObjectName(QLatin1String(kName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        target->installEventFilter(this);
        connect(target, &QObject::destroyed, this, &QObject::deleteLater);
        Follow();
        stackUnder(target);
    }

    static EdgeShadow* Of(const QWidget* target) {
        if (!target->parentWidget())
            return nullptr;
        for (QWidget* child : target->parentWidget()->findChildren<QWidget*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
            if (auto* shadow = dynamic_cast<EdgeShadow*>(child); shadow && shadow->mTarget == target)
                return shadow;
        return nullptr;
    }

    void SetLook(const ShadowLook& look) {
        if (look == mLook)
            return;
        mLook = look;
        mTile = QPixmap();
        Follow();
        update();
    }

    // How far the blur reaches out from (and into) the rectangle's edges.
    int Reach() const { return int(std::ceil(mLook.blurRadius * 1.5)) + 1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == mTarget) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
                Follow();
                break;
            case QEvent::ZOrderChange:
                stackUnder(mTarget);
                break;
            case QEvent::ParentChange:
                // A view that becomes a window has the desktop's shadow.
                if (QWidget* parent = mTarget->parentWidget()) {
                    setParent(parent);
                    stackUnder(mTarget);
                }
                Follow();
                break;
            default:
                break;
            }
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        if (mTile.isNull() || mTile.devicePixelRatio() != devicePixelRatioF())
            mTile = Tile(devicePixelRatioF());
        const QPixmap& tile = mTile;
        const int k = 2 * Reach();  // a corner: the reach outside the edge and as much inside
        const qreal dpr = tile.devicePixelRatio();
        const QRect r = rect();
        // Corners at most half the shadow's size, so that a small view still gets a closed shadow.
        const int cw = std::min(k, r.width() / 2), ch = std::min(k, r.height() / 2);
        const int sx = int(cw * dpr), sy = int(ch * dpr), full = tile.width(), mid = int(k * dpr);
        QPainter p(this);
        const auto piece = [&](const QRect& to, int x, int y, int w, int h) {
            if (to.width() > 0 && to.height() > 0)
                p.drawPixmap(to, tile, QRect(x, y, w, h));
        };
        const int iw = r.width() - 2 * cw, ih = r.height() - 2 * ch;
        piece(QRect(0, 0, cw, ch), 0, 0, sx, sy);
        piece(QRect(r.width() - cw, 0, cw, ch), full - sx, 0, sx, sy);
        piece(QRect(0, r.height() - ch, cw, ch), 0, full - sy, sx, sy);
        piece(QRect(r.width() - cw, r.height() - ch, cw, ch), full - sx, full - sy, sx, sy);
        piece(QRect(cw, 0, iw, ch), mid, 0, 1, sy);
        piece(QRect(cw, r.height() - ch, iw, ch), mid, full - sy, 1, sy);
        piece(QRect(0, ch, cw, ih), 0, mid, sx, 1);
        piece(QRect(r.width() - cw, ch, cw, ih), full - sx, mid, sx, 1);
        piece(QRect(cw, ch, iw, ih), mid, mid, 1, 1);
    }

private:
    void Follow() {
        if (!mTarget || mTarget->parentWidget() != parentWidget()) {
            hide();
            return;
        }
        const int reach = Reach();
        setGeometry(mTarget->geometry().translated(mLook.offset.toPoint()).adjusted(-reach, -reach, reach, reach));
        setVisible(!mTarget->isHidden());
    }

    // The blurred corners and edges of a rectangle: (2k + 1) pixels square, the rectangle's edges k/2
    // from the tile's, its middle row and column the inside of the rectangle. The blur is a Gaussian
    // one (a separable product of the edges' profiles, exact for a rectangle).
    QPixmap Tile(qreal dpr) const {
        const int k = 2 * Reach();
        const int size = int(std::ceil((2 * k + 1) * dpr));
        const double edge = k / 2.0 * dpr;  // where the rectangle's edge lies, in device pixels
        const double sigma = std::max(0.01, mLook.blurRadius / 2.0 * dpr);
        std::vector<double> profile(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i) {
            // Distance of the pixel's centre outside the nearer edge (negative inside).
            const double centre = i + 0.5;
            const double outside = std::max(edge - centre, centre - (size - edge));
            profile[size_t(i)] = 0.5 * std::erfc(outside / (sigma * std::sqrt(2.0)));
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size; ++x) {
                const double a = mLook.color.alphaF() * profile[size_t(x)] * profile[size_t(y)];
                line[x] = qPremultiply(qRgba(mLook.color.red(), mLook.color.green(), mLook.color.blue(), int(a * 255 + 0.5)));
            }
        }
        QPixmap tile = QPixmap::fromImage(image);
        tile.setDevicePixelRatio(dpr);
        return tile;
    }

    QPointer<QWidget> mTarget;
    ShadowLook mLook;
    QPixmap mTile;
};

// The platform's shadow of a view: its offset's positive height points up, the toolkit's positive y
// points down. A view without a parent is a window, which the desktop gives its own shadow. The
// same look given again (as every layout pass does) changes nothing.
void ApplyShadow(ViewObject& view) {
    if (!view.widget)
        return;
    EdgeShadow* painter = EdgeShadow::Of(view.widget);
    auto* shadow = dynamic_cast<ShadowObject*>(view.shadow);
    if (!shadow || !view.widget->parentWidget()) {
        delete painter;
        return;
    }
    const ShadowLook look{shadow->blurRadius, QPointF(shadow->offset.width, -shadow->offset.height), QColor(0, 0, 0, 85)};
    if (painter)
        painter->SetLook(look);
    else
        new EdgeShadow(view.widget, look);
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
