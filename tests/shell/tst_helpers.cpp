/*
 * Checks the choice of a monospaced font, the message box and the plain tooltip of Helpers, along
 * with the font queries of SystemInfo. The faked system version and the font that Helpers keeps
 * last for the whole process, so the order of calls matters in the font tests. A message box
 * blocks its caller, so those tests start a timer first, and its callback inspects and closes the
 * box from inside the box's own event loop.
 */
#include "TestMain.h"

#include "objc/Runtime.h"
#include "shell/Helpers.h"
#include "shell/SystemInfo.h"

#include <QFontDatabase>
#include <QLabel>
#include <QTextDocumentFragment>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Answers the next modal message box by clicking the button with the given text, and notes the
// texts of the buttons it showed. Nothing blocks: the box is found from the event loop it runs.
void Answer(const QString& text, QStringList* shown, Qt::WindowModality* modality, bool styled = false) {
    // Lives on the heap because it has to outlast this function; the callback deletes it once it
    // has found a box.
    auto* timer = new QTimer();
    timer->setInterval(0);
    // Captures copies of the pointers, not the objects behind them: the caller's variables must
    // live until the box has closed, which they do because the caller waits in MsgBoxPlus().
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer fires again on each pass of the event loop, so a box that is not up yet is
        // simply looked for again.
        if (!box) return;
        timer->stop();
        timer->deleteLater();
        *modality = box->windowModality();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            // Hidden buttons are left out, so the count stands for what a user would see.
            if (!b->isVisible()) continue;
            *shown << b->text();
            if (b->text() == text) target = b;
        }
        // A style may show other texts than the caller gave, as one that adds accelerators does.
        if (styled)
            for (QAbstractButton* b : box->buttons()) b->setText(QLatin1Char('&') + b->text());
        // By now a styled "Yes" reads "&Yes", yet the test expects "Yes" back, so the result must
        // not depend on the button's current text. If no button matched, the box is closed all the
        // same, and the test fails on its comparison instead of hanging.
        if (target) target->click();
        else box->done(0);
    });
    // Nothing fires until an event loop runs, so this has to be called before the box is opened,
    // not after.
    timer->start();
}

}  // namespace

class TestHelpers : public QObject {
    Q_OBJECT

private slots:
    void fontWalk_data() {
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first match wins") << QStringList{"Andale Mono", "Courier"} << "Andale Mono";
        QTest::newRow("Courier prefix") << QStringList{"Times", "Courier New"} << "Courier New";
        // "Monotype Sorts" begins with "Mono" and is still passed over, as is "Times"; the walk
        // ends without a match and gives "System".
        QTest::newRow("Mono at the start does not count") << QStringList{"Monotype Sorts", "Times"} << "System";
        QTest::newRow("none installed") << QStringList{} << "System";
    }
    void fontWalk() {
        QFETCH(QStringList, families);
        QFETCH(QString, expected);
        QCOMPARE(Helpers::MonospacedFontFromFamilies(families), expected);
    }

    void systemMonospacedFontFrom10_15On_data() {
        QTest::addColumn<long>("major");
        QTest::addColumn<long>("minor");
        QTest::addColumn<bool>("has");
        QTest::newRow("10.14") << 10L << 14L << false;
        QTest::newRow("10.15") << 10L << 15L << true;
        // The minor number decides only within major 10: here it is 0, less than 15, and the
        // answer is still yes.
        QTest::newRow("14.0") << 14L << 0L << true;
    }
    void systemMonospacedFontFrom10_15On() {
        QFETCH(long, major);
        QFETCH(long, minor);
        QFETCH(bool, has);
        // The faked version outlives the row. After the last row the process stays at 14.0, and
        // the next slot runs under that unless it sets its own.
        objc::testing::SetSystemVersion({major, minor, 0});
        QCOMPARE(SystemInfo::HasMonospacedSystemFont(), has);
    }

    void systemMonospacedFontComesFromThePlatform() {
        // Cleared first, so that calls recorded earlier cannot satisfy the searches below; tracing
        // covers just the one call under test.
        objc::testing::ClearTrace();
        objc::testing::SetTracing(true);
        const QString name = SystemInfo::MonospacedSystemFontName();
        objc::testing::SetTracing(false);
        QVERIFY(!name.isEmpty());
        const auto trace = objc::testing::Trace();
        QVERIFY(std::find(trace.begin(), trace.end(), "+[NSFont monospacedSystemFontOfSize:weight:]") != trace.end());
        QVERIFY(std::find(trace.begin(), trace.end(), "-[NSFont displayName]") != trace.end());
    }

    // Before 10.15 the installed families are walked; the answer is kept for the process.
    void monospacedFontIsChosenOnce() {
        // Has to be set before the process first calls MonospacedFont(), since that call fixes the
        // answer. A test placed earlier that called it under another version would break the
        // comparison with the walked families.
        objc::testing::SetSystemVersion({10, 14, 0});
        const QString first = Helpers::MonospacedFont();
        QCOMPARE(first, Helpers::MonospacedFontFromFamilies(QFontDatabase::families()));
        objc::testing::SetSystemVersion({14, 0, 0});
        QCOMPARE(Helpers::MonospacedFont(), first);
    }

    void msgBoxPlus_data() {
        QTest::addColumn<QStringList>("buttons");  // action, cancel, alternate
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("shownCount");
        QTest::addColumn<bool>("withParent");
        QTest::addColumn<bool>("styled");
        // An empty cancel or alternate text means no such button, so this box shows one.
        QTest::newRow("notice") << QStringList{"OK", "", ""} << "OK" << 1 << true << false;
        QTest::newRow("question, yes") << QStringList{"Yes", "No", ""} << "Yes" << 2 << true << false;
        QTest::newRow("question, no") << QStringList{"Yes", "No", ""} << "No" << 2 << false << false;
        QTest::newRow("three buttons") << QStringList{"Save", "Cancel", "Don't Save"} << "Don't Save" << 3 << false << false;
        QTest::newRow("styled texts, action") << QStringList{"Yes", "No", ""} << "Yes" << 2 << true << true;
        QTest::newRow("styled texts, cancel") << QStringList{"Yes", "No", ""} << "No" << 2 << false << true;
        QTest::newRow("styled texts, alternate") << QStringList{"Save", "Cancel", "Don't Save"} << "Don't Save" << 3 << true << true;
    }
    void msgBoxPlus() {
        QFETCH(QStringList, buttons);
        QFETCH(QString, press);
        QFETCH(int, shownCount);
        QFETCH(bool, withParent);
        QFETCH(bool, styled);
        QWidget parent;
        if (withParent) parent.show();
        QStringList shown;
        // Starts as a value that neither kind of row expects, so a box that was never examined
        // cannot pass the check at the end.
        Qt::WindowModality modality = Qt::NonModal;
        Answer(press, &shown, &modality, styled);
        const QString result = Helpers::MsgBoxPlus(withParent ? &parent : nullptr, QStringLiteral("Message"),
                                                   QStringLiteral("Explanation"), buttons[0], buttons[1], buttons[2]);
        QCOMPARE(result, press);
        QCOMPARE(shown.size(), shownCount);
        // With a parent the box blocks that window alone; without one it has no window to attach
        // to and blocks the whole application.
        QCOMPARE(modality, withParent ? Qt::WindowModal : Qt::ApplicationModal);
    }

    // Words from outside (a keyring's, a server's, a file's name) are shown as they are: markup in
    // them is never read, so an image tag cannot make the box read a file or a device.
    void msgBoxPlusShowsTextAsItIs() {
        const QString message = QStringLiteral("<b>Your keyring</b> did not answer.");
        const QString explanation = QStringLiteral("<img src=\"missing-image\"> It said <i>no</i>.");
        QStringList labels;
        auto* timer = new QTimer();
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, &labels] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            timer->stop();
            timer->deleteLater();
            // Collected while the box is still up, as its labels go away with it. The format is
            // checked as well as the text: a label left to guess its format could hold the same
            // string and still render the markup, so it is not counted.
            for (const QLabel* label : box->findChildren<QLabel*>())
                if (label->textFormat() == Qt::PlainText) labels << label->text();
            box->done(0);
        });
        timer->start();
        Helpers::MsgBoxPlus(nullptr, message, explanation, QStringLiteral("OK"));
        QVERIFY2(labels.contains(message), qPrintable(labels.join(QLatin1Char('|'))));
        QVERIFY2(labels.contains(explanation), qPrintable(labels.join(QLatin1Char('|'))));
    }

    // A tooltip of words from outside reads as those words, whatever markup they hold.
    void plainToolTip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Acme Ltd";
        QTest::newRow("image tag") << "<img src=\"missing-image\"> iPhone";
        QTest::newRow("tags after words") << "Team <b>one</b> & two";
        QTest::newRow("entity") << "a &lt; b";
        // Joins markup with a blank line, which has to survive the way through HTML, where plain
        // line breaks would collapse into a space.
        QTest::newRow("two lines") << "<i>Name</i>\n\nExpires soon";
        QTest::newRow("empty") << "";
    }
    void plainToolTip() {
        QFETCH(QString, text);
        const QString tip = Helpers::PlainToolTip(text);
        // Qt's own guess decides whether a tooltip is rendered as HTML, so the same guess is used
        // here to get the words a user would read.
        const QString shown = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
        QCOMPARE(shown, text);
        // Text that would not be taken for markup has to come back untouched, with nothing escaped
        // or wrapped.
        if (!Qt::mightBeRichText(text)) QCOMPARE(tip, text);
    }
};

CVT_TEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
