/*
 * Builds menu items and carries a caller's std::any inside the action's QVariant data, where Tag
 * later unwraps it.
 */
#include "MenuItemExtensions.h"

#include "core/Exceptions.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

namespace MenuItemExtensions {

QAction* NewItem(const QString& text, QObject* parent) {
    // Only the exact text "-" counts; "--" stays an ordinary item.
    const bool separator = text == QLatin1String("-");
    auto* item = new QAction(separator ? QString() : text, parent);
    item->setSeparator(separator);
    return item;
}

void AddMenu(QMenu* menu, const QString& text, const std::any& tag, bool enabled) {
    if (!menu) throw NilObjectException(QStringLiteral("No menu to add \"%1\" to.").arg(text));
    // addAction takes no ownership, so the menu is also the parent that deletes the item.
    QAction* item = NewItem(text, menu);
    item->setData(QVariant::fromValue(tag));
    item->setEnabled(enabled);
    menu->addAction(item);
}

std::any Tag(const QAction* item) {
    if (!item) return {};
    const QVariant data = item->data();
    // Data of another type counts as no tag.
    return data.canConvert<std::any>() ? data.value<std::any>() : std::any();
}

}  // namespace MenuItemExtensions
