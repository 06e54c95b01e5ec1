// The About window.

#include "Screenshots.h"

#include "windows/AboutWindow.h"

namespace {

// The window is shown before it is returned, because the runner only grabs it.
QWidget* MakeAbout(Screenshots::Context&) {
    AboutWindow::ShowShared();
    return AboutWindow::Shared();
}

}  // namespace

CVT_SCREENSHOT("about", MakeAbout);
