// The whole start-up in a child process per case, with one step made to fail; and, run alone in a
// keyring of its own (CVT_PRIVATE_KEYRING=1 ... keyringAnswersAfterTheWindowShows), with the
// keyring's daemon stopped while the application starts.

// glib's headers use names that Qt defines as keywords, so they come first.
#include "KeyringLock.h"

#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "service/APILogin.h"
#include "shell/Prefs.h"

#include <QProcess>

#include <optional>

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void startOrder_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<int>("status");
        const QStringList all{"InitFileTypes app=0 about=0", "Logging.Init app=1 about=1", "Prefs.Load",
                              "APILogin.Load", "CheckForUpdates(false)", "MakeDefaultView prefs=1"};
        QTest::newRow("every step, then the last window closes") << "none" << all + QStringList{"last window closed", "quit"} << 0;
        QTest::newRow("the About window outlives the main window") << "AboutOpen"
            << all + QStringList{"still running", "last window closed", "quit"} << 0;
        QTest::newRow("file types") << "InitFileTypes" << all.mid(0, 1) << 1;
        QTest::newRow("log") << "Logging.Init" << all.mid(0, 2) << 1;
        QTest::newRow("preferences") << "Prefs.Load" << all.mid(0, 3) << 1;
        QTest::newRow("credentials: no update check, no window") << "APILogin.Load" << all.mid(0, 4) << 1;
        QTest::newRow("update check: no window") << "CheckForUpdates(false)" << all.mid(0, 5) << 1;
        QTest::newRow("default window") << "MakeDefaultView" << all << 1;
        QTest::newRow("an event handler") << "Event" << all + QStringList{"Event", "quit"} << 1;
    }
    void startOrder() {
        QFETCH(QString, failing);
        QFETCH(QStringList, ran);
        QFETCH(int, status);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(QStringLiteral(CVT_STARTUP_PROBE), {failing});
        QVERIFY(probe.waitForFinished(120000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QString notice;
        if (!lines.isEmpty() && lines.last().startsWith(QLatin1String("notice "))) notice = lines.takeLast();
        QCOMPARE(lines, ran);
        QCOMPARE(probe.exitCode(), status);
        if (status == 0) {
            QVERIFY(notice.isEmpty());
        } else {
            // The user is told which failure ended the application.
            QCOMPARE(notice, QStringLiteral("notice IOException: %1 failed").arg(failing));
        }
    }

    // The keyring is asked beside the event loop: the main window is made at once, while the
    // keyring says nothing, and takes its answer when it comes: the stored team (kept as the
    // current one meanwhile) and Apple's lists, or, once its limit has passed, why the teams could
    // not be read. Quitting before it answers ends the application without waiting for it.
    void keyringAnswersAfterTheWindowShows_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("limitMs");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("the keyring answers once the window is shown")
            << "close" << true << "600000"
            << QStringList{"shown", "answered: teams 1, title Corvinet (TEAM1) <= Xcode 15, Apple lists enabled"};
        QTest::newRow("the keyring stays silent")
            << "close" << false << "3000"
            << QStringList{"shown", "answered: teams 0, title Corvinet <= Xcode 15, Apple lists disabled",
                           "told: Your stored Apple Store Connect API credentials could not be read. | Your keyring did "
                           "not answer within 3 seconds. It may have stopped or be too busy to answer. Make sure it runs "
                           "and answers, then start Corvinet again."};
        QTest::newRow("quit before the keyring answers") << "quit" << false << "600000" << QStringList{"shown"};
    }

    void keyringAnswersAfterTheWindowShows() {
        QFETCH(QString, mode);
        QFETCH(bool, answers);
        QFETCH(QString, limitMs);
        QFETCH(QStringList, lines);
        if (qEnvironmentVariableIsEmpty("CVT_PRIVATE_KEYRING"))
            QSKIP("stops the keyring: runs alone in a keyring of its own (test startup_keyring)");
        // A team without its key: nothing is asked of Apple.
        QVERIFY(Apple::APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                                    QStringLiteral("ISSUER1"), QByteArray())}));
        Prefs::Load();
        Prefs::SetValue(QStringLiteral("current_team_id"), "TEAM1");

        std::optional<ServiceTest::FrozenKeyring> frozen(std::in_place);
        QVERIFY(frozen->Works());
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CVT_KEYRING_TIMEOUT_MS"), limitMs);
        probe.setProcessEnvironment(environment);
        QString out;
        connect(&probe, &QProcess::readyReadStandardOutput, [&] { out += QString::fromLocal8Bit(probe.readAllStandardOutput()); });
        probe.start(QStringLiteral(CVT_KEYRING_PROBE), {mode});
        // Made while the keyring is stopped: the start-up did not wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(out.startsWith(QLatin1String("shown\n")), 120000);
        QCOMPARE(out, QStringLiteral("shown\n"));
        if (answers) frozen.reset();
        // A probe that quits at once may have ended while its first line was awaited.
        QVERIFY(probe.state() == QProcess::NotRunning || probe.waitForFinished(240000));
        out += QString::fromLocal8Bit(probe.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
        frozen.reset();
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("Sanitizer")) && !err.contains(QLatin1String("runtime error")), qPrintable(err));
        QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
    }
};

CVT_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
