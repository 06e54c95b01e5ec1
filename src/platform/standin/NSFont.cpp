// NSFont over Qt's fonts: the system font and the monospaced system font.

#include "platform/standin/Fonts.h"
#include "platform/standin/Standins.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace objc::standin {

namespace {
// The instance layout registered for NSFont. Methods reach the QFont through ivars, and
// QFontFromNSFont recognises a font by this type.
struct FontObject : objc_object {
    QFont font;
};

// The platform's weights run from -1 (thinnest) to 1 (heaviest), 0 being regular.
QFont::Weight WeightFor(CGFloat w) {
    // The first match wins, so the bounds must stay in rising order. Up to -0.2 a bound belongs to
    // the lighter weight, from 0.2 on to the heavier one: -0.2 is Light, 0.2 is Medium, 0.3
    // DemiBold, 0.4 Bold and 0.62 Black.
    if (w <= -0.7) return QFont::Thin;
    if (w <= -0.5) return QFont::ExtraLight;
    if (w <= -0.2) return QFont::Light;
    if (w < 0.2) return QFont::Normal;
    if (w < 0.27) return QFont::Medium;
    if (w < 0.35) return QFont::DemiBold;
    if (w < 0.5) return QFont::Bold;
    if (w < 0.6) return QFont::ExtraBold;
    return QFont::Black;
}

// Qt's font database needs a QGuiApplication, so without one the font is built from a family name
// alone. A size of 0 or less keeps the size the font came with.
id MakeFont(QFontDatabase::SystemFont which, CGFloat size, CGFloat weight) {
    QFont font = qGuiApp ? QFontDatabase::systemFont(which)
                         : QFont(which == QFontDatabase::FixedFont ? QStringLiteral("monospace") : QString());
    // Lets Qt choose another fixed-width font when the family is not installed.
    if (which == QFontDatabase::FixedFont) font.setStyleHint(QFont::Monospace);
    if (size > 0) font.setPointSizeF(size);
    font.setWeight(WeightFor(weight));
    // Looks the class up by name, so RegisterNSFont must have run before.
    id f = class_createInstance(NSClassFromString("NSFont"));
    ivars<FontObject>(f).font = font;
    return autorelease(f);
}
}  // namespace

void RegisterNSFont() {
    Class cls = DefineClass<FontObject>("NSFont", "NSObject");
    AddClassMethod<id(CGFloat, CGFloat)>(cls, "monospacedSystemFontOfSize:weight:", [](id, CGFloat size, CGFloat weight) {
        return MakeFont(QFontDatabase::FixedFont, size, weight);
    });
    AddClassMethod<id(CGFloat)>(cls, "systemFontOfSize:", [](id, CGFloat size) {
        return MakeFont(QFontDatabase::GeneralFont, size, 0);
    });
    // Qt answers -1 for a font whose size was set in pixels.
    AddMethod<CGFloat()>(cls, "pointSize", [](id self) { return CGFloat(ivars<FontObject>(self).font.pointSizeF()); });
    AddMethod<id()>(cls, "familyName", [](id self) { return String(ivars<FontObject>(self).font.family()); });
    AddMethod<id()>(cls, "fontName", [](id self) { return String(ivars<FontObject>(self).font.family()); });
    // The name shown to users; here the family, which is also what a font is asked for by name.
    AddMethod<id()>(cls, "displayName", [](id self) { return String(ivars<FontObject>(self).font.family()); });
    // No method here changes a font after MakeFont, so sharing the object serves as a copy.
    AddMethod<id()>(cls, "copy", [](id self) { return retain(self); });
}

// Nil or an object of another class gives Qt's default font.
QFont QFontFromNSFont(id font) {
    auto* f = dynamic_cast<FontObject*>(font);
    return f ? f->font : QFont();
}

}  // namespace objc::standin
