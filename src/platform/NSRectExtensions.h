#pragma once
// Apple::NSRectExtensions: a drop shadow under a control's view.

class QWidget;

namespace Apple::NSRectExtensions {

// Makes the control's view layer-backed and gives it a new shadow, blur radius 3 and offset
// (0, -3): straight down. Raises NilObjectException for a nil control.
void AddShadow(QWidget* control);

}  // namespace Apple::NSRectExtensions
