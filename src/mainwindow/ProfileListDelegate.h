#pragma once
// Paints the cells of the profile list: the background, the text in the monospaced font with the
// colour, weight and slant of ProfileListStyle, and the status icon of the last column.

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

    // The list font's size in the monospaced family.
    static QFont CellFont(const QFont& listFont);

private:
    StateFunction mState;
};
