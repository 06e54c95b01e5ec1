#pragma once
// A menu item that calls back its creator when chosen; the Team menu's items carry the developer
// team's ID in their tag.

#include <QAction>

#include <any>
#include <functional>

class TeamMenuItem : public QAction {
    Q_OBJECT
public:
    using SelectionDelegate = std::function<void(TeamMenuItem& item)>;

    TeamMenuItem(const QString& text, std::any tag, QObject* parent = nullptr);

    const std::any& Tag() const { return mTag; }
    // The tag as text ("" when it holds no text).
    QString TagText() const;

    // Called with the item itself when it is chosen; empty unless the creator sets it.
    SelectionDelegate CallbackMethod;

private:
    void MenuItemSelected();

    std::any mTag;
};
