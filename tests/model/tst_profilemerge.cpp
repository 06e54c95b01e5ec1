#include "TestMain.h"

#include "ModelFixtures.h"
#include "model/ApiAccess.h"
#include "model/ProvisioningProfile.h"
#include "core/Network.h"
#include "core/Exceptions.h"
#include "core/Paths.h"
#include "shell/Logging.h"
#include "shell/Messaging.h"
#include "shell/Prefs.h"

#include "Es256.h"
#include "FakeAscServer.h"
#include "QtWarnings.h"

#include <QNetworkReply>
#include <QSignalSpy>

#include <functional>
#include <utility>
#include <vector>

using namespace ModelFixtures;
using Apple::ProvisioningProfile;
using json = nlohmann::ordered_json;

namespace {

// An ES256 token signed with a fresh P-256 key, and its verification.
class TokenSigner {
public:
    QString Sign(const QString& teamId) const {
        return QString::fromLatin1(Es256::SignToken(
            R"({"alg":"ES256","kid":"KEY1","typ":"JWT"})",
            QStringLiteral(R"({"iss":"issuer","aud":"appstoreconnect-v1","team":"%1"})").arg(teamId).toUtf8(),
            mKey.get()));
    }

    bool Verify(const QByteArray& token) const {
        const qsizetype dot = token.lastIndexOf('.');
        if (dot < 0) return false;
        const auto raw = Es256::FromBase64Url(token.mid(dot + 1));
        return raw && Es256::VerifyRaw(token.left(dot), *raw, mKey.get()).isEmpty();
    }

private:
    Es256::Key mKey = Es256::GenerateP256();
};

}  // namespace

class TestProfileMerge : public QObject {
    Q_OBJECT

    // The dialogs sent on the bus.
    class Dialogs : public Messaging::MessageReceiver {
    public:
        void Message(const QString& key, const std::any& value) override {
            if (key == QLatin1String("show_dialog")) sent.append(std::any_cast<json>(value));
        }
        QList<json> sent;
    };

    TokenSigner mSigner;
    std::shared_ptr<Dialogs> mDialogs = std::make_shared<Dialogs>();
    // The tokens are checked here against the signer's key, so the servers answer without their own check.
    FakeAsc::Server mServer;
    FakeAsc::Server mForeign;
    QStringList mTokensGiven;
    bool mRefuseTokens = false;  // the team's token source fails from now on
    bool mNoTokens = false;      // the team's key signs no token from now on
    // The token of this team is handed at once the first time, then awaited (a signing that hangs)
    // until the test hands it: the requests leave with the token they wait for here.
    QString mHeldTeam;
    int mHeldTeamAsked = 0;
    std::vector<std::function<void()>> mAwaitedTokens;
    QByteArray mContent;
    const QString mUuid = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

    // A remote profile whose relationship links lead to the scenario's replies; its id at Apple is
    // a new one unless given, since the related records of an id are fetched once a run.
    std::shared_ptr<ProvisioningProfile> Remote(const QString& base, const QString& scenario, const QString& state = "ACTIVE",
                                                QString id = {}) {
        static int counter = 0;
        if (id.isEmpty()) id = QStringLiteral("PROF%1").arg(++counter);
        const QString prefix = base + "/v1/profiles/" + scenario + "/relationships/";
        const json record = {
            {"type", "profiles"},
            {"id", id.toStdString()},
            {"attributes", {{"profileContent", mContent.toBase64().toStdString()}, {"profileState", state.toStdString()}}},
            {"relationships",
             {{"bundleId", {{"links", {{"self", (prefix + "bundleId").toStdString()}}}}},
              {"certificates", {{"links", {{"self", (prefix + "certificates").toStdString()}}}}},
              {"devices", {{"links", {{"self", (prefix + "devices").toStdString()}}}}}}}};
        return ProvisioningProfile::CreateFromJSONData(record);
    }

    std::shared_ptr<ProvisioningProfile> Local() {
        ProfileFields fields;
        fields.uuid = mUuid.toLower();
        fields.name = QStringLiteral("Local name");
        fields.devices = Devices(2);
        return ProvisioningProfile::CreateFromPlist(SignedProfile(fields), false);
    }

    static QString Base(const FakeAsc::Server& server) { return server.BaseUrl().toString(); }

    // How many lines of log.txt hold the text.
    static qsizetype LogLines(const QByteArray& text) {
        QFile log(Core::AppDataDir() + QStringLiteral("/log.txt"));
        if (!log.open(QIODevice::ReadOnly)) return 0;
        qsizetype n = 0;
        for (const QByteArray& line : log.readAll().split('\n'))
            if (line.contains(text)) ++n;
        return n;
    }

    // What the window does when the merged profile is selected.
    static void MergeAndFetch(ProvisioningProfile& local, const ProvisioningProfile& remote) {
        local.Merge(remote);
        local.GetRelatedData();
    }

    // A remote profile of the team, its links leading to the scenario.
    std::shared_ptr<ProvisioningProfile> RemoteOfTeam(const QString& team, const QString& scenario) {
        ProfileFields fields;
        fields.uuid = mUuid;
        fields.teamIds = {team};
        const QByteArray saved = mContent;
        mContent = SignedProfile(fields);
        auto remote = Remote(Base(mServer), scenario);
        mContent = saved;
        return remote;
    }

    // A merged profile whose related records have been fetched ("good"), with its links to the
    // scenario's replies pending again: it asks anew only for what it does not know.
    void Relinked(std::shared_ptr<ProvisioningProfile>& local, const QString& scenario) {
        local = Local();
        MergeAndFetch(*local, *Remote(Base(mServer), "good"));
        QTRY_COMPARE(local->RelatedBundleID(), QStringLiteral("BID1"));
        QTRY_COMPARE(local->RelatedCerts(), (QStringList{"C1", "C2"}));
        QTRY_COMPARE(local->RelatedDevices(), QStringList{"D1"});
        Apple::Testing::ForgetRelatedRecords();
        const QString prefix = Base(mServer) + "/v1/profiles/" + scenario + "/relationships/";
        local->AddRelatedLink(prefix + "bundleId", "bundle");
        local->AddRelatedLink(prefix + "certificates", "certs");
        local->AddRelatedLink(prefix + "devices", "devices");
    }

    void Reply(const QString& scenario, const char* relation, int status, const QByteArray& body) {
        mServer.SetReply("/v1/profiles/" + scenario + "/relationships/" + relation, status, body);
    }

private slots:
    void initTestCase() {
        Prefs::Load();
        Logging::Init();
        Messaging::AddReceiver(mDialogs);
        QVERIFY(mServer.Start());
        QVERIFY(mForeign.Start());
        mServer.SetRequireValidToken(false);
        mForeign.SetRequireValidToken(false);
        qputenv("CVT_ASC_BASE_URL", Base(mServer).toUtf8());
        ProfileFields remote;
        remote.name = QStringLiteral("Remote name");
        remote.timeToLive = 180;
        remote.expirationDate = QStringLiteral("2027-01-01T00:00:00Z");
        mContent = SignedProfile(remote);
        Apple::ApiAccess::SetTokenProvider([this](const QString& team, QObject*, auto then) {
            if (team == QLatin1String("IOFAIL") || mRefuseTokens)
                throw IOException(QStringLiteral("The key copy could not be written."));
            if (!mHeldTeam.isEmpty() && team == mHeldTeam) {
                if (mHeldTeamAsked++ == 0) return then(mSigner.Sign(team));
                mAwaitedTokens.push_back([this, team, then] { then(mSigner.Sign(team)); });
                return;
            }
            if (team != QLatin1String("K9XZ4TQW2R") || mNoTokens) return then(std::nullopt);
            mTokensGiven.append(mSigner.Sign(team));
            then(mTokensGiven.last());
        });
        Reply("good", "bundleId", 200, R"({"data":{"type":"bundleIds","id":"BID1"}})");
        Reply("good", "certificates", 200, R"({"data":[{"type":"certificates","id":"C1"},{"type":"certificates","id":"C2"}]})");
        Reply("good", "devices", 200, R"({"data":[{"type":"devices","id":"D1"}]})");
    }
    void init() {
        mServer.ClearRequests();
        mForeign.ClearRequests();
    }
    void cleanup() {
        // Replies a failed case left held would keep the next cases' requests waiting.
        mServer.ReleaseHeld();
        mRefuseTokens = false;
        mNoTokens = false;
        mHeldTeam.clear();
        for (const auto& hand : std::exchange(mAwaitedTokens, {})) hand();
    }

    void apiOrigin_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("api");
        QTest::newRow("same https") << "https://api.appstoreconnect.apple.com" << "https://api.appstoreconnect.apple.com/v1/x" << true;
        QTest::newRow("explicit port") << "https://api.appstoreconnect.apple.com" << "https://API.appstoreconnect.apple.com:443/v1" << true;
        QTest::newRow("http to https origin") << "https://api.appstoreconnect.apple.com" << "http://api.appstoreconnect.apple.com/v1" << false;
        QTest::newRow("other host") << "https://api.appstoreconnect.apple.com" << "https://api.appstoreconnect.apple.com.evil.example/v1" << false;
        QTest::newRow("other port") << "https://api.appstoreconnect.apple.com" << "https://api.appstoreconnect.apple.com:8443/v1" << false;
        QTest::newRow("loopback http") << "http://127.0.0.1:4000" << "http://127.0.0.1:4000/v1" << true;
        QTest::newRow("plain http origin") << "http://api.example.com" << "http://api.example.com/v1" << false;
        QTest::newRow("empty") << "https://api.appstoreconnect.apple.com" << "" << false;
    }
    void apiOrigin() {
        QFETCH(QString, base);
        QFETCH(QString, url);
        QFETCH(bool, api);
        const QByteArray saved = qgetenv("CVT_ASC_BASE_URL");
        qputenv("CVT_ASC_BASE_URL", base.toUtf8());
        QCOMPARE(Apple::ApiAccess::IsApiUrl(QUrl(url)), api);
        qputenv("CVT_ASC_BASE_URL", saved);
    }

    // What a merge takes from Apple's record: an installed profile keeps its file's own facts and
    // takes Apple's id and state (Apple's expiration date kept beside its own); a profile made from
    // another record of Apple's takes everything.
    void mergeKeepsAnInstalledFilesFacts_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("an installed profile") << true;
        QTest::newRow("another record of Apple's") << false;
    }

    void mergeKeepsAnInstalledFilesFacts() {
        QFETCH(bool, installed);
        const auto local = Local();
        const auto target = installed ? local : Remote(Base(mServer), "good", "INVALID");
        const QDateTime ownExpiry = target->ExpirationDate();
        const QString ownName = target->Name();
        const long long ownTtl = target->TimeToLive();
        ProfileFields fields;
        fields.uuid = mUuid;
        fields.name = QStringLiteral("Apple's name");
        fields.timeToLive = 30;
        fields.expirationDate = QStringLiteral("2020-01-01T00:00:00Z");
        fields.platforms = {QStringLiteral("iOS"), QStringLiteral("xrOS")};
        const QByteArray saved = std::exchange(mContent, SignedProfile(fields));
        const auto remote = Remote(Base(mServer), "good");
        mContent = saved;
        target->Merge(*remote);
        QCOMPARE(target->AppleID(), remote->AppleID());
        QCOMPARE(target->AppleStatus(), QStringLiteral("ACTIVE"));
        QCOMPARE(target->ExistsLocally(), installed);
        QCOMPARE(target->Name(), installed ? ownName : QStringLiteral("Apple's name"));
        QCOMPARE(target->TimeToLive(), installed ? ownTtl : 30LL);
        QCOMPARE(target->ExpirationDate(), installed ? ownExpiry : remote->ExpirationDate());
        QCOMPARE(target->Platforms(), installed ? QStringList{"iOS"} : fields.platforms);
        QCOMPARE(target->AppleExpirationDate(), installed ? remote->ExpirationDate() : QDateTime());
        QCOMPARE(target->HelpTag(QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC), true)
                     .contains(QStringLiteral("Your Apple Developer account gives another expiration date: 2020-01-01 00:00:00")),
                 installed);
    }

    // A merge takes Apple's id and keeps the local file, and sends nothing: the related records
    // are asked for when the window wants them, in three requests with a token that verifies; a
    // second merge of the same remote profile has none left to ask for.
    void mergeFetchesRelatedRecordsOnRequest() {
        const auto local = Local();
        const QByteArray localData = local->FileData();
        const QDateTime localExpiry = local->ExpirationDate();
        auto remote = Remote(Base(mServer), "good");
        local->Merge(*remote);
        QCOMPARE(local->AppleID(), remote->AppleID());
        QCOMPARE(local->AppleStatus(), QStringLiteral("ACTIVE"));
        QCOMPARE(local->Name(), QStringLiteral("Local name"));
        QCOMPARE(local->TimeToLive(), 365LL);
        QCOMPARE(local->ExpirationDate(), localExpiry);
        QCOMPARE(local->DevProfile(), true);
        QVERIFY(local->ExistsLocally());
        QVERIFY(local->ExistsAtApple());
        QCOMPARE(local->FileData(), localData);
        QCOMPARE(local->UUID(), mUuid.toLower());
        QTest::qWait(100);
        QCOMPARE(mServer.Requests().size(), 0);

        local->GetRelatedData();
        QTRY_COMPARE(mServer.Requests().size(), 3);
        QStringList paths;
        for (const FakeAsc::Request& r : mServer.Requests()) {
            paths.append(r.path);
            QVERIFY(r.authorization.startsWith("Bearer "));
            QVERIFY(mSigner.Verify(r.authorization.mid(7)));
        }
        paths.sort();
        QCOMPARE(paths, (QStringList{"/v1/profiles/good/relationships/bundleId", "/v1/profiles/good/relationships/certificates",
                                     "/v1/profiles/good/relationships/devices"}));
        QTRY_COMPARE(local->RelatedDevices(), QStringList{"D1"});
        QTRY_COMPARE(local->RelatedCerts(), (QStringList{"C1", "C2"}));
        QTRY_COMPARE(local->RelatedBundleID(), QStringLiteral("BID1"));

        // Dropping the caller's references does not stop the replies: the second merge sends nothing.
        const auto again = Local();
        MergeAndFetch(*again, *remote);
        remote.reset();
        QTest::qWait(300);
        QCOMPARE(mServer.Requests().size(), 3);
    }

    void nothingLeavesForAnotherUuidOrOrigin() {
        const auto local = Local();
        ProfileFields other;
        other.uuid = QStringLiteral("FFFF");
        const auto stranger = ProvisioningProfile::CreateFromPlist(SignedProfile(other), false);
        MergeAndFetch(*local, *stranger);
        QCOMPARE(local->Name(), QStringLiteral("Local name"));

        // Links to another origin are skipped: the token never goes there.
        const auto foreign = Remote(Base(mForeign), "good");
        MergeAndFetch(*local, *foreign);
        QCOMPARE(local->AppleID(), foreign->AppleID());
        MergeAndFetch(*local, *Remote(QStringLiteral("https://evil.example"), "good"));
        QTest::qWait(300);
        QCOMPARE(mForeign.Requests().size(), 0);
        QCOMPARE(mServer.Requests().size(), 0);
    }

    // Without a token the merge still takes the values and sends nothing, and the log says so;
    // the requests wait.
    void unauthorisedMergeSkipsItsRequests() {
        const auto remote = RemoteOfTeam(QStringLiteral("NOCREDS"), "good");
        const auto local = Local();
        MergeAndFetch(*local, *remote);
        QCOMPARE(local->AppleID(), remote->AppleID());
        QCOMPARE(LogLines("were not requested: no token could be made for the team NOCREDS."), 1);

        ProfileFields noTeam;
        noTeam.uuid = mUuid;
        noTeam.teamIds = {};
        const auto bare = ProvisioningProfile::CreateFromPlist(SignedProfile(noTeam), false);
        MergeAndFetch(*bare, *remote);  // no team identifier at all: no exception
        QTest::qWait(300);
        QCOMPARE(mServer.Requests().size(), 0);
    }

    // A token source that fails with an I/O error skips that profile's requests, says so in the
    // log, and the next profile of the list is fetched as usual.
    void tokenFailureSkipsOneProfile() {
        const auto failing = Local();
        const auto remote = RemoteOfTeam(QStringLiteral("IOFAIL"), "good");
        MergeAndFetch(*failing, *remote);
        QCOMPARE(failing->AppleID(), remote->AppleID());
        QFile log(Core::AppDataDir() + QStringLiteral("/log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("not requested: IOException: The key copy could not be written."));

        const auto next = Local();
        MergeAndFetch(*next, *Remote(Base(mServer), "good"));
        QTRY_COMPARE(mServer.Requests().size(), 3);
        QTRY_COMPARE(next->RelatedCerts(), (QStringList{"C1", "C2"}));
    }

    // The related records of a profile id are fetched once a run; a later merge of the same id
    // takes them at once and asks only for what no earlier reply gave.
    void relatedRecordsKeptPerId() {
        Reply("part", "bundleId", 200, R"({"data":{"id":"BID9"}})");
        Reply("part", "certificates", 200, R"({"data":[{"id":"C9"}]})");
        Reply("part", "devices", 500, "{}");
        const auto first = Local();
        MergeAndFetch(*first, *Remote(Base(mServer), "part", "ACTIVE", "KEPT1"));
        QTRY_COMPARE(mServer.Requests().size(), 3);
        QTRY_COMPARE(first->RelatedCerts(), QStringList{"C9"});
        QTRY_COMPARE(first->RelatedBundleID(), QStringLiteral("BID9"));
        QTest::qWait(100);

        mServer.ClearRequests();
        const auto second = Local();
        MergeAndFetch(*second, *Remote(Base(mServer), "part", "ACTIVE", "KEPT1"));
        QCOMPARE(second->RelatedCerts(), QStringList{"C9"});
        QCOMPARE(second->RelatedBundleID(), QStringLiteral("BID9"));
        QTRY_COMPARE(mServer.Requests().size(), 1);
        QCOMPARE(mServer.Requests().at(0).path, QStringLiteral("/v1/profiles/part/relationships/devices"));
        QTest::qWait(100);
        QCOMPARE(mServer.Requests().size(), 1);
    }

    // A 429 ends every related request still open and is shown once, however many replies say it;
    // a later refresh asks again.
    void throttlingEndsTheRequests() {
        const QByteArray limited = FakeAsc::Server::ErrorDocument(429, "The request rate limit has been reached.", "Wait.");
        for (const char* relation : {"bundleId", "certificates", "devices"}) {
            Reply("limit", relation, 429, limited);
            mServer.SetReply(QStringLiteral("/v1/profiles/slow/relationships/") + relation,
                             FakeAsc::Reply{200, {}, {}, FakeAsc::Behaviour::NoAnswer});
        }
        mDialogs->sent.clear();
        const auto limitedProfile = Local();
        MergeAndFetch(*limitedProfile, *Remote(Base(mServer), "limit"));
        std::vector<std::shared_ptr<ProvisioningProfile>> waiting;
        for (int i = 0; i < 3; ++i) {
            waiting.push_back(Local());
            MergeAndFetch(*waiting.back(), *Remote(Base(mServer), "slow", "ACTIVE", QStringLiteral("SLOW%1").arg(i)));
        }
        QTRY_COMPARE(mDialogs->sent.size(), 1);
        QCOMPARE(QString::fromStdString(mDialogs->sent.at(0).value("message", "")),
                 QStringLiteral("App Store Connect is refusing further requests for now."));
        QTRY_COMPARE(mServer.HeldConnections(), 0);
        QTest::qWait(200);
        QCOMPARE(mDialogs->sent.size(), 1);
        QVERIFY(waiting.front()->RelatedCerts().isEmpty());

        mServer.ClearRequests();
        const auto later = Local();
        MergeAndFetch(*later, *Remote(Base(mServer), "good", "ACTIVE", QStringLiteral("SLOW0")));
        QTRY_COMPARE(mServer.Requests().size(), 3);
        QTRY_COMPARE(later->RelatedCerts(), (QStringList{"C1", "C2"}));
    }

    // Paths the server saw under /v1/profiles/<scenario>/.
    int RequestsOf(const QString& scenario) const {
        int n = 0;
        for (const FakeAsc::Request& r : mServer.Requests())
            if (r.path.startsWith("/v1/profiles/" + scenario + "/")) ++n;
        return n;
    }

    // However many profiles merge at once, a few of their requests are in flight; the next ones
    // leave, with a token taken then, as those end in any way.
    void queueKeepsAFewInFlight_data() {
        QTest::addColumn<QString>("firstEnd");
        QTest::newRow("answered") << "200";
        QTest::newRow("error status") << "404";
        QTest::newRow("connection closed") << "close";
        QTest::newRow("token refused when due") << "refused";
        QTest::newRow("no token when due") << "no token";
    }
    void queueKeepsAFewInFlight() {
        QFETCH(QString, firstEnd);
        const QString first = "first-" + firstEnd;
        for (const char* relation : {"bundleId", "certificates", "devices"}) {
            FakeAsc::Reply held{firstEnd == "404" ? 404 : 200, R"({"data":[{"id":"F1"}]})", {}, FakeAsc::Behaviour::Held};
            if (firstEnd == "close") held.behaviour = FakeAsc::Behaviour::Close;
            mServer.SetReply("/v1/profiles/" + first + "/relationships/" + relation, held);
            mServer.SetReply(QStringLiteral("/v1/profiles/second/relationships/") + relation,
                             FakeAsc::Reply{200, R"({"data":[{"id":"S1"}]})", {}, FakeAsc::Behaviour::Held});
        }
        const int perBatch = Apple::kRelatedRequestsInFlight / 3;
        QCOMPARE(perBatch * 3, Apple::kRelatedRequestsInFlight);
        // The manager runs six connections per host whatever it is given, so the client's own
        // replies are counted: the waiting requests have none yet.
        const auto replies = [] { return Core::Network().findChildren<QNetworkReply*>().size(); };
        // The replies of the cases before go as events of the loop; one going while this case counts
        // would be taken for one of its own.
        QTRY_COMPARE(replies(), 0);
        const qsizetype repliesBefore = replies();
        std::vector<std::shared_ptr<ProvisioningProfile>> firsts, seconds;
        for (int i = 0; i < perBatch; ++i) {
            firsts.push_back(Local());
            MergeAndFetch(*firsts.back(), *Remote(Base(mServer), first));
        }
        for (int i = 0; i < perBatch; ++i) {
            seconds.push_back(Local());
            MergeAndFetch(*seconds.back(), *Remote(Base(mServer), "second"));
        }
        QCOMPARE(replies() - repliesBefore, Apple::kRelatedRequestsInFlight);
        if (firstEnd != "close") {
            QTRY_COMPARE(mServer.Requests().size(), Apple::kRelatedRequestsInFlight);
            QTest::qWait(200);
            QCOMPARE(RequestsOf(first), Apple::kRelatedRequestsInFlight);
            mRefuseTokens = firstEnd == "refused";
            mNoTokens = firstEnd == "no token";
            const qsizetype tokensBefore = mTokensGiven.size();
            const qsizetype notRequestedBefore = LogLines("were not requested: no token could be made for the team K9XZ4TQW2R.");
            mServer.ReleaseHeld();
            if (mRefuseTokens || mNoTokens) {
                QTRY_COMPARE(firsts.back()->RelatedCerts(), QStringList{"F1"});
                QTest::qWait(200);
                mRefuseTokens = false;
                mNoTokens = false;
                QCOMPARE(RequestsOf("second"), 0);
                if (firstEnd == "refused") {
                    QVERIFY(LogLines("not requested: IOException: The key copy could not be written.") > 0);
                } else {
                    // One line for each request dropped.
                    QCOMPARE(LogLines("were not requested: no token could be made for the team K9XZ4TQW2R.") - notRequestedBefore,
                             Apple::kRelatedRequestsInFlight);
                }
                return;
            }
            QTRY_COMPARE(RequestsOf("second"), Apple::kRelatedRequestsInFlight);
            const QStringList fresh = mTokensGiven.mid(tokensBefore);
            for (const FakeAsc::Request& r : mServer.Requests())
                if (r.path.startsWith("/v1/profiles/second/")) QVERIFY(fresh.contains(QString::fromLatin1(r.authorization.mid(7))));
        }
        QTRY_COMPARE(RequestsOf("second"), Apple::kRelatedRequestsInFlight);
        mServer.ReleaseHeld();
        for (const auto& profile : seconds) QTRY_COMPARE(profile->RelatedCerts(), QStringList{"S1"});
        const QStringList firstCerts = firstEnd == "200" ? QStringList{"F1"} : QStringList{};
        for (const auto& profile : firsts) QCOMPARE(profile->RelatedCerts(), firstCerts);
    }

    // A new refresh ends the requests in flight and drops the waiting ones: the answers of the ones
    // in flight change nothing, the waiting ones never leave, and a fetch after it sends at once.
    void cancelledRequestsNeverDeliver() {
        Apple::Testing::ForgetRelatedRecords();
        for (const char* relation : {"bundleId", "certificates", "devices"})
            for (const char* scenario : {"open", "waiting"})
                mServer.SetReply(QStringLiteral("/v1/profiles/%1/relationships/%2").arg(scenario, relation),
                                 FakeAsc::Reply{200, R"({"data":[{"id":"O1"}]})", {}, FakeAsc::Behaviour::Held});
        std::vector<std::shared_ptr<ProvisioningProfile>> open, waiting;
        for (int i = 0; i < Apple::kRelatedRequestsInFlight / 3; ++i) {
            open.push_back(Local());
            MergeAndFetch(*open.back(), *Remote(Base(mServer), "open"));
        }
        for (int i = 0; i < 2; ++i) {
            waiting.push_back(Local());
            MergeAndFetch(*waiting.back(), *Remote(Base(mServer), "waiting"));
        }
        QTRY_COMPARE(RequestsOf("open"), Apple::kRelatedRequestsInFlight);
        Apple::ApiAccess::NewRefresh();
        Apple::CancelRelatedRequests();
        const auto later = Local();
        MergeAndFetch(*later, *Remote(Base(mServer), "good"));
        QTRY_COMPARE(later->RelatedCerts(), (QStringList{"C1", "C2"}));
        QCOMPARE(RequestsOf("good"), 3);
        mServer.ReleaseHeld();
        QTest::qWait(100);
        for (const auto& profile : open) QCOMPARE(profile->RelatedCerts(), QStringList{});
        QCOMPARE(RequestsOf("waiting"), 0);
        for (const auto& profile : waiting) QCOMPARE(profile->RelatedCerts(), QStringList{});
    }

    // A refresh while the front request waits for its team's token (a signing that hangs): the new
    // refresh's requests, here of another team, leave at once, and the token that comes late sends
    // nothing of the refresh before.
    void refreshWhileATokenIsAwaited() {
        Apple::Testing::ForgetRelatedRecords();
        mHeldTeam = QStringLiteral("H3LDT34M7Q");
        mHeldTeamAsked = 0;
        const auto before = Local();
        MergeAndFetch(*before, *RemoteOfTeam(mHeldTeam, "awaited"));
        QCOMPARE(mAwaitedTokens.size(), size_t(1));
        Apple::ApiAccess::NewRefresh();
        Apple::CancelRelatedRequests();

        const auto after = Local();
        MergeAndFetch(*after, *Remote(Base(mServer), "good"));
        QTRY_COMPARE(RequestsOf("good"), 3);
        QTRY_COMPARE(after->RelatedCerts(), (QStringList{"C1", "C2"}));
        for (const auto& hand : std::exchange(mAwaitedTokens, {})) hand();
        QTest::qWait(200);
        QCOMPARE(RequestsOf("awaited"), 0);
        QCOMPARE(before->RelatedCerts(), QStringList{});

        // The queue goes on as before.
        mServer.ClearRequests();
        const auto later = Local();
        MergeAndFetch(*later, *Remote(Base(mServer), "good"));
        QTRY_COMPARE(later->RelatedCerts(), (QStringList{"C1", "C2"}));
        QCOMPARE(RequestsOf("good"), 3);
    }

    // An answer of a refresh before the one under way is dropped unread, whatever it says: a 429 of
    // the team shown before neither ends the new refresh's requests nor shows its message.
    void answersOfAnEarlierRefreshAreDropped_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("429") << 429;
        QTest::newRow("200") << 200;
    }
    void answersOfAnEarlierRefreshAreDropped() {
        QFETCH(int, status);
        Apple::Testing::ForgetRelatedRecords();
        const QByteArray body = status == 429 ? FakeAsc::Server::ErrorDocument(429, "The request rate limit has been reached.", "Wait.")
                                              : QByteArray(R"({"data":[{"id":"OLD"}]})");
        for (const char* relation : {"bundleId", "certificates", "devices"}) {
            mServer.SetReply(QStringLiteral("/v1/profiles/before/relationships/") + relation,
                             FakeAsc::Reply{status, body, {}, FakeAsc::Behaviour::Held});
            mServer.SetReply(QStringLiteral("/v1/profiles/after/relationships/") + relation,
                             FakeAsc::Reply{200, R"({"data":[{"id":"NEW"}]})", {}, FakeAsc::Behaviour::Held});
        }
        mDialogs->sent.clear();
        const auto before = Local();
        MergeAndFetch(*before, *Remote(Base(mServer), "before"));
        QTRY_COMPARE(RequestsOf("before"), 3);
        // The refresh begins while those answers are on their way.
        Apple::ApiAccess::NewRefresh();
        const auto after = Local();
        MergeAndFetch(*after, *Remote(Base(mServer), "after"));
        QTRY_COMPARE(RequestsOf("after"), 3);
        mServer.ReleaseHeld();
        QTRY_COMPARE(after->RelatedCerts(), QStringList{"NEW"});
        QTRY_COMPARE(after->RelatedDevices(), QStringList{"NEW"});
        QTest::qWait(100);
        QCOMPARE(mDialogs->sent.size(), 0);
        QCOMPARE(before->RelatedCerts(), QStringList{});
    }

    // A 429 also drops the requests still waiting for their turn: they never leave.
    void throttlingDropsTheQueue() {
        const QByteArray limited = FakeAsc::Server::ErrorDocument(429, "The request rate limit has been reached.", "Wait.");
        for (const char* relation : {"bundleId", "certificates", "devices"}) {
            Reply("refused", relation, 429, limited);
            for (const char* scenario : {"open", "queued"})
                mServer.SetReply(QStringLiteral("/v1/profiles/%1/relationships/%2").arg(scenario, relation),
                                 FakeAsc::Reply{200, {}, {}, FakeAsc::Behaviour::NoAnswer});
        }
        mDialogs->sent.clear();
        std::vector<std::shared_ptr<ProvisioningProfile>> profiles;
        const int sendable = Apple::kRelatedRequestsInFlight / 3;
        for (int i = 0; i < sendable + 3; ++i) {
            profiles.push_back(Local());
            MergeAndFetch(*profiles.back(), *Remote(Base(mServer), i == 0 ? "refused" : i < sendable ? "open" : "queued"));
        }
        QTRY_COMPARE(mDialogs->sent.size(), 1);
        QTRY_COMPARE(mServer.HeldConnections(), 0);
        QTest::qWait(200);
        QCOMPARE(RequestsOf("queued"), 0);
        QCOMPARE(mDialogs->sent.size(), 1);

        mServer.ClearRequests();
        const auto later = Local();
        MergeAndFetch(*later, *Remote(Base(mServer), "good"));
        QTRY_COMPARE(later->RelatedCerts(), (QStringList{"C1", "C2"}));
        QCOMPARE(mServer.Requests().size(), 3);
    }

    // Replies reach a profile whose related fields were filled by an earlier fetch.
    void replyHandling_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("bundle");
        QTest::addColumn<QByteArray>("list");  // certificates and devices
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QStringList>("certs");
        QTest::addColumn<QStringList>("devices");
        QTest::newRow("404 changes nothing") << 404 << QByteArray(R"({"data":{"id":"Z"}})") << QByteArray(R"({"data":[{"id":"Z"}]})")
                                             << "BID1" << QStringList{"C1", "C2"} << QStringList{"D1"};
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << QByteArray("<html>") << "BID1" << QStringList{}
                                  << QStringList{};
        QTest::newRow("empty data") << 200 << QByteArray(R"({"data":null})") << QByteArray(R"({"data":[]})") << "BID1"
                                    << QStringList{} << QStringList{};
        QTest::newRow("partly readable") << 200 << QByteArray(R"({"data":[]})")
                                         << QByteArray(R"({"data":[{"id":"X1"},{"type":"no id"},{"id":"X3"}]})") << "BID1"
                                         << QStringList{"X1"} << QStringList{"X1"};
        QTest::newRow("new ids") << 200 << QByteArray(R"({"data":{"id":"BID2"}})") << QByteArray(R"({"data":[{"id":"N1"}]})")
                                 << "BID2" << QStringList{"N1"} << QStringList{"N1"};
    }
    void replyHandling() {
        QFETCH(int, status);
        QFETCH(QByteArray, bundle);
        QFETCH(QByteArray, list);
        QFETCH(QString, bundleId);
        QFETCH(QStringList, certs);
        QFETCH(QStringList, devices);
        const QString scenario = QStringLiteral("s%1").arg(QTest::currentDataTag()).replace(u' ', u'-');
        Reply(scenario, "bundleId", status, bundle);
        Reply(scenario, "certificates", status, list);
        Reply(scenario, "devices", status, list);

        std::shared_ptr<ProvisioningProfile> local;
        Relinked(local, scenario);
        if (QTest::currentTestFailed()) return;
        local->GetRelatedData();
        QTRY_COMPARE(mServer.Requests().size(), 6);
        QTRY_COMPARE(local->RelatedBundleID(), bundleId);
        QTRY_COMPARE(local->RelatedCerts(), certs);
        QTRY_COMPARE(local->RelatedDevices(), devices);
        QTest::qWait(100);
        QCOMPARE(local->RelatedBundleID(), bundleId);
        QCOMPARE(local->RelatedCerts(), certs);
        QCOMPARE(local->RelatedDevices(), devices);
    }

    // A related reply past its cap (about a megabyte, far beyond any list of ids), or one that broke
    // off, changes nothing, however readable what came is; the cap is told in the log. A 401, which
    // Qt's HTTP layer reads whole before the reply sees its status, is not failed a second time on
    // the way (Qt warns when it is).
    void unreadRepliesChangeNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("larger than the cap") << "large";
        QTest::newRow("larger than the cap, until the close") << "large unannounced";
        QTest::newRow("a 401 larger than the cap") << "large 401";
        QTest::newRow("broke off") << "broken";
    }
    void unreadRepliesChangeNothing() {
        QFETCH(QString, how);
        const QString scenario = QStringLiteral("u%1").arg(QTest::currentDataTag()).replace(u' ', u'-').remove(u',');
        QByteArray large = "{\"data\":[";
        for (int i = 0; large.size() < 1500000; ++i) large += "{\"type\":\"devices\",\"id\":\"NEW" + QByteArray::number(i) + "\"},";
        large.back() = ']';
        large += '}';
        const QByteArray small = R"({"data":[{"type":"devices","id":"NEW1"}]})";
        for (const char* relation : {"bundleId", "certificates", "devices"}) {
            FakeAsc::Reply reply;
            if (how == QLatin1String("broken")) {
                reply.behaviour = FakeAsc::Behaviour::PartialThenClose;
                reply.body = small + QByteArray(small.size(), ' ');  // the first half reads whole
            } else {
                reply.body = large;
                reply.announceLength = how != QLatin1String("large unannounced");
                if (how == QLatin1String("large 401")) reply.status = 401;
            }
            mServer.SetReply("/v1/profiles/" + scenario + "/relationships/" + relation, reply);
        }
        Logging::Init();
        std::shared_ptr<ProvisioningProfile> local;
        Relinked(local, scenario);
        if (QTest::currentTestFailed()) return;
        const TestSupport::QtWarnings warnings;
        const TestSupport::FinishedReplies finished;
        local->GetRelatedData();
        QTRY_COMPARE_WITH_TIMEOUT(finished.Count(), 3, 20000);
        // The capped bodies are read beside the loop; the log tells when each was given up.
        const auto capsLogged = [] {
            QFile log(Core::AppDataDir() + QStringLiteral("/log.txt"));
            return log.open(QIODevice::ReadOnly) ? log.readAll().count("larger than 1048576 bytes") : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(capsLogged(), how == QLatin1String("broken") ? 0 : 3, 20000);
        QTest::qWait(200);
        QCOMPARE(local->RelatedBundleID(), QStringLiteral("BID1"));
        QCOMPARE(local->RelatedCerts(), (QStringList{"C1", "C2"}));
        QCOMPARE(local->RelatedDevices(), QStringList{"D1"});
        QCOMPARE(capsLogged(), how == QLatin1String("broken") ? 0 : 3);
        QTRY_VERIFY_WITH_TIMEOUT(finished.AllGone(), 20000);
        QCOMPARE(warnings.Containing(TestSupport::kFailedTwice), QStringList());
    }
};

CVT_TEST_MAIN(TestProfileMerge)
#include "tst_profilemerge.moc"
