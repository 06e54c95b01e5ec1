#pragma once
// List icons from the bundle's Resources folder: name.png with an optional name@2x.png, and in dark
// mode name_dark.png (and its @2x) first.

#include <QIcon>
#include <QPalette>
#include <QString>

namespace Icons {

// The icon holding its 1x and 2x bitmaps, cached per name and appearance; a null icon when the
// Resources folder has no file for the name (nothing is cached then).
QIcon GetIcon(const QString& name);

// Whether the application currently shows the dark appearance.
bool IsDarkMode();
// The same rule for any palette (a widget may carry its own).
bool IsDarkPalette(const QPalette& palette);

}  // namespace Icons
