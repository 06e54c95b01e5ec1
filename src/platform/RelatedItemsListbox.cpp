/*
 * Paints the tint behind related rows. The accent colour is looked up from the widget's own
 * palette at every call, so a changed palette shows at the next paint.
 */
#include "platform/RelatedItemsListbox.h"

#include "core/Exceptions.h"
#include "platform/NamedColors.h"

#include <QPainter>

RelatedItemsListbox::RelatedItemsListbox(QWidget* parent) : QTreeView(parent) {}

void RelatedItemsListbox::FillWithBackgroundColor(QPainter* g, const QRect& cell) const {
    if (!g)
        throw NilObjectException(QStringLiteral("The graphics context is nil"));
    QColor tint = NamedColors::Color(QStringLiteral("controlAccentColor"), palette());
    tint.setAlpha(kTintOpacity);
    g->fillRect(cell, tint);
}
