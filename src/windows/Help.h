#pragma once
// The help pages: HTML files in the folder "Help" of the bundle's Resources, named without their
// extension, and the one help window that shows them.

#include <QString>

class HelpWindow;

namespace Help {

// The file of the page name in the Resources' Help folder: the name with ".html" appended unless it
// already ends in ".htm" or ".html" (any case). Empty when there is no bundle or when the name could
// reach outside the folder; the file itself need not exist.
QString GetHelpFile(const QString& name);

// Shows the preferences page in the open help window, or in a new one when none is open, brings it
// to the front and answers it; nullptr, and nothing shown, when the page is missing.
HelpWindow* ShowPrefsHelp();

// The style the pages are shown with: their own markup leaves colours to this, so a page reads
// well on a light and on a dark palette.
QString StyleSheet(bool dark);

}  // namespace Help
