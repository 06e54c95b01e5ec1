// The main window's messages from the bus: the loading sheet, the merge of Apple's profiles, error
// dialogs and a change of credentials; and the profile list's selection and sort around them.

#include "MainWindowTestSupport.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "mainwindow/AppStoreHoldWindow.h"
#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "platform/RelatedItemsListbox.h"
#include "service/APILogin.h"
#include "shell/Messaging.h"
#include "shell/Prefs.h"
#include "shell/TeamMenuItem.h"

#include <QAbstractButton>
#include <QLabel>
#include <QThreadPool>
#include <QTreeView>

using namespace MainWindowTest;
using Profiles = std::vector<std::shared_ptr<Apple::ProvisioningProfile>>;

namespace {

// The UUIDs differ in the last digit alone, so a test can name a profile by `uuid.right(1)`, and
// their letters let `toLower()` give a different spelling. U1 and U3 are installed for the whole
// run; the others belong to single tests.
const QString U1 = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
const QString U2 = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000002");
const QString U3 = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000003");
const QString U4 = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000004");
const QString U5 = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000005");
const QString U6 = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000006");

// Expiry counts from Now(), so the fixtures don't expire as the calendar moves on.
ModelFixtures::ProfileFields F(const QString& uuid, const QString& name, int days) {
    return Fields(uuid, name, Now().addDays(days));
}

// A null argument leaves its key out of the object, while "" stores an empty text. showDialog
// needs both forms.
json Dialog(const char* message, const char* detail) {
    json value = json::object();
    if (message) value["message"] = message;
    if (detail) value["detail"] = detail;
    return value;
}

// Counts the paintings of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        // False passes the event on, so the watched widget still paints as usual.
        return false;
    }
};

}  // namespace

// Each test opens its own window, drives it through Messaging::Send and reads the state straight
// afterwards, which relies on the handlers running inside the Send call. The "current_team_id"
// preference, the logins and the profiles folder outlive a test. The tests expect to find exactly
// U1 "Alpha" and U3 "Gamma" installed, so one that adds or replaces files has to restore that
// pair.
class TestMainWindowMessages : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> Open(const QString& team) {
        // OpenWindow takes no team, so the preference carries it and has to be set first.
        Prefs::SetValue(QStringLiteral("current_team_id"), team.toStdString());
        return OpenWindow();
    }

    // Gives the order in which the window holds its profiles, which isn't the order of the rows:
    // after U2 "Beta" is merged this yields U1, U3, U2, while RowUUIDs yields U1, U2, U3. Two
    // files of one UUID give two entries.
    QStringList ProfileUUIDs(const MainWindow* w) {
        QStringList out;
        for (const auto& p : w->Profiles()) out.append(p->UUID());
        return out;
    }

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        Prefs::Load();
        InstallDesktop();
        // Credentials without a key: the team counts as having credentials, and nothing is sent.
        Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                            QStringLiteral("ISSUER1"), QByteArray())});
        // The names leave room for "Beta" between them, so a merged profile can land in the middle
        // of the sorted list.
        InstallProfile(F(U1, QStringLiteral("Alpha"), 60));
        InstallProfile(F(U3, QStringLiteral("Gamma"), 90));
    }

    // Qt Test runs this before each test and each data row. It brings TEAM1's login back after
    // credentialsUpdate has emptied the logins.
    void init() {
        Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                            QStringLiteral("ISSUER1"), QByteArray())});
    }

    // The only login belongs to TEAM1, so a window on team OTHER ignores the start message. The
    // end message then arrives with no sheet open and must change nothing.
    void sheetNeedsCredentials() {
        const auto w = Open(QStringLiteral("OTHER"));
        QVERIFY(w);
        Messaging::Send(QStringLiteral("start_app_store_request"));
        QVERIFY(!w->AppStoreHoldModal());
        Messaging::Send(QStringLiteral("end_app_store_request"));
        QVERIFY(!w->AppStoreHoldModal());
    }

    void sheetMarksAndCloses() {
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        // A key that is missing sends nothing, so the opening showed no sheet.
        QVERIFY(!w->AppStoreHoldModal());
        Messaging::Send(QStringLiteral("start_app_store_request"));
        // QPointer turns null once the sheet is deleted. The window lets go of a sheet at once,
        // but the deletion may need the event loop, hence the QTRY_VERIFY checks on the pointers
        // further down.
        QPointer<AppStoreHoldWindow> sheet = w->AppStoreHoldModal();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->parentWidget(), w.get());
        QVERIFY(!sheet->windowTitle().isEmpty());

        // Empty lists count as answers too: each marks its item on the sheet. The keys are spelled
        // in mixed case on purpose, since the case of a key must not matter, and the items appear
        // in the order of arrival.
        Messaging::Send(QStringLiteral("certificates"), std::vector<std::shared_ptr<Apple::Certificate>>{});
        Messaging::Send(QStringLiteral("Identifiers"), std::vector<std::shared_ptr<Apple::ApplicationIdentifier>>{});
        Messaging::Send(QStringLiteral("profiles"), Profiles{});
        Messaging::Send(QStringLiteral("DEVICES"), std::vector<std::shared_ptr<Apple::Device>>{});
        QCOMPARE(sheet->CompletedItems(), QStringList({"Certificates", "Identifiers", "Profiles", "Devices"}));

        // A new request replaces the sheet with an empty one.
        Messaging::Send(QStringLiteral("start_app_store_request"));
        QPointer<AppStoreHoldWindow> second = w->AppStoreHoldModal();
        // The first sheet may still exist here, waiting for its deletion, so the test asks for a
        // different object and not just for any sheet.
        QVERIFY(second && second != sheet);
        QVERIFY(second->CompletedItems().isEmpty());
        QTRY_VERIFY(!sheet);

        Messaging::Send(QStringLiteral("end_app_store_request"));
        QVERIFY(!w->AppStoreHoldModal());
        QTRY_VERIFY(!second);
        // Answers after the sheet has gone are still taken.
        Messaging::Send(QStringLiteral("profiles"), Profiles{RemoteProfile(F(U2, QStringLiteral("Beta"), 30), "P2")});
        // U1 and U3 from the folder plus the new U2.
        QCOMPARE(w->Profiles().size(), size_t(3));
    }

    // The expected order shows the rule of the merge: installed profiles keep their places and
    // unknown ones are added at the end, so U1, U3 and a remote U2 give U1, U3, U2.
    void merge_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("remote");
        QTest::addColumn<QStringList>("expected");  // mProfiles after the merge
        QTest::addColumn<QStringList>("atApple");
        QTest::newRow("one merged, one added") << "profiles" << QStringList{U1, U2} << QStringList{U1, U3, U2} << QStringList{U1, U2};
        QTest::newRow("key in capitals") << "PROFILES" << QStringList{U1, U2} << QStringList{U1, U3, U2} << QStringList{U1, U2};
        // The first record adds U5 and the second must find it there, so the list grows by one and
        // not by two.
        QTest::newRow("two records of one UUID") << "profiles" << QStringList{U5, U5} << QStringList{U1, U3, U5} << QStringList{U5};
        QTest::newRow("UUID in other letter case") << "profiles" << QStringList{U3.toLower()} << QStringList{U1, U3} << QStringList{U3};
        QTest::newRow("nothing from Apple") << "profiles" << QStringList{} << QStringList{U1, U3} << QStringList{};
        // A key that merely begins like "profiles" must neither merge nor mark anything: U1 is
        // sent, yet no profile counts as being at Apple.
        QTest::newRow("another key") << "profiles2" << QStringList{U1} << QStringList{U1, U3} << QStringList{};
    }

    void merge() {
        QFETCH(QString, key);
        QFETCH(QStringList, remote);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, atApple);
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        // Held from before the merge, so that the test can tell whether the same object is still
        // in place or a remote one with an equal UUID took over.
        const auto localU1 = w->Profiles().front();
        Profiles records;
        int n = 0;
        for (const QString& uuid : remote) {
            ++n;
            // For U1, U2 this makes "Remote 0" with P1 and "Remote 1" with P2.
            records.push_back(RemoteProfile(F(uuid, QStringLiteral("Remote %1").arg(n - 1), 30), QStringLiteral("P%1").arg(n)));
        }
        Messaging::Send(key, records);

        // Both sides go to upper case because the letter case of a UUID may differ between the two
        // sources. The test is about which profiles are there and in what order.
        QCOMPARE(ProfileUUIDs(w.get()).join(' ').toUpper(), expected.join(' ').toUpper());
        QStringList known;
        for (const auto& p : w->Profiles())
            if (p->ExistsAtApple()) known.append(p->UUID().toUpper());
        QCOMPARE(known.join(' '), atApple.join(' ').toUpper());
        // The installed object stays the one the list and the commands hold.
        QCOMPARE(w->Profiles().front(), localU1);
        QVERIFY(localU1->ExistsLocally());
        QCOMPARE(w->ProfileModel()->rowCount(), int(expected.size()));
        // An empty answer also counts as received; of these rows only "profiles2" leaves the flag
        // false.
        QCOMPARE(w->RemoteReceived(), key.toLower() == QLatin1String("profiles"));
    }

    // Apple's profiles that come while the installed ones are still being listed wait for them and
    // are merged once they come.
    void remoteProfilesBeforeTheListing() {
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        w->RefreshAll();
        // The event loop doesn't run between RefreshAll and the message, so the listing's answer
        // can't be delivered in between, however fast the worker is.
        QVERIFY(w->ListingLocalProfiles());
        Messaging::Send(QStringLiteral("profiles"), Profiles{RemoteProfile(F(U1, QStringLiteral("Alpha"), 60), "P1"),
                                                             RemoteProfile(F(U2, QStringLiteral("Beta"), 30), "P2")});
        // The early answer is held back whole: the flag stays false and no row appears, not even
        // for U2, which has no installed file to wait for.
        QVERIFY(!w->RemoteReceived());
        QCOMPARE(w->ProfileModel()->rowCount(), 0);

        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QVERIFY(w->RemoteReceived());
        QStringList rows;
        for (const QString& uuid : RowUUIDs(w.get())) {
            const auto& all = w->Profiles();
            const auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p->UUID() == uuid; });
            QVERIFY(it != all.end());
            // Gives texts such as "1 local apple" for U1, which is in both places, and "2 apple"
            // for U2, which has no file.
            rows.append(uuid.right(1) + ((*it)->ExistsLocally() ? " local" : "") + ((*it)->ExistsAtApple() ? " apple" : ""));
        }
        QCOMPARE(rows, QStringList({"1 local apple", "2 apple", "3 local"}));
    }

    // A listing still running when the next refresh starts is dropped: the list shows the later one
    // only, whichever listing ends first.
    void theLaterListingWins() {
        // The profile of TEAM2 tells the two listings apart: the team's own gives U1 U3, the one
        // for every team gives U1 U3 U6.
        InstallProfile(Fields(U6, QStringLiteral("Other Team"), Now().addDays(10), QStringLiteral("TEAM2")));
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        QStringList filled;
        // Connected after the window has opened, so the first filling isn't recorded. Resets that
        // leave no rows, as when a refresh empties the list, are skipped; what remains is one
        // entry for each listing that reached the list.
        connect(w->ProfileModel(), &QAbstractItemModel::modelReset, this, [&] {
            if (w->ProfileModel()->rowCount() > 0) filled.append(RowUUIDs(w.get()).join(' '));
        });
        w->RefreshAll();  // the team's profiles
        TeamMenuItem all(QStringLiteral("Show All"), QString());
        w->TeamMenuItem_SelectionDelegate(all);  // every team's
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        // Both listings have ended and their answers been delivered.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        // Removed before the comparison, because a failing QCOMPARE returns from the function and
        // the file would then reach the later tests.
        QFile::remove(ProfilesFolder() + QLatin1Char('/') + U6 + QStringLiteral(".mobileprovision"));
        QCOMPARE(filled, QStringList{QStringList({U1, U3, U6}).join(' ')});
    }

    // A closed window takes no late listing.
    void aClosedWindowDropsItsListing() {
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        w->RefreshAll();
        // Hiding stands for closing here. The window object lives on, so its state can still be
        // read after the listing has ended.
        w->hide();
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        // RefreshAll had emptied the list and the dropped answer doesn't fill it again.
        QCOMPARE(w->ProfileModel()->rowCount(), 0);
        QVERIFY(w->Profiles().empty());
    }

    // A value of the wrong type under "profiles" leaves the list alone but still counts as an
    // answer. Under "devices" it throws, and the exception comes out of Send to the sender.
    void mergeValueOfAnotherKind() {
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        Messaging::Send(QStringLiteral("profiles"), QStringLiteral("not a list"));
        QCOMPARE(ProfileUUIDs(w.get()), QStringList({U1, U3}));
        QVERIFY(w->RemoteReceived());
        QVERIFY_THROWS_EXCEPTION(IllegalCastException, Messaging::Send(QStringLiteral("devices"), 42));
    }

    void duplicateFiles() {
        // Two files of one UUID: each is the profile at Apple, and keeps its own file's name.
        InstallProfile(F(U4, QStringLiteral("Dup Early"), 20), QStringLiteral("dup-a.mobileprovision"));
        InstallProfile(F(U4, QStringLiteral("Dup Late"), 40), QStringLiteral("dup-b.mobileprovision"));
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        // Two files, but the UUID is reported once.
        QCOMPARE(w->DuplicateUUIDs(), QStringList{U4});
        Messaging::Send(QStringLiteral("profiles"), Profiles{RemoteProfile(F(U4, QStringLiteral("At Apple"), 40), "P4")});
        QStringList state;
        for (const auto& p : w->Profiles())
            if (p->UUID() == U4) state.append((p->ExistsAtApple() ? "apple " : "local ") + p->Name());
        QCOMPARE(state, QStringList({"apple Dup Early", "apple Dup Late"}));

        QFile::remove(ProfilesFolder() + QStringLiteral("/dup-a.mobileprovision"));
        w->RefreshAll();
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        // U1, U3 and the one file of U4 that is left. The refresh works out the duplicates anew,
        // so U4 is no longer among them.
        QCOMPARE(w->Profiles().size(), size_t(3));
        QVERIFY(w->DuplicateUUIDs().isEmpty());
        QFile::remove(ProfilesFolder() + QStringLiteral("/dup-b.mobileprovision"));
    }

    // The selection follows its profile through a merge, whatever row it lands on.
    void selectionFollowsTheProfile() {
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        QTreeView* list = w->ProfileList();
        QCOMPARE(RowUUIDs(w.get()), QStringList({U1, U3}));  // by name: Alpha, Gamma
        // Row 1 is Gamma. Beta will push it to row 2, so a selection that kept its row number
        // would end up on the wrong profile.
        list->selectionModel()->select(list->model()->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const auto gamma = w->SelectedProfile();
        QCOMPARE(gamma->UUID(), U3);

        // "Beta" sorts between the two.
        Messaging::Send(QStringLiteral("profiles"), Profiles{RemoteProfile(F(U2, QStringLiteral("Beta"), 30), "P2")});
        QCOMPARE(RowUUIDs(w.get()), QStringList({U1, U2, U3}));
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().row(), 2);
        // The very same object, not just an equal UUID.
        QCOMPARE(w->SelectedProfile(), gamma);

        // With two rows selected, the upper one is the selected profile.
        list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(w->SelectedProfile()->UUID(), U1);

        // A full refresh empties the list: nothing is selected afterwards.
        w->RefreshAll();
        // Checked before the listing has come back: RefreshAll clears the selection itself, and
        // the filling afterwards must not bring it back.
        QVERIFY(list->selectionModel()->selectedRows().isEmpty());
        QVERIFY(!w->SelectedProfile());
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QVERIFY(list->selectionModel()->selectedRows().isEmpty());
        QVERIFY(!w->SelectedProfile());
    }

    // By number 12 comes before 100, so only the TTL row expects Twelve first. By expiry Hundred
    // leads, with 10 days against two years, and by name H comes before T.
    void sortByValue_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("TTL in days") << int(ProfileListStyle::TTL) << QStringList({"Twelve", "Hundred"});
        QTest::newRow("expiration") << int(ProfileListStyle::ExpDate) << QStringList({"Hundred", "Twelve"});
        QTest::newRow("name") << int(ProfileListStyle::Name) << QStringList({"Hundred", "Twelve"});
    }

    void sortByValue() {
        QFETCH(int, column);
        QFETCH(QStringList, names);
        // The shared pair has to go, or Alpha and Gamma would appear among the names compared.
        RemoveInstalledProfiles();
        auto twelve = Fields(U1, QStringLiteral("Twelve"), Now().addYears(2));
        // Set apart from the expiry date, so that the two columns give opposite orders.
        twelve.timeToLive = 12;
        auto hundred = Fields(U2, QStringLiteral("Hundred"), Now().addDays(10));
        hundred.timeToLive = 100;
        InstallProfile(twelve);
        InstallProfile(hundred);
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        w->ProfileList()->sortByColumn(column, Qt::AscendingOrder);
        QStringList shown;
        for (int r = 0; r < w->ProfileModel()->rowCount(); ++r) shown.append(w->ProfileModel()->ProfileAt(r)->Name());
        QCOMPARE(shown, names);
        // "100 Days" sorts after "12 Days" although its text sorts before.
        QCOMPARE(w->ProfileModel()->index(0, ProfileListStyle::TTL).data().toString().endsWith(" Days"), true);

        // Puts back the pair that the other tests count on.
        RemoveInstalledProfiles();
        InstallProfile(F(U1, QStringLiteral("Alpha"), 60));
        InstallProfile(F(U3, QStringLiteral("Gamma"), 90));
    }

    // The dialogs stay open, so the number is a running total and a step that shows nothing
    // repeats the one before. A pair is compared with the last one only: A/B shows again once C
    // has come between.
    void showDialog() {
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        struct Step {
            json value;
            int dialogs;  // shown so far
        };
        const std::vector<Step> steps{
            {Dialog("A", "B"), 1},
            {Dialog("A", "B"), 1},       // the same pair again: not shown
            {Dialog("C", nullptr), 2},   // no detail
            {Dialog("A", "B"), 3},       // another pair came between
            {Dialog("A", nullptr), 4},
            {Dialog(nullptr, "A"), 5},   // "A|" and "|A" differ
            {Dialog(nullptr, nullptr), 5},
            {Dialog("", ""), 5},
            {json::array({"A", "B"}), 5},
        };
        for (const Step& step : steps) {
            Messaging::Send(QStringLiteral("show_dialog"), step.value);
            QCOMPARE(ErrorDialogs(w.get()).size(), step.dialogs);
        }
        // A value that isn't JSON at all is passed over without a dialog and without an exception.
        Messaging::Send(QStringLiteral("show_dialog"), QStringLiteral("no JSON"));
        QCOMPARE(ErrorDialogs(w.get()).size(), 5);

        // A refresh forgets the last pair: the same failure on the next refresh is shown again.
        w->RefreshAll();
        // This is the last pair that was shown, the one a repeat would be measured against.
        Messaging::Send(QStringLiteral("show_dialog"), Dialog(nullptr, "A"));
        QCOMPARE(ErrorDialogs(w.get()).size(), 6);
    }

    void showDialogClosesTheSheetAndShowsPlainText() {
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        Messaging::Send(QStringLiteral("start_app_store_request"));
        QPointer<AppStoreHoldWindow> sheet = w->AppStoreHoldModal();
        QVERIFY(sheet);
        // No end message is sent: the error alone must take the sheet down.
        Messaging::Send(QStringLiteral("show_dialog"), Dialog("<b>Denied</b>", "<a href='x'>why</a>"));
        QVERIFY(!w->AppStoreHoldModal());
        QTRY_VERIFY(!sheet);
        const QList<QMessageBox*> boxes = ErrorDialogs(w.get());
        QCOMPARE(boxes.size(), 1);
        QMessageBox* box = boxes.first();
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QStringLiteral("<b>Denied</b>"));
        QCOMPARE(box->informativeText(), QStringLiteral("<a href='x'>why</a>"));
        // text() returns the same string whether or not it is drawn as markup, so the format of
        // the labels has to be checked as well. Qt's default, AutoText, would take these texts for
        // rich text. Labels without "<" are left out.
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->text().contains(QLatin1Char('<'))) QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->button(QMessageBox::Ok) != nullptr, true);
        box->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(ErrorDialogs(w.get()).size(), 0);
    }

    void credentialsUpdate() {
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        QVERIFY(!w->CertList()->isHidden());
        // This changes the logins only; the window takes notice when "creds_update" arrives.
        Apple::APILogin::UpdateFromPrefs({});
        Messaging::Send(QStringLiteral("creds_update"));
        QVERIFY(w->CertList()->isHidden());
        // The change of credentials reloads the profiles, and the installed ones must still be
        // listed without a login.
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QCOMPARE(ProfileUUIDs(w.get()), QStringList({U1, U3}));
        Messaging::Send(QStringLiteral("start_app_store_request"));
        QVERIFY(!w->AppStoreHoldModal());
    }

    // The related lists draw anew when the selected profile's related records arrive, and only then.
    void relatedRecordsRepaint() {
        const auto w = Open(QStringLiteral("TEAM1"));
        QVERIFY(w);
        QTreeView* list = w->ProfileList();
        list->selectionModel()->select(list->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const auto selected = w->SelectedProfile();
        // The last profile held is U3, while row 0 selects U1, so one message is about a profile
        // that isn't selected.
        const auto other = w->Profiles().back();
        QVERIFY(selected && other != selected);
        // An item view draws on its viewport, so the paint events go there and not to the view
        // itself.
        PaintCounter paints(w->DeviceList()->viewport());
        // Painting left over from the opening and the selection has to be done before the count
        // goes back to zero, or it would be taken for an answer to the message.
        QTRY_VERIFY(paints.count > 0 || w->DeviceList()->viewport()->isVisible());
        QCoreApplication::processEvents();
        paints.count = 0;
        Messaging::Send(QStringLiteral("related_received"), other);
        // Qt puts off repaints to the event loop. Handling the events here makes a zero mean that
        // no repaint was asked for, not that one is still waiting.
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 0);
        Messaging::Send(QStringLiteral("related_received"), selected);
        QTRY_VERIFY(paints.count > 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included below, where
// the class is already complete.
CVT_TEST_MAIN(TestMainWindowMessages)
#include "tst_mainwindow_messages.moc"
