#pragma once
// Waiting for a main window's installed profiles, as a user waits: they are listed while the event
// loop runs, and the profile list fills when they come.

#include "mainwindow/MainWindow.h"

#include <QtTest>

namespace TestSupport {

// Runs the event loop until the window's listing of the installed profiles has come, at most the
// given time; whether it came.
inline bool WaitForLocalProfiles(const MainWindow* window, int timeoutMs = 20000) {
    return QTest::qWaitFor([window] { return !window->ListingLocalProfiles(); }, timeoutMs);
}

}  // namespace TestSupport
