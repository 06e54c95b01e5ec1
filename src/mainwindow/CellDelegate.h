#pragma once
// What the main window's painted lists share: one row height, the monospaced cell font at the list's
// size, and a cell's text drawn on one line, cut short with an ellipsis where it does not fit.

#include <QStyledItemDelegate>

class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A cell's tooltip shows its words as they are (see Helpers::PlainToolTip).
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The list font's size in the monospaced family.
    static QFont CellFont(const QFont& listFont);

protected:
    // Where a cell's text goes: inset from the cell's sides.
    static QRect TextRect(const QRect& cell);
    // Draws text in the cell's text rectangle with the font and colour given.
    static void DrawCellText(QPainter* painter, const QRect& cell, const QString& text, const QFont& font,
                             const QColor& color);
};
