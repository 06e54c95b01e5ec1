#pragma once
// Adding items to a menu at run time.

#include <QString>

#include <any>

class QAction;
class QMenu;
class QObject;

namespace MenuItemExtensions {

// A new item with text, owned by parent; "-" makes a separator, which keeps no text (styles draw a
// separator's text as a section heading).
QAction* NewItem(const QString& text, QObject* parent);

// Appends a plain item with text, tag and enabled state as the last item of menu; "-" appends a
// separator.
void AddMenu(QMenu* menu, const QString& text, const std::any& tag, bool enabled);

// The tag AddMenu gave an item (empty for other items).
std::any Tag(const QAction* item);

}  // namespace MenuItemExtensions
