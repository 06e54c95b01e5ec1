/*
 * Resolves a colour name against a palette by lower-casing it and comparing it with known names in
 * turn. Most shades come from palette roles, the weaker labels being the window text colour at
 * reduced opacity, while orange and red are fixed values chosen by whether the palette is dark.
 */
#include "platform/NamedColors.h"

#include <QGuiApplication>

namespace {

QColor WithAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

}  // namespace

namespace NamedColors {

// Judges by contrast, not by a fixed threshold: window lightness 40 under text lightness 220 is
// dark, and equal values count as light.
bool IsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor Color(const QString& name, const QPalette& palette) {
    const bool dark = IsDark(palette);
    // Names match in whatever case the caller writes them, so the literals compared below must
    // stay lower case.
    const QString key = name.toLower();
    const QColor label = palette.color(QPalette::WindowText);
    if (key == QLatin1String("labelcolor"))
        return label;
    if (key == QLatin1String("secondarylabelcolor"))
        return WithAlpha(label, 0.55);
    if (key == QLatin1String("tertiarylabelcolor"))
        return WithAlpha(label, 0.30);
    if (key == QLatin1String("quaternarylabelcolor"))
        return WithAlpha(label, 0.12);
    if (key == QLatin1String("systemorangecolor"))
        return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    if (key == QLatin1String("systemredcolor"))
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    // No accent role in the palette: the selection highlight stands in for it.
    if (key == QLatin1String("controlaccentcolor") || key == QLatin1String("selectedcontentbackgroundcolor"))
        return palette.color(QPalette::Highlight);
    if (key == QLatin1String("selectedmenuitemtextcolor"))
        return palette.color(QPalette::HighlightedText);
    if (key == QLatin1String("primarycontentbackgroundcolor"))
        return palette.color(QPalette::Base);
    if (key == QLatin1String("secondarycontentbackgroundcolor"))
        return palette.color(QPalette::AlternateBase);
    // An unknown or empty name ends here and gets the ordinary text colour instead of an error.
    return palette.color(QPalette::Text);
}

QColor Color(const QString& name) {
    return Color(name, QGuiApplication::palette());
}

}  // namespace NamedColors
