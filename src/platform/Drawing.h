#pragma once
// Text drawing on a graphics context, in its current font and colour, at a baseline.

#include <QString>

class QPainter;

namespace Drawing {

// Draws "label: value" aligned on the colon at labelWidth + x: the label ends there (its start cut
// to a whole number towards zero), the colon starts there, the value follows after ": ".
void DrawLabelledText(QPainter* g, const QString& label, const QString& value, double labelWidth, double x,
                      double y);

// Draws text so that it ends at right.
void DrawTextRight(QPainter* g, const QString& text, int right, int y);

}  // namespace Drawing
