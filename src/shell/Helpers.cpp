#include "Helpers.h"

#include "SystemInfo.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QPushButton>

namespace Helpers {

namespace {
QString MonospacedFontName;
}

QString MonospacedFontFromFamilies(const QStringList& families) {
    for (const QString& family : families) {
        if (family.startsWith(QLatin1String("Courier")) || family.indexOf(QLatin1String("Mono"), 1) >= 1)
            return family;
    }
    return QStringLiteral("System");
}

QString MonospacedFont() {
    if (!MonospacedFontName.isEmpty()) return MonospacedFontName;
    QString name = SystemInfo::HasMonospacedSystemFont() ? SystemInfo::MonospacedSystemFontName() : QString();
    if (name.isEmpty()) name = MonospacedFontFromFamilies(QFontDatabase::families());
    MonospacedFontName = name;
    return MonospacedFontName;
}

void SetPlainTexts(QMessageBox& box, const QString& text, const QString& informativeText) {
    // Words from outside (a keyring's, a server's, a tool's, a file name) are never read as markup:
    // an image tag would have the box read a file, or a device that never ends, while the window
    // waits.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(informativeText);
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

QString MsgBoxPlus(QWidget* parent, const QString& message, const QString& explanation,
                   const QString& actionButton, const QString& cancelButton, const QString& alternateButton) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    SetPlainTexts(box, message, explanation);
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    QPushButton* action = actionButton.isEmpty() ? nullptr : box.addButton(actionButton, QMessageBox::AcceptRole);
    QPushButton* alternate =
        alternateButton.isEmpty() ? nullptr : box.addButton(alternateButton, QMessageBox::DestructiveRole);
    QPushButton* cancel = cancelButton.isEmpty() ? nullptr : box.addButton(cancelButton, QMessageBox::RejectRole);
    if (action) box.setDefaultButton(action);
    if (cancel) box.setEscapeButton(cancel);

    box.exec();
    // The caller compares with its own texts; a style may have changed what the button shows
    // (an accelerator "&" added, for one).
    QAbstractButton* pressed = box.clickedButton();
    if (pressed && pressed == action) return actionButton;
    if (pressed && pressed == alternate) return alternateButton;
    return cancel ? cancelButton : QString();
}

QString PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

}  // namespace Helpers
