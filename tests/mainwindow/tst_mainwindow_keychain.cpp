// The keychain's identities are listed while the event loop runs: a refresh returns before the
// listing does, a refresh started meanwhile replaces it, and Apple's certificates that come first are
// paired with the keychain's when they come. The bundle's security stand-in answers, behind a script
// that holds each of its runs for a while.

#include "MainWindowTestSupport.h"
#include "Processes.h"
#include "TestMain.h"

#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "mainwindow/RelatedItemsModel.h"
#include "model/Certificate.h"
#include "model/KeychainCertificate.h"
#include "platform/RelatedItemsListbox.h"
#include "shell/Prefs.h"

#include <QTimer>

using namespace MainWindowTest;

namespace {

QStringList Column0(const QAbstractItemModel* model) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out.append(model->index(r, 0).data().toString());
    return out;
}

}  // namespace

class TestMainWindowKeychain : public QObject {
    Q_OBJECT

    QString mDir;  // the script's state: its runs, and the delay and identities folder of each run
    QString mJane, mOld, mNew;  // identities folders
    QByteArray mJaneDer;

    // Run n of the helper waits seconds, then lists the identities of folder.
    void Script(int n, const QString& seconds, const QString& folder) {
        QVERIFY(ModelFixtures::WriteFile(mDir + QStringLiteral("/delay-%1").arg(n), seconds.toUtf8()));
        QVERIFY(ModelFixtures::WriteFile(mDir + QStringLiteral("/dir-%1").arg(n), QFile::encodeName(folder)));
    }

    int Runs() const { return FileContent(mDir + QStringLiteral("/runs")).trimmed().toInt(); }

    // Run n of the helper waits until Release(n) before it lists anything.
    void Hold(int n) { QVERIFY(ModelFixtures::WriteFile(mDir + QStringLiteral("/hold-%1").arg(n), "")); }
    void Release(int n) { QFile::remove(mDir + QStringLiteral("/hold-%1").arg(n)); }
    pid_t Pid(int n) const { return FileContent(mDir + QStringLiteral("/pid-%1").arg(n)).trimmed().toInt(); }

private slots:
    void initTestCase() {
        Prefs::Load();
        InstallDesktop();
        const QString root = TestSupport::TestRoot();
        mJaneDer = ModelFixtures::MakeIdentity(mJane = root + QStringLiteral("/jane"), QStringLiteral("jane"),
                                               QStringLiteral("Apple Development: Jane Doe (TEAM1)"))
                       .der;
        ModelFixtures::MakeIdentity(mOld = root + QStringLiteral("/old"), QStringLiteral("old"),
                                    QStringLiteral("Apple Development: Old (TEAM1)"));
        ModelFixtures::MakeIdentity(mNew = root + QStringLiteral("/new"), QStringLiteral("new"),
                                    QStringLiteral("Apple Development: New (TEAM1)"));
        mDir = root + QStringLiteral("/script");
        QVERIFY(QDir().mkpath(mDir));
        const QString real = Core::ToolPath(QStringLiteral("security"));
        QVERIFY2(QFileInfo(real).isExecutable(), "the security stand-in is not built");
        const QString script = mDir + QStringLiteral("/security.sh");
        QVERIFY(ModelFixtures::WriteFile(
            script, "#!/bin/sh\n"
                    "d=\"$CVT_TEST_SCRIPT_DIR\"\n"
                    "n=$(( $(cat \"$d/runs\" 2>/dev/null || echo 0) + 1 ))\n"
                    "echo $n > \"$d/runs\"\n"
                    "sleep \"$(cat \"$d/delay-$n\" 2>/dev/null || echo 0)\"\n"
                    "echo $$ > \"$d/pid-$n\"\n"
                    "while [ -e \"$d/hold-$n\" ]; do sleep 0.01; done\n"
                    "CVT_IDENTITIES_DIR=\"$(cat \"$d/dir-$n\")\" exec \"$CVT_TEST_REAL_SECURITY\" \"$@\"\n"));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("CVT_TEST_SCRIPT_DIR", QFile::encodeName(mDir));
        qputenv("CVT_TEST_REAL_SECURITY", QFile::encodeName(real));
        qputenv("CVT_TOOL_SECURITY", QFile::encodeName(script));
        Prefs::SetValue(QStringLiteral("current_team_id"), "");
    }

    void init() {
        for (const QString& name : QDir(mDir).entryList({QStringLiteral("runs"), QStringLiteral("pid-*"), QStringLiteral("hold-*")}))
            QFile::remove(mDir + QLatin1Char('/') + name);
    }

    // The refresh returns while the helper runs; the loop goes on, and the list fills when it answers:
    // the helper answers only once the loop has ticked ten times while it waited.
    void theLoopRunsWhileTheKeychainIsListed() {
        Script(1, QStringLiteral("0"), mJane);
        Hold(1);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [this, &ticks] {
            if (Pid(1) > 0 && ++ticks == 10) Release(1);
        });
        ticker.start(10);
        const auto w = OpenWindow();
        QVERIFY(w);
        QCOMPARE(w->CertList()->model()->rowCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(Column0(w->CertList()->model()), QStringList{"Apple Development: Jane Doe (TEAM1)"}, 60000);
        QVERIFY(ticks >= 10);
        QCOMPARE(Runs(), 1);
    }

    // A refresh started while a listing runs stops that listing: its answer never reaches the list.
    void aRefreshMeanwhileReplacesTheListing() {
        Script(1, QStringLiteral("0"), mOld);
        Hold(1);
        Script(2, QStringLiteral("0"), mNew);
        const auto w = OpenWindow();
        QVERIFY(w);
        QTRY_VERIFY(Pid(1) > 0);
        w->RefreshAll();
        QTRY_COMPARE_WITH_TIMEOUT(Column0(w->CertList()->model()), QStringList{"Apple Development: New (TEAM1)"}, 60000);
        // The first run was stopped; one that was not would answer now.
        Release(1);
        QVERIFY(TestSupport::AllEnd({Pid(1)}));
        QTest::qWait(500);
        QCOMPARE(Column0(w->CertList()->model()), QStringList{"Apple Development: New (TEAM1)"});
        QCOMPARE(Runs(), 2);
    }

    // Apple's certificates that come before the keychain's are paired with them when they come.
    void applesCertificatesThatComeFirstArePaired() {
        Script(1, QStringLiteral("0"), mJane);
        Hold(1);
        const auto w = OpenWindow();
        QVERIFY(w);
        QCOMPARE(w->CertList()->model()->rowCount(), 0);
        const json record = {{"type", "certificates"},
                             {"id", "C1"},
                             {"attributes",
                              {{"serialNumber", "01"}, {"certificateContent", mJaneDer.toBase64().toStdString()},
                               {"csrContent", nullptr}, {"displayName", "Jane"},
                               {"expirationDate", "2030-01-01T00:00:00.000+0000"}, {"name", "Apple Development"},
                               {"platform", "IOS"}, {"certificateType", "DEVELOPMENT"}}}};
        w->Message(QStringLiteral("certificates"),
                   std::vector<std::shared_ptr<Apple::Certificate>>{Apple::Certificate::FromData(record)});
        Release(1);
        QTRY_COMPARE_WITH_TIMEOUT(w->CertList()->model()->rowCount(), 1, 60000);
        const auto* model = static_cast<RelatedItemsModel*>(w->CertList()->model());
        const auto* jane = std::any_cast<std::shared_ptr<Apple::Keychain::Certificate>>(&model->TagAt(0));
        QVERIFY(jane && *jane && (*jane)->OnlineCert());
        QCOMPARE((*jane)->OnlineCert()->AppleID(), QStringLiteral("C1"));
    }
};

CVT_TEST_MAIN(TestMainWindowKeychain)
#include "tst_mainwindow_keychain.moc"
