#pragma once
// The platform's named system colours ("textColor", "systemRedColor", "controlAccentColor", ...)
// taken from a palette, so that they follow the light or dark appearance. An empty or unknown name
// gives the standard text colour.

#include <QColor>
#include <QPalette>
#include <QString>

namespace NamedColors {

QColor Color(const QString& name, const QPalette& palette);
// The application's current palette.
QColor Color(const QString& name);

// True when the palette draws light text on a dark window.
bool IsDark(const QPalette& palette);

}  // namespace NamedColors
