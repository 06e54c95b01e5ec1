/*
 * Turns each cell of the profile list into a background fill, an optional status icon and styled
 * text, and decides what its tooltip says. Both painting and tooltips start from the profile that
 * ProfileListModel holds for the row and pass through the same CellText and StyledFont rules, so
 * the width measured for a tooltip is that of the font drawn. The window's state is fetched
 * through mState at each use, not kept, so a repaint picks up a new clock or a new answer from
 * Apple.
 */
#include "mainwindow/ProfileListDelegate.h"

#include "mainwindow/ProfileListModel.h"
#include "platform/NamedColors.h"
#include "shell/Guard.h"
#include "shell/Helpers.h"
#include "shell/Icons.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

using namespace ProfileListStyle;

ProfileListDelegate::ProfileListDelegate(StateFunction state, QObject* parent)
    : CellDelegate(parent), mState(std::move(state)) {}

// Makes the same CellText call as paint, because bold text is wider than regular and the wrong
// weight would misjudge whether the text fits. Without a profile the plain cell font is returned.
QFont ProfileListDelegate::TextFont(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QFont font = CellFont(option.font);
    const auto* model = qobject_cast<const ProfileListModel*>(index.model());
    const ProfileListModel::ProfilePtr profile = model ? model->ProfileAt(index.row()) : nullptr;
    if (!profile) return font;
    const TextStyle style = CellText(*profile, index.column(), index.data().toString(), mState ? mState() : ListState{},
                                     model->IsDuplicate(index.row()), option.state.testFlag(QStyle::State_Selected));
    return StyledFont(font, style);
}

QFont ProfileListDelegate::StyledFont(QFont font, const TextStyle& style) {
    font.setBold(style.bold);
    font.setItalic(style.italic);
    return font;
}

bool ProfileListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip || !view || !index.isValid())
        return CellDelegate::helpEvent(event, view, option, index);
    bool shown = false;
    Guard::Unexpected([&] {
        const QString text = index.data().toString();
        // The text counts as cut short when its full width exceeds the text area, which is what
        // TextRect leaves of the cell.
        const bool elided = QFontMetrics(TextFont(option, index)).horizontalAdvance(text) > TextRect(option.rect).width();
        const QString tip = CellToolTip(text, elided, index.data(Qt::ToolTipRole).toString());
        // Leaves the lambda only: shown stays false and the base class gets the event below.
        if (tip.isEmpty()) return;
        QToolTip::showText(event->globalPos(), Helpers::PlainToolTip(tip), view->viewport(), option.rect);
        shown = true;
    });
    return shown || CellDelegate::helpEvent(event, view, option, index);
}

void ProfileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Guard::Unexpected([&] {
        const auto* model = qobject_cast<const ProfileListModel*>(index.model());
        const ProfileListModel::ProfilePtr profile = model ? model->ProfileAt(index.row()) : nullptr;
        // This exit must stay ahead of save(), so that each save() is matched by the restore() at
        // the end.
        if (!profile) return;
        const bool duplicate = model->IsDuplicate(index.row());
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const ListState state = mState ? mState() : ListState{};
        const QRect cell = option.rect;

        painter->save();
        const QString background = CellBackground(duplicate, selected);
        if (!background.isEmpty()) painter->fillRect(cell, NamedColors::Color(background, option.palette));

        if (index.column() == Status) {
            const QString iconName = StatusIcon(*profile, state);
            const QIcon icon = iconName.isEmpty() ? QIcon() : Icons::GetIcon(iconName);
            if (!icon.isNull()) {
                const QSize size = icon.actualSize(QSize(16, 16));
                const int top = (cell.height() - size.height()) / 2;
                // The gap at the right equals the gap above: in a cell 40 wide and 20 high, a 16
                // by 16 icon gets top 2 and left 40 - 16 - 2 = 22.
                const int left = cell.width() - size.width() - top;
                icon.paint(painter, QRect(cell.topLeft() + QPoint(left, top), size));
            }
        }

        const QString text = index.data().toString();
        const TextStyle style = CellText(*profile, index.column(), text, state, duplicate, selected);
        DrawCellText(painter, cell, text, StyledFont(CellFont(option.font), style),
                     NamedColors::Color(style.color, option.palette));
        painter->restore();
    });
}
