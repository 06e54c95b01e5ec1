#include "mainwindow/RelatedItemsDelegate.h"

#include "mainwindow/ProfileListDelegate.h"
#include "mainwindow/RelatedItemsModel.h"
#include "platform/NamedColors.h"
#include "platform/RelatedItemsListbox.h"
#include "platform/UnhandledException.h"
#include "shell/Desktop.h"

#include <QPainter>

using namespace RelatedListStyle;

RelatedItemsDelegate::RelatedItemsDelegate(SelectedProfileFunction selected, QObject* parent)
    : QStyledItemDelegate(parent), mSelected(std::move(selected)) {}

QSize RelatedItemsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics metrics(ProfileListDelegate::CellFont(option.font));
    return {metrics.horizontalAdvance(index.data().toString()) + 8, ProfileListDelegate::kRowHeight};
}

void RelatedItemsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Platform::RunGuarded([&] {
        const auto* model = qobject_cast<const RelatedItemsModel*>(index.model());
        if (!model) return;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const RowFacts facts =
            Facts(model->Kind(), model->TagAt(index.row()), mSelected ? mSelected() : nullptr, Desktop::Now(), selected);
        const QRect cell = option.rect;

        painter->save();
        if (selected) {
            const QPalette::ColorGroup group =
                option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
            painter->fillRect(cell, option.palette.brush(group, QPalette::Highlight));
        }
        if (Tinted(facts)) {
            if (const auto* list = qobject_cast<const RelatedItemsListbox*>(option.widget))
                list->FillWithBackgroundColor(painter, cell);
        }

        const TextStyle style = CellText(model->Kind(), facts);
        QFont font = ProfileListDelegate::CellFont(option.font);
        font.setBold(style.bold);
        painter->setFont(font);
        QColor color = NamedColors::Color(style.color, option.palette);
        // The accent is a selection colour; as text over its own tint on a dark list it needs more light.
        if (facts.related && !facts.selected && NamedColors::IsDark(option.palette)) color = color.lighter(150);
        painter->setPen(color);
        const QRect textRect = cell.adjusted(4, 0, -2, 0);
        const QString text = index.data().toString();
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        painter->restore();
    });
}
