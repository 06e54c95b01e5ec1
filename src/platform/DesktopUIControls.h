#pragma once
// Small operations on controls: tagged rows of a pop-up menu and a control's right edge.

#include <QString>

#include <any>

class QComboBox;
class QWidget;

namespace DesktopUIControls {

// Appends a row with text and gives the new row the tag. Raises NilObjectException for a nil menu.
void AddRow(QComboBox* menu, const QString& text, const std::any& tag);
// The tag of a row added by AddRow; empty for another row or an index outside the menu.
std::any RowTag(const QComboBox* menu, int row);

// Left edge plus width. Raises NilObjectException for a nil control.
int Right(const QWidget* control);

}  // namespace DesktopUIControls
