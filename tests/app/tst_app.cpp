// The application object in a process of its own: the test's main makes the App itself, as start-up does.

#include "TestEnv.h"

#include "app/App.h"
#include "app/Startup.h"
#include "core/Exceptions.h"
#include "core/Version.h"
#include "shell/Guard.h"
#include "shell/MainMenuBar.h"

#include <QAction>
#include <QtTest>

namespace {

// An object whose events raise, as a faulty handler would.
class Raiser : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw IOException(QStringLiteral("the disk is gone"));
        return QObject::event(e);
    }
};

}  // namespace

class TestApp : public QObject {
    Q_OBJECT

private slots:
    void init() {
        Startup::ResetCalls();
        App::Instance()->TakeFailure();
    }
    void cleanupTestCase() { Startup::ResetCalls(); }

    void versionDataIsTheBuilds() {
        App* app = App::Instance();
        QVERIFY(app);
        QCOMPARE(app->MajorVersion(), Core::Version::kMajor);
        QCOMPARE(app->MinorVersion(), Core::Version::kMinor);
        QCOMPARE(app->BugVersion(), Core::Version::kBug);
        QCOMPARE(app->StageCode(), Core::Version::kStageCode);
        QCOMPARE(app->NonReleaseVersion(), Core::Version::kNonRelease);
    }

    // Below stage 3 exactly two lines (the type name, then the stack); none in a final build.
    void unhandledExceptionLog_data() {
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("objcException");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("typeName");
        QTest::newRow("development") << 0 << true << 2 << "ObjC.ObjCException";
        QTest::newRow("alpha") << 1 << false << 2 << "KeyNotFoundException";
        QTest::newRow("beta") << 2 << true << 2 << "ObjC.ObjCException";
        QTest::newRow("final") << 3 << true << 0 << "";
        QTest::newRow("final, other kind") << 3 << false << 0 << "";
    }
    void unhandledExceptionLog() {
        QFETCH(int, stage);
        QFETCH(bool, objcException);
        QFETCH(int, lines);
        QFETCH(QString, typeName);
        QStringList written;
        const auto record = [&written](const QString& line) { written << line; };
        if (objcException)
            App::LogUnhandledException(ObjC::ObjCException(QStringLiteral("no class")), stage, record);
        else
            App::LogUnhandledException(KeyNotFoundException(QStringLiteral("no key")), stage, record);
        QCOMPARE(written.size(), lines);
        if (lines) {
            QCOMPARE(written[0], typeName);
            QVERIFY(!written[1].isEmpty());
            QVERIFY(!written[1].contains(QStringLiteral("no key")));  // the stack, not the message
        }
    }

    void unhandledExceptionIsNeverHandled() {
        QVERIFY(!App::Instance()->Event_UnhandledException(ObjC::ObjCException(QStringLiteral("x"))));
        QVERIFY(!App::Instance()->Event_UnhandledException(std::runtime_error("y")));
    }

    void openingOrder_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("ran");
        const QStringList all{"Logging.Init", "Prefs.Load", "APILogin.Load", "CheckForUpdates(false)"};
        QTest::newRow("all run") << QString() << all;
        QTest::newRow("log fails") << "Logging.Init" << all.mid(0, 1);
        QTest::newRow("preferences fail") << "Prefs.Load" << all.mid(0, 2);
        QTest::newRow("credentials fail: no update check") << "APILogin.Load" << all.mid(0, 3);
        QTest::newRow("update check fails") << "CheckForUpdates(false)" << all;
    }
    void openingOrder() {
        QFETCH(QString, failing);
        QFETCH(QStringList, ran);
        QStringList trace;
        const auto step = [&](const QString& name) {
            return [&trace, &failing, name] {
                trace << name;
                if (name == failing) throw IOException(name);
            };
        };
        Startup::Calls& calls = Startup::Current();
        calls.loggingInit = step(QStringLiteral("Logging.Init"));
        calls.prefsLoad = step(QStringLiteral("Prefs.Load"));
        calls.apiLoginLoad = step(QStringLiteral("APILogin.Load"));
        calls.checkForUpdates = [&](bool interactive) {
            step(QStringLiteral("CheckForUpdates(%1)").arg(interactive ? "true" : "false"))();
        };
        App::Instance()->setQuitOnLastWindowClosed(false);
        bool raised = false;
        try {
            App::Instance()->Event_Opening();
        } catch (const IOException& e) {
            raised = true;
            QCOMPARE(e.Message(), failing);
        }
        QCOMPARE(raised, !failing.isEmpty());
        QCOMPARE(trace, ran);
        QVERIFY(App::Instance()->quitOnLastWindowClosed());
    }

    void helpMenuHandlers_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("fails");
        QTest::newRow("about") << "HelpAbout" << false;
        QTest::newRow("about fails") << "HelpAbout" << true;
        QTest::newRow("check for updates") << "HelpCheckForUpdates" << false;
        QTest::newRow("check for updates fails") << "HelpCheckForUpdates" << true;
    }
    void helpMenuHandlers() {
        QFETCH(QString, item);
        QFETCH(bool, fails);
        QStringList calls;
        Startup::Current().showAbout = [&] {
            calls << QStringLiteral("about");
            if (fails) throw NilObjectException(QStringLiteral("no window"));
        };
        Startup::Current().checkForUpdates = [&](bool interactive) {
            calls << QStringLiteral("updates %1").arg(interactive);
            if (fails) throw IOException(QStringLiteral("no network"));
        };
        Startup::_ApplicationAddMenuHandlers();
        QAction* action = MainMenuBar::Instance()->Item(item);
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        action->trigger();
        const QString expected = item == QLatin1String("HelpAbout") ? QStringLiteral("about") : QStringLiteral("updates 1");
        QCOMPARE(calls, QStringList{expected});
        const QString failure = App::Instance()->TakeFailure();
        QCOMPARE(failure.isEmpty(), !fails);

        // The handlers themselves answer whether they did their work.
        calls.clear();
        const bool answered = item == QLatin1String("HelpAbout") ? App::Instance()->_helpAbout_Action(0)
                                                                  : App::Instance()->_helpCheckForUpdates_Action();
        QCOMPARE(answered, !fails);
        QCOMPARE(calls, QStringList{expected});
    }

    // An exception from an event handler stops at the application object and ends the application.
    void notifyBackstop() {
        Raiser raiser;
        QEvent event(QEvent::User);
        QVERIFY(!QCoreApplication::sendEvent(&raiser, &event));
        QCOMPARE(App::Instance()->TakeFailure(), QStringLiteral("IOException: the disk is gone"));
        QVERIFY(App::Instance()->TakeFailure().isEmpty());
    }

    // Each kind of boundary with one rule: a callback's exception and a command's fault of our own
    // end the application; a command's failure from outside is reported and the application goes on;
    // a reply's ends the reply as failed.
    void boundariesFollowTheirRule_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("fromOutside");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reported");
        QTest::newRow("callback, outside") << "callback" << true << "XMLException: bad" << "";
        QTest::newRow("callback, fault") << "callback" << false << "OutOfBoundsException: bad" << "";
        QTest::newRow("command, outside") << "command" << true << "" << "bad";
        QTest::newRow("command, fault") << "command" << false << "OutOfBoundsException: bad" << "";
        QTest::newRow("reply, outside") << "reply" << true << "" << "XMLException: bad";
        QTest::newRow("reply, fault") << "reply" << false << "" << "OutOfBoundsException: bad";
    }
    void boundariesFollowTheirRule() {
        QFETCH(QString, kind);
        QFETCH(bool, fromOutside);
        QFETCH(QString, failure);
        QFETCH(QString, reported);
        Startup::InstallExceptionHooks();
        QString told;
        const auto previous = Guard::SetCommandFailureReporter([&](const QString&, const QString& detail) { told = detail; });
        const auto raise = [fromOutside] {
            if (fromOutside) throw XMLException(QStringLiteral("bad"));
            throw OutOfBoundsException(QStringLiteral("bad"));
        };
        if (kind == QLatin1String("callback"))
            Guard::Unexpected(raise);
        else if (kind == QLatin1String("command"))
            Guard::Command(raise);
        else
            Guard::Reply(raise, [&](const QString& why) { told = why; });
        Guard::SetCommandFailureReporter(previous);
        QCOMPARE(App::Instance()->TakeFailure(), failure);
        QCOMPARE(told, reported);
    }
};

int main(int argc, char** argv) {
    TestSupport::IsolateEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    TestApp tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_app.moc"
