#include "mainwindow/ProfileListDelegate.h"

#include "mainwindow/ProfileListModel.h"
#include "platform/NamedColors.h"
#include "platform/UnhandledException.h"
#include "shell/Helpers.h"
#include "shell/Icons.h"

#include <QPainter>

using namespace ProfileListStyle;

ProfileListDelegate::ProfileListDelegate(StateFunction state, QObject* parent)
    : QStyledItemDelegate(parent), mState(std::move(state)) {}

QFont ProfileListDelegate::CellFont(const QFont& listFont) {
    QFont font(Helpers::MonospacedFont());
    if (listFont.pointSizeF() > 0)
        font.setPointSizeF(listFont.pointSizeF());
    else
        font.setPixelSize(listFont.pixelSize());
    return font;
}

QSize ProfileListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics metrics(CellFont(option.font));
    return {metrics.horizontalAdvance(index.data().toString()) + 8, kRowHeight};
}

void ProfileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Platform::RunGuarded([&] {
        const auto* model = qobject_cast<const ProfileListModel*>(index.model());
        const ProfileListModel::ProfilePtr profile = model ? model->ProfileAt(index.row()) : nullptr;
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
                const int left = cell.width() - size.width() - top;
                icon.paint(painter, QRect(cell.topLeft() + QPoint(left, top), size));
            }
        }

        const QString text = index.data().toString();
        const TextStyle style = CellText(*profile, index.column(), text, state, duplicate, selected);
        QFont font = CellFont(option.font);
        font.setBold(style.bold);
        font.setItalic(style.italic);
        painter->setFont(font);
        painter->setPen(NamedColors::Color(style.color, option.palette));
        const QRect textRect = cell.adjusted(4, 0, -2, 0);
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        painter->restore();
    });
}
