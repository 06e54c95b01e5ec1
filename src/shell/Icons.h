#pragma once
// List icons from the bundle's Resources folder: name.png with an optional name@2x.png, and in dark
// mode name_dark.png (and its @2x) first.

#include <QIcon>
#include <QString>

namespace Icons {

// The icon holding its 1x and 2x bitmaps, cached per name and appearance; a null icon when the
// Resources folder has no file for the name (nothing is cached then).
QIcon GetIcon(const QString& name);

// Whether the application currently shows the dark appearance.
bool IsDarkMode();

}  // namespace Icons
