#pragma once
// The layout both update windows share: the application icon at the top left with a label beside
// it, in a column with 20-point margins to which the window adds the rest.

class QLabel;
class QVBoxLayout;
class QWidget;

namespace Updates {

QVBoxLayout* LayOutWithIcon(QWidget* window, QLabel* label);

}  // namespace Updates
