// The help pages and the help window: the page names, one window however often it is asked for,
// links that stay inside the Help folder, and the style that follows the palette.

#include "RecordingDesktop.h"
#include "TestMain.h"

#include "core/Paths.h"
#include "shell/Desktop.h"
#include "windows/Help.h"
#include "windows/HelpWindow.h"

#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

namespace {

QList<HelpWindow*> HelpWindows() {
    QList<HelpWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* h = qobject_cast<HelpWindow*>(w); h && h->isVisible()) out.append(h);
    return out;
}

QString HelpDir() {
    return Core::ResourcesDir() + QStringLiteral("/Help");
}

// Every link target of an HTML file as the viewer reads it.
QStringList Links(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(f.readAll()));
    QStringList links;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (const QString href = it.fragment().charFormat().anchorHref(); !href.isEmpty() && !links.contains(href))
                links.append(href);
    return links;
}

}  // namespace

class TestHelp : public QObject {
    Q_OBJECT

    TestSupport::RecordingDesktop::Log mDesktop;

    void CloseAll() {
        for (HelpWindow* w : HelpWindows()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo(HelpDir() + QStringLiteral("/prefs.html")).isFile(), qPrintable(HelpDir()));
        Desktop::SetServices(std::make_unique<TestSupport::RecordingDesktop>(&mDesktop));
    }

    void cleanup() {
        CloseAll();
        mDesktop = TestSupport::RecordingDesktop::Log();
    }

    void pageNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");  // "" when no file item can be made
        QTest::newRow("plain") << "prefs" << "prefs.html";
        QTest::newRow("html kept") << "prefs.html" << "prefs.html";
        QTest::newRow("HTM kept") << "old.HTM" << "old.HTM";
        QTest::newRow("htm kept") << "old.htm" << "old.htm";
        QTest::newRow("other extension") << "readme.txt" << "readme.txt.html";
        QTest::newRow("number after the dot") << "release.2" << "release.2.html";
        QTest::newRow("path outside") << "../Info" << "";
        QTest::newRow("sub-folder") << "a/b" << "";
        QTest::newRow("empty") << "" << "";
    }

    void pageNames() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(Help::GetHelpFile(name), file.isEmpty() ? QString() : HelpDir() + QLatin1Char('/') + file);
    }

    void oneWindowHoweverOftenAsked() {
        QPointer<HelpWindow> first = Help::ShowPrefsHelp();
        QVERIFY(first);
        QCOMPARE(first->Type(), QStringLiteral("help"));
        QCOMPARE(first->windowTitle(), QStringLiteral("Help"));
        QCOMPARE(first->HTMLViewer1()->source(), QUrl::fromLocalFile(HelpDir() + QStringLiteral("/prefs.html")));
        QVERIFY(first->HTMLViewer1()->toPlainText().contains(QStringLiteral("App Store Connect API")));

        // A window that moved to another page is reused and shows the preferences page again.
        first->HTMLViewer1()->anchorClicked(QUrl(QStringLiteral("api-key.html")));
        QCOMPARE(first->HTMLViewer1()->source().fileName(), QStringLiteral("api-key.html"));
        HelpWindow* second = Help::ShowPrefsHelp();
        QCOMPARE(second, first.data());
        QCOMPARE(HelpWindows().size(), 1);
        QCOMPARE(first->HTMLViewer1()->source().fileName(), QStringLiteral("prefs.html"));

        // Closed, it goes; the next request makes a new one.
        first->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QVERIFY(Help::ShowPrefsHelp());
        QCOMPARE(HelpWindows().size(), 1);
    }

    void windowOfAnotherTypeIsNotReused() {
        auto* other = new HelpWindow();
        other->show();
        HelpWindow* shown = Help::ShowPrefsHelp();
        QVERIFY(shown != other);
        QCOMPARE(HelpWindows().size(), 2);
    }

    void missingPageShowsNothing() {
        QTemporaryDir bundle;
        QVERIFY(QDir(bundle.path()).mkpath(QStringLiteral("Contents/Resources")));
        const QByteArray saved = qgetenv("CVT_BUNDLE_DIR");
        qputenv("CVT_BUNDLE_DIR", QFile::encodeName(bundle.path()));
        HelpWindow* shown = Help::ShowPrefsHelp();
        qputenv("CVT_BUNDLE_DIR", saved);
        QVERIFY(!shown);
        QVERIFY(HelpWindows().isEmpty());
    }

    void everyLinkOfEveryPageLeadsSomewhere() {
        QStringList pages = QDir(HelpDir()).entryList({QStringLiteral("*.html")}, QDir::Files);
        QVERIFY(pages.size() >= 3);
        for (const QString& page : pages) {
            const QStringList links = Links(HelpDir() + QLatin1Char('/') + page);
            for (const QString& link : links) {
                const QUrl url(link);
                if (url.scheme() == QLatin1String("https")) continue;
                QVERIFY2(url.scheme().isEmpty() && !link.contains(QLatin1Char('/')),
                         qPrintable(page + QStringLiteral(": ") + link));
                QVERIFY2(pages.contains(url.path()), qPrintable(page + QStringLiteral(" links to a missing ") + link));
            }
        }
        QVERIFY(Links(HelpDir() + QStringLiteral("/prefs.html")).contains(QStringLiteral("api-key.html")));
    }

    void linksStayInsideTheHelpFolder_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("shownPage");  // the page shown afterwards
        QTest::addColumn<QString>("browser");    // what the web browser was asked to open
        QTest::newRow("help page") << "team-editor.html" << "team-editor.html" << "";
        QTest::newRow("anchor on the page") << "#csr" << "prefs.html" << "";
        QTest::newRow("web address") << "https://appstoreconnect.apple.com/" << "prefs.html"
                                     << "https://appstoreconnect.apple.com/";
        QTest::newRow("plain http") << "http://example.com/" << "prefs.html" << "";
        QTest::newRow("file outside") << "../Info.plist" << "prefs.html" << "";
        QTest::newRow("absolute file") << "file:///etc/passwd" << "prefs.html" << "";
    }

    void linksStayInsideTheHelpFolder() {
        QFETCH(QString, link);
        QFETCH(QString, shownPage);
        QFETCH(QString, browser);
        HelpWindow* window = Help::ShowPrefsHelp();
        QVERIFY(window);
        window->HTMLViewer1()->anchorClicked(QUrl(link));
        QCOMPARE(window->HTMLViewer1()->source().fileName(), shownPage);
        QCOMPARE(mDesktop.openedUrls, browser.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(browser)});
    }

    void styleFollowsThePalette() {
        QVERIFY(Help::StyleSheet(true) != Help::StyleSheet(false));
        HelpWindow* window = Help::ShowPrefsHelp();
        QCOMPARE(window->HTMLViewer1()->document()->defaultStyleSheet(), Help::StyleSheet(false));
        // The appearance changes while the window is open; the change reaches it as an event.
        TestSupport::UseDarkPalette(true);
        QTRY_COMPARE(window->HTMLViewer1()->document()->defaultStyleSheet(), Help::StyleSheet(true));
        TestSupport::UseDarkPalette(false);
        QTRY_COMPARE(window->HTMLViewer1()->document()->defaultStyleSheet(), Help::StyleSheet(false));
        QVERIFY(window->HTMLViewer1()->toPlainText().contains(QStringLiteral("CSR Parameters")));
    }
};

CVT_TEST_MAIN(TestHelp)
#include "tst_help.moc"
