/*
 * Shows local help pages in a text browser and decides itself what a clicked link does. LoadHelp
 * takes the path it is given, while links pass through HTMLViewer1_AnchorClicked, which opens
 * https addresses outside, scrolls within the current page, or loads another page of the Help
 * folder. Other links do nothing.
 */
#include "windows/HelpWindow.h"

#include "windows/Help.h"

#include "core/Paths.h"
#include "platform/NamedColors.h"
#include "shell/Guard.h"
#include "shell/Desktop.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Whether the file lies inside the Help folder of the bundle (links never lead elsewhere).
bool IsHelpPage(const QString& path) {
    // Canonical paths have links and ".." resolved and are empty for a file that does not exist,
    // so a missing page is refused as well. The added slash keeps a sibling such as "Help2" from
    // matching "Help".
    const QString folder = QFileInfo(Core::ResourcesDir() + QStringLiteral("/Help")).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

HelpWindow::HelpWindow(const QString& type) : QWidget(nullptr, Qt::Tool), mType(type) {
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Help"));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    resize(600, 400);

    mViewer = new QTextBrowser(this);
    mViewer->setObjectName(QStringLiteral("HTMLViewer1"));
    mViewer->setFrameShape(QFrame::NoFrame);
    // Links are followed here: pages of the Help folder in place, web addresses in the browser.
    mViewer->setOpenLinks(false);
    mViewer->setOpenExternalLinks(false);
    connect(mViewer, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { Guard::Command([&] { HTMLViewer1_AnchorClicked(url); }); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mViewer);
    // Must come before the first LoadHelp, since a default style sheet only affects HTML set after
    // it.
    ApplyStyle();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void HelpWindow::LoadHelp(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // Setting the same address again would not read the file anew, so a page already shown is
    // reloaded.
    if (mViewer->source() == url)
        mViewer->reload();
    else
        mViewer->setSource(url);
}

void HelpWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        ApplyStyle();
        // The page on show was laid out with the old style; only loading it again brings in the
        // new colours.
        if (!mViewer->source().isEmpty()) mViewer->reload();
    }
}

void HelpWindow::ApplyStyle() {
    mViewer->document()->setDefaultStyleSheet(Help::StyleSheet(NamedColors::IsDark(palette())));
}

void HelpWindow::HTMLViewer1_AnchorClicked(const QUrl& link) {
    // Relative links are completed from the current page; an absolute one comes through unchanged.
    const QUrl url = mViewer->source().resolved(link);
    if (url.scheme() == QLatin1String("https")) {
        Desktop::Current().OpenUrl(url, Desktop::TellFailure(QStringLiteral("The link could not be opened."), url.toString(), this));
        return;
    }
    if (!url.isLocalFile()) return;
    // Compared without fragments, so a link from "prefs.html" to "prefs.html#keys" scrolls instead
    // of loading the page again.
    if (url.adjusted(QUrl::RemoveFragment) == mViewer->source().adjusted(QUrl::RemoveFragment)) {
        if (url.hasFragment()) mViewer->scrollToAnchor(url.fragment());
        return;
    }
    if (IsHelpPage(url.toLocalFile())) mViewer->setSource(url);
}
