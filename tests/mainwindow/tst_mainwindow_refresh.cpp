// The main window's opening and full refresh against the fake App Store Connect server, with
// installed fixture profiles and a signing identity in the keychain stand-in: no credentials,
// credentials, and a server that fails in each of its ways.

#include "FakeAscServer.h"
#include "MainWindowTestSupport.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "core/Exceptions.h"
#include "core/Network.h"
#include "core/Paths.h"
#include "mainwindow/AppStoreHoldWindow.h"
#include "mainwindow/ProfileListStyle.h"
#include "mainwindow/RelatedListStyle.h"
#include "mainwindow/RelatedItemsModel.h"
#include "model/ApiAccess.h"
#include "model/KeychainCertificate.h"
#include "model/ProvisioningProfile.h"
#include "model/Certificate.h"
#include "platform/RelatedItemsListbox.h"
#include "service/API.h"
#include "service/APILogin.h"
#include "service/AppleJWT.h"
#include "shell/Guard.h"
#include "shell/MainMenuBar.h"
#include "shell/Messaging.h"
#include "shell/Prefs.h"
#include "shell/TeamMenuItem.h"

#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTreeView>

using namespace MainWindowTest;
using FakeAsc::Behaviour;
using FakeAsc::Server;

namespace {

const QString U1 = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000001");
const QString U2 = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002");
const QString U3 = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000003");
const QString UX = QStringLiteral("BBBBBBBB-0000-0000-0000-00000000000F");

json Identifier(const char* id, const char* name, const char* seed) {
    return {{"type", "bundleIds"}, {"id", id},
            {"attributes", {{"name", name}, {"identifier", std::string("com.example.") + id}, {"platform", "IOS"}, {"seedId", seed}}}};
}

json DeviceRecord(const char* id, const char* name, const char* status) {
    return {{"type", "devices"}, {"id", id},
            {"attributes", {{"name", name}, {"addedDate", "2025-01-01T00:00:00.000+0000"}, {"deviceClass", "IPHONE"},
                            {"model", "iPhone"}, {"udid", std::string("UDID-") + id}, {"platform", "IOS"}, {"status", status}}}};
}

json CertificateRecord(const char* id, const QByteArray& der) {
    return {{"type", "certificates"}, {"id", id},
            {"attributes", {{"serialNumber", "01"}, {"certificateContent", der.toBase64().toStdString()}, {"csrContent", nullptr},
                            {"displayName", "Jane"}, {"expirationDate", "2030-01-01T00:00:00.000+0000"},
                            {"name", "Apple Development"}, {"platform", "IOS"}, {"certificateType", "DEVELOPMENT"}}}};
}

QStringList Column0(const QAbstractItemModel* model) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out.append(model->index(r, 0).data().toString());
    return out;
}

// Sits on the bus ahead of the window, so it sees the loading sheet as each message finds it.
class Watcher : public Messaging::MessageReceiver {
public:
    MainWindow* window = nullptr;
    QStringList keys;
    bool sheetSeen = false;
    QStringList marksAtClose;  // the sheet's lines when the message that closes it came
    QString closedBy;
    QStringList dialogPairs;
    std::shared_ptr<Apple::ProvisioningProfile> relatedFor;

    void Message(const QString& key, const std::any& value) override {
        keys.append(key);
        AppStoreHoldWindow* sheet = window ? window->AppStoreHoldModal() : nullptr;
        if (sheet) sheetSeen = true;
        if (sheet && (key == QLatin1String("end_app_store_request") || key == QLatin1String("show_dialog"))) {
            marksAtClose = sheet->CompletedItems();
            closedBy = key;
        }
        if (key == QLatin1String("show_dialog")) {
            const json v = std::any_cast<json>(value);
            dialogPairs.append(QString::fromStdString(v.value("message", "")) + "|" +
                               QString::fromStdString(v.value("detail", "")));
        }
        if (key == QLatin1String("related_received"))
            relatedFor = std::any_cast<std::shared_ptr<Apple::ProvisioningProfile>>(value);
    }
    // Dialogs shown for the pairs: one each, except a pair that repeats the one before it.
    int DistinctDialogs() const {
        int n = 0;
        for (qsizetype i = 0; i < dialogPairs.size(); ++i)
            if (i == 0 || dialogPairs[i] != dialogPairs[i - 1]) ++n;
        return n;
    }
};

}  // namespace

class TestMainWindowRefresh : public QObject {
    Q_OBJECT

    Server mServer;
    std::unique_ptr<ServiceTest::RecordingSigner> mSigner;
    std::unique_ptr<QSignalSpy> mReplies;
    QByteArray mJaneDer;

    std::shared_ptr<Watcher> Watch() {
        auto watcher = std::make_shared<Watcher>();
        Messaging::Testing::Reset();
        Messaging::AddReceiver(watcher);
        return watcher;
    }

    std::unique_ptr<MainWindow> Open(Watcher& watcher) {
        auto window = std::make_unique<MainWindow>();
        watcher.window = window.get();
        window->show();
        if (!QTest::qWaitFor([&] { return window->Opened(); }, 60000)) return nullptr;
        if (!TestSupport::WaitForLocalProfiles(window.get())) return nullptr;
        return window;
    }

    static void SelectRow(MainWindow* w, int row) {
        w->ProfileList()->selectionModel()->select(w->ProfileList()->model()->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    static int RowOf(MainWindow* w, const QString& uuid) {
        return int(RowUUIDs(w).indexOf(uuid));
    }

    // The requests of the related records of the profile with that id at Apple.
    int RelatedRequests(const QString& appleID) const {
        int n = 0;
        for (const FakeAsc::Request& r : mServer.Requests())
            if (r.path.startsWith(QStringLiteral("/v1/profiles/") + appleID + QLatin1Char('/'))) ++n;
        return n;
    }

    void UseTeam(bool withKey) {
        Apple::AppleJWT::ResetToken();
        Apple::APILogin::UpdateFromPrefs(
            {ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"), QStringLiteral("ISSUER1"),
                               withKey ? QByteArray("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----") : QByteArray())});
        Prefs::SetValue(QStringLiteral("current_team_id"), "TEAM1");
    }

    void ServeEverything() {
        const QString base = mServer.BaseUrl().toString();
        mServer.SetList(QStringLiteral("/v1/bundleIds"), {Identifier("B1", "App One", "TEAM1"),
                                                          Identifier("B2", "Elsewhere", "OTHER"),
                                                          Identifier("B0", "Another App", "team1")});
        mServer.SetList(QStringLiteral("/v1/devices"), {DeviceRecord("D1", "Phone", "ENABLED"),
                                                        DeviceRecord("D2", "iPad", "DISABLED")});
        mServer.SetList(QStringLiteral("/v1/certificates"), {CertificateRecord("C2", "other"), CertificateRecord("C1", mJaneDer)});
        mServer.SetList(QStringLiteral("/v1/profiles"),
                        {ProfileRecord(Fields(U1, QStringLiteral("Alpha"), Now().addDays(60)), "P1", "ACTIVE", base),
                         ProfileRecord(Fields(U2, QStringLiteral("Beta"), Now().addDays(30)), "P2")});
        mServer.SetReply(QStringLiteral("/v1/profiles/P1/bundleId"), 200, R"({"data":{"type":"bundleIds","id":"B1"}})");
        mServer.SetReply(QStringLiteral("/v1/profiles/P1/certificates"), 200, R"({"data":[{"type":"certificates","id":"C1"}]})");
        mServer.SetReply(QStringLiteral("/v1/profiles/P1/devices"), 200, R"({"data":[{"type":"devices","id":"D1"}]})");
    }

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        Prefs::Load();
        InstallDesktop();
        mSigner = std::make_unique<ServiceTest::RecordingSigner>(TestSupport::TestRoot() + QStringLiteral("/signer"));
        QVERIFY(mServer.Start());
        mServer.SetRequireValidToken(false);
        qputenv("CVT_ASC_BASE_URL", mServer.BaseUrl().toString().toUtf8());
        mReplies = std::make_unique<QSignalSpy>(&Core::Network(), &QNetworkAccessManager::finished);

        const QString identities = Core::ApplicationSupportDir() + QLatin1Char('/') +
                                   QLatin1String(Core::kBundleIdentifier) + QStringLiteral("/identities");
        mJaneDer = ModelFixtures::MakeIdentity(identities, QStringLiteral("jane"),
                                               QStringLiteral("Apple Development: Jane Doe (TEAM1)")).der;
        QVERIFY(!mJaneDer.isEmpty());

        InstallProfile(Fields(U1, QStringLiteral("Alpha"), Now().addDays(60)));
        InstallProfile(Fields(U3, QStringLiteral("Gamma"), Now().addDays(90)));
        InstallProfile(Fields(UX, QStringLiteral("Other Team"), Now().addDays(90), QStringLiteral("OTHER")));
    }

    void init() {
        mServer.Reset();
        mReplies->clear();
    }

    void openingWithoutCredentials() {
        Apple::APILogin::UpdateFromPrefs({});
        Prefs::SetValue(QStringLiteral("current_team_id"), "");
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Corvinet <= Xcode 15"));
        QCOMPARE(RowUUIDs(w.get()), QStringList({U1, U3, UX}));
        // The keychain list is filled when its listing comes, though hidden without credentials.
        QTRY_COMPARE(Column0(w->CertList()->model()), QStringList{"Apple Development: Jane Doe (TEAM1)"});
        QVERIFY(w->CertList()->isHidden());
        QCOMPARE(watcher->keys, QStringList());
        QVERIFY(!w->AppStoreHoldModal());
        QCoreApplication::processEvents();
        QCOMPARE(mServer.Requests().size(), 0);
    }

    void openingWithATeamWithoutItsKey() {
        UseTeam(false);
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Corvinet (TEAM1) <= Xcode 15"));
        QCOMPARE(RowUUIDs(w.get()), QStringList({U1, U3}));
        QVERIFY(!w->AppStoreHoldModal());
        QCOMPARE(watcher->keys, QStringList());
    }

    void openingWithCredentials() {
        UseTeam(true);
        ServeEverything();
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        // Four lists; the related records wait until a profile is selected.
        QTRY_COMPARE_WITH_TIMEOUT(mReplies->count(), 4, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
        for (const char* key : {"identifiers", "devices", "certificates"})
            QTRY_VERIFY_WITH_TIMEOUT(watcher->keys.contains(QLatin1String(key)), 20000);
        QTest::qWait(100);
        QCOMPARE(mServer.Requests().size(), 4);

        QCOMPARE(w->windowTitle(), QStringLiteral("Corvinet (TEAM1) <= Xcode 15"));
        QVERIFY(watcher->sheetSeen);
        QCOMPARE(watcher->closedBy, QStringLiteral("end_app_store_request"));
        QStringList arrived;
        for (const QString& key : watcher->keys) {
            if (key == QLatin1String("end_app_store_request")) break;
            if (key == QLatin1String("identifiers")) arrived.append("Identifiers");
            if (key == QLatin1String("devices")) arrived.append("Devices");
            if (key == QLatin1String("certificates")) arrived.append("Certificates");
            if (key == QLatin1String("profiles")) arrived.append("Profiles");
        }
        // The lists are read apart, so one may come after the profiles closed the sheet.
        QVERIFY(arrived.contains(QStringLiteral("Profiles")));
        QCOMPARE(watcher->marksAtClose, arrived);
        QVERIFY(!w->AppStoreHoldModal());
        QCOMPARE(ErrorDialogs(w.get()).size(), 0);

        QVERIFY(w->RemoteReceived());
        QCOMPARE(RowUUIDs(w.get()), QStringList({U1, U2, U3}));
        QVERIFY(w->Profiles().front()->ExistsAtApple());
        QCOMPARE(Column0(w->IdentifierList()->model()), QStringList({"Another App", "App One"}));
        QCOMPARE(Column0(w->DeviceList()->model()), QStringList({"iPad", "Phone"}));
        const auto* certs = static_cast<RelatedItemsModel*>(w->CertList()->model());
        // The keychain is listed while the loop runs, and may answer after Apple.
        QTRY_COMPARE_WITH_TIMEOUT(certs->rowCount(), 1, 20000);
        const auto* jane = std::any_cast<std::shared_ptr<Apple::Keychain::Certificate>>(&certs->TagAt(0));
        QVERIFY(jane && *jane && (*jane)->OnlineCert());
        QCOMPARE((*jane)->OnlineCert()->AppleID(), QStringLiteral("C1"));

        // Selecting the merged profile asks for its related records, and marks its app identifier,
        // certificate and device when they arrive.
        const auto alpha = w->Profiles().front();
        SelectRow(w.get(), 0);
        QCOMPARE(w->SelectedProfile(), alpha);
        QTRY_COMPARE_WITH_TIMEOUT(mReplies->count(), 7, 20000);
        QTRY_COMPARE(watcher->relatedFor, alpha);
        // The three replies are read apart and each marks what it brought, in any order.
        QTRY_COMPARE_WITH_TIMEOUT(alpha->RelatedDevices(), QStringList{"D1"}, 20000);
        const auto related = [&](RelatedItemsListbox* list) {
            const auto* model = static_cast<RelatedItemsModel*>(list->model());
            QStringList out;
            for (int r = 0; r < model->rowCount(); ++r)
                if (RelatedListStyle::Facts(model->Kind(), model->TagAt(r), alpha.get(), Now(), false).related)
                    out.append(model->index(r, 0).data().toString());
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(related(w->IdentifierList()), QStringList{"App One"}, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(related(w->DeviceList()), QStringList{"Phone"}, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(related(w->CertList()), QStringList{"Apple Development: Jane Doe (TEAM1)"}, 20000);

        // Every request carried the team's token.
        for (const FakeAsc::Request& r : mServer.Requests()) QVERIFY(r.authorization.startsWith("Bearer "));
    }

    // A profile installed twice (the same UUID under two or three file names) is at Apple from every
    // copy: each row takes Apple's record, none reads as missing there, and each, selected, has its
    // related records marked, asked for once.
    void everyInstalledCopyTakesApplesRecord_data() {
        QTest::addColumn<int>("copies");
        QTest::newRow("one file") << 1;
        QTest::newRow("two files") << 2;
        QTest::newRow("three files") << 3;
    }

    void everyInstalledCopyTakesApplesRecord() {
        QFETCH(int, copies);
        QStringList extra;
        const auto removeCopies = qScopeGuard([&extra] {
            for (const QString& name : std::as_const(extra)) QFile::remove(ProfilesFolder() + QLatin1Char('/') + name);
        });
        for (int i = 2; i <= copies; ++i) {
            extra.append(QStringLiteral("Alpha copy %1.mobileprovision").arg(i));
            InstallProfile(Fields(U1, QStringLiteral("Alpha"), Now().addDays(60)), extra.last());
        }
        UseTeam(true);
        ServeEverything();
        Apple::Testing::ForgetRelatedRecords();
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
        const ProfileListModel* model = w->ProfileModel();
        QList<int> rows;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->ProfileAt(r)->UUID() == U1) rows.append(r);
        QCOMPARE(rows.size(), copies);
        for (const int r : rows) {
            QCOMPARE(model->ProfileAt(r)->AppleID(), QStringLiteral("P1"));
            QCOMPARE(model->index(r, ProfileListStyle::Status).data(Qt::AccessibleTextRole).toString(),
                     copies > 1 ? QStringLiteral("Duplicate") : QStringLiteral("No issues"));
            QVERIFY(!model->index(r, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("Does not exist")));
        }
        for (const int r : rows) {
            SelectRow(w.get(), r);
            const auto selected = w->SelectedProfile();
            QCOMPARE(selected, model->ProfileAt(r));
            QTRY_COMPARE_WITH_TIMEOUT(selected->RelatedDevices(), QStringList{"D1"}, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(selected->RelatedCerts(), QStringList{"C1"}, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(selected->RelatedBundleID(), QStringLiteral("B1"), 20000);
        }
        QCOMPARE(RelatedRequests(QStringLiteral("P1")), 3);
    }

    // Apple's record of an installed UUID says other than the file: the row shows the file's own
    // name, date and time to live, its state follows the file's date, and the tooltip tells what
    // Apple's record says.
    void anInstalledFileKeepsItsOwnFacts_data() {
        QTest::addColumn<QDateTime>("fileExpires");
        QTest::addColumn<QDateTime>("appleExpires");
        QTest::addColumn<QString>("status");  // the status column in words
        const QDateTime in2020(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime in2027(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("Apple says it expired in 2020, the file runs to 2027") << in2027 << in2020 << "No issues";
        QTest::newRow("Apple says it runs on, the file has expired") << Now().addDays(-2) << in2027 << "Expired";
        QTest::newRow("both say the same") << in2027 << in2027 << "No issues";
    }

    void anInstalledFileKeepsItsOwnFacts() {
        QFETCH(QDateTime, fileExpires);
        QFETCH(QDateTime, appleExpires);
        QFETCH(QString, status);
        const QString UE = QStringLiteral("BBBBBBBB-0000-0000-0000-0000000000E5");
        ModelFixtures::ProfileFields file = Fields(UE, QStringLiteral("Ember"), fileExpires);
        ModelFixtures::ProfileFields apple = Fields(UE, QStringLiteral("Ember as Apple has it"), appleExpires);
        apple.timeToLive = 30;
        InstallProfile(file);
        const auto removeFile =
            qScopeGuard([&UE] { QFile::remove(ProfilesFolder() + QLatin1Char('/') + UE + QStringLiteral(".mobileprovision")); });
        UseTeam(true);
        ServeEverything();
        mServer.SetList(QStringLiteral("/v1/profiles"), {ProfileRecord(apple, QStringLiteral("P5"))});
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
        const int row = RowOf(w.get(), UE);
        QVERIFY(row >= 0);
        const ProfileListModel* model = w->ProfileModel();
        QVERIFY(model->ProfileAt(row)->ExistsAtApple());
        const auto cell = [&](int column, int role = Qt::DisplayRole) { return model->index(row, column).data(role).toString(); };
        QCOMPARE(cell(ProfileListStyle::Name), QStringLiteral("Ember"));
        QCOMPARE(cell(ProfileListStyle::ExpDate), fileExpires.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(cell(ProfileListStyle::TTL), QStringLiteral("365 Days"));
        QCOMPARE(cell(ProfileListStyle::Status, Qt::AccessibleTextRole), status);
        const QString told = QStringLiteral("Your Apple Developer account gives another expiration date: ") +
                             appleExpires.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(cell(ProfileListStyle::Name, Qt::ToolTipRole).contains(told), fileExpires != appleExpires);
    }

    // Pages that shift while a list is read (a record added meanwhile) bring a record twice: every
    // list keeps one row per id.
    void everyListKeepsOneRowPerId_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("devices") << "/v1/devices" << QStringList{"iPad", "Phone"};
        QTest::newRow("app identifiers") << "/v1/bundleIds" << QStringList{"Another App", "App One"};
        QTest::newRow("certificates") << "/v1/certificates" << QStringList{"C2", "C1"};
        QTest::newRow("profiles") << "/v1/profiles" << QStringList{U1, U2, U3};
    }

    void everyListKeepsOneRowPerId() {
        QFETCH(QString, list);
        QFETCH(QStringList, rows);
        UseTeam(true);
        ServeEverything();
        // One record a page: the last of one page comes again as the first of the next.
        if (list == QLatin1String("/v1/devices"))
            mServer.SetList(list, {DeviceRecord("D1", "Phone", "ENABLED"), DeviceRecord("D2", "iPad", "DISABLED"),
                                   DeviceRecord("D2", "iPad", "DISABLED")}, 1);
        if (list == QLatin1String("/v1/bundleIds"))
            mServer.SetList(list, {Identifier("B1", "App One", "TEAM1"), Identifier("B1", "App One", "TEAM1"),
                                   Identifier("B0", "Another App", "team1")}, 1);
        if (list == QLatin1String("/v1/certificates"))
            mServer.SetList(list, {CertificateRecord("C2", "other"), CertificateRecord("C1", mJaneDer),
                                   CertificateRecord("C1", mJaneDer)}, 1);
        if (list == QLatin1String("/v1/profiles")) {
            const QString base = mServer.BaseUrl().toString();
            mServer.SetList(list, {ProfileRecord(Fields(U1, QStringLiteral("Alpha"), Now().addDays(60)), "P1", "ACTIVE", base),
                                   ProfileRecord(Fields(U2, QStringLiteral("Beta"), Now().addDays(30)), "P2"),
                                   ProfileRecord(Fields(U2, QStringLiteral("Beta"), Now().addDays(30)), "P2")}, 1);
        }
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
        for (const char* key : {"identifiers", "devices", "certificates"})
            QTRY_VERIFY_WITH_TIMEOUT(watcher->keys.contains(QLatin1String(key)), 20000);
        QStringList shown;
        if (list == QLatin1String("/v1/devices")) shown = Column0(w->DeviceList()->model());
        if (list == QLatin1String("/v1/bundleIds")) shown = Column0(w->IdentifierList()->model());
        if (list == QLatin1String("/v1/certificates"))
            for (const auto& c : w->OnlineCertificates()) shown.append(c->AppleID());
        if (list == QLatin1String("/v1/profiles")) shown = RowUUIDs(w.get());
        QCOMPARE(shown, rows);
    }

    // Answers that come after the user moved on to Show All belong to a view that is gone.
    void lateAnswersOfTheRefreshBeforeAreDropped() {
        UseTeam(true);
        ServeEverything();
        FakeAsc::Reply held;
        held.behaviour = Behaviour::Held;
        held.body = Server::ListDocument({DeviceRecord("D9", "Stale Phone", "ENABLED")});
        mServer.SetReply(QStringLiteral("/v1/devices"), held);
        held.body = Server::ListDocument({ProfileRecord(Fields(U2, QStringLiteral("Stale"), Now().addDays(30)), "P2")});
        mServer.SetReply(QStringLiteral("/v1/profiles"), held);
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QTRY_COMPARE_WITH_TIMEOUT(mServer.RequestsFor(QStringLiteral("/v1/profiles")).size(), 1, 20000);
        QVERIFY(w->AppStoreHoldModal());

        TeamMenuItem showAll(QStringLiteral("Show All"), QString());
        w->TeamMenuItem_SelectionDelegate(showAll);
        QCOMPARE(w->CurrentTeamID(), QString());
        QVERIFY(!w->AppStoreHoldModal());
        watcher->keys.clear();
        mServer.ReleaseHeld();
        QTest::qWait(200);
        QCoreApplication::processEvents();
        QCOMPARE(watcher->keys.filter(QRegularExpression("^(devices|profiles|show_dialog|end_app_store_request)$")), QStringList());
        QCOMPARE(w->DeviceList()->model()->rowCount(), 0);
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QCOMPARE(RowUUIDs(w.get()), QStringList({U1, U3, UX}));
    }

    // A refresh asks Apple for its lists only: the related records of a profile are asked for when
    // it is selected, once a refresh, whatever the number of profiles on both sides.
    void relatedRecordsAreAskedForTheSelectedProfileOnly() {
        UseTeam(true);
        ServeEverything();
        const QString base = mServer.BaseUrl().toString();
        mServer.SetList(QStringLiteral("/v1/profiles"),
                        {ProfileRecord(Fields(U1, QStringLiteral("Alpha"), Now().addDays(60)), "P1", "ACTIVE", base),
                         ProfileRecord(Fields(U3, QStringLiteral("Gamma"), Now().addDays(90)), "P3", "ACTIVE", base),
                         ProfileRecord(Fields(U2, QStringLiteral("Beta"), Now().addDays(30)), "P2", "ACTIVE", base)});
        Apple::Testing::ForgetRelatedRecords();
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
        QTest::qWait(100);
        QCOMPARE(mServer.Requests().size(), 4);

        // A profile known only at Apple marks no rows and asks for nothing.
        SelectRow(w.get(), RowOf(w.get(), U2));
        QTest::qWait(100);
        QCOMPARE(RelatedRequests(QStringLiteral("P2")), 0);

        SelectRow(w.get(), RowOf(w.get(), U1));
        QTRY_COMPARE(watcher->relatedFor, w->SelectedProfile());
        QTRY_COMPARE_WITH_TIMEOUT(w->SelectedProfile()->RelatedDevices(), QStringList{"D1"}, 20000);
        QCOMPARE(RelatedRequests(QStringLiteral("P1")), 3);
        QCOMPARE(RelatedRequests(QStringLiteral("P3")), 0);

        // Selected again within the refresh: what it learnt stands, nothing is asked again.
        SelectRow(w.get(), RowOf(w.get(), U3));
        QTRY_COMPARE_WITH_TIMEOUT(RelatedRequests(QStringLiteral("P3")), 3, 20000);
        SelectRow(w.get(), RowOf(w.get(), U1));
        QCOMPARE(w->SelectedProfile()->RelatedDevices(), QStringList{"D1"});
        QTest::qWait(100);
        QCOMPARE(RelatedRequests(QStringLiteral("P1")), 3);
        QCOMPARE(mServer.RequestsFor(QStringLiteral("/v1/profiles")).size(), 1);
    }

    // Apple's side changes between two refreshes (here the profile's devices): every full refresh
    // asks for a selected profile's related records again, so its rows are marked as Apple has them.
    void aFullRefreshAsksForTheRelatedRecordsAgain_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Profiles > Refresh") << "refresh";
        QTest::newRow("a team switch and back") << "team";
        QTest::newRow("new credentials") << "credentials";
    }

    void aFullRefreshAsksForTheRelatedRecordsAgain() {
        QFETCH(QString, how);
        UseTeam(true);
        Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1")),
                                          ServiceTest::Team(QStringLiteral("OTHER"), QStringLiteral("KEY2"))});
        ServeEverything();
        Apple::Testing::ForgetRelatedRecords();
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
        SelectRow(w.get(), RowOf(w.get(), U1));
        QTRY_COMPARE_WITH_TIMEOUT(w->SelectedProfile()->RelatedDevices(), QStringList{"D1"}, 20000);
        QCOMPARE(RelatedRequests(QStringLiteral("P1")), 3);

        mServer.SetReply(QStringLiteral("/v1/profiles/P1/devices"), 200, R"({"data":[{"type":"devices","id":"D2"}]})");
        if (how == QLatin1String("refresh")) {
            MainMenuBar::Instance()->Item(QStringLiteral("ProfilesRefresh"))->trigger();
        } else if (how == QLatin1String("team")) {
            TeamMenuItem other(QStringLiteral("Team (OTHER)"), QStringLiteral("OTHER"));
            w->TeamMenuItem_SelectionDelegate(other);
            QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
            TeamMenuItem back(QStringLiteral("Team (TEAM1)"), QStringLiteral("TEAM1"));
            w->TeamMenuItem_SelectionDelegate(back);
        } else {
            Messaging::Send(QStringLiteral("creds_update"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
        QCOMPARE(w->CurrentTeamID(), QStringLiteral("TEAM1"));
        SelectRow(w.get(), RowOf(w.get(), U1));
        QTRY_COMPARE_WITH_TIMEOUT(w->SelectedProfile()->RelatedDevices(), QStringList{"D2"}, 20000);
        QCOMPARE(RelatedRequests(QStringLiteral("P1")), 6);
    }

    // What escapes a listing of the profiles folder (the disk failed under it) is told as a command's
    // failure; the application goes on, and the next refresh lists the folder again.
    void aListingThatFailsIsToldAndTheWindowGoesOn() {
        Apple::APILogin::UpdateFromPrefs({});
        Prefs::SetValue(QStringLiteral("current_team_id"), "");
        QStringList told, unhandled;
        const Guard::FailureReporter reporter =
            Guard::SetCommandFailureReporter([&told](const QString&, const QString& detail) { told.append(detail); });
        const Guard::ExceptionHandler handler =
            Guard::SetUnhandledHandler([&unhandled](const std::exception& e) { unhandled.append(Guard::Describe(e)); });
        Apple::Testing::ForgetListedProfiles();
        Apple::Testing::SetListingFileHook([] { throw IOException(QStringLiteral("The disk went away.")); });
        auto watcher = Watch();
        const auto w = Open(*watcher);
        Apple::Testing::SetListingFileHook({});
        Guard::SetCommandFailureReporter(reporter);
        Guard::SetUnhandledHandler(handler);
        QVERIFY(w);
        QCOMPARE(unhandled, QStringList());
        QCOMPARE(told, QStringList{"The disk went away."});
        QVERIFY(w->isVisible());
        QCOMPARE(RowUUIDs(w.get()), QStringList());

        w->RefreshAll();
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QCOMPARE(RowUUIDs(w.get()), QStringList({U1, U3, UX}));
    }

    // A selected profile's related records wait for their token while the loop runs: a signer that
    // hangs does not hold the window, and a signing that failed is not tried again at every
    // selection, only once its time is up.
    void selectionWaitsForItsToken() {
        UseTeam(true);
        ServeEverything();
        Apple::Testing::ForgetRelatedRecords();
        qint64 offset = 0;
        struct Restore {
            ServiceTest::RecordingSigner* signer;
            ~Restore() {
                signer->Hold(false);
                signer->SetStatus(0);
                qunsetenv("CVT_TOOL_TIMEOUT_TOKENQUILL");
                Apple::AppleJWT::SetClock({});
            }
        } restore{mSigner.get()};
        Apple::AppleJWT::SetClock([&offset] { return QDateTime::currentDateTimeUtc().addSecs(offset); });
        // A signing that held the loop would end here, for the signer is released from the loop alone.
        qputenv("CVT_TOOL_TIMEOUT_TOKENQUILL", "60000");
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
        const int runs = mSigner->Runs();

        // The lists' token has expired by the time the user selects a profile, and the signer hangs.
        offset = 200;
        mSigner->Hold(true);
        SelectRow(w.get(), RowOf(w.get(), U1));
        QTRY_COMPARE_WITH_TIMEOUT(mSigner->Runs(), runs + 1, 20000);
        QTest::qWait(300);
        QCOMPARE(RelatedRequests(QStringLiteral("P1")), 0);

        // It fails: selecting the profile again asks nothing until the failure's time is up.
        mSigner->SetStatus(1);
        bool ended = false;
        QObject context;
        Apple::AppleJWT::WhenTokenReady(QStringLiteral("TEAM1"), &context, [&ended] { ended = true; });
        mSigner->Hold(false);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        SelectRow(w.get(), RowOf(w.get(), U3));
        SelectRow(w.get(), RowOf(w.get(), U1));
        QTest::qWait(300);
        QCOMPARE(mSigner->Runs(), runs + 1);
        QCOMPARE(RelatedRequests(QStringLiteral("P1")), 0);

        mSigner->SetStatus(0);
        offset += Apple::AppleJWT::kFailureKeptSecs;
        SelectRow(w.get(), RowOf(w.get(), U3));
        SelectRow(w.get(), RowOf(w.get(), U1));
        QTRY_COMPARE_WITH_TIMEOUT(RelatedRequests(QStringLiteral("P1")), 3, 20000);
        QCOMPARE(mSigner->Runs(), runs + 2);
        QTRY_COMPARE_WITH_TIMEOUT(w->SelectedProfile()->RelatedDevices(), QStringList{"D1"}, 20000);
    }

    // After a team switch, a 429 that a related request of the team shown before still gets neither
    // ends the new team's related requests nor shows the rate-limit message over its view.
    void aRateLimitOfTheTeamBeforeIsDropped() {
        UseTeam(true);
        Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1")), ServiceTest::Team(QStringLiteral("OTHER"), QStringLiteral("KEY2"))});
        ServeEverything();
        Apple::Testing::ForgetRelatedRecords();
        const QByteArray limited = Server::ErrorDocument(429, "The request rate limit has been reached.", "Wait.");
        for (const char* relation : {"bundleId", "certificates", "devices"})
            mServer.SetReply(QStringLiteral("/v1/profiles/P1/") + QLatin1String(relation),
                             FakeAsc::Reply{429, limited, {}, Behaviour::Held});
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
        SelectRow(w.get(), RowOf(w.get(), U1));
        QTRY_COMPARE_WITH_TIMEOUT(RelatedRequests(QStringLiteral("P1")), 3, 20000);

        // The other team's profile at Apple, its related records held until the late 429 has come.
        const QString base = mServer.BaseUrl().toString();
        mServer.SetList(QStringLiteral("/v1/profiles"),
                        {ProfileRecord(Fields(UX, QStringLiteral("Other Team"), Now().addDays(90), QStringLiteral("OTHER")), "PX",
                                       "ACTIVE", base)});
        for (const auto& [relation, body] : {std::pair{"bundleId", R"({"data":{"id":"B1"}})"},
                                             std::pair{"certificates", R"({"data":[{"id":"C1"}]})"},
                                             std::pair{"devices", R"({"data":[{"id":"D1"}]})"}})
            mServer.SetReply(QStringLiteral("/v1/profiles/PX/") + QLatin1String(relation),
                             FakeAsc::Reply{200, body, {}, Behaviour::Held});
        TeamMenuItem other(QStringLiteral("Other"), QStringLiteral("OTHER"));
        w->TeamMenuItem_SelectionDelegate(other);
        QTRY_VERIFY_WITH_TIMEOUT(w->RemoteReceived() && !w->AppStoreHoldModal(), 20000);
        SelectRow(w.get(), RowOf(w.get(), UX));
        QTRY_COMPARE_WITH_TIMEOUT(RelatedRequests(QStringLiteral("PX")), 3, 20000);
        watcher->dialogPairs.clear();
        mServer.ReleaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(w->SelectedProfile()->RelatedDevices(), QStringList{"D1"}, 20000);
        QTRY_COMPARE(w->SelectedProfile()->RelatedCerts(), QStringList{"C1"});
        QTest::qWait(100);
        QCOMPARE(watcher->dialogPairs, QStringList());
        QCOMPARE(ErrorDialogs(w.get()).size(), 0);
    }

    void failingServer_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("replies");
        QTest::addColumn<bool>("remoteReceived");
        QTest::newRow("profiles answer 500") << "500" << 4 << false;
        QTest::newRow("every answer 401") << "401" << 4 << false;
        QTest::newRow("profiles answer no JSON") << "notjson" << 4 << false;
        QTest::newRow("garbage instead of HTTP") << "garbage" << 4 << false;
        QTest::newRow("connection refused") << "refused" << 4 << false;
    }

    void failingServer() {
        QFETCH(QString, how);
        QFETCH(int, replies);
        QFETCH(bool, remoteReceived);
        UseTeam(true);
        ServeEverything();
        std::unique_ptr<Server> gone;
        if (how == QLatin1String("500")) {
            mServer.SetReply(QStringLiteral("/v1/profiles"), 500, Server::ErrorDocument(500, "Server trouble", "Try later"));
        } else if (how == QLatin1String("401")) {
            for (const char* path : {"/v1/bundleIds", "/v1/devices", "/v1/certificates", "/v1/profiles"})
                mServer.SetReply(QLatin1String(path), 401, Server::ErrorDocument(401, "Not allowed", "Bad key"));
        } else if (how == QLatin1String("notjson")) {
            mServer.SetReply(QStringLiteral("/v1/profiles"), 200, "<html>garbage");
        } else if (how == QLatin1String("garbage")) {
            FakeAsc::Reply garbage;
            garbage.behaviour = Behaviour::Garbage;
            for (const char* path : {"/v1/bundleIds", "/v1/devices", "/v1/certificates", "/v1/profiles"})
                mServer.SetReply(QLatin1String(path), garbage);
        } else {
            gone = std::make_unique<Server>();
            QVERIFY(gone->Start());
            qputenv("CVT_ASC_BASE_URL", gone->BaseUrl().toString().toUtf8());
            gone.reset();
        }
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QTRY_COMPARE_WITH_TIMEOUT(mReplies->count(), replies, 20000);
        // An error's body is read beside the loop: its message comes some time after the reply.
        QTRY_VERIFY_WITH_TIMEOUT(!watcher->dialogPairs.isEmpty() && !w->AppStoreHoldModal(), 20000);
        QTest::qWait(200);
        qputenv("CVT_ASC_BASE_URL", mServer.BaseUrl().toString().toUtf8());

        QVERIFY(watcher->sheetSeen);
        QVERIFY(!w->AppStoreHoldModal());
        QCOMPARE(w->RemoteReceived(), remoteReceived);
        // The installed profiles stay listed whatever Apple answered.
        QCOMPARE(RowUUIDs(w.get()), QStringList({U1, U3}));
        QCOMPARE(ErrorDialogs(w.get()).size(), watcher->DistinctDialogs());
        if (how == QLatin1String("500") || how == QLatin1String("401")) {
            const QString expected = how == QLatin1String("500") ? "Server trouble|Try later" : "Not allowed|Bad key";
            // Every request that failed says so; the same words are shown once.
            QStringList pairs = watcher->dialogPairs;
            pairs.removeDuplicates();
            QCOMPARE(pairs, QStringList{expected});
            QCOMPARE(ErrorDialogs(w.get()).size(), 1);
            const QMessageBox* box = ErrorDialogs(w.get()).first();
            QCOMPARE(box->text() + "|" + box->informativeText(), expected);
        }
        if (how == QLatin1String("notjson"))
            QCOMPARE(watcher->dialogPairs,
                     QStringList{"The App Store Connect API sent a reply that Corvinet cannot read.|Try again later. (HTTP status 200)"});
        if (how == QLatin1String("garbage") || how == QLatin1String("refused")) {
            // Every list failed for one cause: one message for the refresh.
            QCOMPARE(watcher->dialogPairs.size(), 1);
            QCOMPARE(watcher->closedBy, QStringLiteral("show_dialog"));
        }
        if (how == QLatin1String("401")) {
            QCOMPARE(w->IdentifierList()->model()->rowCount(), 0);
            QCOMPARE(w->DeviceList()->model()->rowCount(), 0);
        }
        if (how == QLatin1String("500")) QCOMPARE(w->DeviceList()->model()->rowCount(), 2);

        // The same failure on the next refresh is shown again.
        if (how == QLatin1String("500")) {
            mReplies->clear();
            w->RefreshAll();
            QTRY_COMPARE_WITH_TIMEOUT(mReplies->count(), 4, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(ErrorDialogs(w.get()).size(), 2, 20000);
        }
    }

    // A list whose pages come slowly but never end holds the loading sheet no longer than the
    // refresh's list deadline: the sheet closes with the time-out message, and what came is shown.
    // The deadline passes once the other lists and some pages have come.
    void aSlowListEndsAtTheListDeadline() {
        UseTeam(true);
        ServeEverything();
        std::vector<json> profiles;
        for (int i = 0; i < 200; ++i)
            profiles.push_back(ProfileRecord(Fields(QStringLiteral("CCCCCCCC-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0')),
                                                    QStringLiteral("Slow %1").arg(i), Now().addDays(30)),
                                             QStringLiteral("S%1").arg(i)));
        // 200 pages of one profile, each in time: 100 s in all.
        mServer.SetList(QStringLiteral("/v1/profiles"), profiles, 1, 500);
        auto watcher = Watch();
        const auto w = Open(*watcher);
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(Column0(w->DeviceList()->model()).size() == 2 && Column0(w->IdentifierList()->model()).size() == 2 &&
                                     mServer.RequestsFor(QStringLiteral("/v1/profiles")).size() >= 2,
                                 60000);
        QVERIFY(w->AppStoreHoldModal());
        Apple::API::Testing::PassListDeadline();
        QTRY_VERIFY_WITH_TIMEOUT(watcher->sheetSeen && !w->AppStoreHoldModal(), 60000);
        QCOMPARE(watcher->closedBy, QStringLiteral("show_dialog"));
        QTRY_COMPARE(ErrorDialogs(w.get()).size(), 1);
        QCOMPARE(ErrorDialogs(w.get()).first()->text(), QStringLiteral("The App Store Connect API did not answer in time."));
        QTRY_COMPARE(Apple::API::Testing::RequestsUnderWay(), 0);
        QVERIFY(mServer.RequestsFor(QStringLiteral("/v1/profiles")).size() < 200);
        // What came is shown; the installed profiles stay as they were.
        QCOMPARE(Column0(w->IdentifierList()->model()), QStringList({"Another App", "App One"}));
        QCOMPARE(Column0(w->DeviceList()->model()), QStringList({"iPad", "Phone"}));
        QVERIFY(!w->RemoteReceived());
        QCOMPARE(RowUUIDs(w.get()), QStringList({U1, U3}));
    }
};

CVT_TEST_MAIN(TestMainWindowRefresh)
#include "tst_mainwindow_refresh.moc"
