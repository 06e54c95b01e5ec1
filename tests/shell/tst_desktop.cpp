// The real desktop's opener: the outcome comes from the opener's exit status, later, as an event of
// the loop; an opener still running after the settle time has found an application; a failure is
// logged and told with what could not be opened, where and why.

#include "FakeOpener.h"
#include "TestMain.h"

#include "core/Paths.h"
#include "shell/Desktop.h"
#include "shell/Logging.h"

#include <QDir>

namespace {

struct Outcome {
    bool ended = false;
    QString failure;
    Desktop::Finished Handler() {
        return [this](const QString& why) {
            ended = true;
            failure = why;
        };
    }
};

QString LogText() {
    QFile log(Core::AppDataDir() + QStringLiteral("/log.txt"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

    QString mFolder;
    QString mFile;

private slots:
    void initTestCase() {
        Logging::Init();
        Desktop::SetServices(nullptr);
        // An opener that keeps running is taken as one that opened its target after this long.
        Desktop::SetOpenerSettleMs(300);
        mFolder = TestSupport::TestRoot() + QStringLiteral("/Release notes & \"drafts\" $HOME");
        mFile = mFolder + QStringLiteral("/Corvinet 3.1 update.dmg");
        QVERIFY(QDir().mkpath(mFolder));
        QFile file(mFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    void openerDecides_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("pause");
        QTest::addColumn<QString>("failure");  // "" opened, else a part of the reason
        QTest::addColumn<QString>("target");   // what the opener is given; "" the file
        QTest::newRow("file, opened") << "file" << true << 0 << 0 << "" << "";
        QTest::newRow("file, no application for it") << "file" << true << 3 << 0 << "No application on this desktop opens it" << "";
        QTest::newRow("file, the application failed") << "file" << true << 4 << 0 << "status 4" << "";
        QTest::newRow("file, no opener installed") << "file" << false << 0 << 0 << "xdg-open was not found" << "";
        QTest::newRow("file, the opener waits for the application") << "file" << true << 3 << 5 << "" << "";
        QTest::newRow("address, opened") << "url" << true << 0 << 0 << "" << "https://developer.example.test/account/resources/profiles/review/4XK9";
        QTest::newRow("address, no browser") << "url" << true << 3 << 0 << "No application" << "https://developer.example.test/account/resources/profiles/review/4XK9";
        QTest::newRow("reveal, no file manager service: the folder") << "reveal" << true << 3 << 0 << "No application" << "folder";
    }
    void openerDecides() {
        QFETCH(QString, how);
        QFETCH(bool, installed);
        QFETCH(int, status);
        QFETCH(int, pause);
        QFETCH(QString, failure);
        QFETCH(QString, target);
        const TestSupport::FakeOpener opener(status, pause, installed);
        Outcome outcome;
        if (how == QLatin1String("file")) Desktop::Current().OpenFile(mFile, outcome.Handler());
        if (how == QLatin1String("url")) Desktop::Current().OpenUrl(QUrl(target), outcome.Handler());
        if (how == QLatin1String("reveal")) Desktop::Current().RevealFile(mFile, outcome.Handler());
        // Never inside the call: the loop goes on while the opener runs.
        QVERIFY(!outcome.ended);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 20000);
        if (failure.isEmpty())
            QCOMPARE(outcome.failure, QString());
        else
            QVERIFY2(outcome.failure.contains(failure), qPrintable(outcome.failure));
        if (installed) {
            const QString expected = target.isEmpty() ? mFile : target == QLatin1String("folder") ? mFolder : target;
            QCOMPARE(opener.Targets(), QStringList{expected});
        }
    }

    void aFailureIsLoggedAndTold_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("opened") << "";
        QTest::newRow("failed") << "No application on this desktop opens it (xdg-open ended with status 3).";
    }
    void aFailureIsLoggedAndTold() {
        QFETCH(QString, failure);
        QStringList told;
        const QString message = QStringLiteral("The Quick Start guide could not be opened.");
        const Desktop::Finished done = Desktop::TellFailure(message, mFile, [&](const QString& text, const QString& explanation) {
            told << text << explanation;
        });
        done(failure);
        if (failure.isEmpty()) {
            QCOMPARE(told, QStringList());
            QVERIFY(!LogText().contains(message));
            return;
        }
        QCOMPARE(told, (QStringList{message, mFile + QStringLiteral("\n\n") + failure}));
        QVERIFY(LogText().contains(message + QLatin1Char(' ') + mFile + QStringLiteral(": ") + failure));
    }
};

CVT_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
