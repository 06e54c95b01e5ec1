#pragma once
// The platform handles of the toolkit's widgets: a control's view and a window, as the toolkit
// hands them out for native calls. Borrowed; each lives as long as its widget.

#include "objc/Runtime.h"

class QWidget;

namespace Apple {

// nil for a nil widget.
objc::id ViewHandle(QWidget* control);
// The handle of the widget's window; nil for a nil widget.
objc::id WindowHandle(QWidget* widget);

}  // namespace Apple
