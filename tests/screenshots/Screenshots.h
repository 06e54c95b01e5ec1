#pragma once
// Screenshots of the windows with fixture data, drawn offscreen by scripts/screenshots.sh into
// build/screenshots/. Each window's shots live in a file of their own (shots_<window>.cpp) that
// registers them with CVT_SCREENSHOT; every shot is drawn once in a light and once in a dark palette.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace Screenshots {

struct Context {
    bool dark = false;
    // A folder of this shot's own, emptied before the shot (fixture files go here).
    QString scratchDir;
};

// Makes the widget to draw (shown, laid out, filled); the runner grabs it, then deletes it.
// Answer nullptr to skip the shot (with a reason on standard error).
using Maker = std::function<QWidget*(Context&)>;

struct Shot {
    QString name;
    Maker make;
};

std::vector<Shot>& Registry();

struct Registrar {
    Registrar(const QString& name, Maker make) { Registry().push_back({name, std::move(make)}); }
};

// Lets the event loop run for ms milliseconds (replies of a local server, deferred layout).
void Settle(int ms = 50);

}  // namespace Screenshots

#define CVT_SCREENSHOT_CAT2(a, b) a##b
#define CVT_SCREENSHOT_CAT(a, b) CVT_SCREENSHOT_CAT2(a, b)
#define CVT_SCREENSHOT(name, maker) \
    static const ::Screenshots::Registrar CVT_SCREENSHOT_CAT(cvtShot_, __LINE__)(QStringLiteral(name), maker)
