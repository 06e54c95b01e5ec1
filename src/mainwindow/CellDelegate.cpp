/*
 * Measures list cells in the font CellFont builds and draws their text cut to TextRect;
 * DrawCellText's caller must pass that same font for the widths to agree.
 */
#include "mainwindow/CellDelegate.h"

#include "shell/Helpers.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

QFont CellDelegate::CellFont(const QFont& listFont) {
    QFont font(Helpers::MonospacedFont());
    // A font sized in pixels reports a point size of -1, so its pixel size is copied instead.
    if (listFont.pointSizeF() > 0)
        font.setPointSizeF(listFont.pointSizeF());
    else
        font.setPixelSize(listFont.pixelSize());
    return font;
}

QSize CellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics metrics(CellFont(option.font));
    // The 8 spare pixels cover the 6 that TextRect takes off, so text at its hinted width is not
    // cut.
    return {metrics.horizontalAdvance(index.data().toString()) + 8, kRowHeight};
}

bool CellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip || !view || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = index.data(Qt::ToolTipRole).toString();
    // Without a tip, one still showing from another cell is hidden.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), Helpers::PlainToolTip(tip), view->viewport(), option.rect);
    return true;
}

QRect CellDelegate::TextRect(const QRect& cell) {
    // A 100 pixel wide cell leaves 94 for its text.
    return cell.adjusted(4, 0, -2, 0);
}

void CellDelegate::DrawCellText(QPainter* painter, const QRect& cell, const QString& text, const QFont& font,
                                const QColor& color) {
    painter->setFont(font);
    painter->setPen(color);
    const QRect textRect = TextRect(cell);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
