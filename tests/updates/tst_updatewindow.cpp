/*
 * Takes the update window from its release notes to the opened disk image. The notes tests compare
 * the reduced HTML and what the viewer's document holds. The download tests first make the module
 * hold an address, usually through Hold(), then press Downloadbutton, wait for the window to
 * delete itself and look at the message boxes, the opened files, the quit count and what is left
 * in the private temporary folder. Opening is recorded in mDesktop and quitting counted in mQuits,
 * so the process survives a successful download; one test swaps in the desktop's real opener.
 */
#include "TestMain.h"

#include "FakeOpener.h"
#include "HostileNotes.h"
#include "MessageBoxAnswerer.h"
#include "NoPrivateTempDir.h"
#include "UpdateTestSupport.h"

#include "core/Paths.h"
#include "platform/IconCanvas.h"
#include "shell/Prefs.h"
#include "updates/ReleaseNotes.h"
#include "updates/UpdateCheckWindow.h"
#include "updates/UpdateTransfer.h"
#include "updates/UpdateWindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QStyle>
#include <QTextFrame>
#include <QTextList>

#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace UpdateTests;
using json = nlohmann::ordered_json;

namespace {

using Reports = QList<QPair<qint64, qint64>>;

// Kept apart from the server address because the fake server is asked for its requests by path.
const QString kFilePath = QStringLiteral("/files/new.dmg");
const QString kDownloadError = QStringLiteral("An error occurred while downloading the update.");

// Lists finished and partial downloads alike, by the name pattern they share. init() removes them,
// so a count belongs to the current test.
QStringList DownloadsLeft() {
    return QDir(Core::PrivateTempDir()).entryList({QStringLiteral("cvt*.dmg")}, QDir::Files);
}

// Light text (230) on a dark window (40). Setting these two roles is enough for the update window
// to choose its dark page.
QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 40));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    return p;
}

// Searches at any depth by object name and type, and returns null when no child fits both.
template <class T>
T* Child(QWidget* w, const char* name) {
    return w->findChild<T*>(QString::fromLatin1(name));
}

// While it lives, no file of this process may grow past the limit: a write beyond it fails with the
// system's own reason (EFBIG), as one on a full disk fails with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mOld);
        // By default SIGXFSZ ends the process when a write passes the limit. It is ignored before
        // the limit is lowered, so such a write returns an error instead.
        mOldSignal = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, as a process without
        // privileges could not raise it again afterwards.
        const rlimit limit{bytes, mOld.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The reverse order of the constructor: while the low limit still holds, the signal has to
        // stay ignored.
        setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldSignal);
    }

private:
    rlimit mOld{};
    void (*mOldSignal)(int) = nullptr;
};

}  // namespace

class TestUpdateWindow : public QObject {
    Q_OBJECT

    FakeAsc::Server mServer;
    // RecordingDesktop writes through a pointer to this object, so init() assigns an empty log to
    // it and leaves the object itself in place.
    RecordingDesktop::Log mDesktop;
    // Raised by the quit action set in initTestCase(), in place of ending the application.
    int mQuits = 0;

    QString FileUrl() const { return mServer.BaseUrl().toString() + kFilePath; }

    // Makes the module hold an answer that offers the file at url (no main window: nothing opens).
    bool Hold(const QString& url, const QString& sha256 = {}) {
        json feed = {{"version", Later().toStdString()}, {"url", url.toStdString()}};
        // An empty sha256 leaves the member out altogether, which is the case of a feed that gives
        // no checksum.
        if (!sha256.isEmpty()) feed["sha256"] = sha256.toStdString();
        mServer.SetReply(kFeedPath, 200, Feed(feed));
        // Comparing the held address makes a check that went wrong stop the test here, before it
        // presses Download with nothing held.
        return RunCheck(false) && Updates::UpdateFileURL() == url;
    }

    // Download pressed when it cannot even start: one error box that says why, no request, nothing
    // opened, nothing for the unhandled-exception path.
    void DownloadIsRefused(const QString& why) {
        ReportedExceptions reported;
        TestSupport::MessageBoxAnswerer answerer;
        // QPointer turns null when the window is deleted. The tests use that as the sign that a
        // download has ended, in success or failure.
        QPointer<UpdateWindow> window = new UpdateWindow;
        window->show();
        Child<QPushButton>(window, "Downloadbutton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);
        QCOMPARE(reported.names, QStringList());
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("An error occurred while downloading the update.")});
        // Box 0 exists: the comparison before this line has returned if there was not exactly one.
        QVERIFY2(answerer.Boxes()[0].informativeText.contains(why), qPrintable(answerer.Boxes()[0].informativeText));
        // Asks for the file's path alone, because the check that filled the held answer has
        // already sent a request for the feed.
        QCOMPARE(mServer.RequestsFor(kFilePath).size(), 0);
        QCOMPARE(mDesktop.opened, QStringList());
    }

private slots:
    void initTestCase() {
        Prefs::Load();
        QVERIFY(StartServer(mServer));
        // The module takes over the RecordingDesktop, while the log it writes to stays with this
        // class and can be read after the window is gone.
        Desktop::SetServices(std::make_unique<RecordingDesktop>(&mDesktop));
        // Must be set before any download succeeds, or the real quit would end the test program.
        UpdateWindow::SetQuitAction([this] { ++mQuits; });
    }
    void init() {
        mServer.Reset();
        mDesktop = RecordingDesktop::Log();
        mQuits = 0;
        // A successful download leaves its file in place, so the next row would count it as its
        // own without this.
        for (const QString& name : DownloadsLeft()) QFile::remove(Core::PrivateTempDir() + QLatin1Char('/') + name);
    }
    // The palette belongs to the whole application; without this a dark row would darken the
    // windows of later tests.
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    void page_data() {
        QTest::addColumn<QString>("details");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("page");
        QTest::newRow("light") << "<p>Faster <b>refresh</b></p>" << false
                               << "<html><head></head><body><div style=\"font-family: Helvetica, Arial\"><p>Faster <b>refresh</b></p></div></body></html>";
        // The details go into the page unchanged, the leading space and the line feed included;
        // dark adds nothing but the style rule in the head.
        QTest::newRow("dark") << " <p>x</p>\n" << true
                              << "<html><head><style>body {background-color: #222;color: #CCC;}</style></head>"
                                 "<body><div style=\"font-family: Helvetica, Arial\"> <p>x</p>\n</div></body></html>";
    }
    void page() {
        QFETCH(QString, details);
        QFETCH(bool, dark);
        QFETCH(QString, page);
        QCOMPARE(UpdateWindow::PageHtml(details, dark), page);
    }

    void notesFollowTheAppearance_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void notesFollowTheAppearance() {
        QFETCH(bool, dark);
        // Set before the window is made and given its notes, so that the page is built for the
        // dark appearance.
        if (dark) QApplication::setPalette(DarkPalette());
        UpdateWindow window;
        window.SetUpdateDetails(QStringLiteral("<p>Fixed a <b>crash</b></p>"));
        auto* notes = Child<QTextBrowser>(&window, "HTMLViewer1");
        // Asks isHidden() because the window is not shown: isVisible() would be false for any
        // child of it, hidden or not.
        QVERIFY(!notes->isHidden());
        // The fragment is rendered, not shown as text.
        QCOMPARE(notes->toPlainText(), QStringLiteral("Fixed a crash"));
        // Qt applies the body's background to the root frame. The dark page's #222 means 0x22 for
        // red, green and blue; a light page must give no brush or another colour.
        const QBrush background = notes->document()->rootFrame()->frameFormat().background();
        QCOMPARE(background.style() != Qt::NoBrush && background.color() == QColor(0x22, 0x22, 0x22), dark);
    }

    void notesLoadNothingTheyName() {
        const QString picture = QDir(Core::PrivateTempDir()).filePath(QStringLiteral("seen.png"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The file really exists, so a null resource further down means that the viewer declined
        // to load it, not that there was nothing to load.
        QVERIFY(image.save(picture));
        const QUrl local = QUrl::fromLocalFile(picture);
        const QUrl remote(mServer.BaseUrl().toString() + QStringLiteral("/tracker.png"));
        UpdateWindow window;
        window.SetUpdateDetails(QStringLiteral("<img src=\"%1\"><img src=\"%2\"><p>Notes</p>").arg(local.toString(), remote.toString()));
        window.show();
        auto* notes = Child<QTextBrowser>(&window, "HTMLViewer1");
        // Painting forces the layout, and that is when a document asks for its images; without it
        // the checks below could pass merely because nothing had been drawn.
        notes->grab();
        QVERIFY(notes->document()->resource(QTextDocument::ImageResource, local).isNull());
        QVERIFY(notes->document()->resource(QTextDocument::ImageResource, remote).isNull());
        // This test runs no check, so any request at all would be for the picture.
        QVERIFY(mServer.Requests().isEmpty());
        QFile::remove(picture);
    }

    void notesKeepOnlyTextTags_data() {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("shown");
        // Tag names come out in lower case and the closed form of br is written plainly, so later
        // steps meet one spelling of a tag.
        QTest::newRow("attributes dropped") << "<p class=\"lead\" style=\"font-size:900px\">Fixed a <B onclick=\"x()\">crash</B><br/></p>"
                                            << "<p>Fixed a <b>crash</b><br></p>";
        QTest::newRow("headings and lists") << "<h1>3.1</h1><h3>Fixes</h3><ol><li><em>one</em></li></ol><ul><li><strong>two</strong></li></ul>"
                                            << "<h1>3.1</h1><h3>Fixes</h3><ol><li><em>one</em></li></ol><ul><li><strong>two</strong></li></ul>";
        // The address is trimmed and written back with its ampersand escaped, while the target
        // attribute goes the way of all others.
        QTest::newRow("a web link keeps its address")
            << "<a href=\" https://corvinet.example.com/notes?v=3.1&amp;lang=en \" target=\"_blank\">notes</a>"
            << "<a href=\"https://corvinet.example.com/notes?v=3.1&amp;lang=en\">notes</a>";
        QTest::newRow("other links lose theirs") << "<a href=\"javascript:alert(1)\">a</a><a href='file:///etc/passwd'>b</a><a>c</a>"
                                                 << "<a>a</a><a>b</a><a>c</a>";
        QTest::newRow("a quoted > stays in its tag") << "<a href=\"https://example.com/?q=a>b\">x</a>"
                                                     << "<a href=\"https://example.com/?q=a&gt;b\">x</a>";
        // Each cell's text is followed by a space and the row by a line break, so neighbouring
        // cells do not run together as "AddedRemoved".
        QTest::newRow("tables and spans dropped, their texts kept")
            << "<table border=1><tr><td colspan=\"65535\">Added</td><th>Removed</th></tr></table><span style=\"x\">!</span>"
            << "Added Removed <br>!";
        // Inside a tag shown as text the quotes are escaped too. In the next row they are plain
        // text from the start and stay as they are.
        QTest::newRow("any other tag shows as text") << "<div>x</div><img src=\"https://t.example.com/p.png\"><script>go()</script>"
                                                     << "&lt;div&gt;x&lt;/div&gt;&lt;img src=&quot;https://t.example.com/p.png&quot;&gt;"
                                                        "&lt;script&gt;go()&lt;/script&gt;";
        QTest::newRow("a < that starts no tag") << "1 < 2, <3, <!-- c --> and <p class=\"open"
                                                << "1 &lt; 2, &lt;3, &lt;!-- c --> and &lt;p class=\"open";
        // Of eight nested lists the outer six keep their tags. The inner two lose the opening and
        // closing ul but keep their li, and each dropped opening takes its own closing tag with
        // it.
        QTest::newRow("lists past six levels lose their tags")
            << QStringLiteral("<ul><li>").repeated(8) + QStringLiteral("x") + QStringLiteral("</li></ul>").repeated(8)
            << QStringLiteral("<ul><li>").repeated(6) + QStringLiteral("<li><li>x</li></li>") + QStringLiteral("</li></ul>").repeated(6);
        // Six openings and seven closings: four pairs stay, the fifth and sixth opening are
        // dropped with their closings, and the seventh closing has no opening and goes as well.
        QTest::newRow("bold in bold past four levels loses its tags")
            << QStringLiteral("<b>").repeated(6) + QStringLiteral("x") + QStringLiteral("</b>").repeated(7)
            << QStringLiteral("<b>").repeated(4) + QStringLiteral("x") + QStringLiteral("</b>").repeated(4);
        // The tag alone is longer than the 32768 characters shown. It is not cut in the middle:
        // the notes end before it, and the paragraph after it is lost.
        QTest::newRow("a tag past what is shown ends the notes before it")
            << QStringLiteral("<p>Fixed</p><img alt=\"") + QString(40000, QLatin1Char('x')) + QStringLiteral("\"><p>More</p>")
            << QStringLiteral("<p>Fixed</p>\u2026");
        QTest::newRow("so does a link's address")
            << QStringLiteral("<p>Fixed</p><a href=\"https://corvinet.example.com/") + QString(40000, QLatin1Char('x')) +
                   QStringLiteral("\">notes</a>")
            << QStringLiteral("<p>Fixed</p>\u2026");
        QTest::newRow("notes of more paragraphs than shown end after the last that is")
            << QStringLiteral("<p>Fixed</p>").repeated(Updates::kMaxNotesBlocks + 100)
            << QStringLiteral("<p>Fixed</p>").repeated(Updates::kMaxNotesBlocks) + QStringLiteral("\u2026");
        // The list itself takes one of the blocks, which leaves kMaxNotesBlocks - 1 items. The
        // closing tag lies past the end and is not added.
        QTest::newRow("so do those of more items, the list counted too")
            << QStringLiteral("<ul>") + QStringLiteral("<li>Fixed</li>").repeated(Updates::kMaxNotesBlocks) + QStringLiteral("</ul>")
            << QStringLiteral("<ul>") + QStringLiteral("<li>Fixed</li>").repeated(Updates::kMaxNotesBlocks - 1) + QStringLiteral("\u2026");
        // One repetition costs two blocks, the paragraph and the loose text after it, so half of
        // the repetitions fit.
        QTest::newRow("text after a closed paragraph is a block of its own")
            << QStringLiteral("<p>a</p>b").repeated(Updates::kMaxNotesBlocks)
            << QStringLiteral("<p>a</p>b").repeated(Updates::kMaxNotesBlocks / 2) + QStringLiteral("\u2026");
        // As many paragraphs as allowed, with white space between them that costs nothing: all
        // come through and no ellipsis is added.
        QTest::newRow("white space between blocks is none")
            << QStringLiteral("<p>a</p>\n ").repeated(Updates::kMaxNotesBlocks) << QStringLiteral("<p>a</p>\n ").repeated(Updates::kMaxNotesBlocks);
        // The limit of 32768 characters counts tags as well: the opening p takes 3, so 32765
        // letters remain, and the ellipsis comes on top.
        QTest::newRow("long notes are cut, ending with \u2026")
            << QStringLiteral("<p>") + QString(40000, QLatin1Char('a'))
            << QStringLiteral("<p>") + QString(32 * 1024 - 3, QLatin1Char('a')) + QStringLiteral("\u2026");
    }
    void notesKeepOnlyTextTags() {
        QFETCH(QString, notes);
        QFETCH(QString, shown);
        QCOMPARE(Updates::ReducedNotes(notes), shown);
    }

    void hostileNotesReachTheViewerAsText_data() {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("text");
        for (const HostileNote& note : HostileNotes()) QTest::newRow(note.name) << note.html << note.text;
    }
    // What the viewer gets holds no table and no deep list, so its layout is quick whatever the
    // feed holds (the bench times it).
    void hostileNotesReachTheViewerAsText() {
        QFETCH(QString, notes);
        QFETCH(QString, text);
        UpdateWindow window;
        window.SetUpdateDetails(notes);
        QTextDocument* document = Child<QTextBrowser>(&window, "HTMLViewer1")->document();
        // In a QTextDocument a table is a child frame of the root, so an empty list proves that
        // none got in.
        QVERIFY(document->rootFrame()->childFrames().isEmpty());
        int deepest = 0;
        // A list's indent grows with its nesting, so the largest one is the depth that the layout
        // has to handle.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            if (block.textList()) deepest = std::max(deepest, block.textList()->format().indent());
        QVERIFY2(deepest <= 6, qPrintable(QString::number(deepest)));
        // Each paragraph, item, heading or list costs the viewer's layout time, empty ones too: what
        // reaches the viewer opens no more than the notes may hold, and its blocks are those and the
        // page's and the closing "…".
        static const QRegularExpression blockTag(QStringLiteral("<(p|li|h[1-3]|ul|ol)>"));
        int opened = 0;
        // The pattern matches bare opening tags, which is how ReducedNotes writes them after
        // dropping attributes. Tags shown as text are escaped and do not count.
        for (auto tags = blockTag.globalMatch(Updates::ReducedNotes(notes)); tags.hasNext(); tags.next()) ++opened;
        QVERIFY2(opened <= Updates::kMaxNotesBlocks, qPrintable(QString::number(opened)));
        QVERIFY2(document->blockCount() <= Updates::kMaxNotesBlocks + 2, qPrintable(QString::number(document->blockCount())));
        // White space is evened out on both sides, because block ends become line feeds in the
        // plain text.
        QVERIFY(document->toPlainText().simplified().contains(text.simplified()));
    }

    void blankNotesGiveAShortSheet_data() {
        QTest::addColumn<QString>("details");
        QTest::newRow("empty") << "";
        // Notes of nothing but white space are treated like missing ones: the viewer is hidden and
        // the sheet shortened.
        QTest::newRow("white space") << " \n\t ";
    }
    void blankNotesGiveAShortSheet() {
        QFETCH(QString, details);
        UpdateWindow window;
        window.SetUpdateDetails(details);
        window.show();
        QVERIFY(Child<QTextBrowser>(&window, "HTMLViewer1")->isHidden());
        // The height is also the maximum, so the user cannot drag the short sheet open over an
        // empty area.
        QCOMPARE(window.maximumHeight(), window.height());
        QVERIFY(window.height() < 200);
        for (const char* name : {"CancelButton", "Downloadbutton"}) {
            const QRect button = Child<QPushButton>(&window, name)->geometry();
            QVERIFY2(window.rect().contains(button), name);
            // QRect::bottom() is the last row inside the button, hence the extra 1. With a height
            // of 120 and a button from 80 that is 20 high, bottom() is 99 and the margin 120 - 99
            // - 1 = 20.
            QCOMPARE(window.height() - button.bottom() - 1, 20);
        }
    }

    // A sheet that first showed blank notes and is then given notes (a later offer reuses the open
    // sheet) shows them, at its usual size.
    void notesShowOnASheetThatHadNone() {
        UpdateWindow window;
        // Both sizes are read before the first SetUpdateDetails, since blank notes shrink the
        // window and change its limits.
        const QSize usual = window.size();
        const QSize minimum = window.minimumSize();
        window.SetUpdateDetails(QString());
        window.show();
        QVERIFY(window.height() < 200);
        window.SetUpdateDetails(QStringLiteral("<p>Fixed a <b>crash</b></p>"));
        auto* notes = Child<QTextBrowser>(&window, "HTMLViewer1");
        QVERIFY(notes->isVisible());
        QCOMPARE(notes->toPlainText(), QStringLiteral("Fixed a crash"));
        QCOMPARE(window.minimumSize(), minimum);
        // The short sheet is held by its maximum height, so unless this is raised again the window
        // could not grow back.
        QCOMPARE(window.maximumSize(), QSize(32000, 32000));
        // A window on screen may take its new size some time after the call, so the size is
        // polled.
        QTRY_COMPARE(window.size(), usual);
        QVERIFY(notes->height() > 100);
    }

    void progressNeverGoesBack_data() {
        QTest::addColumn<Reports>("reports");
        QTest::addColumn<int>("value");
        QTest::newRow("half") << Reports{{512, 1024}} << 50;
        // The second report alone would be 25 percent; the bar stays at the 50 it has reached.
        QTest::newRow("then less") << Reports{{512, 1024}, {256, 1024}} << 50;
        QTest::newRow("truncated") << Reports{{1, 3}} << 33;
        // Qt reports -1 when the total is not known, and a total of 0 cannot be divided by. Both
        // leave the value at 0.
        QTest::newRow("no total") << Reports{{700, -1}, {900, 0}} << 0;
        // 30 of 20 would be 150 percent and is held at 100.
        QTest::newRow("more than announced") << Reports{{10, 20}, {30, 20}} << 100;
    }
    void progressNeverGoesBack() {
        QFETCH(Reports, reports);
        QFETCH(int, value);
        UpdateWindow window;
        window.show();
        auto* bar = Child<QProgressBar>(&window, "ProgressBar1");
        // The bar appears with the first report, also when that report carries no usable total.
        QVERIFY(bar->isHidden());
        for (const auto& [received, total] : reports) window.URLConnection1_ReceivingProgressed(received, total);
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->value(), value);
    }

    void downloads_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("explanation");
        const QString error = kDownloadError;
        QTest::newRow("whole file") << "whole" << true << "" << "";
        QTest::newRow("matching checksum") << "checksum" << true << "" << "";
        QTest::newRow("checksum mismatch") << "mismatch" << false << error << "checksum";
        // An error status has a message of its own and no explanation, while the other failures
        // share kDownloadError and differ in the explanation.
        QTest::newRow("404") << "404" << false << "The update file could not be downloaded." << "";
        QTest::newRow("500") << "500" << false << "The update file could not be downloaded." << "";
        QTest::newRow("body cut short") << "cut" << false << error << "";
        QTest::newRow("empty body") << "empty" << false << error << "empty file";
        QTest::newRow("redirect to another origin") << "redirect" << false << error << "another address";
        QTest::newRow("plain http elsewhere") << "insecure" << false << error << "https";
        QTest::newRow("a web page with status 200") << "html" << false << error << "text/html";
        QTest::newRow("past the cap, not announced") << "cap" << false << error << "more than";
        // The body is 100 * 1024 = 102400 bytes. The announced size is in the message, so the
        // refusal comes from the header and not from counting what arrived.
        QTest::newRow("past the cap, announced") << "announced cap" << false << error << "announced 102400 bytes";
        QTest::newRow("within the cap") << "within cap" << true << "" << "";
        QTest::newRow("a write that fails") << "write fails" << false << error << "could not be written: File too large.";
    }
    // The file is opened only when it arrived whole with a 2xx reply and its checksum matched;
    // otherwise nothing of it is left behind.
    void downloads() {
        QFETCH(QString, kind);
        QFETCH(bool, opened);
        QFETCH(QString, message);
        QFETCH(QString, explanation);
        const QByteArray body(100 * 1024, 'd');
        const QString bodySha = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        FakeAsc::Reply reply;
        reply.body = body;
        QString url = FileUrl();
        QString sha;
        // The digest is given in capitals, so the comparison must not depend on the case of the
        // letters.
        if (kind == QLatin1String("checksum")) sha = bodySha.toUpper();
        if (kind == QLatin1String("mismatch")) sha = QString(64, QLatin1Char('0'));
        if (kind == QLatin1String("404") || kind == QLatin1String("500")) reply.status = kind.toInt();
        if (kind == QLatin1String("cut")) reply.behaviour = FakeAsc::Behaviour::PartialThenClose;
        if (kind == QLatin1String("empty")) reply.body.clear();
        if (kind == QLatin1String("redirect")) {
            // The redirect leads to the same server under another host name. The last line of the
            // test makes sure that it was not followed.
            reply.status = 302;
            reply.headers = {{"Location", QStringLiteral("http://localhost:%1/files/other.dmg").arg(mServer.BaseUrl().port()).toUtf8()}};
        }
        // Held like any other address: the check does not judge it, and the refusal comes when
        // Download is pressed.
        if (kind == QLatin1String("insecure")) url = QStringLiteral("http://updates.example.com/new.dmg");
        // A captive portal's page, or a server's error page, answered with 200.
        if (kind == QLatin1String("html")) {
            reply.body = "<!DOCTYPE html><html><body><h1>Sign in to the hotel network</h1></body></html>";
            reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        }
        if (kind.endsWith(QLatin1String("cap"))) {
            // The small cap is 65536 bytes against a body of 102400. "within cap" sets it to
            // exactly the body's size, so a file that just reaches the cap is accepted.
            UpdateWindow::SetMaxDownloadBytes(kind == QLatin1String("within cap") ? body.size() : 64 * 1024);
            reply.announceLength = kind == QLatin1String("announced cap");
        }
        // The cap is shared by all update windows, so it must be reset even when a check below
        // returns early.
        const auto restoreCap = qScopeGuard([] { UpdateWindow::SetMaxDownloadBytes(0); });
        // Small enough to sit in a write buffer until the file is closed.
        if (kind == QLatin1String("write fails")) reply.body = QByteArray(10 * 1024, 'w');
        mServer.SetReply(kFilePath, reply);
        // Comes after the file's reply is set and before the answerer exists, so the boxes counted
        // later belong to the download alone.
        QVERIFY(Hold(url, sha));

        TestSupport::MessageBoxAnswerer answerer;
        QPointer<UpdateWindow> window = new UpdateWindow;
        window->SetUpdateDetails(QStringLiteral("<p>New</p>"));
        window->show();
        {
            std::optional<FileSizeLimit> limit;
            // 10240 bytes are written against a limit of 4096. The limit covers every file of the
            // process, so the scope lifts it as soon as the window is gone.
            if (kind == QLatin1String("write fails")) limit.emplace(4096);
            Child<QPushButton>(window, "Downloadbutton")->click();
            // The window deletes itself when the download has ended, also after an error, so this
            // one wait serves all rows.
            QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);
        }

        QCOMPARE(mDesktop.opened.size(), opened ? 1 : 0);
        // Opening and quitting go together: the application must not quit when there was nothing
        // to open.
        QCOMPARE(mQuits, opened ? 1 : 0);
        QCOMPARE(answerer.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!explanation.isEmpty())
            QVERIFY2(answerer.Boxes()[0].informativeText.contains(explanation), qPrintable(answerer.Boxes()[0].informativeText));
        // Each failure says it was the download, names the server and gives a reason.
        if (message == kDownloadError) {
            const QString said = answerer.Boxes()[0].informativeText;
            // The name comes from the file's own address, which in the "insecure" row is not the
            // server that gave the feed.
            QVERIFY2(said.startsWith(QStringLiteral("The download from the update server %1 failed: ").arg(Updates::ServerName(QUrl(url)))),
                     qPrintable(said));
            QVERIFY2(!said.contains(QStringLiteral("Unknown error")), qPrintable(said));
        }
        if (opened) {
            QVERIFY(QRegularExpression(QStringLiteral("^cvt\\d+\\.dmg$")).match(QFileInfo(mDesktop.opened[0]).fileName()).hasMatch());
            QCOMPARE(QFileInfo(mDesktop.opened[0]).absolutePath(), Core::PrivateTempDir());
            // Compares the contents recorded when the file was opened, so the data must have been
            // complete on disk by then.
            QCOMPARE(mDesktop.contents[0], reply.body);
            // Neither the group nor others may read the file; masking with the two flags must
            // leave nothing.
            QCOMPARE(QFileInfo(mDesktop.opened[0]).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
            // The file stays after a success, because the application that was asked to open it
            // still needs it.
            QCOMPARE(DownloadsLeft().size(), 1);
        } else {
            QCOMPARE(DownloadsLeft(), QStringList());
        }
        QCOMPARE(mServer.RequestsFor(QStringLiteral("/files/other.dmg")).size(), 0);
    }

    void theOpenersExitStatusDecides_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("quits");
        QTest::newRow("opened") << true << 0 << true;
        QTest::newRow("no application for a disk image") << true << 3 << false;
        QTest::newRow("no opener on this desktop") << false << 0 << false;
    }
    // With the desktop's own opener: the application quits only once the opener has opened the file.
    // Otherwise the file stays where the user is told it is (and its folder is shown), and the
    // application keeps running.
    void theOpenersExitStatusDecides() {
        QFETCH(bool, installed);
        QFETCH(int, status);
        QFETCH(bool, quits);
        mServer.SetReply(kFilePath, 200, QByteArray("image"));
        QVERIFY(Hold(FileUrl()));
        Desktop::SetServices(nullptr);
        // Later tests expect the recording desktop, so it is put back even if this one returns
        // early.
        const auto restore = qScopeGuard([this] { Desktop::SetServices(std::make_unique<RecordingDesktop>(&mDesktop)); });
        const TestSupport::FakeOpener opener(status, 0, installed);

        TestSupport::MessageBoxAnswerer answerer;
        QPointer<UpdateWindow> window = new UpdateWindow;
        window->show();
        Child<QPushButton>(window, "Downloadbutton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);
        QCOMPARE(mQuits, quits ? 1 : 0);
        QCOMPARE(DownloadsLeft().size(), 1);
        const QString file = Core::PrivateTempDir() + QLatin1Char('/') + DownloadsLeft()[0];
        // value(0) gives an empty string when the opener was not called, so that case fails the
        // comparison instead of reading past the list.
        if (installed) QCOMPARE(opener.Targets().value(0), file);
        if (quits) {
            QCOMPARE(answerer.Boxes().size(), 0);
            return;
        }
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("The update file could not be opened.")});
        const QString said = answerer.Boxes()[0].informativeText;
        // The path is part of the message because the user has to open the file by hand.
        QVERIFY2(said.startsWith(QStringLiteral("It was downloaded to %1.").arg(file)), qPrintable(said));
        QVERIFY2(said.contains(installed ? QStringLiteral("status 3") : QStringLiteral("xdg-open was not found")), qPrintable(said));
        // Without a file manager service the opener is asked for the folder.
        if (installed) QTRY_COMPARE_WITH_TIMEOUT(opener.Targets().value(1), Core::PrivateTempDir(), 20000);
    }

    void stoppingADownloadRemovesThePartialFile_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("main window closed") << "parent";
    }
    void stoppingADownloadRemovesThePartialFile() {
        QFETCH(QString, how);
        FakeAsc::Reply stall;
        stall.body = QByteArray(256 * 1024, 's');
        // The server sends a part and then falls silent, so the download stays under way until the
        // test stops it.
        stall.behaviour = FakeAsc::Behaviour::PartialThenStall;
        mServer.SetReply(kFilePath, stall);
        QVERIFY(Hold(FileUrl()));

        // On the heap, since one row deletes it in the middle of the download to stand for the
        // main window being closed.
        auto* parent = new QWidget;
        QPointer<UpdateWindow> window = new UpdateWindow(parent);
        window->show();
        auto* download = Child<QPushButton>(window, "Downloadbutton");
        download->click();
        QVERIFY(window->Downloading());
        // Disabled while a download runs, so a second click cannot start another beside it.
        QVERIFY(!download->isEnabled());
        // Read now, because the window is gone by the time the test looks for the file.
        const QString file = window->DownloadedFile();
        // Waits until bytes have reached the disk and progress is shown; otherwise there might be
        // no partial file whose removal could be tested.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0 && !Child<QProgressBar>(window, "ProgressBar1")->isHidden(), 20000);

        TestSupport::MessageBoxAnswerer answerer;
        if (how == QLatin1String("cancel")) Child<QPushButton>(window, "CancelButton")->click();
        if (how == QLatin1String("escape")) QTest::keyClick(window, Qt::Key_Escape);
        if (how == QLatin1String("parent")) delete parent;
        // Tested without waiting: the file must be gone when the click, the key or the deletion
        // returns, even if the window itself goes later.
        QVERIFY(!QFileInfo::exists(file));
        QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);
        // Deleted here in the other two rows; in the "parent" row it is already gone.
        if (how != QLatin1String("parent")) delete parent;
        QCOMPARE(mDesktop.opened, QStringList());
        QCOMPARE(answerer.Boxes().size(), 0);
        QCOMPARE(DownloadsLeft(), QStringList());
    }

    void aMemberOfTheWrongKindFailsTheDownload_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("array");
        for (const char* member : {"url", "sha256"}) {
            QTest::addRow("%s an object", member) << member << false;
            QTest::addRow("%s an array", member) << member << true;
        }
    }
    // An address or checksum of no readable kind is the server's fault: told as a failed download,
    // with nothing requested or left behind, and the application goes on.
    void aMemberOfTheWrongKindFailsTheDownload() {
        QFETCH(QString, member);
        QFETCH(bool, array);
        json feed = {{"version", Later().toStdString()}, {"url", FileUrl().toStdString()}};
        // Replaces one readable member and leaves the rest of the feed good. For "url" this
        // overwrites the address set in the line above.
        feed[member.toStdString()] = array ? json::array({"x"}) : json{{"href", "x"}};
        mServer.SetReply(kFeedPath, 200, Feed(feed));
        mServer.SetReply(kFilePath, 200, QByteArray("image"));
        // Hold() cannot be used, as it expects the held address to equal a given one. The check
        // accepts such a feed, since these two members are not judged until Download is pressed.
        QVERIFY(RunCheck(false));

        // The explanation has to contain the member's name, so the message tells which part of the
        // feed was unreadable.
        DownloadIsRefused(member);
        // A failed comparison in the helper returns from the helper alone, so this test has to
        // stop by itself.
        if (QTest::currentTestFailed()) return;
        QCOMPARE(DownloadsLeft(), QStringList());
    }

    // Without a private temporary folder nothing is downloaded; the user is told and the application goes on.
    void noPrivateTemporaryFolderFailsTheDownload() {
        mServer.SetReply(kFilePath, 200, QByteArray("image"));
        QVERIFY(Hold(FileUrl()));
        // Made after Hold() has its answer, so that the missing folder affects the download and
        // not the check before it.
        const TestSupport::NoPrivateTempDir broken(Core::PrivateTempDir());
        // Were the folder still usable, the download would go through and the test would fail for
        // the wrong reason.
        QVERIFY(broken.Ready());

        DownloadIsRefused(QStringLiteral("temporary folder"));
    }

    void bothWindowsShowTheBundlesIcon_data() {
        QTest::addColumn<bool>("bundleHasIcon");
        QTest::newRow("App.icns in the resources") << true;
        QTest::newRow("no App.icns") << false;
    }
    void bothWindowsShowTheBundlesIcon() {
        QFETCH(bool, bundleHasIcon);
        const QByteArray bundle = qgetenv("CVT_BUNDLE_DIR");
        if (!bundleHasIcon) {
            const QString empty = TestSupport::TestRoot() + QStringLiteral("/Empty.app");
            // The folders exist but hold no icon, so the row tests a missing file and not a
            // missing bundle.
            QVERIFY(QDir().mkpath(empty + QStringLiteral("/Contents/Resources")));
            qputenv("CVT_BUNDLE_DIR", QFile::encodeName(empty));
        }
        UpdateWindow update;
        UpdateCheckWindow checking;
        // Both windows read the variable while they are constructed, so it can be restored at
        // once, before a check below might return.
        qputenv("CVT_BUNDLE_DIR", bundle);
        for (QWidget* window : {static_cast<QWidget*>(&update), static_cast<QWidget*>(&checking)}) {
            auto* canvas = Child<IconCanvas>(window, "Canvas1");
            QVERIFY(canvas);
            // The canvas keeps its 50 by 50 size without a picture too, so the layout does not
            // depend on the icon.
            QCOMPARE(canvas->size(), QSize(50, 50));
            QCOMPARE(!canvas->Picture().isNull(), bundleHasIcon);
        }
    }

    void noAddressClosesTheWindow() {
        mServer.SetReply(kFeedPath, 404, QByteArray());
        // The 404 leaves the held address empty, whatever earlier tests had held.
        QVERIFY(RunCheck(false));
        QCOMPARE(Updates::UpdateFileURL(), QString());
        TestSupport::MessageBoxAnswerer answerer;
        QPointer<UpdateWindow> window = new UpdateWindow;
        window->show();
        Child<QPushButton>(window, "Downloadbutton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);
        QCOMPARE(answerer.Boxes().size(), 0);
        // The one request is the feed's own: pressing Download without an address asks the server
        // for nothing.
        QCOMPARE(mServer.Requests().size(), 1);
    }
};

CVT_TEST_MAIN(TestUpdateWindow)
#include "tst_updatewindow.moc"
