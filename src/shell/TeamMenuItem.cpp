#include "TeamMenuItem.h"

#include "Guard.h"
#include "MainMenuBar.h"

TeamMenuItem::TeamMenuItem(const QString& text, std::any tag, QObject* parent)
    : QAction(text, parent), mTag(std::move(tag)) {
    connect(this, &QAction::triggered, this, &TeamMenuItem::MenuItemSelected);
}

QString TeamMenuItem::TagText() const {
    if (const QString* s = std::any_cast<QString>(&mTag)) return *s;
    return {};
}

void TeamMenuItem::MenuItemSelected() {
    // A shortcut fires even while the Team menu is hidden; a hidden menu's items do nothing.
    if (!CallbackMethod || !MainMenuBar::IsReachable(this)) return;
    // The callback may rebuild the Team menu and so delete this item: it runs from a copy.
    const SelectionDelegate callback = CallbackMethod;
    Guard::Command([&] { callback(*this); });
}
