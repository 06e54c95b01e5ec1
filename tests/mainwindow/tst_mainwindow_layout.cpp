// The main window's layout pass: the two forms (with and without stored credentials) at several
// window sizes, the controls' visibility and enabled states, the keyboard order, the profile list's
// columns with long names and the widths the user drags.

#include "MainWindowTestSupport.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "mainwindow/CellDelegate.h"
#include "mainwindow/ProfileListStyle.h"
#include "platform/ListboxExtensions.h"
#include "platform/PaneSplitter.h"
#include "platform/RelatedItemsListbox.h"
#include "service/APILogin.h"
#include "shell/Prefs.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QToolTip>
#include <QTreeView>

using namespace MainWindowTest;

namespace {

// Resizes the window so that its content area is w x h.
bool ResizeContent(MainWindow* window, int w, int h) {
    QWidget* content = window->centralWidget();
    // The window is larger than its content by whatever surrounds it, such as a menu bar. That
    // difference is added back, because resize() sets the size of the window: if an 800 x 625
    // window holds an 800 x 600 content, asking for 1000 x 700 resizes the window to 1000 x 725.
    const QSize extra = window->size() - content->size();
    window->resize(w + extra.width(), h + extra.height());
    // The layout may follow the resize only after events are handled, so this waits for the
    // content to reach exactly w x h. It gives false if that has not happened after 60 seconds,
    // for example when the window's minimum size forbids it.
    return QTest::qWaitFor([&] { return content->size() == QSize(w, h); }, 60000);
}

// Looks through all descendants of the window by object name, and gives null when no widget has
// that name.
QWidget* Control(MainWindow* window, const char* name) {
    return window->findChild<QWidget*>(QLatin1String(name));
}

// Names as long as real companies and their profiles have them: 45 and 60 characters.
const QString kLongTeam = QStringLiteral("Harborview Financial Technology Solutions LLC");
const QStringList kLongNames{QStringLiteral("Harborview Mobile Banking iOS App Store Distribution Profile"),
                             QStringLiteral("Harborview Mobile Banking Companion Watch Extension Ad Hoc 2"),
                             QStringLiteral("Harborview Wealth Advisor Development Profile for the QA Team")};

void InstallLongNames() {
    for (int i = 0; i < kLongNames.size(); ++i) {
        // The index makes each UUID unique, so no two of these profiles count as copies of one
        // another. The first ends in 1 and expires in 90 days, the third ends in 3 and expires in
        // 92. The pattern has room for one digit: a tenth name would make the last group 13 digits
        // long.
        ModelFixtures::ProfileFields f = Fields(QStringLiteral("D0000000-0000-4000-8000-00000000000%1").arg(i + 1),
                                                kLongNames[i], Now().addDays(90 + i));
        f.teamName = kLongTeam;
        InstallProfile(f);
    }
}

// Stores TEAM1 without a key (the form with the related lists, nothing asked of Apple) as the current team.
void StoreTeamWithoutKey() {
    // The empty QByteArray is the key. The stored list is replaced, so TEAM1 is the only team
    // afterwards, and the preference below names the same ID.
    Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                        QStringLiteral("ISSUER1"), QByteArray())});
    Prefs::SetValue(QStringLiteral("current_team_id"), "TEAM1");
}

// Adds up the sections so that callers can compare the sum with the viewport's width: a sum no
// larger means that every column is in sight without scrolling sideways.
int SectionsWidth(const QHeaderView* header) {
    int sum = 0;
    for (int i = 0; i < header->count(); ++i) sum += header->sectionSize(i);
    return sum;
}

// Drags the right edge of the header's section by dx, as the user does with the mouse.
void DragSectionEdge(QHeaderView* header, int section, int dx) {
    // A header is a scroll area, so its mouse events go to the viewport, and the section positions
    // are in the viewport's coordinates too.
    QWidget* target = header->viewport();
    // The press lands on the last pixel inside the section, where the header takes it as a grip on
    // the edge: a section at 0 that is 200 wide is pressed at x = 199. A press further in would
    // act on the section itself and not resize it.
    const QPoint from(header->sectionViewportPosition(section) + header->sectionSize(section) - 1, header->height() / 2);
    const QPoint to = from + QPoint(dx, 0);
    // A move has no button of its own, but the held buttons must include the left one, or the
    // header sees a mere hover. On release it is the other way round: the left button caused the
    // event and is no longer held. sendEvent delivers at once, so the event can live on the stack.
    const auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(dx / 2, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

}  // namespace

// Qt Test runs the slots in the order they are declared, in one process, so stored teams,
// preferences and installed profiles outlast a test. Tests that count profiles or measure their
// columns therefore clear the installed ones first: a failing QVERIFY leaves the slot at once and
// skips the cleanup at its end. Each test opens its own window, after its data is in place, and
// the unique_ptr destroys it when the slot ends.
class TestMainWindowLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        Prefs::Load();
        InstallDesktop();
    }

    void geometry_data() {
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<QString>("team");
        QTest::addColumn<QSize>("size");
        // name -> (x, y, w, h); a null rectangle for a hidden control.
        QTest::addColumn<QList<QPair<QString, QRect>>>("expected");

        // The numbers follow from a margin of 20 and splitters of 12. Across: 800 - 40 - 24 = 736,
        // a third of which is 245, rounded down; the lists start at 20, 20 + 245 + 12 = 277 and
        // 534. Down: 600 - 40 - 12 = 548, half of which is 274. MoreInfoLabel is not hidden in
        // this form but placed above the visible area, at y = -50.
        const QList<QPair<QString, QRect>> with800{
            {"CertList", {20, 20, 245, 274}},
            {"IdentifierList", {277, 20, 245, 274}},
            {"DeviceList", {534, 20, 245, 274}},
            {"HorizontalSplitterLeft", {265, 20, 12, 274}},
            {"HorizontalSplitterRight", {522, 20, 12, 274}},
            {"VerticalSplitter", {20, 294, 760, 12}},
            {"ProfileList", {20, 306, 760, 274}},
            {"MoreInfoLabel", {20, -50, 760, 20}}};
        // Here the division leaves no remainder: (1000 - 40 - 24) / 3 = 312 and (700 - 40 - 12) /
        // 2 = 324.
        const QList<QPair<QString, QRect>> with1000{
            {"CertList", {20, 20, 312, 324}},
            {"IdentifierList", {344, 20, 312, 324}},
            {"DeviceList", {668, 20, 312, 324}},
            {"HorizontalSplitterLeft", {332, 20, 12, 324}},
            {"HorizontalSplitterRight", {656, 20, 12, 324}},
            {"VerticalSplitter", {20, 344, 960, 12}},
            {"ProfileList", {20, 356, 960, 324}}};
        // An odd height leaves 549 for the two rows. Half of that is rounded down to 274, so the
        // lists keep the rectangles they have at height 600.
        const QList<QPair<QString, QRect>> with601{
            {"CertList", {20, 20, 245, 274}},
            {"ProfileList", {20, 306, 760, 274}}};
        // The label takes 20 pixels below the margin and a gap of 12 follows, so the profile list
        // starts at 52 and is 600 - 52 - 20 = 528 high. An empty pair of braces is a null
        // rectangle, which geometry() reads as a control that must be hidden.
        const QList<QPair<QString, QRect>> without800{
            {"MoreInfoLabel", {20, 20, 760, 20}},
            {"ProfileList", {20, 52, 760, 528}},
            {"CertList", {}}, {"IdentifierList", {}}, {"DeviceList", {}},
            {"VerticalSplitter", {}}, {"HorizontalSplitterLeft", {}}, {"HorizontalSplitterRight", {}}};
        const QList<QPair<QString, QRect>> without1000{
            {"MoreInfoLabel", {20, 20, 960, 20}},
            {"ProfileList", {20, 52, 960, 628}}};

        QTest::newRow("credentials, 800x600") << true << "TEAM1" << QSize(800, 600) << with800;
        QTest::newRow("credentials, 1000x700") << true << "TEAM1" << QSize(1000, 700) << with1000;
        QTest::newRow("credentials, height 601") << true << "TEAM1" << QSize(800, 601) << with601;
        // This row and the last one set the stored team ID against the credentials: the form
        // follows the credentials, whatever the preference says.
        QTest::newRow("credentials, no stored team") << true << "" << QSize(800, 600) << with800;
        QTest::newRow("no credentials, 800x600") << false << "" << QSize(800, 600) << without800;
        QTest::newRow("no credentials, 1000x700") << false << "" << QSize(1000, 700) << without1000;
        QTest::newRow("no credentials, a stored team") << false << "TEAM1" << QSize(800, 600) << without800;
    }

    void geometry() {
        QFETCH(bool, credentials);
        QFETCH(QString, team);
        QFETCH(QSize, size);
        using Expected = QList<QPair<QString, QRect>>;
        QFETCH(Expected, expected);

        // A team whose key is empty sends nothing to Apple, so the layout is all there is.
        Apple::APILogin::UpdateFromPrefs(
            credentials ? std::vector{ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                        QStringLiteral("ISSUER1"), QByteArray())}
                        : std::vector<std::shared_ptr<Apple::APILogin>>{});
        // Set before the window opens, as the stored teams are, so that the window starts out in
        // the form under test.
        Prefs::SetValue(QStringLiteral("current_team_id"), team.toStdString());
        const std::unique_ptr<MainWindow> window = OpenWindow();
        QVERIFY(window);
        // A new window opens with this content size, before the test resizes anything.
        QCOMPARE(window->centralWidget()->size(), QSize(800, 600));
        QVERIFY(ResizeContent(window.get(), size.width(), size.height()));

        for (const auto& [name, rect] : expected) {
            QWidget* control = Control(window.get(), name.toLatin1().constData());
            QVERIFY2(control, qPrintable(name));
            // A hidden control's geometry means nothing to the user, so only its hidden state is
            // checked.
            if (rect.isNull()) {
                QVERIFY2(control->isHidden(), qPrintable(name));
                continue;
            }
            QVERIFY2(!control->isHidden(), qPrintable(name));
            QCOMPARE(control->geometry(), rect);
        }
        for (const char* name : {"CertList", "IdentifierList", "DeviceList"})
            QCOMPARE(Control(window.get(), name)->isEnabled(), credentials);
        // The window cannot be made smaller than a content of 800 x 600.
        const QSize extra = window->size() - window->centralWidget()->size();
        // Qt limits resize() to the window's minimum size, so this request for 100 x 100 ends at
        // that minimum. The extra measured above is added to the bounds because the limits are
        // meant for the content.
        window->resize(100, 100);
        QVERIFY(window->width() >= 800 + extra.width());
        QVERIFY(window->height() >= 600 + extra.height());
    }

    // Without credentials the related lists are emptied: only the keychain's list is refilled, and
    // it stays hidden and disabled.
    void withoutCredentialsTheListsStayEmpty() {
        Apple::APILogin::UpdateFromPrefs({});
        const std::unique_ptr<MainWindow> window = OpenWindow();
        QVERIFY(window);
        // The lists are read as soon as the window is open, without waiting for anything to fill
        // them.
        QCOMPARE(window->IdentifierList()->model()->rowCount(), 0);
        QCOMPARE(window->DeviceList()->model()->rowCount(), 0);
        QVERIFY(!window->CertList()->isEnabled());
    }

    // Team names of 45 characters: Name and AppID keep a fifth of the list each, the Team column
    // takes what is left, every column fits, and the cut team name reads in full in the tooltip.
    void longNamesLeaveNameAndAppIDReadable_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("1000x700") << QSize(1000, 700);
    }

    void longNamesLeaveNameAndAppIDReadable() {
        QFETCH(QSize, size);
        RemoveInstalledProfiles();
        InstallLongNames();
        StoreTeamWithoutKey();
        const std::unique_ptr<MainWindow> window = OpenWindow();
        QVERIFY(window);
        QVERIFY(ResizeContent(window.get(), size.width(), size.height()));
        QTreeView* list = window->ProfileList();
        // Checked before the widths, since columns fitted to an empty list would say nothing about
        // long names.
        QCOMPARE(list->model()->rowCount(), kLongNames.size());
        const QHeaderView* header = list->header();
        // Divided as a floating-point number so that no fraction is lost: a list 760 wide gives
        // 152, one 960 wide gives 192.
        const double fifth = list->width() / 5.0;
        QVERIFY2(header->sectionSize(ProfileListStyle::Name) >= fifth, qPrintable(QString::number(header->sectionSize(0))));
        QVERIFY2(header->sectionSize(ProfileListStyle::AppID) >= fifth, qPrintable(QString::number(header->sectionSize(1))));
        QVERIFY(SectionsWidth(header) <= list->viewport()->width());
        // The column must be narrower than the full team name; otherwise nothing would be cut and
        // the tooltip check below would prove little.
        QVERIFY(header->sectionSize(ProfileListStyle::Team) < ListboxExtensions::MeasureText(list, kLongTeam));

        const QRect team = list->visualRect(list->model()->index(0, ProfileListStyle::Team));
        // The tooltip request goes to the viewport because visualRect() answers in the viewport's
        // coordinates; the global position tells Qt where on the screen the pointer would be.
        QHelpEvent help(QEvent::ToolTip, team.center(), list->viewport()->mapToGlobal(team.center()));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // Only the start is compared, so the tooltip may say more after the team's name.
        QVERIFY2(QToolTip::text().startsWith(kLongTeam), qPrintable(QToolTip::text()));
        QToolTip::hideText();
        RemoveInstalledProfiles();
    }

    // Values as real profiles have them: names of 60 characters, a team of 45, a time to live of
    // 6570 days, three platforms. Name and AppID keep a fifth of the list each; OS, Team and TTL
    // take what is left, each its widest value where there is room for it; a value cut short reads
    // whole in its tooltip and its accessible text.
    void namesKeepAFifthBesideTheFittedColumns_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("1280x800") << QSize(1280, 800);
    }

    void namesKeepAFifthBesideTheFittedColumns() {
        QFETCH(QSize, size);
        RemoveInstalledProfiles();
        InstallLongNames();
        // A fourth profile beside the three long names brings the long values for OS and TTL. Its
        // UUID starts with E, so it cannot clash with theirs.
        ModelFixtures::ProfileFields vision = Fields(QStringLiteral("E0000000-0000-4000-8000-000000000001"),
                                                     QStringLiteral("Harborview Vision Pro Enterprise"), Now().addDays(6570));
        vision.platforms = {QStringLiteral("iOS"), QStringLiteral("xrOS"), QStringLiteral("visionOS")};
        vision.timeToLive = 6570;
        vision.teamName = kLongTeam;
        InstallProfile(vision);
        StoreTeamWithoutKey();
        const std::unique_ptr<MainWindow> window = OpenWindow();
        QVERIFY(window);
        QVERIFY(ResizeContent(window.get(), size.width(), size.height()));
        QTreeView* list = window->ProfileList();
        const QAbstractItemModel* model = list->model();
        const QHeaderView* header = list->header();
        const double fifth = list->width() / 5.0;
        for (const int column : {int(ProfileListStyle::Name), int(ProfileListStyle::AppID)})
            QVERIFY2(header->sectionSize(column) >= fifth,
                     qPrintable(QStringLiteral("column %1: %2 < %3").arg(column).arg(header->sectionSize(column)).arg(fifth)));
        QVERIFY(SectionsWidth(header) <= list->viewport()->width());

        // Measured with the font the delegate gives for cells, which need not be the list's own;
        // otherwise the needed widths would not match what is drawn.
        const QFontMetrics metrics(CellDelegate::CellFont(list->font()));
        bool anyCut = false;
        for (const int column : {int(ProfileListStyle::OS), int(ProfileListStyle::Team), int(ProfileListStyle::TTL)}) {
            int widestRow = 0;
            int needed = 0;
            for (int row = 0; row < model->rowCount(); ++row) {
                // The text's width plus 6 pixels is what the cell needs to show it whole: a text
                // of 200 pixels needs 206. The row with the largest need is remembered, the first
                // one on a tie, because its cell is the one to be cut if any is.
                const int width = metrics.horizontalAdvance(model->index(row, column).data().toString()) + 6;
                if (width > needed) {
                    needed = width;
                    widestRow = row;
                }
            }
            const int width = header->sectionSize(column);
            // Each keeps the start of its values beside the names.
            QVERIFY2(width >= std::min(needed, ProfileListStyle::kFittedColumnLeast),
                     qPrintable(QStringLiteral("column %1: %2").arg(column).arg(width)));
            // A column that shows its widest value whole has nothing cut, so its tooltip is not
            // examined.
            if (width >= needed) continue;
            anyCut = true;
            const QModelIndex cell = model->index(widestRow, column);
            const QString text = cell.data().toString();
            QCOMPARE(cell.data(Qt::AccessibleTextRole).toString(), text);
            const QRect rect = list->visualRect(cell);
            QHelpEvent help(QEvent::ToolTip, rect.center(), list->viewport()->mapToGlobal(rect.center()));
            QApplication::sendEvent(list->viewport(), &help);
            QTRY_VERIFY(QToolTip::isVisible());
            QVERIFY2(QToolTip::text().startsWith(text), qPrintable(QToolTip::text()));
            QToolTip::hideText();
        }
        // Where a fitted value is cut, Name and AppID have no more than their fifth.
        if (anyCut)
            for (const int column : {int(ProfileListStyle::Name), int(ProfileListStyle::AppID)})
                QVERIFY2(header->sectionSize(column) <= fifth + 3,
                         qPrintable(QStringLiteral("column %1: %2 > %3").arg(column).arg(header->sectionSize(column)).arg(fifth)));
        RemoveInstalledProfiles();
    }

    // The status column shows an icon only: a screen reader hears the state in words, and the
    // column's header sorts by the state, in either direction.
    void statusColumnSaysAndSortsTheState() {
        RemoveInstalledProfiles();
        const QString expired = QStringLiteral("E1000000-0000-4000-8000-000000000001");
        const QString soon = QStringLiteral("E1000000-0000-4000-8000-000000000002");
        const QString fine = QStringLiteral("E1000000-0000-4000-8000-000000000003");
        const QString twice = QStringLiteral("E1000000-0000-4000-8000-000000000004");
        // The expiry dates pick the states: two days ago is expired, in 3 days falls within the
        // seven, and 200 days ahead has no issues.
        InstallProfile(Fields(expired, QStringLiteral("Harborview Kiosk Ad Hoc 2023"), Now().addDays(-2)));
        InstallProfile(Fields(soon, QStringLiteral("Harborview Mobile Banking Development"), Now().addDays(3)));
        InstallProfile(Fields(fine, QStringLiteral("Harborview Wealth Advisor App Store"), Now().addDays(200)));
        InstallProfile(Fields(twice, QStringLiteral("Harborview Watch Extension"), Now().addDays(90)));
        // The same UUID under a second file name makes both files duplicates. They expire in 90
        // days, so no expiry state competes, and four UUIDs give the five rows expected below.
        InstallProfile(Fields(twice, QStringLiteral("Harborview Watch Extension"), Now().addDays(90)),
                       twice + QStringLiteral(" (copy).mobileprovision"));
        const std::unique_ptr<MainWindow> window = OpenWindow();
        QVERIFY(window);
        QTreeView* list = window->ProfileList();
        const QAbstractItemModel* model = list->model();
        QCOMPARE(model->rowCount(), 5);
        const QHash<QString, QString> words{{expired, QStringLiteral("Expired")},
                                            {soon, QStringLiteral("Expires within seven days")},
                                            {fine, QStringLiteral("No issues")},
                                            {twice, QStringLiteral("Duplicate")}};
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex status = model->index(row, ProfileListStyle::Status);
            QCOMPARE(status.data(Qt::DisplayRole).toString(), QString());
            // The words are looked up by the row's UUID, so the check does not depend on the order
            // of the rows. A UUID missing from the table would give an empty string and fail the
            // comparison.
            QCOMPARE(status.data(Qt::AccessibleTextRole).toString(), words.value(RowUUIDs(window.get()).at(row)));
        }

        QHeaderView* header = list->header();
        // Five pixels into the section, clear of its left edge: a press on an edge would start a
        // resize and not a sort.
        const QPoint statusHeader(header->sectionViewportPosition(ProfileListStyle::Status) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, statusHeader);
        QCOMPARE(header->sortIndicatorSection(), int(ProfileListStyle::Status));
        // The direction of the first click is taken as found, and the second click must give the
        // opposite one.
        const Qt::SortOrder first = header->sortIndicatorOrder();
        // Ascending runs from no issues through duplicate and expiring soon to expired. The
        // duplicated UUID stands here twice, once for each file, so the order of those two rows
        // between themselves does not matter.
        const QStringList ascending{fine, twice, twice, soon, expired};
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(RowUUIDs(window.get()), first == Qt::AscendingOrder ? ascending : descending);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, statusHeader);
        QCOMPARE(RowUUIDs(window.get()), first == Qt::AscendingOrder ? descending : ascending);
        RemoveInstalledProfiles();
    }

    // A width the user drags holds through refills and resizes; the other columns follow the rule
    // where it leaves room, and every column stays in sight.
    void draggedWidthHolds() {
        RemoveInstalledProfiles();
        InstallLongNames();
        StoreTeamWithoutKey();
        const std::unique_ptr<MainWindow> window = OpenWindow();
        QVERIFY(window);
        QVERIFY(ResizeContent(window.get(), 1000, 700));
        QTreeView* list = window->ProfileList();
        QHeaderView* header = list->header();
        const int before = header->sectionSize(ProfileListStyle::Name);
        DragSectionEdge(header, ProfileListStyle::Name, 60);
        const int dragged = header->sectionSize(ProfileListStyle::Name);
        // The drag is 60 pixels; up to 10 may be lost to the header's handling of it. The width
        // actually reached, not the one aimed for, is what must hold from here on.
        QVERIFY2(dragged >= before + 50, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(dragged)));
        QCOMPARE(ListboxExtensions::UserColumnWidth(list, ProfileListStyle::Name), std::optional<int>(dragged));

        // The step's name is the failure message, as the same three checks run after each change.
        // When room is false, AppID's fifth is not required, but the dragged width and the fit
        // still are. A failed check returns from the lambda only: the test is marked as failed and
        // the later steps still run.
        const auto check = [&](const char* step, bool room) {
            QVERIFY2(header->sectionSize(ProfileListStyle::Name) == dragged, step);
            QVERIFY2(!room || header->sectionSize(ProfileListStyle::AppID) >= list->width() / 5.0, step);
            QVERIFY2(SectionsWidth(header) <= list->viewport()->width(), step);
        };
        check("after the drag", true);
        window->UpdateProfileListbox();
        check("after a refill", true);
        window->RefreshAll();
        // The refresh loads the profiles after it has returned, so the widths are checked only
        // once the new list has arrived.
        QVERIFY(TestSupport::WaitForLocalProfiles(window.get()));
        check("after a refresh", true);
        QVERIFY(ResizeContent(window.get(), 1200, 800));
        check("after a resize", true);
        // At the smallest size the dragged width leaves the Team column little room.
        QVERIFY(ResizeContent(window.get(), 800, 600));
        check("at the smallest size", false);
        QVERIFY(ResizeContent(window.get(), 1000, 700));
        // Growing back must give AppID its fifth again: the squeeze at the smallest size may not
        // stick.
        check("back at 1000 x 700", true);
        // The widths the user did not touch are still the rule's.
        QVERIFY(!ListboxExtensions::UserColumnWidth(list, ProfileListStyle::AppID));
        RemoveInstalledProfiles();
    }

    void keyboardOrder() {
        const std::unique_ptr<MainWindow> window = OpenWindow();
        QVERIFY(window);
        // The expected order differs from the one on screen, where CertList is leftmost: the
        // certificates come third here.
        const QList<QWidget*> lists{window->IdentifierList(), window->DeviceList(), window->CertList(),
                                    window->ProfileList()};
        QList<QWidget*> order;
        QWidget* w = window->IdentifierList();
        // The focus chain is a ring through the window's widgets, whether or not they accept
        // focus. The walk goes round once, from IdentifierList back to it, and notes only the four
        // lists, each at its first appearance.
        do {
            if (lists.contains(w) && !order.contains(w)) order.append(w);
            w = w->nextInFocusChain();
        } while (w != window->IdentifierList());
        QCOMPARE(order, lists);
        for (const char* name : {"VerticalSplitter", "HorizontalSplitterLeft", "HorizontalSplitterRight"})
            QCOMPARE(Control(window.get(), name)->focusPolicy(), Qt::NoFocus);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the code moc generates for it has to be included
// here, after the class is complete.
CVT_TEST_MAIN(TestMainWindowLayout)
#include "tst_mainwindow_layout.moc"
