#pragma once
// Small shared helpers of the windows: the monospaced font of list cells and the message box.

#include <QString>
#include <QStringList>

class QMessageBox;
class QWidget;

namespace Helpers {

// The name of a monospaced font for hashes, serial numbers and identifiers; worked out once.
QString MonospacedFont();

// The font the walk of the installed families chooses: the first that begins with "Courier" or holds
// "Mono" after its first character; "System" when none does.
QString MonospacedFontFromFamilies(const QStringList& families);

// A modal message with an explanation and up to three buttons (each shown only when its text is not
// empty): window-modal over parent when one is given, else application-modal. Answers the text of
// the pressed button ("" when the box was closed some other way without a cancel button).
// The text shown by the message box, and by PlainToolTip's tooltips, is plain: markup in words
// from outside is never read.
QString MsgBoxPlus(QWidget* parent, const QString& message, const QString& explanation,
                   const QString& actionButton, const QString& cancelButton = {}, const QString& alternateButton = {});

// Sets a message box's text and informative text, both shown as they are (never read as markup).
void SetPlainTexts(QMessageBox& box, const QString& text, const QString& informativeText);

// A tooltip that shows text as it is: the toolkit reads a tooltip that looks like markup as markup
// (an image tag in it would make it read a file), so such a text is escaped.
QString PlainToolTip(const QString& text);

}  // namespace Helpers
