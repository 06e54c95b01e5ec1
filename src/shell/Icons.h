#pragma once
// List icons from the bundle's Resources folder: name.png with an optional name@2x.png, and in dark
// mode name_dark.png (and its @2x) first.

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QString>

namespace Icons {

// The icon holding its 1x and 2x bitmaps, cached per name and appearance; a null icon when the
// Resources folder has no file for the name (nothing is cached then).
QIcon GetIcon(const QString& name);

// The application icon: the largest picture of "App.icns" in the Resources folder that can be read;
// a null picture when the file is missing or holds none.
QImage ApplicationIcon();
// The largest PNG picture of an icon container ("icns": a 4-byte type and a big-endian length per
// entry); a null picture when the bytes are no such container or hold no readable PNG entry.
QImage ReadIcns(const QByteArray& data);

// Whether the application currently shows the dark appearance.
bool IsDarkMode();
// The same rule for any palette (a widget may carry its own).
bool IsDarkPalette(const QPalette& palette);

}  // namespace Icons
