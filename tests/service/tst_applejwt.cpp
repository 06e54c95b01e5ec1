// The token source: one per team, the key handed over without a file, the token's cache and
// lifetime, and the command line it gives tokenquill (a recording stand-in here; the client's test
// uses the real one).

#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "core/Exceptions.h"
#include "core/Paths.h"
#include "service/APILogin.h"
#include "service/AppleJWT.h"
#include "shell/Logging.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScopeGuard>


using Apple::APILogin;
using Apple::AppleJWT;
using ServiceTest::Team;

namespace {

QString KeyFolder() {
    return Core::PrivateTempDir() + QStringLiteral("/cvt");
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const qint64 kT0 = 1750000000;

}  // namespace

class TestAppleJWT : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceTest::RecordingSigner> mSigner;
    qint64 mNow = kT0;

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
    }

    void init() {
        // Time passes as the wall clock says, unless a test moves the clocks apart.
        AppleJWT::SetClock([this] { return QDateTime::fromSecsSinceEpoch(mNow, Qt::UTC); });
        AppleJWT::ResetToken();
        mSigner = std::make_unique<ServiceTest::RecordingSigner>(
            TestSupport::TestRoot() + QStringLiteral("/signer-") + QString::fromLatin1(QTest::currentTestFunction()) +
            QString::fromLatin1(QTest::currentDataTag()));
        mNow = kT0;
        APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"), QStringLiteral("ISSUER1"))});
    }

    void noCredentialsNoSource() {
        QVERIFY(!AppleJWT::Create(QStringLiteral("OTHER")));
        QNetworkRequest request;
        QVERIFY_THROWS_EXCEPTION(NilObjectException, (void)AppleJWT::ApplyHeader(request, QStringLiteral("OTHER")));
        QVERIFY(!request.hasRawHeader("Authorization"));

        // A cached source does not outlive its team's credentials.
        QVERIFY(AppleJWT::Create(QStringLiteral("TEAM1")));
        APILogin::UpdateFromPrefs({});
        QVERIFY(!AppleJWT::Create(QStringLiteral("TEAM1")));
        QCOMPARE(mSigner->Runs(), 0);
    }

    void onePerTeamIgnoringCase() {
        APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1")),
                                   Team(QStringLiteral("TEAM2"), QStringLiteral("KEY2"), QStringLiteral("I2"), "other key")});
        const auto a = AppleJWT::Create(QStringLiteral("TEAM1"));
        QVERIFY(a);
        QCOMPARE(AppleJWT::Create(QStringLiteral("team1")), a);
        const auto b = AppleJWT::Create(QStringLiteral("TEAM2"));
        QVERIFY(b && b != a);
        QCOMPARE(b->Token(), QStringLiteral("hdr.pay.sig1"));
        QCOMPARE(mSigner->KeyAt(1), QByteArray("other key"));
        QCOMPARE(a->Token(), QStringLiteral("hdr.pay.sig2"));
        QCOMPARE(mSigner->KeyAt(2), APILogin::GetAPIByTeamID(QStringLiteral("TEAM1"))->p8data());
    }

    // tokenquill reads the key from an inherited descriptor; no copy of it is ever on disk, whatever
    // the team ID holds.
    void keyHandedOverWithoutAFile_data() {
        QTest::addColumn<QString>("teamID");
        QTest::newRow("letters and digits") << "ABCDE12345";
        QTest::newRow("path") << "../../evil";
        QTest::newRow("blank and slash") << "A /B";
        QTest::newRow("empty") << "";
    }

    void keyHandedOverWithoutAFile() {
        QFETCH(QString, teamID);
        const QByteArray key("-----BEGIN PRIVATE KEY-----\nno final line break");
        APILogin::UpdateFromPrefs({Team(teamID, QStringLiteral("KEY1"), QStringLiteral("ISSUER1"), key)});
        const auto source = AppleJWT::Create(teamID);
        QVERIFY(source);
        QCOMPARE(source->Token(), QStringLiteral("hdr.pay.sig1"));
        QCOMPARE(mSigner->KeyAt(1), key);
        QVERIFY(QRegularExpression(QStringLiteral("^/dev/fd/[0-9]+$")).match(mSigner->Arguments(1).value(5)).hasMatch());
        QCOMPARE(mSigner->KeyFilesAt(1), QByteArray());
        QVERIFY(!QFileInfo::exists(KeyFolder()));
        // The descriptor was that run's alone: the process holds it no longer.
        const QString held = QFileInfo(mSigner->Arguments(1).value(5).replace(QLatin1String("/dev/fd/"), QLatin1String("/proc/self/fd/")))
                                 .symLinkTarget();
        QVERIFY2(!held.contains(QLatin1String("memfd:")), qPrintable(held));
    }

    void staleKeyCopiesAreRemovedAtStart() {
        // What an earlier version left behind, and a link planted among it that must not be followed.
        QVERIFY(Core::MakePrivateDir(KeyFolder()));
        const QString victim = TestSupport::TestRoot() + QStringLiteral("/victim");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
        v.close();
        for (const QString& name : {QStringLiteral("TEAM1.p8"), QStringLiteral("_2e2e2f.p8")}) {
            QFile f(KeyFolder() + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("-----BEGIN PRIVATE KEY-----");
        }
        QVERIFY(QFile::link(victim, KeyFolder() + QStringLiteral("/TEAM2.p8")));

        APILogin::Load();
        QVERIFY(!QFileInfo::exists(KeyFolder()));
        QCOMPARE(ReadAll(victim), QByteArray("keep me"));
    }

    // A token serves until less than kRenewBeforeSecs of its two minutes is left; the next read signs
    // a new one, with its own issued and expiry times.
    void tokenRenewedBeforeItExpires() {
        const auto source = AppleJWT::Create(QStringLiteral("TEAM1"));
        QCOMPARE(source->Token(), QStringLiteral("hdr.pay.sig1"));  // white space around it removed
        QCOMPARE(mSigner->Arguments(1),
                 QStringList({QStringLiteral("-header"), QStringLiteral(R"({"alg":"ES256","kid":"KEY1","typ":"JWT"})"),
                              QStringLiteral("-payload"),
                              QStringLiteral(R"({"iss":"ISSUER1","iat":%1,"exp":%2,"aud":"appstoreconnect-v1"})")
                                  .arg(kT0)
                                  .arg(kT0 + 120),
                              QStringLiteral("-key"), mSigner->Arguments(1).value(5)}));
        QVERIFY(mSigner->Arguments(1).value(5).startsWith(QStringLiteral("/dev/fd/")));
        QCOMPARE(mSigner->KeyAt(1), APILogin::GetAPIByTeamID(QStringLiteral("TEAM1"))->p8data());

        mNow = kT0 + 120 - AppleJWT::kRenewBeforeSecs;
        QCOMPARE(AppleJWT::Create(QStringLiteral("TEAM1"))->Token(), QStringLiteral("hdr.pay.sig1"));
        QCOMPARE(mSigner->Runs(), 1);

        mNow = kT0 + 121 - AppleJWT::kRenewBeforeSecs;
        QVERIFY(!source->Expired());
        QCOMPARE(source->Token(), QStringLiteral("hdr.pay.sig2"));
        QCOMPARE(mSigner->Runs(), 2);
        QCOMPARE(mSigner->Arguments(2).at(3),
                 QStringLiteral(R"({"iss":"ISSUER1","iat":%1,"exp":%2,"aud":"appstoreconnect-v1"})")
                     .arg(mNow)
                     .arg(mNow + 120));
    }

    // A signing that failed is not run again for kFailureKeptSecs: every read in between gets the last
    // token that has not expired, or "". The next run has times of its own.
    void failedSigningIsKeptForAWhile() {
        mSigner->SetStatus(1);
        const auto source = AppleJWT::Create(QStringLiteral("TEAM1"));
        QCOMPARE(source->Token(), QString());
        QCOMPARE(source->WhyNoToken(), QStringLiteral("tokenquill ended with status 1. tokenquill: a warning on standard error"));
        // No request is given an empty token.
        QNetworkRequest request;
        QVERIFY(!AppleJWT::ApplyHeader(request, QStringLiteral("TEAM1")));
        QVERIFY(!request.hasRawHeader("Authorization"));
        mNow = kT0 + AppleJWT::kFailureKeptSecs - 1;
        QCOMPARE(source->Token(), QString());
        QCOMPARE(mSigner->Runs(), 1);

        mSigner->SetStatus(0);
        mNow = kT0 + AppleJWT::kFailureKeptSecs;
        QCOMPARE(source->Token(), QStringLiteral("hdr.pay.sig2"));
        QCOMPARE(source->WhyNoToken(), QString());
        QVERIFY(AppleJWT::ApplyHeader(request, QStringLiteral("TEAM1")));
        QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer hdr.pay.sig2"));
        const qint64 issued = mNow;
        QCOMPARE(mSigner->Arguments(2).at(3), QStringLiteral(R"({"iss":"ISSUER1","iat":%1,"exp":%2,"aud":"appstoreconnect-v1"})")
                                                  .arg(issued)
                                                  .arg(issued + 120));

        // A renewal that fails leaves the last token in use until it expires, and no longer.
        mSigner->SetStatus(1);
        mNow = issued + 100;
        QCOMPARE(source->Token(), QStringLiteral("hdr.pay.sig2"));
        QCOMPARE(mSigner->Runs(), 3);
        mNow = issued + 120;
        QCOMPARE(source->Token(), QStringLiteral("hdr.pay.sig2"));
        mNow = issued + 121;
        QCOMPARE(source->Token(), QString());
        QCOMPARE(mSigner->Runs(), 3);
    }

    // A run still signing when its token's time ran out (the clock moved on, the machine slept):
    // its token is never handed out; those that wait get one signed anew, with times of its own, and
    // keep it for its whole lifetime.
    void tokenOfALateRunIsNeverHandedOut() {
        const QString team = QStringLiteral("TEAM1");
        QObject context;
        QStringList seen;
        const auto waiter = [&](const char* name) {
            return [&seen, team, name] { seen.append(QLatin1String(name) + ':' + AppleJWT::Create(team)->Token()); };
        };
        mSigner->Hold(true);
        AppleJWT::WhenTokenReady(team, &context, waiter("first"));
        QTRY_COMPARE(mSigner->Runs(), 1);
        mNow = kT0 + 121;
        AppleJWT::WhenTokenReady(team, &context, waiter("second"));
        mSigner->Hold(false);
        QTRY_COMPARE(seen, QStringList({"first:hdr.pay.sig2", "second:hdr.pay.sig2"}));
        QCOMPARE(mSigner->Arguments(2).at(3), QStringLiteral(R"({"iss":"ISSUER1","iat":%1,"exp":%2,"aud":"appstoreconnect-v1"})")
                                                  .arg(kT0 + 121)
                                                  .arg(kT0 + 241));
        mNow = kT0 + 181;
        QCOMPARE(AppleJWT::Create(team)->Token(), QStringLiteral("hdr.pay.sig2"));
        QCOMPARE(mSigner->Runs(), 2);
    }

    // A token is signed while the event loop runs: those that wait for it share one run of tokenquill
    // and are called in turn, once it has ended, unless their context has gone; a fresh token, and
    // a failure a moment ago, are handed at once, without another run.
    void signedWhileTheLoopRuns_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("token");
        QTest::newRow("signed") << 0 << "hdr.pay.sig1";
        QTest::newRow("failed") << 1 << "";
    }

    void signedWhileTheLoopRuns() {
        QFETCH(int, status);
        QFETCH(QString, token);
        mSigner->SetStatus(status);
        const QString team = QStringLiteral("TEAM1");
        QObject context;
        auto* gone = new QObject();
        QStringList seen;
        const auto waiter = [&](const char* name) {
            return [&seen, team, name] { seen.append(QLatin1String(name) + ':' + AppleJWT::Create(team)->Token()); };
        };
        AppleJWT::WhenTokenReady(team, &context, waiter("a"));
        AppleJWT::WhenTokenReady(team, gone, waiter("gone"));
        AppleJWT::WhenTokenReady(team, &context, waiter("b"));
        delete gone;
        QVERIFY(seen.isEmpty());
        QTRY_COMPARE(seen, QStringList({"a:" + token, "b:" + token}));
        QCOMPARE(mSigner->Runs(), 1);

        QCOMPARE(AppleJWT::Create(team)->Token(), token);
        AppleJWT::WhenTokenReady(team, &context, waiter("again"));
        QCOMPARE(seen.last(), "again:" + token);
        QCOMPARE(mSigner->Runs(), 1);
    }

    // A token's age is counted on the monotonic clock, and a token is signed anew when the wall
    // clock has moved against it: its "iat" and "exp" would no longer say what the server reads.
    void clockMovedSignsANewToken_data() {
        QTest::addColumn<int>("wallMove");       // seconds
        QTest::addColumn<int>("monotonicMove");  // seconds
        QTest::addColumn<bool>("renewed");
        QTest::newRow("a minute passes") << 60 << 60 << false;
        QTest::newRow("the clock moves by a second") << 1 << 0 << false;
        QTest::newRow("the clock is set back an hour") << -3600 << 10 << true;
        QTest::newRow("the clock is set back a minute") << -60 << 10 << true;
        QTest::newRow("the clock is set forward a minute") << 60 << 10 << true;
        QTest::newRow("91 s pass as the clock is set back as much") << 0 << 91 << true;
        QTest::newRow("the machine slept ten minutes") << 600 << 0 << true;
    }

    void clockMovedSignsANewToken() {
        QFETCH(int, wallMove);
        QFETCH(int, monotonicMove);
        QFETCH(bool, renewed);
        qint64 monotonicMs = 5000000;
        AppleJWT::SetClock([this] { return QDateTime::fromSecsSinceEpoch(mNow, Qt::UTC); },
                           [&monotonicMs] { return monotonicMs; });
        const auto restore = qScopeGuard([] { AppleJWT::SetClock({}); });
        const auto source = AppleJWT::Create(QStringLiteral("TEAM1"));
        QCOMPARE(source->Token(), QStringLiteral("hdr.pay.sig1"));

        mNow += wallMove;
        monotonicMs += qint64(monotonicMove) * 1000;
        QCOMPARE(source->Token(), renewed ? QStringLiteral("hdr.pay.sig2") : QStringLiteral("hdr.pay.sig1"));
        QCOMPARE(mSigner->Runs(), renewed ? 2 : 1);
        if (renewed)
            QCOMPARE(mSigner->Arguments(2).at(3), QStringLiteral(R"({"iss":"ISSUER1","iat":%1,"exp":%2,"aud":"appstoreconnect-v1"})")
                                                      .arg(mNow)
                                                      .arg(mNow + 120));
        // Those that wait for a token see the same.
        bool called = false;
        QObject context;
        AppleJWT::WhenTokenReady(QStringLiteral("TEAM1"), &context, [&called] { called = true; });
        QVERIFY(called);
        QCOMPARE(mSigner->Runs(), renewed ? 2 : 1);
    }

    // Whatever tokenquill writes that is not one line of a token is no token: the read gets "", the
    // reason says so, and the output goes nowhere, the log included. A flood is stopped, not read.
    void outputThatIsNoTokenIsRefused_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("waited");  // signed while the loop runs, else at once
        for (const auto& [name, body] : ServiceTest::OutputsThatAreNoToken()) {
            QTest::newRow((QByteArray(name) + ", at once").constData()) << body << false;
            QTest::newRow((QByteArray(name) + ", while the loop runs").constData()) << body << true;
        }
    }

    void outputThatIsNoTokenIsRefused() {
        QFETCH(QByteArray, body);
        QFETCH(bool, waited);
        ServiceTest::ScriptedSigner signer(TestSupport::TestRoot() + QStringLiteral("/no-token-") +
                                               QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')),
                                           body);
        Logging::Init();
        const auto source = AppleJWT::Create(QStringLiteral("TEAM1"));
        if (waited) {
            bool called = false;
            QObject context;
            AppleJWT::WhenTokenReady(QStringLiteral("TEAM1"), &context, [&called] { called = true; });
            QTRY_VERIFY_WITH_TIMEOUT(called, 60000);
        }
        QCOMPARE(source->Token(), QString());
        QCOMPARE(signer.Runs(), 1);
        QCOMPARE(source->WhyNoToken(), QStringLiteral("tokenquill gave no token"));
        QNetworkRequest request;
        QVERIFY(!AppleJWT::ApplyHeader(request, QStringLiteral("TEAM1")));
        QVERIFY(!request.hasRawHeader("Authorization"));
        QFile log(Core::AppDataDir() + QStringLiteral("/log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY2(logged.startsWith("No token was signed: tokenquill gave no token: "), logged.left(200).constData());
        QVERIFY2(logged.size() < 300 && !logged.contains("hdr.") && !logged.contains("X-Evil"), logged.left(200).constData());
    }

    void missingSignerGivesEmptyToken() {
        qputenv("CVT_TOOL_TOKENQUILL", QFile::encodeName(TestSupport::TestRoot() + QStringLiteral("/no-such-tool")));
        QCOMPARE(AppleJWT::Create(QStringLiteral("TEAM1"))->Token(), QString());
    }

    // A run that printed a token and then failed or hung: the failure is logged, the token never.
    void failedRunLogsNoToken_data() {
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QString>("logged");
        QTest::newRow("fails") << QByteArray("echo 'Error writing the token' >&2; exit 1")
                               << "No token was signed: tokenquill ended with status 1. tokenquill: ES256 token signer / "
                                  "Error writing the token\n";
        QTest::newRow("hangs") << QByteArray("exec sleep 60")
                               << "tokenquill did not finish within 1 second and was stopped.\n"
                                  "No token was signed: tokenquill did not finish in time. tokenquill: ES256 token signer\n";
    }

    void failedRunLogsNoToken() {
        QFETCH(QByteArray, ending);
        QFETCH(QString, logged);
        const QString signer = TestSupport::TestRoot() + QStringLiteral("/leaky/tokenquill");
        QVERIFY(QDir().mkpath(QFileInfo(signer).path()));
        QFile f(signer);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\nprintf 'hdr.pay.leaked\\n'\necho 'tokenquill: ES256 token signer' >&2\n" + ending + "\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("CVT_TOOL_TOKENQUILL", QFile::encodeName(signer));
        qputenv("CVT_TOOL_TIMEOUT_TOKENQUILL", "200");
        Logging::Init();
        const QString token = AppleJWT::Create(QStringLiteral("TEAM1"))->Token();
        qunsetenv("CVT_TOOL_TIMEOUT_TOKENQUILL");
        QCOMPARE(token, QString());
        QFile log(Core::AppDataDir() + QStringLiteral("/log.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()), logged);
    }

    void idsArriveWhole_data() {
        QTest::addColumn<QString>("keyID");
        QTest::addColumn<QString>("issuer");
        QTest::newRow("quotes") << "K\"1'" << "I\"ss'uer";
        QTest::newRow("dollars") << "K$1$(touch x)" << "$HOME ${PATH} `id`";
        QTest::newRow("backslash and blanks") << "K\\ 1\t" << " lead and trail ";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Kë✓") << QString::fromUtf8("Ïssuer");
    }

    void idsArriveWhole() {
        QFETCH(QString, keyID);
        QFETCH(QString, issuer);
        APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1"), keyID, issuer)});
        QCOMPARE(AppleJWT::Create(QStringLiteral("TEAM1"))->Token(), QStringLiteral("hdr.pay.sig1"));
        const QStringList args = mSigner->Arguments(1);
        QCOMPARE(args.size(), 6);
        const auto header = nlohmann::ordered_json::parse(args[1].toStdString());
        const auto payload = nlohmann::ordered_json::parse(args[3].toStdString());
        QCOMPARE(QString::fromStdString(header.at("kid").get<std::string>()), keyID);
        QCOMPARE(QString::fromStdString(payload.at("iss").get<std::string>()), issuer);
    }

    void resetTokenTakesNewCredentials() {
        auto before = AppleJWT::Create(QStringLiteral("TEAM1"));
        QCOMPARE(before->Token(), QStringLiteral("hdr.pay.sig1"));

        APILogin::UpdateFromPrefs({Team(QStringLiteral("TEAM1"), QStringLiteral("KEY2"), QStringLiteral("ISSUER2"), "new key")});
        // Until the reset the cached source keeps signing with what it was made from.
        QCOMPARE(AppleJWT::Create(QStringLiteral("TEAM1")), before);
        AppleJWT::ResetToken();

        const auto after = AppleJWT::Create(QStringLiteral("TEAM1"));
        QVERIFY(after != before);
        QCOMPARE(after->Token(), QStringLiteral("hdr.pay.sig2"));
        QVERIFY(mSigner->Arguments(2).at(1).contains(QStringLiteral("\"kid\":\"KEY2\"")));
        QVERIFY(mSigner->Arguments(2).at(3).contains(QStringLiteral("\"iss\":\"ISSUER2\"")));
        QCOMPARE(mSigner->KeyAt(2), QByteArray("new key"));
        // The dropped source still signs with what it was made from, should anyone hold it.
        mNow = kT0 + 200;
        QCOMPARE(before->Token(), QStringLiteral("hdr.pay.sig3"));
        QVERIFY(mSigner->Arguments(3).at(1).contains(QStringLiteral("\"kid\":\"KEY1\"")));
    }
};

CVT_TEST_MAIN(TestAppleJWT)
#include "tst_applejwt.moc"
