#pragma once
// Paints the cells of the profile list: the background, the text in the monospaced font with the
// colour, weight and slant of ProfileListStyle, and the status icon of the last column. A text too
// long for its cell ends in an ellipsis, and its tooltip shows it in full.

#include "mainwindow/CellDelegate.h"
#include "mainwindow/ProfileListStyle.h"

class ProfileListDelegate : public CellDelegate {
    Q_OBJECT
public:
    explicit ProfileListDelegate(ProfileListStyle::StateFunction state, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // The font the cell's text is drawn in, with its style's weight and slant.
    QFont TextFont(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    static QFont StyledFont(QFont font, const ProfileListStyle::TextStyle& style);

    ProfileListStyle::StateFunction mState;
};
