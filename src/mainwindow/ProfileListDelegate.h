#pragma once
// Paints the cells of the profile list: the background, the text in the monospaced font with the
// colour, weight and slant of ProfileListStyle, and the status icon of the last column. A text too
// long for its cell ends in an ellipsis, and its tooltip shows it in full.

#include "mainwindow/ProfileListStyle.h"

#include <QStyledItemDelegate>

#include <functional>

class ProfileListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;

    using StateFunction = std::function<ProfileListStyle::ListState()>;

    explicit ProfileListDelegate(StateFunction state, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The list font's size in the monospaced family.
    static QFont CellFont(const QFont& listFont);

private:
    // The font the cell's text is drawn in, with its style's weight and slant.
    QFont TextFont(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    static QFont StyledFont(QFont font, const ProfileListStyle::TextStyle& style);
    static QRect TextRect(const QRect& cell);

    StateFunction mState;
};
