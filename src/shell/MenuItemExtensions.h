#pragma once
// Adding items to a menu at run time.

#include <QString>

#include <any>

class QAction;
class QMenu;

namespace MenuItemExtensions {

// Appends a plain item with text, tag and enabled state as the last item of menu; "-" appends a
// separator.
void AddMenu(QMenu* menu, const QString& text, const std::any& tag, bool enabled);

// The tag AddMenu gave an item (empty for other items).
std::any Tag(const QAction* item);

}  // namespace MenuItemExtensions
