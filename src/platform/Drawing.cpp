/*
 * Places text by measured width, since the painter is given only the baseline start of each piece.
 */
#include "platform/Drawing.h"

#include "core/Exceptions.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

void RequireContext(const QPainter* g) {
    if (!g)
        throw NilObjectException(QStringLiteral("The graphics context is nil"));
}

double TextWidth(const QPainter* g, const QString& text) {
    // Measuring against the painter's own device keeps widths in step with its resolution.
    return QFontMetricsF(g->font(), g->device()).horizontalAdvance(text);
}

}  // namespace

namespace Drawing {

void DrawLabelledText(QPainter* g, const QString& label, const QString& value, double labelWidth, double x,
                      double y) {
    RequireContext(g);
    const double col = labelWidth + x;
    // With labelWidth 100, x 20 and a label 30.4 wide, the colon stands at 120 and the label
    // starts at 89, not 89.6.
    g->drawText(QPointF(std::trunc(col - TextWidth(g, label)), y), label);
    g->drawText(QPointF(col, y), QStringLiteral(":"));
    g->drawText(QPointF(col + TextWidth(g, QStringLiteral(": ")), y), value);
}

void DrawTextRight(QPainter* g, const QString& text, int right, int y) {
    RequireContext(g);
    g->drawText(QPointF(right - TextWidth(g, text), y), text);
}

}  // namespace Drawing
