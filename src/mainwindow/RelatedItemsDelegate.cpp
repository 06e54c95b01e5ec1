/*
 * Draws a related-item cell in layers: selection highlight, tint, then text. For each cell it
 * gathers the row's facts from the model's kind and tag, the profile selected at that moment and
 * the current time, and those facts drive both the tint and the text style. As nothing is cached,
 * a change of the selected profile shows once the list is repainted.
 */
#include "mainwindow/RelatedItemsDelegate.h"

#include "mainwindow/RelatedItemsModel.h"
#include "platform/NamedColors.h"
#include "platform/RelatedItemsListbox.h"
#include "shell/Guard.h"
#include "shell/Desktop.h"

#include <QPainter>

using namespace RelatedListStyle;

RelatedItemsDelegate::RelatedItemsDelegate(SelectedProfileFunction selected, QObject* parent)
    : CellDelegate(parent), mSelected(std::move(selected)) {}

void RelatedItemsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Guard::Unexpected([&] {
        const auto* model = qobject_cast<const RelatedItemsModel*>(index.model());
        // Rows of another model carry no tags to judge, so nothing is drawn; leaving before save()
        // keeps the painter's state balanced.
        if (!model) return;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // Without a callback the facts are worked out as if no profile were selected.
        const RowFacts facts =
            Facts(model->Kind(), model->TagAt(index.row()), mSelected ? mSelected() : nullptr, Desktop::Now(), selected);
        const QRect cell = option.rect;

        painter->save();
        if (selected) {
            // Uses the palette's inactive highlight when the view is not active, so the selection
            // follows the platform's focus look.
            const QPalette::ColorGroup group =
                option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
            painter->fillRect(cell, option.palette.brush(group, QPalette::Highlight));
        }
        // Comes after the highlight and before the text, because each layer paints over the one
        // beneath. In a widget that is not a RelatedItemsListbox the tint is left out.
        if (Tinted(facts)) {
            if (const auto* list = qobject_cast<const RelatedItemsListbox*>(option.widget))
                list->FillWithBackgroundColor(painter, cell);
        }

        const TextStyle style = CellText(model->Kind(), facts);
        QFont font = CellFont(option.font);
        font.setBold(style.bold);
        QColor color = NamedColors::Color(style.color, option.palette);
        // The accent is a selection colour; as text over its own tint on a dark list it needs more light.
        if (facts.related && !facts.selected && NamedColors::IsDark(option.palette)) color = color.lighter(150);
        DrawCellText(painter, cell, index.data().toString(), font, color);
        painter->restore();
    });
}
