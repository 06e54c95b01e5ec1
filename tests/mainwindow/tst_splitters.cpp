// The main window's splitter bars: positions restored from the preferences within the lists'
// minimum sizes, kept through resizes and refreshes, and saved once at the end of a drag.

#include "FailingPrefs.h"
#include "MainWindowTestSupport.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "platform/PaneSplitter.h"
#include "service/APILogin.h"
#include "shell/Prefs.h"

using namespace MainWindowTest;

namespace {

using Layout = QList<QPair<QString, QRect>>;

// The layout pass's places at 800 x 600, which a bar without a saved position keeps.
const QRect kCert{20, 20, 245, 274};
// The 760 between the 20 margins, less two 12-wide bars, leaves 736 for three lists: 245 each,
// with one pixel over, so the device list ends at 779 and not 780.
const QRect kIdentifiers{277, 20, 245, 274};
const QRect kDevices{534, 20, 245, 274};
const QRect kLeftBar{265, 20, 12, 274};
const QRect kRightBar{522, 20, 12, 274};
// The bar's 12 and the two 274-high rows add up to the 560 between the top and bottom margins.
const QRect kBar{20, 294, 760, 12};
const QRect kProfiles{20, 306, 760, 274};

QWidget* Control(MainWindow* w, const QString& name) {
    return w->findChild<QWidget*>(name);
}

PaneSplitter* Bar(MainWindow* w, const char* name) {
    return w->findChild<PaneSplitter*>(QLatin1String(name));
}

// The window is larger than its content by whatever surrounds the central widget, so that
// difference is added to the wanted size. The wait is there because the new size may arrive only
// after events are handled; false means it never came.
bool ResizeContent(MainWindow* w, int width, int height) {
    QWidget* content = w->centralWidget();
    const QSize extra = w->size() - content->size();
    w->resize(width + extra.width(), height + extra.height());
    return QTest::qWaitFor([&] { return content->size() == QSize(width, height); }, 60000);
}

// Gives an empty string when all the listed places match, else the first control that differs with
// its actual place, for use as a failure message. Only the controls named in the layout are
// compared, and each of them must exist in the window.
QString Mismatch(MainWindow* w, const Layout& expected) {
    for (const auto& [name, rect] : expected)
        if (Control(w, name)->geometry() != rect)
            return name + QStringLiteral(" at ") + QString::number(Control(w, name)->x()) + QLatin1Char(',') +
                   QString::number(Control(w, name)->y()) + QLatin1Char(' ') + QString::number(Control(w, name)->width()) +
                   QLatin1Char('x') + QString::number(Control(w, name)->height());
    return {};
}

// Gives the raw bytes, so that any rewrite that changes the file shows up. A file that cannot be
// opened reads as empty.
QByteArray PrefsFile() {
    QFile f(Prefs::PrefFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestSplitters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        InstallDesktop();
    }

    // Fresh preferences with one stored team (no key: nothing is asked of Apple) and the row's values.
    void init() {
        // The file goes before the load, so that values set by an earlier row or test are not read
        // back in.
        QFile::remove(Prefs::PrefFile());
        Prefs::Load();
        Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                            QStringLiteral("ISSUER1"), QByteArray())});
        Prefs::SetValue(QStringLiteral("current_team_id"), "TEAM1");
    }

    void restored_data() {
        QTest::addColumn<QByteArray>("saved");  // members of prefs.conf
        QTest::addColumn<Layout>("expected");
        // This row lists all seven controls; the rows below name only those that their saved value
        // bears on.
        QTest::newRow("nothing saved: the layout pass's places")
            << QByteArray("{}")
            << Layout{{"CertList", kCert}, {"IdentifierList", kIdentifiers}, {"DeviceList", kDevices},
                      {"HorizontalSplitterLeft", kLeftBar}, {"HorizontalSplitterRight", kRightBar},
                      {"VerticalSplitter", kBar}, {"ProfileList", kProfiles}};
        // The fraction is of the content's whole height and gives the bar's top: 0.6 * 600 = 360.
        // The lists above get 360 - 20 = 340, and the profile list runs from 372 to 580, which is
        // 208.
        QTest::newRow("v_splitter 0.6")
            << QByteArray(R"({"v_splitter":0.6})")
            << Layout{{"CertList", {20, 20, 245, 340}}, {"DeviceList", {534, 20, 245, 340}},
                      {"HorizontalSplitterLeft", {265, 20, 12, 340}}, {"VerticalSplitter", {20, 360, 760, 12}},
                      {"ProfileList", {20, 372, 760, 208}}};
        QTest::newRow("v_splitter 0: the lists keep 100")
            << QByteArray(R"({"v_splitter":0})")
            << Layout{{"IdentifierList", {277, 20, 245, 100}}, {"HorizontalSplitterRight", {522, 20, 12, 100}},
                      {"VerticalSplitter", {20, 120, 760, 12}}, {"ProfileList", {20, 132, 760, 448}}};
        // The lowest top is 600 - 20 - 200 - 12 = 368, so the bar stops there and not at 600.
        QTest::newRow("v_splitter 1: the profile list keeps 200")
            << QByteArray(R"({"v_splitter":1})")
            << Layout{{"CertList", {20, 20, 245, 348}}, {"VerticalSplitter", {20, 368, 760, 12}},
                      {"ProfileList", {20, 380, 760, 200}}};
        // Out-of-range values end at the same limits as 0 and 1. On the left bar, 7 stops where
        // the identifier list still has 100 before the right bar at 522: 522 - 100 - 12 = 410.
        QTest::newRow("beyond 0 and 1")
            << QByteArray(R"({"v_splitter":-3,"left_splitter":7})")
            << Layout{{"VerticalSplitter", {20, 120, 760, 12}}, {"CertList", {20, 20, 390, 100}},
                      {"HorizontalSplitterLeft", {410, 20, 12, 100}}, {"IdentifierList", {422, 20, 100, 100}}};
        // 0.2 * 800 = 160 is the bar's left edge. Only its two neighbours change: the identifier
        // list takes 172 to 522, and the right bar stays.
        QTest::newRow("left_splitter 0.2")
            << QByteArray(R"({"left_splitter":0.2})")
            << Layout{{"CertList", {20, 20, 140, 274}}, {"HorizontalSplitterLeft", {160, 20, 12, 274}},
                      {"IdentifierList", {172, 20, 350, 274}}, {"HorizontalSplitterRight", kRightBar},
                      {"DeviceList", kDevices}, {"VerticalSplitter", kBar}};
        QTest::newRow("left_splitter 0")
            << QByteArray(R"({"left_splitter":0})")
            << Layout{{"CertList", {20, 20, 100, 274}}, {"IdentifierList", {132, 20, 390, 274}}};
        // The device list keeps its right edge at 779, so the bar stops at 779 - 100 - 12 = 667.
        QTest::newRow("right_splitter 1: the device list keeps 100")
            << QByteArray(R"({"right_splitter":1})")
            << Layout{{"IdentifierList", {277, 20, 390, 274}}, {"HorizontalSplitterRight", {667, 20, 12, 274}},
                      {"DeviceList", {679, 20, 100, 274}}, {"CertList", kCert}};
        // The right bar can go no further than 20 + 100 + 12 + 100 = 232. The left bar, which has
        // no saved position here, gives way from 265 to 120 to make that room.
        QTest::newRow("right_splitter 0: room for two lists on its left")
            << QByteArray(R"({"right_splitter":0})")
            << Layout{{"CertList", {20, 20, 100, 274}}, {"IdentifierList", {132, 20, 100, 274}},
                      {"HorizontalSplitterRight", {232, 20, 12, 274}}, {"DeviceList", {244, 20, 535, 274}}};
        // Values of the wrong type count as not saved: had the text been read as 0.2, the
        // certificate list would be 140 wide and not 245.
        QTest::newRow("a text, not a number") << QByteArray(R"({"left_splitter":"0.2","v_splitter":null})")
                                              << Layout{{"CertList", kCert}, {"VerticalSplitter", kBar}};
    }

    void restored() {
        QFETCH(QByteArray, saved);
        QFETCH(Layout, expected);
        const json members = json::parse(saved.constData());
        // Each value is passed on with its JSON type, so the text and the null of the last row
        // reach the preferences as they are.
        for (const auto& [key, value] : members.items()) Prefs::SetValue(QString::fromStdString(key), value);
        // Read after the row's values are set, so that the comparison at the end covers only what
        // opening the window does.
        const QByteArray before = PrefsFile();
        const auto w = OpenWindow();
        QVERIFY(w);
        QCOMPARE(w->centralWidget()->size(), QSize(800, 600));
        QVERIFY2(Mismatch(w.get(), expected).isEmpty(), qPrintable(Mismatch(w.get(), expected)));
        // Restoring writes nothing.
        QCOMPARE(PrefsFile(), before);
    }

    void keptThroughResizesAndRefreshes() {
        Prefs::SetValue(QStringLiteral("v_splitter"), 0.6);
        Prefs::SetValue(QStringLiteral("left_splitter"), 0.2);
        const QByteArray before = PrefsFile();
        const auto w = OpenWindow();
        QVERIFY(w);
        // The saved fractions are applied to the new size: 0.6 * 700 = 420 and 0.2 * 1000 = 200.
        // The right bar has no saved position and goes to the layout pass's place, 20 + 312 + 12 +
        // 312 = 656.
        const Layout at1000{{"VerticalSplitter", {20, 420, 960, 12}}, {"ProfileList", {20, 432, 960, 248}},
                            {"CertList", {20, 20, 180, 400}}, {"HorizontalSplitterLeft", {200, 20, 12, 400}},
                            {"IdentifierList", {212, 20, 444, 400}}, {"DeviceList", {668, 20, 312, 400}}};
        const Layout at800{{"VerticalSplitter", {20, 360, 760, 12}}, {"CertList", {20, 20, 140, 340}},
                           {"IdentifierList", {172, 20, 350, 340}}};
        QVERIFY(ResizeContent(w.get(), 1000, 700));
        QVERIFY2(Mismatch(w.get(), at1000).isEmpty(), qPrintable(Mismatch(w.get(), at1000)));
        w->RefreshAll();
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QVERIFY2(Mismatch(w.get(), at1000).isEmpty(), qPrintable(Mismatch(w.get(), at1000)));
        // Going back must give exactly the places of the first size, so no rounding may build up
        // from one resize to the next.
        QVERIFY(ResizeContent(w.get(), 800, 600));
        QVERIFY2(Mismatch(w.get(), at800).isEmpty(), qPrintable(Mismatch(w.get(), at800)));
        QCOMPARE(PrefsFile(), before);
    }

    void dragSavedOnceAtItsEnd_data() {
        QTest::addColumn<QByteArray>("bar");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QList<QPoint>>("steps");  // in the bar's coordinates as it moves
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("position");  // the bar's Top or Left at the end
        QTest::addColumn<QString>("list");  // a list the drag resized, and its size at the end
        QTest::addColumn<QSize>("size");
        // Each step counts from the press point on the bar where it then is: 46 - 6 = 40 takes it
        // from 294 to 334, then 16 - 6 = 10 takes it to 344.
        QTest::newRow("down in two steps") << QByteArray("VerticalSplitter") << QPoint(100, 6)
                                           << QList<QPoint>{{100, 46}, {100, 16}} << "v_splitter" << 344
                                           << "ProfileList" << QSize(760, 224);
        // The pointer goes up by 500, but the bar stops at 120, where the lists above have their
        // least height of 100. That clamped place is what gets saved.
        QTest::newRow("past the lists' minimum") << QByteArray("VerticalSplitter") << QPoint(100, 6)
                                                 << QList<QPoint>{{100, -494}} << "v_splitter" << 120 << "CertList"
                                                 << QSize(245, 100);
        QTest::newRow("the left bar to the left") << QByteArray("HorizontalSplitterLeft") << QPoint(6, 100)
                                                  << QList<QPoint>{{-94, 100}} << "left_splitter" << 165
                                                  << "IdentifierList" << QSize(345, 274);
    }

    void dragSavedOnceAtItsEnd() {
        QFETCH(QByteArray, bar);
        QFETCH(QPoint, press);
        QFETCH(QList<QPoint>, steps);
        QFETCH(QString, key);
        QFETCH(int, position);
        QFETCH(QString, list);
        QFETCH(QSize, size);
        auto w = OpenWindow();
        QVERIFY(w);
        PaneSplitter* splitter = Bar(w.get(), bar.constData());
        // Bars that stand upright move along x and are saved as a fraction of the width, the flat
        // one along y and of the height.
        const bool upright = splitter->width() < splitter->height();
        const QByteArray before = PrefsFile();

        QTest::mousePress(splitter, Qt::LeftButton, {}, press);
        for (const QPoint& step : steps) QTest::mouseMove(splitter, step);
        QCOMPARE(upright ? splitter->x() : splitter->y(), position);
        QCOMPARE(Control(w.get(), list)->size(), size);
        QCOMPARE(PrefsFile(), before);  // nothing written while the drag goes on
        // The last step's point can lie away from the press point on the bar, as 16 does from 6.
        // The release must not count that as another move: 344 stays 344.
        QTest::mouseRelease(splitter, Qt::LeftButton, {}, steps.last());
        const double fraction = double(position) / (upright ? 800 : 600);
        QCOMPARE(Prefs::Value(key), json(fraction));
        const QByteArray after = PrefsFile();
        QVERIFY(after != before);

        // A click that moves nothing writes nothing.
        QTest::mousePress(splitter, Qt::LeftButton, {}, press);
        QTest::mouseRelease(splitter, Qt::LeftButton, {}, press);
        QCOMPARE(PrefsFile(), after);

        // The next start reads it back from the file.
        w.reset();
        // Loading again after the window is gone replaces the values in memory, so the position
        // can only come from the file.
        Prefs::Load();
        w = OpenWindow();
        QVERIFY(w);
        // The old pointer died with the first window.
        splitter = Bar(w.get(), bar.constData());
        QCOMPARE(upright ? splitter->x() : splitter->y(), position);
        QCOMPARE(Control(w.get(), list)->size(), size);
    }

    // Drags that end while the settings cannot be written: each bar stays where it was left, the
    // window goes on, and the user is told once, not once per drag or step.
    void dragsThatCannotBeSavedAreToldOnce() {
        auto w = OpenWindow();
        QVERIFY(w);
        TestSupport::FailingPrefs failing;
        // Without this check the test could pass with settings that were written after all.
        QVERIFY(failing.Blocked());
        PaneSplitter* splitter = Bar(w.get(), "VerticalSplitter");
        for (int drag = 1; drag <= 3; ++drag) {
            QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(100, 6));
            // The same point twice is two moves of 10, because the bar has moved under the pointer
            // in between. The release at the press point adds nothing, so each drag is 20: 314,
            // 334, 354.
            QTest::mouseMove(splitter, QPoint(100, 16));
            QTest::mouseMove(splitter, QPoint(100, 16));
            QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(100, 6));
            QCOMPARE(splitter->y(), kBar.y() + 20 * drag);
            // The value in memory follows the drag even though the file could not be written.
            QCOMPARE(Prefs::Value(QStringLiteral("v_splitter")), json(double(kBar.y() + 20 * drag) / 600));
            // Checked inside the loop: the notice has to come with the first drag, and the later
            // two add none.
            QCOMPARE(failing.Notices().size(), 1);
        }
        const QString notice = failing.Notices().first();
        QVERIFY2(notice.contains(failing.Path()), qPrintable(notice));
        QVERIFY2(failing.unhandled.isEmpty(), qPrintable(failing.unhandled.join(QLatin1Char('\n'))));
        QVERIFY(w->isVisible());
        // The bar keeps its place through a refresh of this run.
        w->RefreshAll();
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        // Three drags of 20 from 294 leave the bar at 354.
        QCOMPARE(splitter->y(), kBar.y() + 60);
    }
};

// The .moc included after this holds the meta-object code of the class, which is needed here
// because the class is declared in a source file and not in a header.
CVT_TEST_MAIN(TestSplitters)
#include "tst_splitters.moc"
