#include "updates/UpdateWindowHandler.h"

#include "core/Exceptions.h"
#include "platform/UnhandledException.h"

namespace Updates {

UpdateWindowHandler::UpdateWindowHandler(QWidget* w) : mWindow(w) {
    if (!w) throw UnsupportedOperationException(QStringLiteral("w cannot be nil"));
}

UpdateWindowHandler::~UpdateWindowHandler() {
    if (!mWindow) return;
    if (Teardown) Platform::RunGuarded([this] { Teardown(*this); });
    if (mWindow) mWindow->close();
    mWindow = nullptr;
}

}  // namespace Updates
