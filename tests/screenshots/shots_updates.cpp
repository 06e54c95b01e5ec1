// The update window (with notes, without notes, downloading) and the checking window.

#include "Screenshots.h"

#include "updates/UpdateCheckWindow.h"
#include "updates/UpdateWindow.h"

namespace {

const QString kNotes = QStringLiteral(
    "<h3>Corvinet 3.1</h3>"
    "<ul>"
    "<li>Profiles that expire within a week are marked in the list.</li>"
    "<li>Signing keeps the entitlements of app extensions.</li>"
    "<li>A refresh no longer waits for teams without credentials.</li>"
    "</ul>"
    "<p>See <a href=\"https://example.com/notes\">the full notes</a>.</p>");

QWidget* ShowUpdateWindow(const QString& notes, int progress) {
    auto* window = new UpdateWindow;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->SetUpdateDetails(notes);
    if (progress >= 0) window->URLConnection1_ReceivingProgressed(progress, 100);
    window->show();
    return window;
}

}  // namespace

CVT_SCREENSHOT("update-window", [](Screenshots::Context&) { return ShowUpdateWindow(kNotes, -1); });
CVT_SCREENSHOT("update-window-no-notes", [](Screenshots::Context&) { return ShowUpdateWindow(QString(), -1); });
CVT_SCREENSHOT("update-window-downloading", [](Screenshots::Context&) { return ShowUpdateWindow(kNotes, 40); });
CVT_SCREENSHOT("update-check-window", [](Screenshots::Context&) -> QWidget* {
    auto* window = new UpdateCheckWindow;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    return window;
});
