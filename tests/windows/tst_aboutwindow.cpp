/*
 * Checks the shared about window through Qt Test: its texts, fixed size, icon, colours and the
 * promise that only one exists at a time. The version and year rules are tested as plain static
 * calls on numbers, while the other tests open the window with ShowShared and find its labels by
 * object name. Clock, bundle folder and palette are process-wide state, so a test sets the clock
 * or folder before opening the window. The cleanup slot runs after every data row, closing the
 * window and putting that state back so that nothing leaks into the next row.
 */
#include "TestMain.h"

#include "core/Version.h"
#include "platform/NamedColors.h"
#include "shell/Desktop.h"
#include "windows/AboutWindow.h"

#include <QDir>
#include <QLabel>
#include <QStyle>

namespace {

// Answers Now with one fixed moment, so the year in the notice doesn't depend on the day the tests
// run.
class FixedClock : public Desktop::Services {
public:
    explicit FixedClock(QDateTime now) : mNow(std::move(now)) {}
    QDateTime Now() override { return mNow; }

private:
    QDateTime mNow;
};

// Null when no window is open or no label has that object name. Tests therefore check a label with
// QVERIFY before they first read it, or the failure would be a crash.
QLabel* Label(const char* name) {
    AboutWindow* window = AboutWindow::Shared();
    return window ? window->findChild<QLabel*>(QLatin1String(name)) : nullptr;
}

// Closes the open about window and lets it go, as a user's close does.
void CloseShared() {
    if (AboutWindow* window = AboutWindow::Shared()) window->close();
    // Deferred deletes normally wait for an event loop, which isn't running between these calls.
    // Asking for them by type delivers them now, so the check below sees the window gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!AboutWindow::Shared());
}

int AboutWindowCount() {
    int count = 0;
    // The top-level list includes hidden windows, so one that was closed but not deleted still
    // counts.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<AboutWindow*>(w)) ++count;
    return count;
}

}  // namespace

class TestAboutWindow : public QObject {
    Q_OBJECT

private slots:
    // Restoring happens here and not at the end of a test because a failing QVERIFY or QCOMPARE
    // returns from the test at once.
    void cleanup() {
        CloseShared();
        Desktop::SetServices(nullptr);
        qputenv("CVT_BUNDLE_DIR", mBundle);
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    void initTestCase() { mBundle = qgetenv("CVT_BUNDLE_DIR"); }

    void versionLine_data() {
        QTest::addColumn<QList<int>>("numbers");  // major, minor, bug, stage, non-release
        QTest::addColumn<QString>("expected");
        QTest::newRow("final, minor and bug zero") << QList<int>{3, 0, 0, 3, 265} << "Version 3 (3.0.0.3.265)";
        QTest::newRow("final with a bug number") << QList<int>{3, 0, 2, 3, 270} << "Version 3.0.2 (3.0.2.3.270)";
        // Traced: the trailing bug zero goes, leaving 3.1; stage 2 gives the letter b, followed by
        // the non-release number 2. The brackets keep all five numbers as they are.
        QTest::newRow("beta") << QList<int>{3, 1, 0, 2, 2} << "Version 3.1b2 (3.1.0.2.2)";
        QTest::newRow("alpha keeps the inner zero") << QList<int>{3, 0, 1, 1, 4} << "Version 3.0.1a4 (3.0.1.1.4)";
        QTest::newRow("development, two digits") << QList<int>{3, 10, 0, 0, 7} << "Version 3.10d7 (3.10.0.0.7)";
        QTest::newRow("all zero keeps one part") << QList<int>{0, 0, 0, 0, 7} << "Version 0d7 (0.0.0.0.7)";
        // Zeros are dropped as whole parts, not as digits: 10.0.0 shrinks to 10, never to 1.
        QTest::newRow("ten is no trailing zero") << QList<int>{10, 0, 0, 3, 1} << "Version 10 (10.0.0.3.1)";
    }
    void versionLine() {
        QFETCH(QList<int>, numbers);
        QFETCH(QString, expected);
        QCOMPARE(AboutWindow::VersionLine(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]), expected);
    }

    void windowShowsTheBuildsVersion() {
        AboutWindow::ShowShared();
        QVERIFY(Label("VersionNumber"));
        QCOMPARE(Label("VersionNumber")->text(),
                 AboutWindow::VersionLine(Core::Version::kMajor, Core::Version::kMinor, Core::Version::kBug,
                                          Core::Version::kStageCode, Core::Version::kNonRelease));
        QCOMPARE(Label("AppName")->text(), QStringLiteral("Corvinet"));
        QVERIFY(Label("VersionNumber")->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        AboutWindow* window = AboutWindow::Shared();
        QCOMPARE(window->size(), QSize(284, 220));
        // Equal minimum and maximum sizes mean the user can't resize the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(window->windowTitle().isEmpty());
        QVERIFY(!window->isModal());
    }

    void yearRule_data() {
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("expected");
        QTest::newRow("before the first year") << "© 2024 Us" << 2023 << "© 2024 Us";
        QTest::newRow("in the first year") << "© 2024 Us" << 2024 << "© 2024 Us";
        QTest::newRow("a year later") << "© 2024 Us" << 2025 << "© 2024-2025 Us";
        // Only a year after the first one makes a range, and just one occurrence is replaced, so
        // the second 2024 stays single.
        QTest::newRow("only the first occurrence") << "2024 and 2024" << 2031 << "2024-2031 and 2024";
        QTest::newRow("no first year in the text") << "© Us" << 2030 << "© Us";
    }
    void yearRule() {
        QFETCH(QString, notice);
        QFETCH(int, year);
        QFETCH(QString, expected);
        QCOMPARE(AboutWindow::ApplyYearRule(notice, 2024, year), expected);
    }

    // The notice follows the injected clock, read in local time when the window opens.
    void noticeFollowsTheClock_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("years");
        QTest::newRow("first year") << AboutWindow::kFirstYear << QString::number(AboutWindow::kFirstYear);
        QTest::newRow("two years on") << AboutWindow::kFirstYear + 2
                                      << QStringLiteral("%1-%2").arg(AboutWindow::kFirstYear).arg(AboutWindow::kFirstYear + 2);
    }
    void noticeFollowsTheClock() {
        QFETCH(int, year);
        QFETCH(QString, years);
        // Noon in midsummer lies far from New Year, so no time zone shift can move the date into
        // another year.
        Desktop::SetServices(std::make_unique<FixedClock>(QDateTime(QDate(year, 7, 1), QTime(12, 0), Qt::LocalTime)));
        AboutWindow::ShowShared();
        QVERIFY(Label("CopyrightNotice"));
        const QString text = Label("CopyrightNotice")->text();
        // The line break is part of the match: without it, the first year alone would also match
        // the start of a range.
        QVERIFY2(text.contains(QStringLiteral("\u00a9 ") + years + QLatin1Char('\n')), qPrintable(text));
    }

    void oneWindowWhenAskedTwice() {
        AboutWindow::ShowShared();
        AboutWindow* first = AboutWindow::Shared();
        QVERIFY(first && first->isVisible());
        AboutWindow::ShowShared();
        QCOMPARE(AboutWindow::Shared(), first);
        // The pointer alone wouldn't reveal a second window that Shared doesn't return; the count
        // does.
        QCOMPARE(AboutWindowCount(), 1);

        CloseShared();
        QCOMPARE(AboutWindowCount(), 0);
        AboutWindow::ShowShared();
        QVERIFY(AboutWindow::Shared());
        QCOMPARE(AboutWindowCount(), 1);
    }

    void iconFromTheBundle() {
        AboutWindow::ShowShared();
        QVERIFY(!AboutWindow::Shared()->AppIcon().isNull());
        QWidget* canvas = AboutWindow::Shared()->findChild<QWidget*>(QStringLiteral("Canvas1"));
        QVERIFY(canvas);
        // Centred across the window: 117 plus half of 50 is 142, half of the width of 284.
        QCOMPARE(canvas->geometry(), QRect(117, 13, 50, 50));
        const QImage drawn = canvas->grab().toImage();
        // The middle is taken from the image because a grab is in device pixels: at a scale of 2
        // it is 100 wide, and the middle is 50.
        QVERIFY(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).alpha() > 0);
    }

    void missingIconLeavesTheCanvasEmpty() {
        const QString empty = TestSupport::TestRoot() + QStringLiteral("/Empty.app");
        // The bundle folders exist but hold no icon, so the missing file is the only thing tested.
        QVERIFY(QDir().mkpath(empty + QStringLiteral("/Contents/Resources")));
        qputenv("CVT_BUNDLE_DIR", QFile::encodeName(empty));
        AboutWindow::ShowShared();
        QVERIFY(AboutWindow::Shared()->AppIcon().isNull());
        QWidget* canvas = AboutWindow::Shared()->findChild<QWidget*>(QStringLiteral("Canvas1"));
        QImage drawn(canvas->size(), QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory, so it must be cleared before its alpha means
        // anything.
        drawn.fill(Qt::transparent);
        // Empty flags leave out the window background, which would otherwise fill the image and
        // hide whether the canvas itself painted.
        canvas->render(&drawn, {}, {}, QWidget::RenderFlags());
        QCOMPARE(drawn.pixelColor(25, 25).alpha(), 0);
        QCOMPARE(Label("AppName")->text(), QStringLiteral("Corvinet"));
    }

    void coloursFollowTheAppearance() {
        AboutWindow::ShowShared();
        QPalette dark = QApplication::palette();
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        // Text differs from WindowText (240 against 230) so that the last check can tell which of
        // the two roles AppName uses.
        dark.setColor(QPalette::Text, QColor(240, 240, 240));
        QApplication::setPalette(dark);
        // The change reaches the open windows as events.
        QCoreApplication::sendPostedEvents();
        const QPalette now = AboutWindow::Shared()->palette();
        QCOMPARE(Label("VersionNumber")->palette().color(QPalette::WindowText),
                 NamedColors::Color(QStringLiteral("secondaryLabelColor"), now));
        QCOMPARE(Label("SpecialCredits")->palette().color(QPalette::WindowText),
                 NamedColors::Color(QStringLiteral("secondaryLabelColor"), now));
        QCOMPARE(Label("CopyrightNotice")->palette().color(QPalette::WindowText),
                 NamedColors::Color(QStringLiteral("labelColor"), now));
        QCOMPARE(Label("AppName")->palette().color(QPalette::WindowText), QColor(240, 240, 240));
    }

private:
    // The bundle folder as it was before the first test, written back by each cleanup.
    QByteArray mBundle;
};

CVT_TEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
