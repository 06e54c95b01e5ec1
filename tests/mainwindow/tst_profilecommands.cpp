// The profile commands of the main window against a temporary home and trash, the fake App Store
// Connect server (tokens signed by the bundle's tokenquill and verified by the server) and fixture
// profiles: the context menu's items, the page at Apple, reveal, restore, Remove with each answer
// and each reason to stop, Cleanup at the expiry instant, and Download.

#include "FakeAscServer.h"
#include "MainWindowTestSupport.h"
#include "QtWarnings.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"
#include "Watchdog.h"

#include "core/Network.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "mainwindow/ProfileListModel.h"
#include "model/ApiAccess.h"
#include "platform/standin/ScriptedModals.h"
#include "service/APILogin.h"
#include "service/AppleJWT.h"
#include "shell/Logging.h"
#include "shell/MainMenuBar.h"
#include "shell/TeamMenuItem.h"
#include "shell/Prefs.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTreeView>

using namespace MainWindowTest;
using FakeAsc::Server;

namespace {

// Installed only; installed and at Apple (P1); at Apple only (P2).
const QString L1 = QStringLiteral("EEEEEEEE-0000-0000-0000-000000000001");
const QString B1 = QStringLiteral("EEEEEEEE-0000-0000-0000-000000000002");
const QString R1 = QStringLiteral("EEEEEEEE-0000-0000-0000-000000000003");
const QString kBadUUID = QStringLiteral("../escape");

ModelFixtures::ProfileFields Profile(const QString& uuid) {
    return Fields(uuid, QStringLiteral("Profile ") + uuid.right(1), Now().addDays(30));
}

QString FileOf(const QString& uuid) {
    return uuid + QStringLiteral(".mobileprovision");
}

QString PathOf(const QString& uuid) {
    return ProfilesFolder() + QLatin1Char('/') + FileOf(uuid);
}

bool Trashed(const QString& uuid) {
    return QFileInfo::exists(TrashedFile(FileOf(uuid))) && !QFileInfo::exists(PathOf(uuid));
}

int RunningReplies() {
    int running = 0;
    for (const QNetworkReply* reply : Core::Network().findChildren<QNetworkReply*>())
        if (reply->isRunning()) ++running;
    return running;
}

int RowOf(const MainWindow* w, const QString& uuid) {
    return int(RowUUIDs(w).indexOf(uuid));
}

void Select(MainWindow* w, const QStringList& uuids) {
    QItemSelectionModel* selection = w->ProfileList()->selectionModel();
    selection->clearSelection();
    for (const QString& uuid : uuids)
        selection->select(w->ProfileModel()->index(RowOf(w, uuid), 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The point of the row's first cell, or one below the last row for "".
QPoint PointOf(const MainWindow* w, const QString& uuid) {
    if (uuid.isEmpty()) return {5, w->ProfileList()->viewport()->height() - 2};
    return w->ProfileList()->visualRect(w->ProfileModel()->index(RowOf(w, uuid), 0)).center();
}

// Builds the context menu with the pointer on the row; its texts, "-" for a separator.
QStringList BuildMenu(MainWindow* w, QMenu& menu, const QString& under, bool* shown = nullptr) {
    const QPoint p = PointOf(w, under);
    const bool built = w->ProfileList_ConstructContextualMenu(&menu, p.x(), p.y());
    if (shown) *shown = built;
    QStringList texts;
    for (const QAction* a : menu.actions()) texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

bool Choose(MainWindow* w, QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return w->ProfileList_ContextualMenuItemSelected(a);
    return false;
}

QStringList SelectedUUIDs(const MainWindow* w) {
    QStringList out;
    for (const auto& p : w->SelectedItems()) out.append(p->UUID());
    return out;
}

bool AlertOpen(const MainWindow* w) {
    for (const QMessageBox* box : w->findChildren<QMessageBox*>())
        if (box->objectName() != QLatin1String("ErrorDialog") && box->isVisible()) return true;
    return false;
}

// The one error message shown: its text and detail joined by "|"; "" when none.
QString ErrorShown(const MainWindow* w) {
    const QList<QMessageBox*> boxes = ErrorDialogs(w);
    if (boxes.size() != 1) return boxes.isEmpty() ? QString() : QStringLiteral("<several>");
    return boxes.first()->text() + QLatin1Char('|') + boxes.first()->informativeText();
}

}  // namespace

class TestProfileCommands : public QObject {
    Q_OBJECT

    Server mServer;
    FakeDesktop* mDesktop = nullptr;
    QByteArray mKey;
    std::vector<json> mRecords;

    void Serve() {
        mServer.Reset();
        for (const char* path : {"/v1/bundleIds", "/v1/devices", "/v1/certificates"}) mServer.SetList(QLatin1String(path), {});
        mServer.SetList(QStringLiteral("/v1/profiles"), mRecords);
    }

    // A window whose refresh (and Apple's answer) has ended.
    std::unique_ptr<MainWindow> Open() {
        Serve();
        auto w = OpenWindow();
        if (!w || !WaitForRefresh(w.get())) return nullptr;
        return w;
    }

    static bool WaitForRefresh(MainWindow* w) {
        return QTest::qWaitFor([&] { return w->RemoteReceived() && !w->AppStoreHoldModal() && RunningReplies() == 0; },
                               20000);
    }

    QList<FakeAsc::Request> Deletes() const {
        QList<FakeAsc::Request> out;
        for (const FakeAsc::Request& r : mServer.Requests())
            if (r.method == "DELETE") out.append(r);
        return out;
    }

    bool Refreshed() const { return !mServer.RequestsFor(QStringLiteral("/v1/profiles")).isEmpty(); }

    // Remove on the selected rows, with the menu built under the row of under, answered with the
    // alert's button (counted from 0).
    void Remove(MainWindow* w, const QStringList& selected, const QString& under, int button) {
        Select(w, selected);
        QMenu menu;
        BuildMenu(w, menu, under);
        mServer.ClearRequests();
        objc::testing::ScriptAlertButton(button);
        QVERIFY(Choose(w, menu, QStringLiteral("Remove")));
        QTRY_VERIFY(!AlertOpen(w));
    }

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        Prefs::Load();
        mDesktop = InstallDesktop();
        QVERIFY2(QFileInfo(Core::ToolPath(QStringLiteral("tokenquill"))).isExecutable(), "tokenquill is not built");
        mKey = ServiceTest::MakeKey(TestSupport::TestRoot() + QStringLiteral("/AuthKey_KEY1.p8"));
        QVERIFY(!mKey.isEmpty());
        QVERIFY(mServer.Start());
        mServer.AddKey(QStringLiteral("KEY1"), mKey, QStringLiteral("ISSUER1"));
        qputenv("CVT_ASC_BASE_URL", mServer.BaseUrl().toString().toUtf8());
        qputenv("CVT_DEVELOPER_SITE_URL", "https://developer.example.test");
    }

    void init() {
        Apple::AppleJWT::ResetToken();
        Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                            QStringLiteral("ISSUER1"), mKey)});
        Prefs::SetValue(QStringLiteral("current_team_id"), "TEAM1");
        RemoveInstalledProfiles();
        QDir(TrashFolder()).removeRecursively();
        InstallProfile(Profile(L1));
        InstallProfile(Profile(B1));
        mRecords = {ProfileRecord(Profile(B1), QStringLiteral("P1")), ProfileRecord(Profile(R1), QStringLiteral("P2"))};
        mDesktop->opened.clear();
        mDesktop->revealed.clear();
        mDesktop->failure.clear();
        objc::testing::ResetModals();
    }

    void cleanup() {
        // Whatever reached the server carried a token it could verify.
        for (const FakeAsc::Request& r : mServer.Requests())
            QVERIFY2(r.tokenValid, qPrintable(r.tokenProblem + QStringLiteral(" at ") + r.path));
    }

    void contextMenu_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("under");  // "" below the last row
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<QStringList>("items");  // empty: no menu
        const QStringList atApple{"Show In Finder", "Show At Apple\u2026", "-", "Download", "-", "Remove"};
        const QStringList single{"Show In Finder", "-", "Remove"};
        QTest::newRow("below the last row") << QStringList{L1} << "" << true << QStringList{};
        QTest::newRow("installed only") << QStringList{L1} << L1 << true << single;
        QTest::newRow("installed and at Apple") << QStringList{B1} << B1 << true << atApple;
        QTest::newRow("at Apple only") << QStringList{R1} << R1 << true << atApple;
        QTest::newRow("at Apple, the team's credentials gone") << QStringList{B1} << B1 << false << single;
        QTest::newRow("the row under the pointer decides") << QStringList{L1} << B1 << true << atApple;
        QTest::newRow("three rows") << QStringList{R1, L1, B1} << B1 << true << QStringList{"-", "Remove"};
    }

    void contextMenu() {
        QFETCH(QStringList, selected);
        QFETCH(QString, under);
        QFETCH(bool, credentials);
        QFETCH(QStringList, items);
        const auto w = Open();
        QVERIFY(w);
        QCOMPARE(RowUUIDs(w.get()), QStringList({L1, B1, R1}));
        if (!credentials) Apple::APILogin::UpdateFromPrefs({});
        Select(w.get(), selected);
        QMenu menu;
        bool shown = false;
        QCOMPARE(BuildMenu(w.get(), menu, under, &shown), items);
        QCOMPARE(shown, !items.isEmpty());
        if (shown) {
            // The selected rows, in row order.
            QStringList inOrder = RowUUIDs(w.get());
            inOrder.removeIf([&](const QString& u) { return !selected.contains(u); });
            QCOMPARE(SelectedUUIDs(w.get()), inOrder);
        }
    }

    // The page opened is that of the row the menu was built for.
    void showAtApple() {
        const auto w = Open();
        QVERIFY(w);
        Select(w.get(), {L1});
        QMenu menu;
        BuildMenu(w.get(), menu, B1);
        QVERIFY(Choose(w.get(), menu, QStringLiteral("Show At Apple\u2026")));
        QCOMPARE(mDesktop->opened,
                 QStringList{"https://developer.example.test/account/resources/profiles/review/P1"});
    }

    void showInFinder_data() {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed") << L1 << true;
        QTest::newRow("at Apple only: the folder") << R1 << false;
    }

    void showInFinder() {
        QFETCH(QString, uuid);
        QFETCH(bool, installed);
        const auto w = Open();
        QVERIFY(w);
        Select(w.get(), {uuid});
        QMenu menu;
        BuildMenu(w.get(), menu, uuid);
        QVERIFY(Choose(w.get(), menu, QStringLiteral("Show In Finder")));
        QCOMPARE(mDesktop->revealed, installed ? QStringList{PathOf(uuid)} : QStringList());
        QCOMPARE(mDesktop->opened, installed ? QStringList() : QStringList{ProfilesFolder()});
    }

    void openingThatFailsIsTold_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("message");
        QTest::newRow("Show In Finder, the folder") << "Show In Finder" << R1 << "The profiles folder could not be opened.";
        QTest::newRow("Show In Finder, the file") << "Show In Finder" << L1 << "The profile's file could not be shown.";
        QTest::newRow("Show At Apple\u2026") << "Show At Apple\u2026" << B1 << "The profile's page at Apple could not be opened.";
        QTest::newRow("Quick Start") << "Quick Start" << "" << "The Quick Start guide could not be opened.";
    }
    // When the desktop has nothing to open it with, the user is told what could not be opened, where
    // and why, and the log has it.
    void openingThatFailsIsTold() {
        QFETCH(QString, command);
        QFETCH(QString, uuid);
        QFETCH(QString, message);
        Logging::Init();
        const auto w = Open();
        QVERIFY(w);
        const QString why = QStringLiteral("No application on this desktop opens it (xdg-open ended with status 3).");
        mDesktop->failure = why;
        if (uuid.isEmpty()) {
            QVERIFY(w->_helpquickStart_Action());
        } else {
            Select(w.get(), {uuid});
            QMenu menu;
            BuildMenu(w.get(), menu, uuid);
            QVERIFY(Choose(w.get(), menu, command));
        }
        const QString target = (mDesktop->opened + mDesktop->revealed).value(0);
        QVERIFY(!target.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ErrorShown(w.get()), message + QLatin1Char('|') + target + QStringLiteral("\n\n") + why, 20000);
        QFile log(Core::AppDataDir() + QStringLiteral("/log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(message + QLatin1Char(' ') + target + QStringLiteral(": ") + why));
    }

    // Download of one row: the file is written, what had come under its name since the list was
    // read goes to the trash first and is named, and the list shows the folder as it is now.
    void restoreOne_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("written") << "";
        QTest::newRow("another file under its name") << "other";
        QTest::newRow("its bytes already there") << "same";
        QTest::newRow("a folder that refuses it") << "readonly";
    }

    void restoreOne() {
        QFETCH(QString, situation);
        const bool readOnly = situation == QLatin1String("readonly");
        const auto w = Open();
        QVERIFY(w);
        Select(w.get(), {R1});
        QMenu menu;
        BuildMenu(w.get(), menu, R1);
        const QByteArray apples = w->Profiles().back()->FileData();
        const QByteArray other = "a profile put back from the trash";
        if (situation == QLatin1String("other")) QVERIFY(ModelFixtures::WriteFile(PathOf(R1), other));
        if (situation == QLatin1String("same")) QVERIFY(ModelFixtures::WriteFile(PathOf(R1), apples));
        mServer.ClearRequests();
        {
            const auto locked = ReadOnlyIf(readOnly, ProfilesFolder());
            if (locked && !locked->Works()) QSKIP(kNoReadOnlyFolder);
            QVERIFY(Choose(w.get(), menu, QStringLiteral("Download")));
        }
        QCOMPARE(FileContent(PathOf(R1)), readOnly ? QByteArray("<missing>") : apples);
        QCOMPARE(FileContent(TrashedFile(FileOf(R1))), situation == QLatin1String("other") ? other : QByteArray("<missing>"));
        const QString shown = ErrorShown(w.get());
        QCOMPARE(shown.section(QLatin1Char('|'), 0, 0),
                 readOnly ? QStringLiteral("Unable to restore this profile. Please refresh and try again.")
                 : situation == QLatin1String("other")
                     ? QStringLiteral("A file that held something else stood where a profile was downloaded, and was "
                                      "moved to the Trash.")
                     : QString());
        QCOMPARE(shown.contains(QStringLiteral("Moved to the Trash:\n") + PathOf(R1)), situation == QLatin1String("other"));
        // The list shows the folder as it is: the row is the installed profile now. Where nothing
        // changed, nothing is read again.
        if (readOnly) {
            QTest::qWait(200);
            QVERIFY(!Refreshed());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(Refreshed(), 20000);
        QVERIFY(WaitForRefresh(w.get()));
        QCOMPARE(RowUUIDs(w.get()).count(R1), 1);
        for (const auto& p : w->Profiles())
            if (p->UUID() == R1) QVERIFY(p->ExistsLocally() && p->ExistsAtApple());
    }

    void remove_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("answer");  // a button counted from 0 in the order added; -1 Return, -2 Escape
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<QStringList>("trashed");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<bool>("acted");
        QTest::newRow("No") << QStringList{L1, B1} << 0 << true << QStringList{L1, B1} << QStringList{} << true;
        QTest::newRow("Yes") << QStringList{L1, B1, R1} << 1 << true << QStringList{L1, B1}
                             << QStringList{"/v1/profiles/P1", "/v1/profiles/P2"} << true;
        QTest::newRow("Cancel") << QStringList{L1, B1} << 2 << true << QStringList{} << QStringList{} << false;
        QTest::newRow("Return cancels") << QStringList{B1} << -1 << true << QStringList{} << QStringList{} << false;
        QTest::newRow("Escape cancels") << QStringList{B1} << -2 << true << QStringList{} << QStringList{} << false;
    }

    void remove() {
        QFETCH(QStringList, selected);
        QFETCH(int, answer);
        QFETCH(bool, credentials);
        QFETCH(QStringList, trashed);
        QFETCH(QStringList, deleted);
        QFETCH(bool, acted);
        const auto w = Open();
        QVERIFY(w);
        if (!credentials) Apple::APILogin::UpdateFromPrefs({});
        Select(w.get(), selected);
        QMenu menu;
        BuildMenu(w.get(), menu, selected.first());
        mServer.ClearRequests();
        if (answer == -1)
            objc::testing::ScriptAlertReturn();
        else if (answer == -2)
            objc::testing::ScriptAlertEscape();
        else
            objc::testing::ScriptAlertButton(answer);
        QVERIFY(Choose(w.get(), menu, QStringLiteral("Remove")));
        QTRY_VERIFY(!AlertOpen(w.get()));
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0 && !w->AppStoreHoldModal(), 20000);

        const objc::testing::ShownAlert& alert = objc::testing::ShownAlerts().front();
        QCOMPARE(alert.messageText,
                 QStringLiteral("Do you also want to remove these items from your Apple Developer account (if they exist)?"));
        QCOMPARE(alert.buttons, QStringList({"No", "Yes", "Cancel"}));
        QCOMPARE(alert.destructive, QStringList{"Yes"});
        QCOMPARE(alert.defaultButton, QStringLiteral("Cancel"));
        QCOMPARE(alert.escapeButton, QStringLiteral("Cancel"));
        QVERIFY(alert.sheet);

        for (const QString& uuid : {L1, B1, R1})
            QVERIFY2(Trashed(uuid) == trashed.contains(uuid), qPrintable(uuid));
        QStringList paths;
        for (const FakeAsc::Request& r : Deletes()) paths.append(r.path);
        paths.sort();
        QCOMPARE(paths, deleted);
        // A refresh reads the list anew, without a selection; without credentials it asks Apple nothing.
        QCOMPARE(w->ProfileList()->selectionModel()->selectedRows().isEmpty(), acted);
        if (credentials) QCOMPARE(Refreshed(), acted);
        QCOMPARE(SelectedUUIDs(w.get()).isEmpty(), acted);
        QCOMPARE(ErrorShown(w.get()), QString());
    }

    // With "also at Apple" the refresh waits for Apple's answers to the deletions, whatever they
    // are: a refresh before them would list the deleted profile again, as one known only at Apple.
    // Each deletion Apple did not make is told, in one message, with Apple's reason; the file stays
    // in the Trash.
    void removeAtAppleRefreshesOnceAppleAnswered_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");  // the reason after the profile's name; "" for no message
        QTest::newRow("deleted") << "204" << "";
        QTest::newRow("refused") << "403"
                                 << "FORBIDDEN_ERROR: This request is forbidden for security reasons: The API key in use "
                                    "does not allow this request";
        QTest::newRow("server trouble") << "500"
                                        << "The App Store Connect API has a problem of its own. Try again later. (HTTP "
                                           "status 500)";
        QTest::newRow("no answer in time") << "none" << "The App Store Connect API did not answer in time.";
        // Qt's HTTP layer reads a 401 whole before the reply sees its status; its body past the cap
        // is not read, and the reply is not failed a second time on the way (Qt warns when it is).
        QTest::newRow("refused with a large body") << "401 large"
                                                   << "The App Store Connect API did not accept the credentials of this "
                                                      "team. Check the issuer ID, the key ID and the key in the settings. "
                                                      "(HTTP status 401)";
    }

    void removeAtAppleRefreshesOnceAppleAnswered() {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        const TestSupport::QtWarnings warnings;
        const TestSupport::FinishedReplies answered;
        const auto w = Open();
        QVERIFY(w);
        const int deadlineMs = 3000;
        Core::SetRequestDeadlineMs(answer == QLatin1String("none") ? deadlineMs : 0);
        const auto restore = qScopeGuard([] { Core::SetRequestDeadlineMs(0); });
        FakeAsc::Reply deletion{answer == QLatin1String("none") ? 200 : answer.left(3).toInt(), {}, {}, FakeAsc::Behaviour::Held};
        if (answer == QLatin1String("none")) deletion.behaviour = FakeAsc::Behaviour::NoAnswer;
        if (answer == QLatin1String("403"))
            deletion.body = Server::ErrorDocument(403, QStringLiteral("FORBIDDEN_ERROR: This request is forbidden for security reasons"),
                                                  QStringLiteral("The API key in use does not allow this request"));
        if (answer == QLatin1String("401 large"))
            deletion.body = Server::ErrorDocument(401, QStringLiteral("A title that is never read"), QString(1500000, u'x'));
        mServer.SetReply(QStringLiteral("/v1/profiles/P1"), deletion);
        QElapsedTimer sinceRemove;
        sinceRemove.start();
        Remove(w.get(), {B1}, B1, 1);
        if (QTest::currentTestFailed()) return;
        QTRY_COMPARE_WITH_TIMEOUT(Deletes().size(), 1, 20000);
        QVERIFY(Trashed(B1));
        QTest::qWait(200);
        // A deletion that gets no answer ends at its deadline, which a slow machine may have passed
        // by now: only a refresh seen before then is too early.
        const bool refreshed = Refreshed();
        if (answer != QLatin1String("none") || sinceRemove.elapsed() < deadlineMs) QVERIFY(!refreshed);

        // Apple no longer lists what it deleted.
        if (answer == QLatin1String("204")) mRecords = {ProfileRecord(Profile(R1), QStringLiteral("P2"))};
        for (const char* path : {"/v1/bundleIds", "/v1/devices", "/v1/certificates"}) mServer.SetList(QLatin1String(path), {});
        mServer.SetList(QStringLiteral("/v1/profiles"), mRecords);
        mServer.ReleaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(Refreshed(), 20000);
        QVERIFY(WaitForRefresh(w.get()));
        QCOMPARE(RowUUIDs(w.get()).contains(B1), answer != QLatin1String("204"));
        QVERIFY(Trashed(B1));
        QCOMPARE(ErrorShown(w.get()), shown.isEmpty() ? QString()
                                                      : QStringLiteral("Some profiles were not deleted at Apple.|Profile 2 (") +
                                                            B1 + QStringLiteral("): ") + shown);
        QTRY_VERIFY_WITH_TIMEOUT(answered.AllGone(), 20000);
        QCOMPARE(warnings.Containing(TestSupport::kFailedTwice), QStringList());
    }

    // "Also at Apple" where Apple is not asked is never passed over in silence. Where the team's
    // profiles at Apple could be read but were not in this refresh, it is not known which of the
    // selected profiles are there: nothing is removed, and the user reads why. Where Apple is not
    // asked in this view at all (all teams shown, no credentials for the team), the files go to the
    // Trash as with No, and the user reads that nothing was deleted at Apple, and why.
    void removeAtAppleWhereAppleIsNotAsked_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("trashed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Apple's profiles not read in this refresh")
            << "profiles failed" << false << "Nothing was removed."
            << "The profiles of the team TEAM1 at Apple were not read in this refresh, so it is not known which of "
               "these are there. Refresh and try again, or answer No to remove only their files.";
        QTest::newRow("all teams shown")
            << "all teams" << true << "Nothing was deleted at Apple."
            << "All teams are shown: choose the profiles' team in the Team menu to delete them at Apple. The profiles' "
               "files were moved to the Trash.";
        QTest::newRow("the team's credentials gone since the refresh")
            << "credentials gone" << true << "Nothing was deleted at Apple."
            << "No App Store Connect API credentials are stored for the team TEAM1. The profiles' files were moved to "
               "the Trash.";
    }
    void removeAtAppleWhereAppleIsNotAsked() {
        QFETCH(QString, situation);
        QFETCH(bool, trashed);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        if (situation == QLatin1String("all teams")) Prefs::SetValue(QStringLiteral("current_team_id"), "");
        Serve();
        if (situation == QLatin1String("profiles failed"))
            mServer.SetReply(QStringLiteral("/v1/profiles"), 500, Server::ErrorDocument(500, QStringLiteral("UNEXPECTED_ERROR"), {}));
        const auto w = OpenWindow();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0 && !w->AppStoreHoldModal(), 20000);
        QCOMPARE(w->RemoteReceived(), situation == QLatin1String("credentials gone"));
        // What the refresh told is read and closed.
        for (QMessageBox* box : ErrorDialogs(w.get())) box->close();
        QTRY_VERIFY(ErrorDialogs(w.get()).isEmpty());
        if (situation == QLatin1String("credentials gone")) Apple::APILogin::UpdateFromPrefs({});
        Remove(w.get(), {L1, B1}, B1, 1);
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(!ErrorShown(w.get()).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0 && !w->AppStoreHoldModal(), 20000);
        QVERIFY(Deletes().isEmpty());
        QCOMPARE(Trashed(L1), trashed);
        QCOMPARE(Trashed(B1), trashed);
        QCOMPARE(ErrorShown(w.get()), message + QLatin1Char('|') + reason);
    }

    // Remove "also at Apple" whose token must be signed again waits for it while the loop runs: a
    // signer that hangs holds nothing, and the deletion leaves with the new token. Where the team
    // switched meanwhile, the new team's token deletes nothing of the old team's, no file goes, and
    // the user reads why.
    void removeAtAppleWaitsForItsToken_data() {
        QTest::addColumn<bool>("teamSwitches");
        QTest::newRow("the token comes") << false;
        QTest::newRow("the team switches meanwhile") << true;
    }
    void removeAtAppleWaitsForItsToken() {
        QFETCH(bool, teamSwitches);
        const auto w = Open();
        QVERIFY(w);
        ServiceTest::HeldSigner signer(TestSupport::TestRoot() + QStringLiteral("/held-signer"),
                                       Core::ToolPath(QStringLiteral("tokenquill")));
        struct Restore {
            ~Restore() {
                qunsetenv("CVT_TOOL_TIMEOUT_TOKENQUILL");
                Apple::AppleJWT::SetClock({});
            }
        } restore;
        // A signing that held the loop would end here, for the signer is released from the loop alone.
        qputenv("CVT_TOOL_TIMEOUT_TOKENQUILL", "60000");
        // The refresh's token has expired by the time the user removes a profile.
        Apple::AppleJWT::SetClock([] { return QDateTime::currentDateTimeUtc().addSecs(200); });
        signer.Hold(true);
        Remove(w.get(), {B1}, B1, 1);
        if (QTest::currentTestFailed()) return;
        QTRY_COMPARE_WITH_TIMEOUT(signer.Runs(), 1, 20000);
        if (teamSwitches) {
            TeamMenuItem* allTeams = nullptr;
            for (QAction* a : MainMenuBar::Instance()->Menu(QStringLiteral("TeamMenu"))->actions())
                if (auto* item = qobject_cast<TeamMenuItem*>(a); item && item->TagText().isEmpty()) allTeams = item;
            QVERIFY(allTeams);
            mServer.ClearRequests();
            allTeams->trigger();
            signer.Hold(false);
            QTRY_VERIFY_WITH_TIMEOUT(!ErrorShown(w.get()).isEmpty(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0 && !w->AppStoreHoldModal(), 20000);
            QCOMPARE(ErrorShown(w.get()), QStringLiteral("Nothing was removed.|The team changed while the removal waited "
                                                         "for its token. Choose the profiles' team and remove them again."));
            QVERIFY(Deletes().isEmpty());
            QVERIFY(!Trashed(B1));
            QVERIFY(QFileInfo::exists(PathOf(B1)));
            return;
        }
        QTest::qWait(300);
        QVERIFY(Deletes().isEmpty());
        QVERIFY(!Trashed(B1));
        signer.Hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(Deletes().size(), 1, 20000);
        QVERIFY(Trashed(B1));
        QTRY_VERIFY_WITH_TIMEOUT(Refreshed(), 20000);
        QVERIFY(WaitForRefresh(w.get()));
    }

    // A second copy of a UUID under another name is a file of its own: Remove takes the one its row
    // was read from and leaves the other.
    // Remove "also at Apple" when the team's key signs no token: nothing is removed, Apple is asked
    // nothing, and the user reads the signer's reason.
    void removeAtAppleWithoutAToken() {
        const auto w = Open();
        QVERIFY(w);
        const QByteArray unreadable = ServiceTest::TraditionalForm(mKey);
        QVERIFY(!unreadable.isEmpty());
        Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                            QStringLiteral("ISSUER1"), unreadable)});
        Apple::AppleJWT::ResetToken();
        Remove(w.get(), {B1}, B1, 1);
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(!ErrorShown(w.get()).isEmpty(), 20000);
        QVERIFY(mServer.Requests().isEmpty());
        QVERIFY(QFileInfo::exists(PathOf(B1)));
        const QString shown = ErrorShown(w.get());
        QCOMPARE(shown.section(QLatin1Char('|'), 0, 0), QStringLiteral("Nothing was removed."));
        QVERIFY2(shown.contains(QStringLiteral("TEAM1: tokenquill ended with status 1.")) &&
                     shown.contains(QStringLiteral("Error signing the token")),
                 qPrintable(shown));
    }

    void removeTakesTheFileTheRowWasReadFrom() {
        ModelFixtures::ProfileFields copy = Profile(L1);
        copy.name = QStringLiteral("Copy of L1");
        const QString copyName = QStringLiteral("copy-") + FileOf(L1);
        InstallProfile(copy, copyName);
        const auto w = Open();
        QVERIFY(w);
        int row = -1;
        for (int r = 0; r < w->ProfileModel()->rowCount(); ++r)
            if (w->ProfileModel()->index(r, 0).data().toString() == copy.name) row = r;
        QVERIFY(row >= 0);
        w->ProfileList()->selectionModel()->select(w->ProfileModel()->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QMenu menu;
        const QPoint p = w->ProfileList()->visualRect(w->ProfileModel()->index(row, 0)).center();
        QVERIFY(w->ProfileList_ConstructContextualMenu(&menu, p.x(), p.y()));
        objc::testing::ScriptAlertButton(0);
        QVERIFY(Choose(w.get(), menu, QStringLiteral("Remove")));
        QTRY_VERIFY(!AlertOpen(w.get()));
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0 && !w->AppStoreHoldModal(), 20000);
        QCOMPARE(ErrorShown(w.get()), QString());
        QVERIFY(QFileInfo::exists(TrashedFile(copyName)));
        QVERIFY(!QFileInfo::exists(ProfilesFolder() + QLatin1Char('/') + copyName));
        QVERIFY(QFileInfo::exists(PathOf(L1)));
        QVERIFY(!QFileInfo::exists(TrashedFile(FileOf(L1))));
    }

    // A profile installed twice (the same UUID under two file names) is at Apple from either copy:
    // Remove "also at Apple" on any of them sends the one deletion of the profile, however many of
    // its copies are selected, and trashes exactly the selected files.
    void removeAtAppleFromAnyCopy_data() {
        QTest::addColumn<QStringList>("selected");  // "first" (B1's own name), "second" (the copy)
        QTest::newRow("the first copy") << QStringList{"first"};
        QTest::newRow("the second copy") << QStringList{"second"};
        QTest::newRow("both copies") << QStringList{"first", "second"};
    }

    void removeAtAppleFromAnyCopy() {
        QFETCH(QStringList, selected);
        const QString copyName = QStringLiteral("B1 copy.mobileprovision");
        InstallProfile(Profile(B1), copyName);
        const auto w = Open();
        QVERIFY(w);
        // Both copies are the profile at Apple.
        QList<int> rows;
        for (int r = 0; r < w->ProfileModel()->rowCount(); ++r)
            if (w->ProfileModel()->ProfileAt(r)->UUID() == B1) rows.append(r);
        QCOMPARE(rows.size(), 2);
        QItemSelectionModel* selection = w->ProfileList()->selectionModel();
        selection->clearSelection();
        QStringList files;
        int under = -1;
        for (const int r : rows) {
            const QString file = QFile::decodeName(w->ProfileModel()->ProfileAt(r)->LocalFile());
            const QString which = file.endsWith(copyName) ? QStringLiteral("second") : QStringLiteral("first");
            QCOMPARE(w->ProfileModel()->ProfileAt(r)->AppleID(), QStringLiteral("P1"));
            if (!selected.contains(which)) continue;
            selection->select(w->ProfileModel()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            files.append(file);
            under = r;
        }
        QMenu menu;
        const QPoint p = w->ProfileList()->visualRect(w->ProfileModel()->index(under, 0)).center();
        QVERIFY(w->ProfileList_ConstructContextualMenu(&menu, p.x(), p.y()));
        if (selected.size() == 1) QVERIFY(menu.actions().size() == 6);  // Show At Apple… and Download too
        mServer.ClearRequests();
        objc::testing::ScriptAlertButton(1);
        QVERIFY(Choose(w.get(), menu, QStringLiteral("Remove")));
        QTRY_VERIFY(!AlertOpen(w.get()));
        QTRY_VERIFY_WITH_TIMEOUT(Refreshed(), 20000);
        QVERIFY(WaitForRefresh(w.get()));
        QCOMPARE(ErrorShown(w.get()), QString());
        QCOMPARE(Deletes().size(), 1);
        QCOMPARE(Deletes().front().path, QStringLiteral("/v1/profiles/P1"));
        for (const QString& file : {PathOf(B1), ProfilesFolder() + QLatin1Char('/') + copyName}) {
            const QString name = QFileInfo(file).fileName();
            QCOMPARE(QFileInfo::exists(TrashedFile(name)), files.contains(file));
            QCOMPARE(QFileInfo::exists(file), !files.contains(file));
        }
    }

    // A file whose name is not UTF-8 is removed by the bytes it was listed under, with its copy at
    // Apple; its twin under the UUID's name stays.
    void removeANameThatIsNotUTF8() {
        RemoveInstalledProfiles();
        QVERIFY(QDir().mkpath(ProfilesFolder()));
        const QByteArray odd = QFile::encodeName(ProfilesFolder()) + "/B1-caf\xe9.mobileprovision";
        const QByteArray data = ModelFixtures::SignedProfile(Profile(B1));
        {
            QFile file;
            const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
            QCOMPARE(file.write(data), data.size());
        }
        InstallProfile(Profile(L1));
        const auto w = Open();
        QVERIFY(w);
        QCOMPARE(RowUUIDs(w.get()), QStringList({L1, B1, R1}));
        Remove(w.get(), {B1}, B1, 1);
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0 && !w->AppStoreHoldModal(), 20000);
        QCOMPARE(ErrorShown(w.get()), QString());
        struct stat st {};
        QCOMPARE(::lstat(odd.constData(), &st), -1);
        QCOMPARE(FileContent(TrashedFile(QStringLiteral("B1-caf%E9.mobileprovision"))), data);
        QVERIFY(QFileInfo::exists(PathOf(L1)));
        QCOMPARE(Deletes().size(), 1);
        QCOMPARE(Deletes().front().path, QStringLiteral("/v1/profiles/P1"));
    }

    // Every profile is checked first: one that cannot be removed stops the command before anything.
    void removeStopsBeforeAnything_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("culprit");
        QTest::newRow("a file changed since the list") << "changed" << B1;
        QTest::newRow("an id at Apple that is not letters and digits") << "id" << B1;
        QTest::newRow("a UUID that cannot name a file") << "uuid" << kBadUUID;
        QTest::newRow("a listed file gone since the list") << "gone" << B1;
    }

    void removeStopsBeforeAnything() {
        QFETCH(QString, fault);
        QFETCH(QString, culprit);
        if (fault == QLatin1String("id")) mRecords.front() = ProfileRecord(Profile(B1), QStringLiteral("P1/../P2"));
        if (fault == QLatin1String("uuid")) mRecords.push_back(ProfileRecord(Profile(kBadUUID), QStringLiteral("P9")));
        const auto w = Open();
        QVERIFY(w);
        if (fault == QLatin1String("changed")) QVERIFY(ModelFixtures::WriteFile(PathOf(B1), "replaced since"));
        if (fault == QLatin1String("gone")) QVERIFY(QFile::remove(PathOf(B1)));
        Remove(w.get(), {L1, culprit}, L1, 1);
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0, 20000);

        QVERIFY(QFileInfo::exists(PathOf(L1)));
        QVERIFY(!QFileInfo::exists(TrashFolder() + QStringLiteral("/files")) ||
                QDir(TrashFolder() + QStringLiteral("/files")).isEmpty());
        QVERIFY(mServer.Requests().isEmpty());
        QCOMPARE(SelectedUUIDs(w.get()).size(), 2);
        QCOMPARE(ErrorShown(w.get()).section(QLatin1Char('|'), 0, 0), QStringLiteral("Nothing was removed."));
        QVERIFY(ErrorShown(w.get()).contains(culprit));
        if (fault == QLatin1String("changed")) QCOMPARE(FileContent(PathOf(B1)), QByteArray("replaced since"));
    }

    // A file the trash cannot take stops Remove before anything is moved or sent: with "also at
    // Apple" the profile would be gone at Apple and still installed. The file stays, Apple is asked
    // nothing, the user reads which file and why, and nothing is read again.
    void removeRefusesWhatTheTrashCannotTake_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("the files only") << 0;
        QTest::newRow("also at Apple") << 1;
    }
    void removeRefusesWhatTheTrashCannotTake() {
        QFETCH(int, answer);
        const auto w = Open();
        QVERIFY(w);
        Select(w.get(), {L1, B1});
        QMenu menu;
        BuildMenu(w.get(), menu, B1);
        mServer.ClearRequests();
        objc::testing::ScriptAlertButton(answer);
        {
            ReadOnlyFolder locked(ProfilesFolder());
            if (!locked.Works()) QSKIP(kNoReadOnlyFolder);
            QVERIFY(Choose(w.get(), menu, QStringLiteral("Remove")));
            QTRY_VERIFY(!AlertOpen(w.get()));
            QTRY_VERIFY_WITH_TIMEOUT(!ErrorShown(w.get()).isEmpty(), 20000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0 && !w->AppStoreHoldModal(), 20000);
        QVERIFY(QFileInfo::exists(PathOf(L1)));
        QVERIFY(QFileInfo::exists(PathOf(B1)));
        QVERIFY(mServer.Requests().isEmpty());
        const QString shown = ErrorShown(w.get());
        QCOMPARE(shown.section(QLatin1Char('|'), 0, 0), QStringLiteral("Nothing was removed."));
        for (const QString& uuid : {L1, B1})
            QVERIFY2(shown.contains(uuid + QStringLiteral("): It cannot be moved to the Trash: Its folder \u201c") +
                                    ProfilesFolder() + QStringLiteral("\u201d is not writable: ")),
                     qPrintable(shown));
        QCOMPARE(SelectedUUIDs(w.get()).size(), 2);
    }

    // A trash that cannot take a profile's file is told with its reason, by Remove and Cleanup alike,
    // and the file stays where it was, the trash as it was. The old move spun for ever on a trash
    // whose info folder it could not write in.
    void trashThatCannotTakeTheFile_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reason");  // <trash> stands for the trash folder
        const QString infoFile = QStringLiteral("The Trash's info folder \u201c<trash>/info\u201d is not a folder");
        QTest::newRow("Remove, info a plain file") << "remove" << "info file" << infoFile;
        QTest::newRow("Cleanup, info a plain file") << "cleanup" << "info file" << infoFile;
        QTest::newRow("Remove, the Trash a plain file")
            << "remove" << "trash file" << "The Trash's folder \u201c<trash>\u201d is not a folder";
        QTest::newRow("Remove also at Apple, the Trash a plain file")
            << "remove at Apple" << "trash file" << "The Trash's folder \u201c<trash>\u201d is not a folder";
        QTest::newRow("Cleanup, files a link that leads nowhere")
            << "cleanup" << "files dangling" << "The Trash's files folder \u201c<trash>/files\u201d is a link that leads nowhere";
    }
    void trashThatCannotTakeTheFile() {
        QFETCH(QString, command);
        QFETCH(QString, state);
        QFETCH(QString, reason);
        const QString E0 = QStringLiteral("EEEEEEEE-0000-0000-0000-0000000000E0");
        InstallProfile(Fields(E0, QStringLiteral("E0"), Now().addSecs(-1)));
        const auto w = Open();
        QVERIFY(w);
        const QString trash = TrashFolder();
        QFile::remove(trash);
        QDir(trash).removeRecursively();
        if (state == QLatin1String("trash file")) {
            QVERIFY(ModelFixtures::WriteFile(trash, "not a folder"));
        } else {
            QVERIFY(QDir().mkpath(trash + QStringLiteral("/files")));
            QVERIFY(QDir().mkpath(trash + QStringLiteral("/info")));
        }
        if (state == QLatin1String("info file")) {
            QVERIFY(QDir(trash).rmdir(QStringLiteral("info")));
            QVERIFY(ModelFixtures::WriteFile(trash + QStringLiteral("/info"), "not a folder"));
        } else if (state == QLatin1String("files dangling")) {
            QVERIFY(QDir(trash).rmdir(QStringLiteral("files")));
            QVERIFY(QFile::link(trash + QStringLiteral("/gone/files"), trash + QStringLiteral("/files")));
        }
        const QByteArray before = FileContent(trash) + FileContent(trash + QStringLiteral("/info"));
        const QStringList held = QDir(trash).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        const bool remove = command.startsWith(QLatin1String("remove"));
        const bool atApple = command == QLatin1String("remove at Apple");
        const QString uuid = remove ? (atApple ? B1 : L1) : E0;
        mServer.ClearRequests();
        {
            const TestSupport::Watchdog watchdog("A profile's move to a trash that cannot take it", std::chrono::seconds(60));
            if (remove) {
                Remove(w.get(), {uuid}, uuid, atApple ? 1 : 0);
            } else {
                AnswerNextBox(QStringLiteral("OK"));
                MainMenuBar::Instance()->Item(QStringLiteral("ProfilesCleanup"))->trigger();
            }
            QTRY_VERIFY_WITH_TIMEOUT(!ErrorShown(w.get()).isEmpty(), 20000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0 && !w->AppStoreHoldModal(), 20000);
        // Remove checks every file before it moves one or asks Apple anything; Cleanup asks nothing
        // of Apple and moves each expired file that it can.
        QCOMPARE(ErrorShown(w.get()).section(QLatin1Char('|'), 0, 0),
                 remove ? QStringLiteral("Nothing was removed.")
                        : QStringLiteral("Some expired profiles could not be moved to the Trash."));
        QVERIFY(Deletes().isEmpty());
        const QString said = uuid + QStringLiteral("): It cannot be moved to the Trash: ") + QString(reason).replace(QStringLiteral("<trash>"), trash);
        QVERIFY2(ErrorShown(w.get()).contains(said), qPrintable(ErrorShown(w.get())));
        QVERIFY(QFileInfo::exists(PathOf(uuid)));
        QCOMPARE(FileContent(trash) + FileContent(trash + QStringLiteral("/info")), before);
        QCOMPARE(QDir(trash).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), held);
        QFile::remove(trash);
        QFile::remove(trash + QStringLiteral("/info"));
        QFile::remove(trash + QStringLiteral("/files"));
    }

    void cleanupAtTheExpiryInstant_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QStringList>("trashed");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("OK") << "OK" << false << QStringList{"E0", "OLD", "G"} << true;
        QTest::newRow("Cancel") << "Cancel" << false << QStringList{} << false;
        QTest::newRow("a folder that refuses it") << "OK" << true << QStringList{} << true;
        QTest::newRow("a listed file gone since the list") << "gone" << false << QStringList{"OLD", "G"} << true;
    }

    // At the clock's instant: E0 expired a second ago, E1 expires now and stays; an expired profile
    // known only at Apple has no file and is passed over. OLD is a profile of 2016, made before Apple
    // wrote IsXcodeManaged: it is listed and cleaned up like the others.
    void cleanupAtTheExpiryInstant() {
        QFETCH(QString, answer);
        QFETCH(bool, readOnly);
        QFETCH(QStringList, trashed);
        QFETCH(bool, refreshed);
        const QString E0 = QStringLiteral("EEEEEEEE-0000-0000-0000-0000000000E0");
        const QString E1 = QStringLiteral("EEEEEEEE-0000-0000-0000-0000000000E1");
        const QString OLD = QStringLiteral("EEEEEEEE-0000-0000-0000-0000000000D6");
        const QString X = QStringLiteral("EEEEEEEE-0000-0000-0000-0000000000EF");
        InstallProfile(Fields(E0, QStringLiteral("E0"), Now().addSecs(-1)));
        InstallProfile(Fields(E1, QStringLiteral("E1"), Now()));
        ModelFixtures::ProfileFields old = Fields(OLD, QStringLiteral("iOSTeam Provisioning Profile: *"),
                                                  QDateTime(QDate(2017, 2, 10), QTime(9, 12, 45), Qt::UTC));
        old.omit = {QStringLiteral("IsXcodeManaged"), QStringLiteral("DER-Encoded-Profile")};
        InstallProfile(old);
        mRecords.push_back(ProfileRecord(Fields(X, QStringLiteral("X"), Now().addDays(-3)), QStringLiteral("P3")));
        // Apple's record and the installed file disagree: the file's own date decides. F is valid
        // until next year though Apple says it expired in 2020; G has expired though Apple says not.
        const QString F = QStringLiteral("EEEEEEEE-0000-0000-0000-0000000000F0");
        const QString G = QStringLiteral("EEEEEEEE-0000-0000-0000-0000000000F1");
        InstallProfile(Fields(F, QStringLiteral("F"), Now().addDays(365)));
        mRecords.push_back(ProfileRecord(Fields(F, QStringLiteral("F"), QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)),
                                         QStringLiteral("P4")));
        InstallProfile(Fields(G, QStringLiteral("G"), Now().addDays(-2)));
        mRecords.push_back(ProfileRecord(Fields(G, QStringLiteral("G"), Now().addDays(365)), QStringLiteral("P5")));
        const auto w = Open();
        QVERIFY(w);
        const int oldRow = RowOf(w.get(), OLD);
        QVERIFY(oldRow >= 0);
        QCOMPARE(w->ProfileModel()->index(oldRow, ProfileListStyle::Xcode).data().toString(), QStringLiteral("N"));
        if (answer == QLatin1String("gone")) {
            answer = QStringLiteral("OK");
            QVERIFY(QFile::remove(PathOf(E0)));
        }
        mServer.ClearRequests();
        QString asked;
        AnswerNextBox(answer, &asked);
        {
            const auto locked = ReadOnlyIf(readOnly, ProfilesFolder());
            if (locked && !locked->Works()) QSKIP(kNoReadOnlyFolder);
            MainMenuBar::Instance()->Item(QStringLiteral("ProfilesCleanup"))->trigger();
        }
        QCOMPARE(asked, QStringLiteral("Are you sure you want to remove all expired profiles?"));
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0 && !w->AppStoreHoldModal(), 20000);
        QCOMPARE(Trashed(E0), trashed.contains(QStringLiteral("E0")));
        QCOMPARE(Trashed(OLD), trashed.contains(QStringLiteral("OLD")));
        QCOMPARE(Trashed(G), trashed.contains(QStringLiteral("G")));
        QVERIFY(QFileInfo::exists(PathOf(F)));
        QVERIFY(QFileInfo::exists(PathOf(OLD)) != Trashed(OLD));
        for (const QString& kept : {E1, L1, B1}) QVERIFY2(QFileInfo::exists(PathOf(kept)), qPrintable(kept));
        QCOMPARE(Refreshed(), refreshed);
        // A file that could not be moved, or that is gone since the list was read, is said.
        const bool failed = readOnly || QTest::currentDataTag() == QLatin1String("a listed file gone since the list");
        QCOMPARE(ErrorShown(w.get()).section(QLatin1Char('|'), 0, 0),
                 failed ? QStringLiteral("Some expired profiles could not be moved to the Trash.") : QString());
        QCOMPARE(ErrorShown(w.get()).contains(E0), failed);
        QCOMPARE(ErrorShown(w.get()).contains(OLD), readOnly);
    }

    void download_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("written");  // replaced or made, with the content the list holds
        QTest::addColumn<QStringList>("failed");   // named in the summary
        QTest::addColumn<bool>("refreshed");
        // The installed files that already hold their bytes are left as they are.
        QTest::newRow("Yes") << "" << "Yes" << QStringList{R1} << QStringList{} << true;
        QTest::newRow("No") << "" << "No" << QStringList{} << QStringList{} << false;
        // The listed files are gone, and with them the bytes they held.
        QTest::newRow("the profiles folder gone") << "gone" << "Yes" << QStringList{R1} << QStringList{L1, B1} << true;
        QTest::newRow("a file changed since the list") << "changed" << "Yes" << QStringList{R1} << QStringList{L1} << true;
        QTest::newRow("a UUID that cannot name a file") << "uuid" << "Yes" << QStringList{R1} << QStringList{kBadUUID} << true;
        QTest::newRow("a folder that refuses it") << "readonly" << "Yes" << QStringList{} << QStringList{R1} << true;
        // Another file has come under the name of the profile known only at Apple: it goes to the
        // trash, and the user is told where it went.
        QTest::newRow("another file under Apple's name") << "other" << "Yes" << QStringList{R1} << QStringList{} << true;
    }

    void download() {
        QFETCH(QString, situation);
        QFETCH(QString, answer);
        QFETCH(QStringList, written);
        QFETCH(QStringList, failed);
        QFETCH(bool, refreshed);
        if (situation == QLatin1String("uuid")) mRecords.push_back(ProfileRecord(Profile(kBadUUID), QStringLiteral("P9")));
        const auto w = Open();
        QVERIFY(w);
        QHash<QString, QByteArray> listed;
        for (const auto& p : w->Profiles()) listed.insert(p->UUID(), p->FileData());
        if (situation == QLatin1String("gone")) QVERIFY(QDir(ProfilesFolder()).removeRecursively());
        if (situation == QLatin1String("changed")) QVERIFY(ModelFixtures::WriteFile(PathOf(L1), "replaced since"));
        const QByteArray other = "a profile put back from the trash";
        if (situation == QLatin1String("other")) QVERIFY(ModelFixtures::WriteFile(PathOf(R1), other));
        QHash<QString, QByteArray> before;
        QHash<QString, ino_t> inodes;
        for (const QString& uuid : {L1, B1, R1}) {
            before.insert(uuid, FileContent(PathOf(uuid)));
            inodes.insert(uuid, Inode(PathOf(uuid)));
        }
        mServer.ClearRequests();
        AnswerNextBox(answer);
        {
            const auto locked = ReadOnlyIf(situation == QLatin1String("readonly"), ProfilesFolder());
            if (locked && !locked->Works()) QSKIP(kNoReadOnlyFolder);
            MainMenuBar::Instance()->Item(QStringLiteral("ProfilesDownload"))->trigger();
        }
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0 && !w->AppStoreHoldModal(), 20000);

        for (const QString& uuid : {L1, B1, R1}) {
            if (written.contains(uuid)) {
                QCOMPARE(FileContent(PathOf(uuid)), listed.value(uuid));
                QVERIFY2(Inode(PathOf(uuid)) != inodes.value(uuid), qPrintable(uuid));  // a new file in its place
            } else {
                QCOMPARE(FileContent(PathOf(uuid)), before.value(uuid));
                QCOMPARE(Inode(PathOf(uuid)), inodes.value(uuid));
            }
        }
        QCOMPARE(Refreshed(), refreshed);
        const bool aside = situation == QLatin1String("other");
        QCOMPARE(FileContent(TrashedFile(FileOf(R1))), aside ? other : QByteArray("<missing>"));
        const QString shown = ErrorShown(w.get());
        QCOMPARE(shown.section(QLatin1Char('|'), 0, 0),
                 !failed.isEmpty() ? QStringLiteral("Some profiles could not be downloaded.")
                 : aside ? QStringLiteral("A file that held something else stood where a profile was downloaded, and was "
                                          "moved to the Trash.")
                         : QString());
        QCOMPARE(shown.contains(QStringLiteral("Moved to the Trash:\n") + PathOf(R1)), aside);
        for (const QString& uuid : {L1, B1, R1, kBadUUID})
            QVERIFY2(shown.section(QLatin1Char('|'), 1).remove(PathOf(R1)).contains(uuid) == failed.contains(uuid),
                     qPrintable(shown));
        if (refreshed)
            for (const auto& p : w->Profiles())
                if (p->UUID() == R1) QCOMPARE(p->ExistsLocally(), written.contains(R1));
    }

    // A deletion is asked only for an id of letters and digits.
    void deletionOnlyForAnIdOfLettersAndDigits() {
        const auto w = Open();
        QVERIFY(w);
        mServer.ClearRequests();
        for (const QString& id : {QStringLiteral("-"), QStringLiteral("P1/../P2"), QString()}) w->RemoveProfileFromSite(id);
        QCOMPARE(RunningReplies(), 0);
        w->RemoveProfileFromSite(QStringLiteral("P1"));
        QTRY_VERIFY_WITH_TIMEOUT(RunningReplies() == 0, 20000);
        QCOMPARE(Deletes().size(), 1);
        QCOMPARE(Deletes().front().path, QStringLiteral("/v1/profiles/P1"));
        QVERIFY(Deletes().front().authorization.startsWith("Bearer "));
    }
};

CVT_TEST_MAIN(TestProfileCommands)
#include "tst_profilecommands.moc"
