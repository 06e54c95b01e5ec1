/*
 * Ties the closing of a window to the destruction of its handler, with an optional teardown
 * callback run first.
 */
#include "updates/UpdateWindowHandler.h"

#include "core/Exceptions.h"
#include "shell/Guard.h"

namespace Updates {

UpdateWindowHandler::UpdateWindowHandler(QWidget* w) : mWindow(w) {
    if (!w) throw UnsupportedOperationException(QStringLiteral("w cannot be nil"));
}

UpdateWindowHandler::~UpdateWindowHandler() {
    if (!mWindow) return;
    if (Teardown) Guard::Unexpected([this] { Teardown(*this); });
    // The callback may have deleted the window, which clears the QPointer, so it is tested again.
    if (mWindow) mWindow->close();
    mWindow = nullptr;
}

}  // namespace Updates
