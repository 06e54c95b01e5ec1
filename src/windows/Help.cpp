/*
 * Turns page names into file paths, opens the preferences page and supplies the style sheet for
 * help pages. ShowPrefsHelp first makes sure that the page exists, then looks for a visible help
 * window to reuse, and only then creates one, so a missing page leaves the screen as it was.
 */
#include "windows/Help.h"

#include "windows/HelpWindow.h"

#include "core/Paths.h"

#include <QApplication>
#include <QFileInfo>

namespace Help {

QString GetHelpFile(const QString& name) {
    if (Core::BundleDir().isEmpty()) return QString();
    // Only a plain file name names a page; anything else would leave the Help folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return QString();
    // The text after the last dot, or the whole name when it has none: "prefs" becomes
    // "prefs.html", "notes.v2" becomes "notes.v2.html", and "prefs.HTM" stays as it is.
    const QString extension = name.section(QLatin1Char('.'), -1);
    QString file = name;
    if (extension.compare(QLatin1String("htm"), Qt::CaseInsensitive) != 0 &&
        extension.compare(QLatin1String("html"), Qt::CaseInsensitive) != 0)
        file += QStringLiteral(".html");
    return Core::ResourcesDir() + QStringLiteral("/Help/") + file;
}

HelpWindow* ShowPrefsHelp() {
    const QString page = GetHelpFile(QStringLiteral("prefs"));
    // GetHelpFile checks the name but not the disk, so the file is looked for here, before any
    // window is touched.
    if (page.isEmpty() || !QFileInfo(page).isFile()) return nullptr;

    HelpWindow* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* help = qobject_cast<HelpWindow*>(w);
        // A closed window waits for its deletion; it is no longer one the user can see.
        if (help && help->isVisible() && help->Type() == QLatin1String("help")) {
            window = help;
            break;
        }
    }
    // The new window has no parent and deletes itself on close, so the caller must not keep the
    // returned pointer beyond that.
    if (!window) window = new HelpWindow(QStringLiteral("help"));
    window->LoadHelp(page);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QString StyleSheet(bool dark) {
    // Links, code and notes; body text takes the viewer's own text colour.
    const QString link = dark ? QStringLiteral("#6cb4ff") : QStringLiteral("#0a5fc2");
    const QString codeBackground = dark ? QStringLiteral("#3a3a3e") : QStringLiteral("#ececef");
    const QString noteBackground = dark ? QStringLiteral("#33302a") : QStringLiteral("#fff6dc");
    const QString noteBorder = dark ? QStringLiteral("#8a7440") : QStringLiteral("#e0c36a");
    // The four colours fill %1 to %4 in the order of the arguments; a new placeholder needs its
    // colour at the matching place.
    return QStringLiteral(
               "body { margin: 12px; }"
               "h1 { font-size: x-large; margin-bottom: 6px; }"
               "h2 { font-size: large; margin-top: 16px; margin-bottom: 4px; }"
               "a { color: %1; }"
               "code { background-color: %2; font-family: monospace; }"
               "dt { font-weight: bold; margin-top: 8px; }"
               "dd { margin-left: 20px; }"
               "table.note { background-color: %3; border: 1px solid %4; margin-top: 8px; margin-bottom: 8px; }"
               "table.note td { padding: 6px; }")
        .arg(link, codeBackground, noteBackground, noteBorder);
}

}  // namespace Help
