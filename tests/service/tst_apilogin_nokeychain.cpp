// The credentials store when the session has no keychain at all (no Secret Service on the bus).

#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "core/Paths.h"
#include "service/APILogin.h"
#include "service/KeychainExtensions.h"
#include "shell/Logging.h"

using Apple::APILogin;

namespace {
QString LogText() {
    QFile f(Core::AppDataDir() + QStringLiteral("/log.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
const QString kNoKeychain = QStringLiteral("Unable to find a keychain to store your Apple Store Connect API credentials.");
}  // namespace

class TestNoKeychain : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        Logging::Init();
    }

    void nothingToFind() {
        QVERIFY(!KeychainExtensions::HasKeychain());
        QVERIFY(!KeychainExtensions::MakeDefaultKeychainItem());
        QString password = QStringLiteral("unchanged");
        QVERIFY(!KeychainExtensions::FindKeychainItem(password));
        QCOMPARE(password, QStringLiteral("unchanged"));
        APILogin::Load();
        QCOMPARE(APILogin::Count(), 0);
    }

    // Nothing stored can be read without a keyring: the reason says so plainly, with what to do.
    void loadSaysWhyNothingCouldBeRead() {
        APILogin::Load();
        QVERIFY2(APILogin::KeyringProblem().startsWith(QStringLiteral("No keyring service is available")),
                 qPrintable(APILogin::KeyringProblem()));
        QCOMPARE(APILogin::UnreadReason(), APILogin::KeyringProblem());
        QVERIFY(APILogin::UnreadRemedy().contains(QStringLiteral("GNOME Keyring")));
    }

    void saveGivesFalseAndLogs_data() {
        QTest::addColumn<int>("teams");
        QTest::addColumn<bool>("allowEmpty");
        QTest::addColumn<bool>("logged");
        QTest::newRow("empty, refused before the keychain") << 0 << false << false;
        QTest::newRow("empty allowed") << 0 << true << true;
        QTest::newRow("one team") << 1 << false << true;
    }

    void saveGivesFalseAndLogs() {
        QFETCH(int, teams);
        QFETCH(bool, allowEmpty);
        QFETCH(bool, logged);
        std::vector<std::shared_ptr<APILogin>> list;
        if (teams) list.push_back(ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"), QStringLiteral("I"), "secret key bytes"));
        APILogin::UpdateFromPrefs(list);  // saves too, and fails the same way
        QCOMPARE(APILogin::Count(), qsizetype(teams));

        Logging::Init();  // empties the log
        QVERIFY(!APILogin::Save(allowEmpty));
        QCOMPARE(LogText(), logged ? kNoKeychain + QLatin1Char('\n') : QString());
        QVERIFY(!LogText().contains(QStringLiteral("secret")));
    }
};

CVT_TEST_MAIN(TestNoKeychain)
#include "tst_apilogin_nokeychain.moc"
