// The App Store Connect client against the fake server, with tokens signed by the real tokenquill
// of the bundle: every request the server sees must carry a valid ES256 token of the team's key.

#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "FakeAscServer.h"
#include "LoopStall.h"
#include "QtWarnings.h"

#include "core/Network.h"
#include "core/JsonInput.h"
#include "core/OffThread.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "model/ApiAccess.h"
#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "model/ProvisioningProfile.h"
#include "service/API.h"
#include "service/APILogin.h"
#include "service/AppleJWT.h"
#include "shell/Logging.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <optional>
#include <stdexcept>

using json = nlohmann::ordered_json;
using FakeAsc::Behaviour;
using FakeAsc::Server;

namespace {

// The client has had n replies and has read them (a page is read on a worker thread after its
// reply's event).
#define WAIT_FOR_REPLIES(n)                                                                        \
    do {                                                                                           \
        QTRY_COMPARE_WITH_TIMEOUT(mReplies->count(), n, 20000);                                    \
        QTRY_COMPARE_WITH_TIMEOUT(Apple::API::Testing::RequestsUnderWay(), 0, 20000);              \
    } while (false)

json Identifier(int i) {
    return {{"type", "bundleIds"},
            {"id", "B" + std::to_string(i)},
            {"attributes", {{"name", "App " + std::to_string(i)}, {"identifier", "com.example.app" + std::to_string(i)},
                            {"platform", "IOS"}, {"seedId", "TEAM1"}}}};
}

json Device(int i) {
    return {{"type", "devices"},
            {"id", "D" + std::to_string(i)},
            {"attributes", {{"name", "Phone " + std::to_string(i)}, {"addedDate", "2025-06-13T07:36:07.000+0000"},
                            {"deviceClass", "IPHONE"}, {"model", "iPhone 15"}, {"udid", "UDID" + std::to_string(i)},
                            {"platform", "IOS"}, {"status", "ENABLED"}}}};
}

json Certificate(int i) {
    return {{"type", "certificates"},
            {"id", "C" + std::to_string(i)},
            {"attributes", {{"serialNumber", "0" + std::to_string(i)}, {"certificateContent", "TUlJ"}, {"csrContent", nullptr},
                            {"displayName", "Dev " + std::to_string(i)}, {"expirationDate", "2030-06-13T07:36:07.000+0000"},
                            {"name", "Apple Development"}, {"platform", "IOS"}, {"certificateType", "DEVELOPMENT"}}}};
}

json Profile(int i) {
    const std::string n = std::to_string(i);
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>AppIDName</key><string>App</string>"
        "<key>ApplicationIdentifierPrefix</key><array><string>TEAM1</string></array>"
        "<key>CreationDate</key><date>2025-01-01T00:00:00Z</date>"
        "<key>DeveloperCertificates</key><array/>"
        "<key>Entitlements</key><dict><key>application-identifier</key><string>TEAM1.com.example.app</string></dict>"
        "<key>ExpirationDate</key><date>2030-01-01T00:00:00Z</date>"
        "<key>IsXcodeManaged</key><false/>"
        "<key>Name</key><string>Profile " + n + "</string>"
        "<key>Platform</key><array><string>iOS</string></array>"
        "<key>TeamIdentifier</key><array><string>TEAM1</string></array>"
        "<key>TeamName</key><string>Team</string>"
        "<key>TimeToLive</key><integer>365</integer>"
        "<key>UUID</key><string>00000000-0000-0000-0000-00000000000" + n + "</string>"
        "<key>Version</key><integer>1</integer>"
        "</dict></plist>";
    return {{"type", "profiles"},
            {"id", "P" + n},
            {"attributes", {{"profileContent", QByteArray::fromStdString(plist).toBase64().toStdString()},
                            {"profileState", "ACTIVE"}}},
            {"relationships", json::object()}};
}

// The lines of log.txt that hold the text.
QStringList LogLinesWith(const QString& text) {
    QFile log(Core::AppDataDir() + QStringLiteral("/log.txt"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (line.contains(text.toUtf8())) lines.append(QString::fromUtf8(line));
    return lines;
}

QString DialogText(const std::any& value, const char* member) {
    const json dialog = std::any_cast<json>(value);
    return dialog.contains(member) ? QString::fromStdString(dialog.at(member).get<std::string>()) : QString();
}

template <typename T>
QStringList AppleIDs(const std::any& value) {
    QStringList ids;
    for (const auto& r : std::any_cast<const std::vector<std::shared_ptr<T>>&>(value)) ids.append(r->AppleID());
    return ids;
}

QStringList Ids(const char* prefix, std::initializer_list<int> numbers) {
    QStringList out;
    for (int n : numbers) out.append(QString::fromLatin1(prefix) + QString::number(n));
    return out;
}

// The body in the chunked transfer coding, a megabyte a chunk.
QByteArray Chunked(const QByteArray& body) {
    constexpr qsizetype kChunk = 1024 * 1024;
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += kChunk) {
        const QByteArray chunk = body.mid(at, kChunk);
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace

class TestAPI : public QObject {
    Q_OBJECT

    Server mServer;
    Server mOther;  // another origin: it must never see a request
    std::shared_ptr<ServiceTest::Recorder> mBus = std::make_shared<ServiceTest::Recorder>();
    std::unique_ptr<QSignalSpy> mReplies;
    QByteArray mKey;


    // The four lists of a refresh; waits until they have ended, the profiles' with
    // "end_app_store_request" (told or not) and every list with its own end.
    void RefreshLists() {
        Apple::API::CancelRequests();
        mBus->messages.clear();
        Apple::API::GetAppIdentifiers(QStringLiteral("TEAM1"));
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::GetCertificates(QStringLiteral("TEAM1"));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        QTRY_VERIFY_WITH_TIMEOUT(mBus->Keys().contains(QStringLiteral("end_app_store_request")) ||
                                     mBus->Keys().count(QStringLiteral("show_dialog")) > 0,
                                 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Apple::API::Testing::RequestsUnderWay(), 0, 20000);
    }

    // The devices list of two pages is asked for; the server holds its first page.
    void AskForHeldDevicesList() {
        FakeAsc::Reply first;
        first.behaviour = Behaviour::Held;
        first.body = Server::ListDocument({Device(1)}, mServer.BaseUrl().toString() + QStringLiteral("/v1/more/devices"));
        mServer.SetReply(QStringLiteral("/v1/devices"), first);
        mServer.SetList(QStringLiteral("/v1/more/devices"), {Device(2)});
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        QTRY_COMPARE_WITH_TIMEOUT(mServer.Requests().size(), 1, 20000);
    }

    void ServeEveryList() {
        for (const char* path : {"/v1/bundleIds", "/v1/devices", "/v1/certificates", "/v1/profiles"})
            mServer.SetList(QLatin1String(path), {});
    }

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        QVERIFY2(QFileInfo(Core::ToolPath(QStringLiteral("tokenquill"))).isExecutable(), "tokenquill is not built");
        mKey = ServiceTest::MakeKey(TestSupport::TestRoot() + QStringLiteral("/AuthKey_KEY1.p8"));
        QVERIFY(!mKey.isEmpty());
        QVERIFY(mServer.Start());
        QVERIFY(mOther.Start());
        mServer.AddKey(QStringLiteral("KEY1"), mKey, QStringLiteral("ISSUER1"));
        mOther.AddKey(QStringLiteral("KEY1"), mKey, QStringLiteral("ISSUER1"));
        Messaging::AddReceiver(mBus);
        mReplies = std::make_unique<QSignalSpy>(&Core::Network(), &QNetworkAccessManager::finished);
        Logging::Init();
    }

    void init() {
        qputenv("CVT_ASC_BASE_URL", mServer.BaseUrl().toString().toUtf8());
        Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                            QStringLiteral("ISSUER1"), mKey)});
        mServer.Reset();
        mOther.Reset();
        // Each test is a refresh of its own: what one refresh has told is not told twice.
        Apple::API::CancelRequests();
        mBus->messages.clear();
        mReplies->clear();
    }

    void cleanup() {
        Core::SetRequestDeadlineMs(0);
        for (const auto& r : mServer.Requests()) {
            QVERIFY2(r.tokenValid, qPrintable(r.tokenProblem + QStringLiteral(" at ") + QString::fromLatin1(r.target)));
            QVERIFY2(r.headers.value("authorization").startsWith("Bearer "), r.target.constData());
        }
        QCOMPARE(mOther.Requests().size(), 0);
    }

    void fourRequests() {
        mServer.SetList(QStringLiteral("/v1/bundleIds"), {Identifier(1), Identifier(2)});
        mServer.SetList(QStringLiteral("/v1/devices"), {Device(1)});
        mServer.SetList(QStringLiteral("/v1/certificates"), {Certificate(1), Certificate(2), Certificate(3)});
        mServer.SetList(QStringLiteral("/v1/profiles"), {Profile(1), Profile(2)});

        Apple::API::GetAppIdentifiers(QStringLiteral("TEAM1"));
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::GetCertificates(QStringLiteral("TEAM1"));
        QVERIFY(mBus->messages.isEmpty());
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        // The waiting sheet opens before the profiles request goes out.
        QCOMPARE(mBus->Keys(), QStringList{QStringLiteral("start_app_store_request")});
        WAIT_FOR_REPLIES(4);

        QStringList targets;
        for (const auto& r : mServer.Requests()) targets.append(QString::fromLatin1(r.target));
        targets.sort();
        QCOMPARE(targets, QStringList({"/v1/bundleIds?limit=200", "/v1/certificates?limit=200", "/v1/devices?limit=200",
                                       "/v1/profiles?limit=200"}));
        const QStringList keys = mBus->Keys();
        QCOMPARE(keys.size(), 6);
        QCOMPARE(keys.first(), QStringLiteral("start_app_store_request"));
        // The lists are read apart and arrive in any order; the profiles end the request.
        QCOMPARE(keys.indexOf(QStringLiteral("end_app_store_request")), keys.indexOf(QStringLiteral("profiles")) + 1);
        QCOMPARE(AppleIDs<Apple::ApplicationIdentifier>(mBus->Value(QStringLiteral("identifiers"))), Ids("B", {1, 2}));
        QCOMPARE(AppleIDs<Apple::Device>(mBus->Value(QStringLiteral("devices"))), Ids("D", {1}));
        QCOMPARE(AppleIDs<Apple::Certificate>(mBus->Value(QStringLiteral("certificates"))), Ids("C", {1, 2, 3}));
        QCOMPARE(AppleIDs<Apple::ProvisioningProfile>(mBus->Value(QStringLiteral("profiles"))), Ids("P", {1, 2}));

        // The model's related-record requests get the same valid token through the seam.
        std::optional<Apple::ApiAccess::Authorization> authorization;
        QObject context;
        Apple::ApiAccess::WhenAuthorized(QStringLiteral("team1"), &context, [&](const auto& given) { authorization = given; });
        QVERIFY(authorization);
        QCOMPARE(mServer.CheckBearer("Bearer " + authorization->bearerToken.toUtf8()), QString());
        QVERIFY(Apple::ApiAccess::HasCredentials(QStringLiteral("TEAM1")));
        QVERIFY(!Apple::ApiAccess::HasCredentials(QStringLiteral("OTHER")));
    }

    // The server's check must be able to fail, or the token checks of every test prove nothing.
    void serverRefusesBadTokens_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("valid");
        QTest::newRow("as signed") << "" << true;
        QTest::newRow("signature changed") << "signature" << false;
        QTest::newRow("payload changed") << "payload" << false;
        QTest::newRow("other key") << "key" << false;
        QTest::newRow("expired") << "expired" << false;
        QTest::newRow("no token") << "empty" << false;
    }

    void serverRefusesBadTokens() {
        QFETCH(QString, change);
        QFETCH(bool, valid);
        if (change == QLatin1String("expired"))
            Apple::AppleJWT::SetClock([] { return QDateTime::currentDateTimeUtc().addSecs(-600); });
        Apple::AppleJWT::ResetToken();
        QByteArray token = Apple::AppleJWT::Create(QStringLiteral("TEAM1"))->Token().toUtf8();
        Apple::AppleJWT::SetClock({});
        Apple::AppleJWT::ResetToken();
        QVERIFY(!token.isEmpty());
        QList<QByteArray> parts = token.split('.');
        Server checker;
        checker.AddKey(QStringLiteral("KEY1"), change == QLatin1String("key")
                                                   ? ServiceTest::MakeKey(TestSupport::TestRoot() + QStringLiteral("/other.p8"))
                                                   : mKey);
        if (change == QLatin1String("signature")) parts[2][10] = parts[2][10] == 'A' ? 'B' : 'A';
        if (change == QLatin1String("payload"))
            parts[1] = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)
                           .replace("ISSUER1", "ISSUER2")
                           .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        if (change == QLatin1String("empty")) parts = {"", "", ""};
        const QString problem = checker.CheckBearer("Bearer " + parts.join('.'));
        QVERIFY2(problem.isEmpty() == valid, qPrintable(problem));
    }

    void listsAreReadWhole() {
        std::vector<json> devices;
        for (int i = 0; i < 450; ++i) devices.push_back(Device(i));
        mServer.SetList(QStringLiteral("/v1/devices"), devices);
        mServer.SetList(QStringLiteral("/v1/profiles"), {Profile(1), Profile(2), Profile(3)}, 2);

        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(5);

        QStringList cursors;
        for (const auto& r : mServer.RequestsFor(QStringLiteral("/v1/devices"))) {
            QCOMPARE(r.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("200"));
            cursors.append(r.query.queryItemValue(QStringLiteral("cursor")));
        }
        QCOMPARE(cursors, QStringList({"", "200", "400"}));
        QCOMPARE(mServer.RequestsFor(QStringLiteral("/v1/profiles")).size(), 2);

        // Each key once, with every record, after the last page.
        const QStringList keys = mBus->Keys();
        QCOMPARE(keys.size(), 4);
        QCOMPARE(keys.first(), QStringLiteral("start_app_store_request"));
        QVERIFY(keys.indexOf(QStringLiteral("profiles")) < keys.indexOf(QStringLiteral("end_app_store_request")));
        QCOMPARE(mBus->Keys().count(QStringLiteral("devices")), 1);
        QCOMPARE(mBus->Keys().count(QStringLiteral("profiles")), 1);
        const QStringList ids = AppleIDs<Apple::Device>(mBus->Value(QStringLiteral("devices")));
        QCOMPARE(ids.size(), 450);
        QCOMPARE(ids.first(), QStringLiteral("D0"));
        QCOMPARE(ids.last(), QStringLiteral("D449"));
        QCOMPARE(AppleIDs<Apple::ProvisioningProfile>(mBus->Value(QStringLiteral("profiles"))), Ids("P", {1, 2, 3}));
    }

    // Records are turned into objects page by page; whatever the page size, the list arrives once,
    // after the last page, with the same records in the same order (bad ones skipped).
    void pagesGiveTheSameList_data() {
        QTest::addColumn<int>("pageSize");
        QTest::newRow("one page") << 0;
        QTest::newRow("one record a page") << 1;
        QTest::newRow("two records a page") << 2;
        QTest::newRow("three records a page") << 3;
    }

    void pagesGiveTheSameList() {
        QFETCH(int, pageSize);
        json badProfile = Profile(3);
        badProfile["attributes"]["profileContent"] = "bm90IGEgcGxpc3Q=";
        json badDevice = Device(2);
        badDevice.erase("attributes");
        mServer.SetList(QStringLiteral("/v1/profiles"), {Profile(1), Profile(2), badProfile, json::array(), Profile(5), Profile(6)},
                        pageSize);
        mServer.SetList(QStringLiteral("/v1/devices"), {Device(1), badDevice, Device(3), Device(4), badDevice, Device(6)},
                        pageSize);
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        const int pages = pageSize > 0 ? (6 + pageSize - 1) / pageSize : 1;
        WAIT_FOR_REPLIES(2 * pages);
        QCOMPARE(mServer.RequestsFor(QStringLiteral("/v1/profiles")).size(), pages);

        QStringList keys = mBus->Keys();
        keys.removeAll(QStringLiteral("devices"));
        QCOMPARE(keys, QStringList({"start_app_store_request", "profiles", "end_app_store_request"}));
        QCOMPARE(mBus->Keys().count(QStringLiteral("devices")), 1);
        QCOMPARE(AppleIDs<Apple::ProvisioningProfile>(mBus->Value(QStringLiteral("profiles"))), Ids("P", {1, 2, 5, 6}));
        QCOMPARE(AppleIDs<Apple::Device>(mBus->Value(QStringLiteral("devices"))), Ids("D", {1, 3, 4, 6}));
    }

    // A page is read, its records made into objects, on a worker thread; what was made is handed
    // over on the main thread, in page order, or not at all when a new refresh cancelled the
    // request meanwhile.
    void pagesAreReadOffTheMainThread_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("read") << false;
        QTest::newRow("cancelled while read") << true;
    }

    void pagesAreReadOffTheMainThread() {
        QFETCH(bool, cancel);
        mServer.SetList(QStringLiteral("/v1/devices"), {Device(1), Device(2), Device(3)}, 2);
        QThread* const main = QThread::currentThread();
        QSemaphore mayRead;
        std::atomic<int> readOnMain{0}, pagesRead{0}, reading{0};
        QStringList handedOver;
        int handOversOnMain = 0;
        std::optional<Apple::API::ListOutcome> outcome;
        Apple::API::SendRequest(
            QStringLiteral("TEAM1"), QStringLiteral("/v1/devices?limit=200"),
            [&](json& records) -> std::function<void()> {
                if (QThread::currentThread() == main) ++readOnMain;
                ++reading;
                mayRead.acquire();
                ++pagesRead;
                QStringList ids;
                for (const json& r : records) ids.append(QString::fromStdString(r.at("id").get<std::string>()));
                return [&, ids] {
                    handOversOnMain += QThread::currentThread() == main;
                    handedOver += ids;
                };
            },
            [&](const Apple::API::ListOutcome& o) { outcome = o; });
        // The first page is being read (the second may be on its way already).
        QTRY_COMPARE_WITH_TIMEOUT(reading.load() >= 1, true, 20000);
        if (cancel) Apple::API::CancelRequests();
        mayRead.release(2);
        QTRY_COMPARE(pagesRead.load() >= 1, true);
        if (!cancel) QTRY_COMPARE(pagesRead.load(), 2);
        // Nothing of this test is used once it has returned.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(100);
        QCOMPARE(readOnMain.load(), 0);
        if (cancel) {
            QCOMPARE(handedOver, QStringList());
            QVERIFY(!outcome);
        } else {
            QCOMPARE(handedOver, Ids("D", {1, 2, 3}));
            QCOMPARE(handOversOnMain, 2);
            QVERIFY(outcome && outcome->complete);
        }
        QCOMPARE(mBus->Keys(), QStringList());
    }

    // A page whose token must be signed again waits for it while the loop runs: the token of the page
    // before expired on its way, and the signer takes its time. The page then carries the new token.
    void laterPageWaitsForItsToken() {
        ServiceTest::HeldSigner signer(TestSupport::TestRoot() + QStringLiteral("/held-signer"),
                                       Core::ToolPath(QStringLiteral("tokenquill")));
        qint64 offset = 0;
        struct Restore {
            ~Restore() {
                qunsetenv("CVT_TOOL_TIMEOUT_TOKENQUILL");
                Apple::AppleJWT::SetClock({});
                Apple::AppleJWT::ResetToken();
            }
        } restore;
        // A signing that holds the loop would end here, and fail the page: the signer is released
        // from the loop alone.
        qputenv("CVT_TOOL_TIMEOUT_TOKENQUILL", "60000");
        Apple::AppleJWT::SetClock([&offset] { return QDateTime::currentDateTimeUtc().addSecs(offset); });
        Apple::AppleJWT::ResetToken();

        AskForHeldDevicesList();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(signer.Runs(), 1);

        offset = 200;
        signer.Hold(true);
        mServer.ReleaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(signer.Runs(), 2, 20000);
        QTest::qWait(300);
        QCOMPARE(mServer.Requests().size(), 1);
        signer.Hold(false);
        WAIT_FOR_REPLIES(2);
        QCOMPARE(AppleIDs<Apple::Device>(mBus->Value(QStringLiteral("devices"))), Ids("D", {1, 2}));
        QCOMPARE(mServer.Requests().size(), 2);
        QVERIFY(mServer.Requests().at(1).tokenPayload.value("iat", 0.0) > mServer.Requests().at(0).tokenPayload.value("exp", 0.0));
    }

    // Later pages that wait for a token whose signing hangs still end at the refresh's list deadline:
    // one time-out message for the refresh, the waiting sheet closed, and once the signing ends no
    // page of those lists leaves.
    void laterPagesWaitingForTheirTokenEndAtTheListDeadline() {
        ServiceTest::HeldSigner signer(TestSupport::TestRoot() + QStringLiteral("/held-signer-pages"),
                                       Core::ToolPath(QStringLiteral("tokenquill")));
        qint64 offset = 0;
        struct Restore {
            ~Restore() {
                qunsetenv("CVT_LIST_DEADLINE_MS");
                Apple::AppleJWT::SetClock({});
                Apple::AppleJWT::ResetToken();
            }
        } restore;
        Apple::AppleJWT::SetClock([&offset] { return QDateTime::currentDateTimeUtc().addSecs(offset); });
        Apple::AppleJWT::ResetToken();
        qputenv("CVT_LIST_DEADLINE_MS", "4000");
        Apple::API::CancelRequests();

        for (const char* list : {"devices", "profiles"}) {
            FakeAsc::Reply first;
            first.behaviour = Behaviour::Held;
            first.body = Server::ListDocument({list == std::string("devices") ? Device(1) : Profile(1)},
                                              mServer.BaseUrl().toString() + QStringLiteral("/v1/more/") + QLatin1String(list));
            mServer.SetReply(QStringLiteral("/v1/") + QLatin1String(list), first);
        }
        mServer.SetList(QStringLiteral("/v1/more/devices"), {Device(2)});
        mServer.SetList(QStringLiteral("/v1/more/profiles"), {Profile(2)});
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        QTRY_COMPARE_WITH_TIMEOUT(mServer.Requests().size(), 2, 20000);

        // The token expires on the first pages' way, and its new signing hangs.
        offset = 200;
        signer.Hold(true);
        mServer.ReleaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(signer.Runs(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(Apple::API::Testing::RequestsUnderWay(), 0, 20000);
        QStringList keys = mBus->Keys();
        keys.removeAll(QStringLiteral("end_app_store_request"));
        QCOMPARE(keys, QStringList({"start_app_store_request", "show_dialog"}));
        QVERIFY(mBus->Keys().contains(QStringLiteral("end_app_store_request")) || mBus->Keys().last() == QStringLiteral("show_dialog"));
        QCOMPARE(std::any_cast<json>(mBus->Value(QStringLiteral("show_dialog"))),
                 json({{"message", "The App Store Connect API did not answer in time."}}));

        signer.Hold(false);
        QTest::qWait(1000);
        QCOMPARE(mServer.Requests().size(), 2);
        QCOMPARE(mBus->Keys().count(QStringLiteral("show_dialog")), 1);
    }

    // Whatever reading a page or delivering its list raises, the request ends as failed and says
    // so, and the waiting sheet is told the profiles request ended.
    void failuresEndTheRequest_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("the reader") << "reader" << QStringList{"show_dialog"};
        QTest::newRow("the hand-over") << "handover" << QStringList{"show_dialog"};
        QTest::newRow("a receiver of the profiles")
            << "receiver" << QStringList{"start_app_store_request", "profiles", "end_app_store_request"};
    }

    void failuresEndTheRequest() {
        QFETCH(QString, where);
        QFETCH(QStringList, keys);
        mServer.SetList(QStringLiteral("/v1/devices"), {Device(1)});
        mServer.SetList(QStringLiteral("/v1/profiles"), {Profile(1)});
        // Not one of the model's runtime exceptions: the kind nobody expects.
        struct Thrower : Messaging::MessageReceiver {
            void Message(const QString& key, const std::any&) override {
                if (key == QLatin1String("profiles")) throw std::logic_error("a receiver failed");
            }
        };
        const auto thrower = std::make_shared<Thrower>();
        bool handled = false;
        if (where == QLatin1String("receiver")) {
            Messaging::AddReceiver(thrower);
            Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        } else {
            Apple::API::SendRequest(
                QStringLiteral("TEAM1"), QStringLiteral("/v1/devices"),
                [where](json&) -> std::function<void()> {
                    if (where == QLatin1String("reader")) throw std::logic_error("a reader failed");
                    return [] { throw std::bad_alloc(); };
                },
                [&](const Apple::API::ListOutcome&) { handled = true; });
        }
        WAIT_FOR_REPLIES(1);
        QTRY_COMPARE(mBus->Keys(), keys);
        QVERIFY(!handled);
        if (where != QLatin1String("receiver"))
            QVERIFY(std::any_cast<json>(mBus->Value(QStringLiteral("show_dialog"))).at("message").get<std::string>().find("could not be read") !=
                    std::string::npos);
    }

    // Each request must be answered whole within the deadline: a server that trickles its answer a
    // byte at a time never lets an inactivity timer fire, but the request ends in time all the same.
    void tricklingAnswersMeetTheDeadline() {
        Core::SetRequestDeadlineMs(500);
        FakeAsc::Reply trickle;
        trickle.behaviour = Behaviour::Trickle;
        trickle.body = Server::ListDocument({Profile(1)});
        trickle.trickleMs = 20;
        mServer.SetReply(QStringLiteral("/v1/profiles"), trickle);
        mServer.SetReply(QStringLiteral("/v1/devices"), trickle);
        QElapsedTimer clock;
        clock.start();
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        QTRY_COMPARE_WITH_TIMEOUT(Apple::API::Testing::RequestsUnderWay(), 0, 20000);
        QVERIFY(clock.elapsed() < 10000);
        // Told once for the refresh; the profiles request ends, told or not.
        QStringList keys = mBus->Keys();
        keys.removeAll(QStringLiteral("end_app_store_request"));
        QCOMPARE(keys, QStringList({"start_app_store_request", "show_dialog"}));
        QCOMPARE(std::any_cast<json>(mBus->Value(QStringLiteral("show_dialog"))),
                 json({{"message", "The App Store Connect API did not answer in time."}}));
    }

    // The next page is asked for from the page's own links, wherever they stand in it, however
    // written: links of the records, members of other names, strings that hold quotes and braces,
    // escaped slashes, and a member named twice (the last counts) do not lead it astray.
    void theNextLinkIsTheDocumentsOwn_data() {
        QTest::addColumn<QByteArray>("layout");  // %1: the records, %2: the next page's address
        QTest::newRow("links last") << QByteArray(R"({"data":%1,"links":{"self":"x","next":"%2"}})");
        QTest::newRow("links first, spaced") << QByteArray("{ \"links\" : { \"next\" : \"%2\" } ,\n \"data\" : %1 }");
        // The text member holds a quote, two braces and a backslash.
        QTest::newRow("decoys") << QByteArray("{\"meta\":{\"links\":{\"next\":\"/v1/nowhere\"},\"text\":\"\\\"}{\\\\\","
                                              "\"n\":[1,{\"next\":\"/v1/x\"}]},\"data\":%1,\"links\":{\"next\":\"/v1/nowhere\"},"
                                              "\"paging\":-1.5e3,\"links\":{\"next\":\"%2\"}}");
        QTest::newRow("escaped slashes") << QByteArray(R"({"data":%1,"links":{"next":"%3"}})");
    }

    void theNextLinkIsTheDocumentsOwn() {
        QFETCH(QByteArray, layout);
        mServer.SetList(QStringLiteral("/v1/devices/more"), {Device(2), Device(3)});
        const QString next = mServer.BaseUrl().toString() + QStringLiteral("/v1/devices/more?limit=200");
        json records = json::array({Device(1)});
        records[0]["links"] = {{"next", "/v1/nowhere"}};
        QByteArray body = layout;
        body.replace("%1", QByteArray::fromStdString(records.dump()));
        body.replace("%2", next.toUtf8());
        body.replace("%3", next.toUtf8().replace("/", "\\/"));
        QVERIFY(Core::TryParseJson(body.constBegin(), body.constEnd()).has_value());
        mServer.SetReply(QStringLiteral("/v1/devices"), 200, body);
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(2);
        QCOMPARE(mServer.RequestsFor(QStringLiteral("/v1/nowhere")).size(), 0);
        QCOMPARE(AppleIDs<Apple::Device>(mBus->Value(QStringLiteral("devices"))), Ids("D", {1, 2, 3}));
    }

    // A later page that fails drops the records of the pages before it: no part of a list is shown.
    void laterPageFaultDeliversNothing() {
        QUrl broken = mServer.BaseUrl();
        broken.setPath(QStringLiteral("/v1/broken"));
        mServer.SetReply(QStringLiteral("/v1/broken"), 500, Server::ErrorDocument(500, QStringLiteral("Down"), QStringLiteral("Later")));
        mServer.SetReply(QStringLiteral("/v1/profiles"), 200, Server::ListDocument({Profile(1), Profile(2)}, broken.toString()));
        mServer.SetReply(QStringLiteral("/v1/devices"), 200, Server::ListDocument({Device(1)}, broken.toString()));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(2);
        Apple::API::CancelRequests();
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(4);
        QCOMPARE(mBus->Keys(), QStringList({"start_app_store_request", "show_dialog", "end_app_store_request", "show_dialog"}));
        QCOMPARE(std::any_cast<json>(mBus->Value(QStringLiteral("show_dialog"))), json({{"message", "Down"}, {"detail", "Later"}}));
    }

    void status_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("success");
        QTest::newRow("199") << 199 << false;
        QTest::newRow("200") << 200 << true;
        QTest::newRow("299") << 299 << true;
        QTest::newRow("300") << 300 << false;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("429") << 429 << false;
        QTest::newRow("500") << 500 << false;
    }

    void status() {
        QFETCH(int, status);
        QFETCH(bool, success);
        const QByteArray body = success ? Server::ListDocument({Certificate(1)})
                                        : Server::ErrorDocument(status, QStringLiteral("Title %1").arg(status),
                                                                QStringLiteral("Detail %1").arg(status));
        mServer.SetReply(QStringLiteral("/v1/certificates"), status, body);
        mServer.SetReply(QStringLiteral("/v1/profiles"), status,
                         success ? Server::ListDocument({Profile(1)}) : body);

        Apple::API::GetCertificates(QStringLiteral("TEAM1"));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(2);

        if (success) {
            QCOMPARE(AppleIDs<Apple::Certificate>(mBus->Value(QStringLiteral("certificates"))), Ids("C", {1}));
            QCOMPARE(AppleIDs<Apple::ProvisioningProfile>(mBus->Value(QStringLiteral("profiles"))), Ids("P", {1}));
            QCOMPARE(mBus->Keys().count(), 4);
            return;
        }
        // No list: the refresh tells why once (both requests failed alike), the profiles request then
        // closes the waiting sheet.
        const QStringList keys = mBus->Keys();
        QCOMPARE(keys.count(QStringLiteral("show_dialog")), 1);
        QCOMPARE(keys.size(), 3);
        QCOMPARE(keys.first(), QStringLiteral("start_app_store_request"));
        QCOMPARE(keys.last(), QStringLiteral("end_app_store_request"));
        const auto dialog = std::any_cast<json>(mBus->Value(QStringLiteral("show_dialog")));
        for (const auto& m : mBus->messages)
            if (m.first == QLatin1String("show_dialog")) QCOMPARE(std::any_cast<json>(m.second), dialog);
        if (status < 200) {
            // An informational status carries no content: the status itself is told.
            QVERIFY(dialog.at("detail").get<std::string>().find("HTTP status 199") != std::string::npos);
        } else {
            QCOMPARE(dialog, json({{"message", "Title " + std::to_string(status)}, {"detail", "Detail " + std::to_string(status)}}));
        }
    }

    void unreadableReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");  // "" when the list arrives
        QTest::newRow("2xx not JSON") << 200 << QByteArray("<html>garbage") << "sent a reply that Corvinet cannot read";
        QTest::newRow("2xx without data") << 200 << QByteArray(R"({"links":{}})") << "sent a reply that Corvinet cannot read";
        QTest::newRow("2xx nested too deep") << 200 << "{\"data\":" + QByteArray(50000, '[') + QByteArray(50000, ']') + "}"
                                             << "sent a reply that Corvinet cannot read";
        QTest::newRow("empty data") << 200 << QByteArray(R"({"data":[]})") << "";
        QTest::newRow("error not JSON") << 500 << QByteArray("garbage") << "has a problem of its own";
        QTest::newRow("no errors member") << 403 << QByteArray(R"({"errors":[]})") << "refused the request";
        QTest::newRow("error without detail") << 401 << QByteArray(R"({"errors":[{"title":"T"}]})") << "did not accept the credentials";
    }

    void unreadableReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        mServer.SetReply(QStringLiteral("/v1/profiles"), status, body);
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(1);
        const QStringList profileKeys = message.isEmpty()
                                            ? QStringList{"start_app_store_request", "profiles", "end_app_store_request"}
                                            : QStringList{"start_app_store_request", "show_dialog", "end_app_store_request"};
        QCOMPARE(mBus->Keys(), profileKeys);
        if (!message.isEmpty())
            QVERIFY(QString::fromStdString(std::any_cast<json>(mBus->Value(QStringLiteral("show_dialog"))).at("message").get<std::string>())
                        .contains(message));

        mBus->messages.clear();
        Apple::API::CancelRequests();
        mServer.SetReply(QStringLiteral("/v1/devices"), status, body);
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(2);
        if (message.isEmpty()) {
            QCOMPARE(mBus->Keys(), QStringList{QStringLiteral("devices")});
            QVERIFY(AppleIDs<Apple::Device>(mBus->Value(QStringLiteral("devices"))).isEmpty());
        } else {
            // No empty list replaces the one shown.
            QCOMPARE(mBus->Keys(), QStringList{QStringLiteral("show_dialog")});
        }
    }

    // End to end: a list was shown, then the service fails. Each fault tells the user once, in
    // words, and no list arrives to replace what is shown.
    void faultsKeepWhatWasListed_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << "401" << "NOT_AUTHORIZED: Authentication credentials are missing or invalid.";
        QTest::newRow("403") << "403" << "The App Store Connect API refused the request.";
        QTest::newRow("429") << "429" << "The App Store Connect API asks for fewer requests.";
        QTest::newRow("500") << "500" << "The App Store Connect API has a problem of its own.";
        QTest::newRow("body not JSON") << "garbage" << "The App Store Connect API sent a reply that Corvinet cannot read.";
        QTest::newRow("stalls past the timeout") << "stall" << "The App Store Connect API did not answer in time.";
        QTest::newRow("connection refused") << "refused" << "The App Store Connect API could not be reached: Connection refused";
        QTest::newRow("next link loops") << "loop" << "The App Store Connect API sent a list whose pages do not end.";
    }

    void faultsKeepWhatWasListed() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        mServer.SetList(QStringLiteral("/v1/devices"), {Device(1)});
        mServer.SetList(QStringLiteral("/v1/profiles"), {Profile(1)});
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(2);
        QCOMPARE(mBus->Keys().count(QStringLiteral("devices")), 1);
        QCOMPARE(mBus->Keys().count(QStringLiteral("profiles")), 1);
        mBus->messages.clear();

        std::unique_ptr<Server> gone;
        for (const QString& path : {QStringLiteral("/v1/devices"), QStringLiteral("/v1/profiles")}) {
            QUrl self = mServer.BaseUrl();
            self.setPath(path);
            self.setQuery(QStringLiteral("limit=200"));
            FakeAsc::Reply reply;
            if (fault == QLatin1String("401")) {
                reply.status = 401;
                reply.body = Server::ErrorDocument(401, QStringLiteral("NOT_AUTHORIZED: Authentication credentials are missing or invalid."),
                                                   QStringLiteral("Provide a properly configured and signed bearer token."));
            } else if (fault == QLatin1String("garbage")) {
                reply.body = "<html>Service Unavailable";
            } else if (fault == QLatin1String("stall")) {
                reply.behaviour = Behaviour::NoAnswer;
            } else if (fault == QLatin1String("loop")) {
                reply.body = Server::ListDocument({Device(2)}, self.toString());
            } else {
                reply.status = fault.toInt();
                reply.body = "<html>Error</html>";
            }
            mServer.SetReply(path, reply);
        }
        if (fault == QLatin1String("stall")) Core::SetRequestDeadlineMs(300);
        if (fault == QLatin1String("refused")) {
            gone = std::make_unique<Server>();
            QVERIFY(gone->Start());
            qputenv("CVT_ASC_BASE_URL", gone->BaseUrl().toString().toUtf8());
            gone.reset();  // nobody listens there any more
        }
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(4);
        Core::SetRequestDeadlineMs(0);

        const QStringList keys = mBus->Keys();
        QCOMPARE(keys.count(QStringLiteral("devices")), 0);
        QCOMPARE(keys.count(QStringLiteral("profiles")), 0);
        // Both requests failed alike: the refresh tells it once, and logs the other.
        QCOMPARE(keys.count(QStringLiteral("show_dialog")), 1);
        QString told = DialogText(mBus->Value(QStringLiteral("show_dialog")), "message");
        if (fault == QLatin1String("refused")) told.remove(QRegularExpression(QStringLiteral(" at 127\\.0\\.0\\.1:\\d+")));
        QCOMPARE(told, message);
    }

    void badRecordsAreSkipped() {
        json noAttributes = Device(2);
        noAttributes.erase("attributes");
        json noCsr = Certificate(2);
        noCsr["attributes"].erase("csrContent");
        json badContent = Profile(2);
        badContent["attributes"]["profileContent"] = "bm90IGEgcGxpc3Q=";
        json noKind = Identifier(2);
        noKind["attributes"].erase("seedId");
        mServer.SetList(QStringLiteral("/v1/devices"), {Device(1), noAttributes, Device(3)});
        mServer.SetList(QStringLiteral("/v1/certificates"), {Certificate(1), noCsr, Certificate(3)});
        mServer.SetList(QStringLiteral("/v1/profiles"), {Profile(1), badContent, json::array(), Profile(3)});
        mServer.SetList(QStringLiteral("/v1/bundleIds"), {Identifier(1), noKind, Identifier(3)});

        Apple::API::GetAppIdentifiers(QStringLiteral("TEAM1"));
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::GetCertificates(QStringLiteral("TEAM1"));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(4);
        QCOMPARE(AppleIDs<Apple::ApplicationIdentifier>(mBus->Value(QStringLiteral("identifiers"))), Ids("B", {1, 3}));
        QCOMPARE(AppleIDs<Apple::Device>(mBus->Value(QStringLiteral("devices"))), Ids("D", {1, 3}));
        QCOMPARE(AppleIDs<Apple::Certificate>(mBus->Value(QStringLiteral("certificates"))), Ids("C", {1, 3}));
        QCOMPARE(AppleIDs<Apple::ProvisioningProfile>(mBus->Value(QStringLiteral("profiles"))), Ids("P", {1, 3}));
    }

    void transportFailure_data() {
        QTest::addColumn<int>("behaviour");
        QTest::newRow("closed without answer") << int(Behaviour::Close);
        QTest::newRow("not HTTP") << int(Behaviour::Garbage);
        QTest::newRow("nobody listening") << -1;
    }

    void transportFailure() {
        QFETCH(int, behaviour);
        if (behaviour < 0) {
            Server gone;
            QVERIFY(gone.Start());
            qputenv("CVT_ASC_BASE_URL", gone.BaseUrl().toString().toUtf8());
        } else {
            FakeAsc::Reply reply;
            reply.behaviour = Behaviour(behaviour);
            mServer.SetReply(QStringLiteral("/v1/profiles"), reply);
            mServer.SetReply(QStringLiteral("/v1/devices"), reply);
        }
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(2);
        // "show_dialog" alone, once for the refresh's one cause. The profiles request that was not the
        // one to tell it ends with "end_app_store_request" instead, so the waiting sheet never stays.
        QStringList keys = mBus->Keys();
        const bool profilesTold = keys.size() == 2;
        if (!profilesTold) QCOMPARE(keys.takeLast(), QStringLiteral("end_app_store_request"));
        QCOMPARE(keys, QStringList({"start_app_store_request", "show_dialog"}));
        const auto dialog = std::any_cast<json>(mBus->Value(QStringLiteral("show_dialog")));
        QCOMPARE(dialog.size(), size_t(1));
        QVERIFY(!dialog.at("message").get<std::string>().empty());
    }

    // A new refresh drops the requests of the one before: their answers would belong to another view.
    void cancelledRequestsDeliverNothing() {
        FakeAsc::Reply stall;
        stall.behaviour = Behaviour::NoAnswer;
        mServer.SetReply(QStringLiteral("/v1/devices"), stall);
        mServer.SetReply(QStringLiteral("/v1/profiles"), stall);
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        QTRY_COMPARE_WITH_TIMEOUT(mServer.Requests().size(), 2, 20000);
        Apple::API::CancelRequests();
        WAIT_FOR_REPLIES(2);
        QTest::qWait(50);
        QCOMPARE(mBus->Keys(), QStringList{QStringLiteral("start_app_store_request")});

        // Requests made afterwards are answered as usual.
        mServer.Reset();
        mServer.SetList(QStringLiteral("/v1/devices"), {Device(1)});
        mBus->messages.clear();
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(3);
        QCOMPARE(mBus->Keys(), QStringList{QStringLiteral("devices")});
    }

    // The requests of a refresh that is cancelled while their token is signed never go out.
    void cancelledWhileTheTokenIsSigned() {
        Apple::AppleJWT::ResetToken();
        mServer.SetList(QStringLiteral("/v1/devices"), {Device(1)});
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::CancelRequests();
        bool signed_ = false;
        QObject context;
        Apple::AppleJWT::WhenTokenReady(QStringLiteral("TEAM1"), &context, [&] { signed_ = true; });
        QTRY_VERIFY_WITH_TIMEOUT(signed_, 20000);
        QTest::qWait(100);
        QCOMPARE(mServer.Requests().size(), 0);
        QCOMPARE(mReplies->count(), 0);
        QCOMPARE(mBus->Keys(), QStringList());
    }

    void noCredentialsSendsNothing() {
        Apple::API::GetProfiles(QStringLiteral("NOBODY"));
        Apple::API::GetDevices(QStringLiteral("NOBODY"));
        Apple::API::GetCertificates(QStringLiteral("NOBODY"));
        Apple::API::GetAppIdentifiers(QString());
        QCOMPARE(mBus->Keys(), QStringList{QStringLiteral("start_app_store_request")});
        // A request that does go out afterwards is the first the server sees.
        mServer.SetList(QStringLiteral("/v1/devices"), {});
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(1);
        QCOMPARE(mServer.Requests().size(), 1);
    }

    void tokenStaysOnTheOrigin_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("next page elsewhere") << "next" << QStringList{"show_dialog"};
        QTest::newRow("redirect elsewhere") << "redirect" << QStringList{"show_dialog"};
        QTest::newRow("plain http address") << "http" << QStringList{"show_dialog"};
    }

    void tokenStaysOnTheOrigin() {
        QFETCH(QString, how);
        QFETCH(QStringList, keys);
        QUrl elsewhere = mOther.BaseUrl();
        elsewhere.setPath(QStringLiteral("/v1/devices"));
        mOther.SetList(QStringLiteral("/v1/devices"), {Device(9)});
        int replies = 1;
        if (how == QLatin1String("next")) {
            mServer.SetReply(QStringLiteral("/v1/devices"), 200, Server::ListDocument({Device(1)}, elsewhere.toString()));
        } else if (how == QLatin1String("redirect")) {
            FakeAsc::Reply reply;
            reply.status = 302;
            reply.headers = {{"Location", elsewhere.toString().toUtf8()}};
            mServer.SetReply(QStringLiteral("/v1/devices"), reply);
        } else {
            // Plain http is allowed on loopback only; this one would go out on the network.
            qputenv("CVT_ASC_BASE_URL", "http://api.example.invalid");
            replies = 0;
        }
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        if (replies) WAIT_FOR_REPLIES(replies);
        QTest::qWait(50);
        QCOMPARE(mOther.Requests().size(), 0);
        QCOMPARE(mBus->Keys(), keys);
    }

    void redirectOnTheOriginIsFollowed() {
        mServer.SetList(QStringLiteral("/v2/devices"), {Device(1)});
        FakeAsc::Reply reply;
        reply.status = 307;
        QUrl target = mServer.BaseUrl();
        target.setPath(QStringLiteral("/v2/devices"));
        reply.headers = {{"Location", target.toString().toUtf8()}};
        mServer.SetReply(QStringLiteral("/v1/devices"), reply);
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(1);
        QCOMPARE(mServer.RequestsFor(QStringLiteral("/v2/devices")).size(), 1);
        QCOMPARE(AppleIDs<Apple::Device>(mBus->Value(QStringLiteral("devices"))), Ids("D", {1}));
    }

    // The lists of one refresh share one deadline from its start: a list whose every page comes in
    // time, but whose pages would go on for hours, ends there with the time-out message. The lists
    // that came in time are delivered.
    void aSlowPagedListEndsAtTheListDeadline() {
        qputenv("CVT_LIST_DEADLINE_MS", "3000");
        const auto restore = qScopeGuard([] { qunsetenv("CVT_LIST_DEADLINE_MS"); });
        Apple::API::CancelRequests();
        std::vector<json> devices;
        for (int i = 0; i < 200; ++i) devices.push_back(Device(i));
        // 200 pages, each well within the request deadline: 20 s in all.
        mServer.SetList(QStringLiteral("/v1/devices"), devices, 1, 100);
        mServer.SetList(QStringLiteral("/v1/profiles"), {Profile(1), Profile(2)}, 1, 100);
        mServer.SetList(QStringLiteral("/v1/certificates"), {Certificate(1)});
        Apple::API::GetCertificates(QStringLiteral("TEAM1"));
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        QTRY_VERIFY_WITH_TIMEOUT(mBus->Keys().contains(QStringLiteral("show_dialog")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(Apple::API::Testing::RequestsUnderWay(), 0, 20000);

        QStringList keys = mBus->Keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"certificates", "end_app_store_request", "profiles", "show_dialog",
                                    "start_app_store_request"}));
        QCOMPARE(std::any_cast<json>(mBus->Value(QStringLiteral("show_dialog"))),
                 json({{"message", "The App Store Connect API did not answer in time."}}));
        QVERIFY(mServer.RequestsFor(QStringLiteral("/v1/devices")).size() < 200);
        QCOMPARE(AppleIDs<Apple::ProvisioningProfile>(mBus->Value(QStringLiteral("profiles"))), Ids("P", {1, 2}));
    }

    // The service's error title and detail reach the user cut to a readable length.
    void serverTextsAreCut() {
        QString title, detail;
        while (title.size() < 100000) title += QStringLiteral("Authentication credentials are missing or invalid. ");
        while (detail.size() < 800000)
            detail += QStringLiteral("Provide a properly configured and signed bearer token, and make sure that it has not "
                                     "expired. Learn more about generating tokens in the documentation — ");
        mServer.SetReply(QStringLiteral("/v1/profiles"), 401, Server::ErrorDocument(401, title, detail));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(1);
        QCOMPARE(mBus->Keys(), QStringList({"start_app_store_request", "show_dialog", "end_app_store_request"}));
        const QString message = DialogText(mBus->Value(QStringLiteral("show_dialog")), "message");
        const QString shown = DialogText(mBus->Value(QStringLiteral("show_dialog")), "detail");
        QVERIFY2(message.size() <= 201 && message.size() > 150, qPrintable(QString::number(message.size())));
        QVERIFY2(shown.size() <= 4097 && shown.size() > 3000, qPrintable(QString::number(shown.size())));
        QVERIFY(message.endsWith(QChar(0x2026)) && shown.endsWith(QChar(0x2026)));
        QVERIFY(title.startsWith(message.chopped(1)));
        QVERIFY(detail.startsWith(shown.chopped(1)));
    }

    // An error body past its cap is not read, announced or not: the status alone is told. A page of
    // a list has a cap of its own, far above. A 401, which Qt's HTTP layer reads whole before the
    // reply sees its status, is not failed a second time on the way (Qt warns when it is).
    void oversizedErrorBodiesAreNotRead_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");  // "" when the list arrives
        const QString refused = QStringLiteral("The App Store Connect API did not accept the credentials of this team.");
        QTest::newRow("401, length announced") << 401 << true << 1500000 << refused;
        QTest::newRow("401, until the close") << 401 << false << 1500000 << refused;
        QTest::newRow("401 of 30 MB") << 401 << true << 30000000 << refused;
        QTest::newRow("500") << 500 << true << 1500000 << "The App Store Connect API has a problem of its own.";
        QTest::newRow("a page of 1.5 MB") << 200 << true << 1500000 << "";
    }

    void oversizedErrorBodiesAreNotRead() {
        QFETCH(int, status);
        QFETCH(bool, announced);
        QFETCH(int, size);
        QFETCH(QString, message);
        const TestSupport::QtWarnings warnings;
        FakeAsc::Reply reply;
        reply.status = status;
        reply.announceLength = announced;
        if (status == 200) {
            json device = Device(1);
            device["attributes"]["name"] = std::string(size_t(size), 'n');
            reply.body = Server::ListDocument({device});
        } else {
            reply.body = Server::ErrorDocument(status, QStringLiteral("A title that is never read"), QString(size, u'x'));
        }
        mServer.SetReply(QStringLiteral("/v1/devices"), reply);
        const TestSupport::FinishedReplies answered;
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(1);
        QTRY_VERIFY_WITH_TIMEOUT(answered.Count() == 1 && answered.AllGone(), 20000);
        QCOMPARE(warnings.Containing(TestSupport::kFailedTwice), QStringList());
        if (message.isEmpty()) {
            QCOMPARE(AppleIDs<Apple::Device>(mBus->Value(QStringLiteral("devices"))), Ids("D", {1}));
            return;
        }
        QCOMPARE(mBus->Keys(), QStringList{QStringLiteral("show_dialog")});
        QCOMPARE(DialogText(mBus->Value(QStringLiteral("show_dialog")), "message"), message);
    }

    // A page past its cap is refused, whether its length is announced or it comes in chunks with
    // none, and the user is told which server sent it; the refresh's other lists arrive. The client
    // never holds more of the page than the cap.
    void oversizedPagesAreRefused_data() {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("length announced") << false;
        QTest::newRow("chunked, no length") << true;
    }

    void oversizedPagesAreRefused() {
        QFETCH(bool, chunked);
        Logging::Init();
        mServer.SetList(QStringLiteral("/v1/bundleIds"), {Identifier(1)});
        mServer.SetList(QStringLiteral("/v1/certificates"), {Certificate(1)});
        mServer.SetList(QStringLiteral("/v1/profiles"), {Profile(1)});
        json device = Device(1);
        device["attributes"]["name"] = std::string(size_t(Apple::API::kPageCap), 'n');
        FakeAsc::Reply reply;
        reply.body = Server::ListDocument({device});
        if (chunked) {
            reply.body = Chunked(reply.body);
            reply.announceLength = false;
            reply.headers = {{"Transfer-Encoding", "chunked"}};
        }
        mServer.SetReply(QStringLiteral("/v1/devices"), reply);
        Core::Testing::TakeLargestBodyHeld();
        Apple::API::GetAppIdentifiers(QStringLiteral("TEAM1"));
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        Apple::API::GetCertificates(QStringLiteral("TEAM1"));
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(4);
        const QStringList keys = mBus->Keys();
        QVERIFY2(!keys.contains(QStringLiteral("devices")), qPrintable(keys.join(QLatin1Char(' '))));
        QCOMPARE(AppleIDs<Apple::ApplicationIdentifier>(mBus->Value(QStringLiteral("identifiers"))), Ids("B", {1}));
        QCOMPARE(AppleIDs<Apple::Certificate>(mBus->Value(QStringLiteral("certificates"))), Ids("C", {1}));
        QCOMPARE(AppleIDs<Apple::ProvisioningProfile>(mBus->Value(QStringLiteral("profiles"))), Ids("P", {1}));
        QCOMPARE(keys.count(QStringLiteral("show_dialog")), 1);
        const QString message = DialogText(mBus->Value(QStringLiteral("show_dialog")), "message");
        QCOMPARE(message, QStringLiteral("The App Store Connect API at %1 sent a page larger than 32 MB.")
                              .arg(mServer.BaseUrl().authority()));
        QVERIFY(Core::Testing::TakeLargestBodyHeld() <= Apple::API::kPageCap);
        QCOMPARE(LogLinesWith(QStringLiteral("/v1/devices is larger than")).size(), 1);
    }

    // A page whose reading has not begun when the application quits is given up at once: its
    // records are not read and nothing reaches the list, so the exit, which waits for the pool's
    // threads, is not held by it.
    void quittingGivesUpThePagesBeingRead() {
        FakeAsc::Reply held;
        held.behaviour = Behaviour::Held;
        held.body = Server::ListDocument({Device(1), Device(2)});
        mServer.SetReply(QStringLiteral("/v1/devices"), held);
        std::atomic<int> readerCalls{0};
        std::optional<Apple::API::ListOutcome> outcome;
        Apple::API::SendRequest(
            QStringLiteral("TEAM1"), QStringLiteral("/v1/devices?limit=200"),
            [&](json&) -> std::function<void()> {
                ++readerCalls;
                return {};
            },
            [&](const Apple::API::ListOutcome& o) { outcome = o; });
        QTRY_COMPARE_WITH_TIMEOUT(mServer.RequestsFor(QStringLiteral("/v1/devices")).size(), 1, 20000);
        // Every thread of the pool is held, so the page waits for one when the reply has come.
        QThreadPool* const pool = QThreadPool::globalInstance();
        QSemaphore busy;
        for (int i = 0; i < pool->maxThreadCount(); ++i) pool->start([&busy] { busy.acquire(); });
        const auto release = qScopeGuard([&] {
            busy.release(pool->maxThreadCount());
            pool->waitForDone();
            Core::SetQuitting(false);
        });
        const int givenUp = Apple::API::Testing::PagesGivenUp();
        mServer.ReleaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(mReplies->count(), 1, 20000);
        Core::SetQuitting(true);
        busy.release(pool->maxThreadCount());
        QTRY_COMPARE_WITH_TIMEOUT(Apple::API::Testing::PagesGivenUp(), givenUp + 1, 20000);
        QCOMPARE(readerCalls.load(), 0);
        QVERIFY(!outcome);
        QCOMPARE(mBus->Keys(), QStringList());
    }

    // Records a page skips are logged in one line for the page: how many, and the first few with
    // their ids and the fields at fault.
    void skippedRecordsAreLoggedOncePerPage() {
        Logging::Init();
        std::vector<json> records;
        for (int i = 1; i <= 5; ++i) {
            json bad = Profile(i);
            bad["id"] = "34Y84C7ZQ" + std::to_string(i);
            bad["attributes"]["profileContent"] = nullptr;
            records.push_back(bad);
        }
        json noAttributes = Profile(6);
        noAttributes["id"] = "8KD2ZXW0Q6";
        noAttributes.erase("attributes");
        records.push_back(noAttributes);
        records.push_back(Profile(7));
        json badState = Profile(8);
        badState["attributes"]["profileState"] = json::array();
        records.push_back(badState);
        // Two pages of four.
        mServer.SetList(QStringLiteral("/v1/profiles"), records, 4);
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(2);
        QCOMPARE(AppleIDs<Apple::ProvisioningProfile>(mBus->Value(QStringLiteral("profiles"))), Ids("P", {7}));

        const QStringList lines = LogLinesWith(QStringLiteral("Skipped"));
        QCOMPARE(lines.size(), 2);
        QString first = lines.filter(QStringLiteral("Skipped 4 of 4")).value(0);
        QVERIFY2(first.contains(QStringLiteral("profile 34Y84C7ZQ1: attributes.profileContent: expected string, found null")),
                 qPrintable(first));
        QVERIFY2(first.contains(QStringLiteral("profile 34Y84C7ZQ2: attributes.profileContent: expected string, found null")),
                 qPrintable(first));
        QVERIFY(!first.contains(QStringLiteral("34Y84C7ZQ4")));
        QVERIFY2(first.contains(QStringLiteral("1 more")), qPrintable(first));
        const QString second = lines.filter(QStringLiteral("Skipped 3 of 4")).value(0);
        QVERIFY2(second.contains(QStringLiteral("profile 8KD2ZXW0Q6: attributes: missing")), qPrintable(second));
        QVERIFY2(second.contains(QStringLiteral("profile P8: attributes.profileState: expected text, found array")),
                 qPrintable(second));
    }

    // A profile whose content is larger than any installed profile may be is refused, and said so;
    // it never reaches the list, so Download never writes it.
    void anOversizedProfileContentIsRefused() {
        Logging::Init();
        json big = Profile(2);
        QByteArray plist = QByteArray::fromBase64(QByteArray::fromStdString(big["attributes"]["profileContent"].get<std::string>()));
        plist.replace("<key>Version</key>", "<key>Padding</key><data>" + QByteArray(4200000, 'A').toBase64() + "</data><key>Version</key>");
        big["attributes"]["profileContent"] = plist.toBase64().toStdString();
        mServer.SetList(QStringLiteral("/v1/profiles"), {Profile(1), big, Profile(3)});
        Apple::API::GetProfiles(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(1);
        QCOMPARE(AppleIDs<Apple::ProvisioningProfile>(mBus->Value(QStringLiteral("profiles"))), Ids("P", {1, 3}));
        const QStringList lines = LogLinesWith(QStringLiteral("Skipped 1 of 3"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("profile P2: attributes.profileContent: larger than 4194304 bytes")),
                 qPrintable(lines.first()));
    }

    // A reply that breaks off is a failure, even when what came has a status and reads as a whole
    // document.
    void aReplyThatBrokeOffIsAFailure() {
        const QByteArray document = Server::ListDocument({Device(1)});
        FakeAsc::Reply reply;
        reply.behaviour = Behaviour::PartialThenClose;
        reply.body = document + QByteArray(document.size(), ' ');  // the first half is the whole document
        QVERIFY(Core::TryParseJson(reply.body.constData(), reply.body.constData() + reply.body.size() / 2).has_value());
        mServer.SetReply(QStringLiteral("/v1/devices"), reply);
        Apple::API::GetDevices(QStringLiteral("TEAM1"));
        WAIT_FOR_REPLIES(1);
        QCOMPARE(mBus->Keys(), QStringList{QStringLiteral("show_dialog")});
        const QString message = DialogText(mBus->Value(QStringLiteral("show_dialog")), "message");
        QVERIFY2(message.contains(QStringLiteral("broke off")), qPrintable(message));
    }

    // A server nobody answers at fails every list of a refresh alike: the refresh tells it once,
    // naming the server and the reason, and logs the others. The next refresh tells it again.
    // What tokenquill writes that is not one line of a token goes into no request: none leaves,
    // and the refresh tells once that the team's key signed no token.
    void signerOutputsThatAreNoTokenSendNothing_data() {
        QTest::addColumn<QByteArray>("body");
        for (const auto& [name, body] : ServiceTest::OutputsThatAreNoToken()) QTest::newRow(name) << body;
    }

    void signerOutputsThatAreNoTokenSendNothing() {
        QFETCH(QByteArray, body);
        const auto restore = qScopeGuard([] { Apple::AppleJWT::ResetToken(); });
        ServiceTest::ScriptedSigner signer(TestSupport::TestRoot() + QStringLiteral("/no-token-") +
                                               QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')),
                                           body);
        Apple::AppleJWT::ResetToken();
        ServeEveryList();
        RefreshLists();
        QCOMPARE(mServer.Requests().size(), 0);
        QCOMPARE(mReplies->count(), 0);
        QCOMPARE(mBus->Keys(), QStringList({"start_app_store_request", "show_dialog", "end_app_store_request"}));
        QCOMPARE(DialogText(mBus->Value(QStringLiteral("show_dialog")), "message"),
                 QStringLiteral("The key of the team TEAM1 could not sign a token for the App Store Connect API."));
        QCOMPARE(DialogText(mBus->Value(QStringLiteral("show_dialog")), "detail"), QStringLiteral("tokenquill gave no token"));
        QCOMPARE(signer.Runs(), 1);
    }

    // A key that tokenquill cannot sign with: no list is asked for with an empty token, and each
    // refresh tells once why, in the signer's words. The failure is remembered for a while, so the
    // second refresh does not sign again.
    void aFailedSigningSendsNothingAndIsToldOncePerRefresh() {
        const auto restore = qScopeGuard([] { Apple::AppleJWT::ResetToken(); });
        ServiceTest::HeldSigner signer(TestSupport::TestRoot() + QStringLiteral("/counted-signer"),
                                       Core::ToolPath(QStringLiteral("tokenquill")));
        const QByteArray unreadable = ServiceTest::TraditionalForm(mKey);
        QVERIFY(!unreadable.isEmpty());
        Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                            QStringLiteral("ISSUER1"), unreadable)});
        Apple::AppleJWT::ResetToken();
        ServeEveryList();
        for (int refresh = 1; refresh <= 2; ++refresh) {
            RefreshLists();
            QCOMPARE(mServer.Requests().size(), 0);
            QCOMPARE(mBus->Keys(), QStringList({"start_app_store_request", "show_dialog", "end_app_store_request"}));
            QCOMPARE(DialogText(mBus->Value(QStringLiteral("show_dialog")), "message"),
                     QStringLiteral("The key of the team TEAM1 could not sign a token for the App Store Connect API."));
            const QString detail = DialogText(mBus->Value(QStringLiteral("show_dialog")), "detail");
            QVERIFY2(detail.startsWith(QStringLiteral("tokenquill ended with status 1.")) &&
                         detail.endsWith(QStringLiteral("Error signing the token")),
                     qPrintable(detail));
        }
        QCOMPARE(signer.Runs(), 1);
    }

    // A later page whose token cannot be signed is not asked for: the list ends with the reason.
    void aLaterPageWithoutATokenIsNotSent() {
        const auto restore = qScopeGuard([] { Apple::AppleJWT::ResetToken(); });
        AskForHeldDevicesList();
        if (QTest::currentTestFailed()) return;
        // The key changes meanwhile to one that signs nothing.
        Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                            QStringLiteral("ISSUER1"), ServiceTest::TraditionalForm(mKey))});
        Apple::AppleJWT::ResetToken();
        mServer.ReleaseHeld();
        WAIT_FOR_REPLIES(1);
        QCOMPARE(mServer.Requests().size(), 1);
        QCOMPARE(mBus->Keys(), QStringList{QStringLiteral("show_dialog")});
        QCOMPARE(DialogText(mBus->Value(QStringLiteral("show_dialog")), "message"),
                 QStringLiteral("The key of the team TEAM1 could not sign a token for the App Store Connect API."));
    }

    void anUnreachableServerIsToldOncePerRefresh() {
        Logging::Init();
        QString server;
        {
            Server gone;
            QVERIFY(gone.Start());
            qputenv("CVT_ASC_BASE_URL", gone.BaseUrl().toString().toUtf8());
            server = gone.BaseUrl().authority();
        }
        for (int refresh = 1; refresh <= 2; ++refresh) {
            Apple::API::CancelRequests();
            mBus->messages.clear();
            Apple::API::GetAppIdentifiers(QStringLiteral("TEAM1"));
            Apple::API::GetDevices(QStringLiteral("TEAM1"));
            Apple::API::GetCertificates(QStringLiteral("TEAM1"));
            Apple::API::GetProfiles(QStringLiteral("TEAM1"));
            WAIT_FOR_REPLIES(4 * refresh);
            const QStringList keys = mBus->Keys();
            QCOMPARE(keys.count(QStringLiteral("show_dialog")), 1);
            // The waiting sheet is closed by the one told, or by the end of the profiles request.
            QCOMPARE(keys.size(), keys.contains(QStringLiteral("end_app_store_request")) ? 3 : 2);
            const QString message = DialogText(mBus->Value(QStringLiteral("show_dialog")), "message");
            QVERIFY2(message.contains(server) && message.contains(QStringLiteral("Connection refused")), qPrintable(message));
            QCOMPARE(LogLinesWith(QStringLiteral("Connection refused")).size(), 3 * refresh);
        }
    }
};

CVT_TEST_MAIN(TestAPI)
#include "tst_api.moc"
