// The whole start-up in a child process per case, with one step made to fail.

#include "TestMain.h"

#include <QProcess>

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
};

CVT_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
