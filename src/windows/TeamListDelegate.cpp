/*
 * Draws a team row in two steps: LookOf works out colours and positions from plain numbers, then
 * paint fetches the team from the model and draws it at those positions. RowHeight repeats
 * LookOf's vertical arithmetic, the 5 above the first line and the line height, so a change of
 * spacing has to be made in both. paint and sizeHint measure the same option font, which keeps the
 * drawn lines within the height given to the view.
 */
#include "windows/TeamListDelegate.h"

#include "windows/TeamListModel.h"

#include "platform/Drawing.h"
#include "platform/NamedColors.h"

#include <QFontMetrics>
#include <QPainter>

TeamListDelegate::Look TeamListDelegate::LookOf(int row, bool selected, int ascent, int lineHeight, int width) {
    Look look;
    look.background = row % 2 == 0 ? QStringLiteral("primaryContentBackgroundColor")
                                   : QStringLiteral("secondaryContentBackgroundColor");
    look.highlighted = selected;
    look.textColor = selected ? QStringLiteral("selectedMenuItemTextColor") : QString();
    // With ascent 12 and line height 16 the three baselines are 17, 33 and 49.
    look.firstBaseline = ascent + 5;
    look.keyRight = width - 12;
    look.issuerBaseline = lineHeight + look.firstBaseline;
    look.teamBaseline = lineHeight + look.issuerBaseline;
    return look;
}

int TeamListDelegate::RowHeight(int ascent, int lineHeight, int descent) {
    // Ascent 12, line height 16 and descent 4 need 58, so 60 wins; 15, 20 and 5 need 70.
    return std::max(60, ascent + 5 + 2 * lineHeight + descent + 5);
}

void TeamListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const TeamListModel*>(index.model());
    const auto team = model ? model->TeamAt(index.row()) : nullptr;
    // Another model's index fails the cast and a row outside the list gives null; both get the
    // standard painting.
    if (!team) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QPalette& palette = option.palette;
    const QFontMetrics metrics(option.font);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const Look look = LookOf(index.row(), selected, metrics.ascent(), metrics.lineSpacing(), option.rect.width());

    painter->save();
    painter->fillRect(option.rect, NamedColors::Color(look.background, palette));
    if (look.highlighted) painter->fillRect(option.rect, NamedColors::Color(QStringLiteral("selectedContentBackgroundColor"), palette));
    // LookOf counts from the cell's corner, so the origin moves there, after the fills that use
    // the view's coordinates.
    painter->translate(option.rect.topLeft());
    painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
    painter->setPen(NamedColors::Color(look.textColor, palette));

    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->drawText(QPointF(look.nicknameX, look.firstBaseline), team->Nickname());
    painter->setFont(option.font);
    Drawing::DrawTextRight(painter, team->KeyID(), look.keyRight, look.firstBaseline);
    Drawing::DrawLabelledText(painter, QStringLiteral("IssuerID"), team->IssuerID(), look.labelWidth, look.labelX,
                              look.issuerBaseline);
    Drawing::DrawLabelledText(painter, QStringLiteral("TeamID"), team->TeamID(), look.labelWidth, look.labelX,
                              look.teamBaseline);
    painter->restore();
}

QSize TeamListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics metrics(option.font);
    return QSize(option.rect.width(), RowHeight(metrics.ascent(), metrics.lineSpacing(), metrics.descent()));
}
