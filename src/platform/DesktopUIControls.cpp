/*
 * Stores a std::any inside a menu row's item data and reads it back, and computes a control's
 * right edge; a nil argument raises first.
 */
#include "platform/DesktopUIControls.h"

#include "core/Exceptions.h"

#include <QComboBox>
#include <QVariant>
#include <QWidget>

namespace DesktopUIControls {

void AddRow(QComboBox* menu, const QString& text, const std::any& tag) {
    if (!menu)
        throw NilObjectException(QStringLiteral("The pop-up menu is nil"));
    menu->addItem(text, QVariant::fromValue(tag));
}

std::any RowTag(const QComboBox* menu, int row) {
    if (!menu)
        throw NilObjectException(QStringLiteral("The pop-up menu is nil"));
    const QVariant data = menu->itemData(row);
    // A row outside the menu yields an invalid variant, which cannot convert, so the answer is an
    // empty std::any.
    return data.canConvert<std::any>() ? data.value<std::any>() : std::any();
}

int Right(const QWidget* control) {
    if (!control)
        throw NilObjectException(QStringLiteral("The control is nil"));
    return control->x() + control->width();
}

}  // namespace DesktopUIControls
