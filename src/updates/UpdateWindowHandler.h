#pragma once
// Owns one window and closes it when the last reference goes, so whoever holds the handler decides
// how long the window stays open.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace Updates {

class UpdateWindowHandler {
public:
    // Raises UnsupportedOperationException when w is missing.
    explicit UpdateWindowHandler(QWidget* w);
    // Calls Teardown, then closes the window (when it is still open).
    ~UpdateWindowHandler();

    UpdateWindowHandler(const UpdateWindowHandler&) = delete;
    UpdateWindowHandler& operator=(const UpdateWindowHandler&) = delete;

    // The owned window; nullptr once it was deleted by other means (the user closed it).
    QWidget* Window() const { return mWindow; }

    // Called with the handler just before its window closes.
    std::function<void(UpdateWindowHandler&)> Teardown;

private:
    QPointer<QWidget> mWindow;
};

}  // namespace Updates
