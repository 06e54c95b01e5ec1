#pragma once
// Paints one developer team per row of the team list: the nickname in bold with the key ID at the
// right, and below them the issuer ID and the team ID, on alternating backgrounds.

#include <QStyledItemDelegate>

class TeamListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // What a row looks like, worked out without painting.
    struct Look {
        QString background;  // named colour of the row's background
        bool highlighted = false;  // the selection is drawn over the background
        QString textColor;  // named colour of the four texts ("" is the standard text colour)
        int nicknameX = 12;
        int firstBaseline = 0;   // nickname and key ID
        int keyRight = 0;        // where the key ID ends
        int issuerBaseline = 0;
        int teamBaseline = 0;
        double labelX = 12;      // the labels end, and their colons start, at labelX + labelWidth
        double labelWidth = 60;
    };

    // Row counted from 0; the font's ascent and line height; the cell's width.
    static Look LookOf(int row, bool selected, int ascent, int lineHeight, int width);

    // At least 60; taller when the font needs more for its three lines.
    static int RowHeight(int ascent, int lineHeight, int descent);

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
