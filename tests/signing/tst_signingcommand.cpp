/*
 * Drives the signing command from its menu action to the final message, with scripted answers in
 * place of a user at the panels. The action returns while the first panel is still open, so a test
 * scripts its answers beforehand and then waits in the event loop until the expected number of
 * events has come in. Each test gets a new command whose runner merely records what it was given;
 * some tests replace that runner with their own or with the whole pipeline. The window, the two
 * apps and the entitlements file are made once and shared. One list of events takes in the team
 * question, the recorded run, the messages and the quit, which is how their order is checked.
 */
#include "TestMain.h"

#include "SigningFixtures.h"
#include "core/Exceptions.h"
#include "core/Paths.h"
#include "platform/standin/ScriptedModals.h"
#include "shell/FileTypeGroup1.h"
#include "signing/AppSigning.h"
#include "signing/SIgningProgressWindow.h"
#include "signing/SigningCommand.h"
#include "shell/Prefs.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWindow>

using namespace SigningFixtures;

namespace {

// What the recording runner saw during the run. It is noted there and checked later, because the
// sheet is gone by the time the test goes on.
struct RunCall {
    QString app;
    QString entitlements;
    QString team;
    bool sheetShown = false;
    bool panelRefused = false;  // Signing > Sign during the run showed no panel
};

}  // namespace

class TestSigningCommand : public QObject {
    Q_OBJECT

    QWidget* mWindow = nullptr;
    // Made in init and deleted in cleanup, so no remembered app, runner or quit action passes from
    // one test to the next.
    SigningCommand* mCommand = nullptr;
    // Shared by the tests, so one whose run places results makes an app in a folder of its own.
    QString mIosApp, mMacApp, mPlist;
    // Written from several callbacks, so the order of entries is the order across all of them.
    // Tests wait on its size, and a new kind of entry changes those numbers.
    QStringList mEvents;
    std::vector<RunCall> mCalls;
    QString mOutcome;  // "ok", "fail" or "raise"

    QString Message(const QString& m, const QString& e) { return e.isEmpty() ? m : m + " | " + e; }

    // Both parts are needed: an open panel counts as busy even when no run is going on.
    bool Idle() const { return !QApplication::activeModalWidget() && !mCommand->Running(); }

    // The command runs the whole pipeline, with the stand-ins of Apple's tools and an identity and a
    // profile of each kind.
    void UseWholeRun() {
        UseToolStandins();
        ClearToolCalls();
        Prefs::Load();
        // Identities before profiles, since each profile carries the certificate of one of them.
        const ModelFixtures::Identity dev = AddIdentity("dev", "Apple Development: Jane O'Doe (K9XZ4TQW2R)");
        const ModelFixtures::Identity dist = AddIdentity("dist", "Apple Distribution: Example Ltd (K9XZ4TQW2R)");
        ClearProfiles();
        InstallProfile(Profile("D1000000-0000-0000-0000-00000000000D", "Bob Development", true, {dev.der}));
        InstallProfile(Profile("A1000000-0000-0000-0000-00000000000A", "Bob App Store", false, {dist.der}));
        // Passes kTeam and drops the team it is given: init's command answers TEAM000001, and the
        // profiles installed here are not that team's. This runner adds no "run" event, so whole
        // runs have one entry fewer than recorded ones.
        mCommand->SetRunner([](const QFileInfo& app, const QFileInfo& ent, const QString&) { return AppSigning::Sign(app, ent, kTeam); });
    }

private slots:
    void initTestCase() {
        FileTypeGroup1::_Initialize();
        mWindow = new QWidget;
        mWindow->resize(800, 500);
        mWindow->show();
        const QString apps = TestSupport::TestRoot() + "/apps";
        AppOptions ios;
        ios.frameworks = false;
        mIosApp = MakeApp(apps, ios);
        AppOptions mac;
        // Both apps go into the same folder, and MakeApp first removes what has the same name, so
        // the second needs a name of its own.
        mac.name = "Mac Tool";
        mac.macLayout = true;
        mMacApp = MakeApp(apps, mac);
        // The apostrophe, like the one in the iOS app's name, takes a quote character through the
        // paths.
        mPlist = apps + "/ent's.plist";
        ModelFixtures::WriteFile(mPlist, "<plist version=\"1.0\"><dict/></plist>");
        AppSigning::SetMessageHandler([this](const QString& m, const QString& e) { mEvents << "message: " + Message(m, e); });
    }
    void cleanupTestCase() {
        // The handler refers to this object and so has to go before it does.
        AppSigning::SetMessageHandler(nullptr);
        delete mWindow;
    }

    void init() {
        objc::testing::ResetModals();
        mEvents.clear();
        mCalls.clear();
        mOutcome = "ok";
        mCommand = new SigningCommand(mWindow, [this] {
            // Asked when the run starts: both panels have answered by then.
            mEvents << QStringLiteral("team asked after %1 panels").arg(objc::testing::ShownPanels().size()) +
                           (QApplication::activeModalWidget() ? " with one open" : "");
            return QStringLiteral("TEAM000001");
        });
        mCommand->SetRunner([this](const QFileInfo& app, const QFileInfo& ent, const QString& team) {
            mEvents << "run";
            // A cancelled second panel arrives as a QFileInfo without a path and is kept as an
            // empty string.
            RunCall call{app.absoluteFilePath(), ent.filePath().isEmpty() ? QString() : ent.absoluteFilePath(), team};
            auto* sheet = mWindow->findChild<SIgningProgressWindow*>();
            // Visible alone is not enough: the sheet must also belong to the window and be modal
            // to it, or the window's menus would stay usable.
            call.sheetShown = sheet && sheet->isVisible() && sheet->parentWidget() == mWindow &&
                              sheet->windowModality() == Qt::WindowModal;
            // Calls the command again from inside its own run. The action must answer true, and
            // the number of panels, two by now, must not grow.
            const size_t panels = objc::testing::ShownPanels().size();
            call.panelRefused = mCommand->_signingSign_Action() && objc::testing::ShownPanels().size() == panels;
            mCalls.push_back(call);
            // Thrown through the command on purpose; the row "run raises" expects the text in the
            // failure message.
            if (mOutcome == "raise") throw NilObjectException("The file cannot be nil and must exist!");
            return mOutcome == "ok";
        });
    }
    void cleanup() {
        // The command must not be deleted while a run or a panel still uses it.
        QTRY_VERIFY(Idle());
        // The observer refers to local variables of the test that set it.
        AppSigning::SetPlacementObserver(nullptr);
        delete mCommand;
        mCommand = nullptr;
        // The environment belongs to the process, so a delay or hold left set would also slow the
        // tools of later tests.
        for (const char* tool : {"CVT_DELAY_XATTR", "CVT_DELAY_DSYMUTIL", "CVT_HOLD_XATTR"}) qunsetenv(tool);
    }

    // The first panel's answer ends the command when it brings no iOS app.
    void firstPanelEnds_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("events");
        // Cancelling leaves no event at all: no message, and the team is not asked for.
        QTest::newRow("cancelled") << true << QStringList{};
        QTest::newRow("a macOS application") << false << QStringList{"message: This signing tool is only for iOS projects"};
    }
    void firstPanelEnds() {
        QFETCH(bool, cancel);
        QFETCH(QStringList, events);
        if (cancel) objc::testing::ScriptPanelCancel();
        else objc::testing::ScriptPanelChoose({mMacApp});
        // The answer is true although the command comes to nothing: it tells that the action was
        // handled, not that something was signed.
        QVERIFY(mCommand->_signingSign_Action());
        QVERIFY(QApplication::activeModalWidget());
        QTRY_VERIFY(Idle());
        QCOMPARE(mEvents, events);
        // One panel in total means that the entitlements panel did not open after the refusal.
        QCOMPARE(objc::testing::ShownPanels().size(), size_t(1));
        QVERIFY(mCommand->RememberedApp().filePath().isEmpty());
        QVERIFY(mCalls.empty());
    }

    // An iOS app, then the entitlements panel: a moment later the run works under the progress
    // sheet for the team current at that moment, the sheet closes and the outcome is shown.
    void run_data() {
        QTest::addColumn<bool>("withEntitlements");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("with entitlements") << true << "ok" << "message: Signing Successful";
        // Cancelling the entitlements panel does not end the command; the run goes ahead without
        // entitlements.
        QTest::newRow("second panel cancelled") << false << "ok" << "message: Signing Successful";
        QTest::newRow("run fails") << true << "fail" << "message: Signing Failed";
        QTest::newRow("run raises") << true << "raise" << "message: Signing Failed | The file cannot be nil and must exist!";
    }
    void run() {
        QFETCH(bool, withEntitlements);
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        mOutcome = outcome;
        // Answers are queued in the order in which the panels will open: first the app, then the
        // entitlements.
        objc::testing::ScriptPanelChoose({mIosApp});
        if (withEntitlements) objc::testing::ScriptPanelChoose({mPlist});
        else objc::testing::ScriptPanelCancel();

        QVERIFY(mCommand->_signingSign_Action());
        // Three entries make a complete run: the team question, the run and its message.
        QTRY_COMPARE(mEvents.size(), 3);
        QCOMPARE(mEvents, QStringList({"team asked after 2 panels", "run", message}));
        QCOMPARE(mCalls.size(), size_t(1));
        QCOMPARE(mCalls[0].app, mIosApp);
        QCOMPARE(mCalls[0].entitlements, withEntitlements ? mPlist : QString());
        QCOMPARE(mCalls[0].team, QStringLiteral("TEAM000001"));
        QVERIFY(mCalls[0].sheetShown);
        QVERIFY(mCalls[0].panelRefused);
        QVERIFY(!mCommand->Running());
        QVERIFY(mCommand->RememberedApp().filePath().isEmpty());
        // Waited for, because the sheet may be deleted a little after the message has been shown.
        QTRY_VERIFY(!mWindow->findChild<SIgningProgressWindow*>());

        const auto& panels = objc::testing::ShownPanels();
        QCOMPARE(panels.size(), size_t(2));
        QCOMPARE(panels[0].message, QStringLiteral("Select an iOS app to be signed"));
        // An app bundle is a folder, so a panel that took just files could not choose one.
        QVERIFY(panels[0].chooseFolders);
        QVERIFY(!panels[0].allowsMultipleSelection);
        QVERIFY(!panels[0].extensionHidden);
        QVERIFY(panels[0].sheet);
        QCOMPARE(panels[1].message, QStringLiteral("Select an entitlement plist"));
        QVERIFY(panels[1].nameFilters.join(' ').contains("*.plist"));
        QVERIFY(!panels[1].allowsMultipleSelection);
        QVERIFY(panels[1].sheet);
    }

    // While the run's tool works the loop goes on: the progress bar is drawn again and again, and
    // the sheet keeps the window's menus and shortcuts blocked. The tool works until both were seen.
    void windowBlockedWhileAToolWorks() {
        UseToolStandins();
        const QString hold = TestSupport::TestRoot() + "/xattr-hold";
        QVERIFY(ModelFixtures::WriteFile(hold, ""));
        qputenv("CVT_HOLD_XATTR", QFile::encodeName(hold));
        auto* command = new QAction(mWindow);
        command->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
        // With this context the shortcut would work from any window of the application, so nothing
        // but the modal sheet can hold it back.
        command->setShortcutContext(Qt::ApplicationShortcut);
        mWindow->addAction(command);
        int commands = 0;
        connect(command, &QAction::triggered, this, [&commands] { ++commands; });
        int paints = 0;
        bool blocked = false;
        // Uses the test's local variables by reference, which holds because the test waits for the
        // final message before it returns. The runner adds no "run" event, hence two events in
        // all.
        mCommand->SetRunner([&](const QFileInfo& app, const QFileInfo&, const QString&) {
            auto* sheet = mWindow->findChild<SIgningProgressWindow*>();
            struct PaintCounter : QObject {
                int* count;
                explicit PaintCounter(int* c) : count(c) {}
                bool eventFilter(QObject*, QEvent* e) override {
                    if (e->type() == QEvent::Paint) ++*count;
                    // False lets the event go on to the bar, so counting does not stop the
                    // drawing.
                    return false;
                }
            } counter(&paints);
            sheet->ProgressBar1()->installEventFilter(&counter);

            bool clicked = false;
            // Fires while the tool is being waited for, which works just because that wait keeps
            // the event loop turning.
            QTimer::singleShot(300, this, [&] {
                blocked = QApplication::activeModalWidget() == sheet && sheet->isVisible();
                QTest::keyClick(mWindow->windowHandle(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
                clicked = true;
            });
            QTimer release;
            connect(&release, &QTimer::timeout, this, [&] {
                // Lets the tool end once the key was pressed and three paints were seen. On a slow
                // machine the tool simply works longer, and the test does not fail for want of
                // time.
                if (clicked && paints >= 3) QFile::remove(hold);
            });
            release.start(20);
            const bool ok = AppSigning::RunToolWaiting("xattr", {"-cr", app.absoluteFilePath()}).exitStatus == 0;
            // The counter ends with this function while the bar lives on in the sheet.
            sheet->ProgressBar1()->removeEventFilter(&counter);
            return ok;
        });
        objc::testing::ScriptPanelChoose({mIosApp});
        objc::testing::ScriptPanelChoose({mPlist});
        QVERIFY(mCommand->_signingSign_Action());
        QTRY_COMPARE_WITH_TIMEOUT(mEvents.size(), 2, 60000);
        QCOMPARE(mEvents.last(), QStringLiteral("message: Signing Successful"));
        QVERIFY(blocked);
        // The key press during the run must not have triggered the command. The same press further
        // down, after the sheet is gone, does, which shows that the shortcut itself works.
        QCOMPARE(commands, 0);
        QVERIFY2(paints >= 3, qPrintable(QString::number(paints)));
        // Once the sheet is gone the command answers again.
        QTRY_VERIFY(Idle());
        // A shortcut needs an active window, and the sheet may have taken that from this one.
        mWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mWindow));
        QTest::keyClick(mWindow->windowHandle(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(commands, 1);
        delete command;
    }

    // A request to quit while a tool works stops the run; the outcome says why, and the
    // application quits after it has been shown.
    void quitWhileAToolWorks() {
        // Slow enough that only the quit ends it.
        qputenv("CVT_DELAY_DSYMUTIL", "600000");
        UseWholeRun();
        // Takes the place of really quitting, which would end the test program too.
        mCommand->SetQuitAction([this] { mEvents << "quit"; });
        bool quitHeldBack = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            const QList<QStringList> calls = ToolCalls();
            // Waits until the newest call in the log is dsymutil, so that the quit arrives in the
            // middle of the pipeline while that tool is at work.
            if (calls.isEmpty() || calls.last().first() != QLatin1String("dsymutil")) return;
            // Stopped before the event is sent, so that no later tick can ask to quit a second
            // time.
            watch.stop();
            QEvent quit(QEvent::Quit);
            // Held back means that the event was handled but not accepted: the application goes on
            // until the outcome has been shown.
            quitHeldBack = QCoreApplication::sendEvent(qApp, &quit) && !quit.isAccepted();
        });
        watch.start(50);
        // Taken after the fixtures are ready and before the run, of the whole folder around the
        // app, so that a result placed beside it would show as well.
        const QStringList before = Tree(QFileInfo(mIosApp).absolutePath());
        objc::testing::ScriptPanelChoose({mIosApp});
        objc::testing::ScriptPanelChoose({mPlist});
        QVERIFY(mCommand->_signingSign_Action());
        // Four entries: the team question, the stopped tool, the outcome and the quit, in that
        // order.
        QTRY_COMPARE_WITH_TIMEOUT(mEvents.size(), 4, 60000);
        QCOMPARE(mEvents, QStringList({"team asked after 2 panels", "message: dsymutil was stopped before it ended.",
                                       "message: Signing Failed | Signing was stopped because Corvinet is quitting. Nothing next "
                                       "to the app was changed.",
                                       "quit"}));
        QVERIFY(quitHeldBack);
        QCOMPARE(Tree(QFileInfo(mIosApp).absolutePath()), before);
        QCOMPARE(LeftRunFolders(), QStringList());
    }

    // A quit asked for while the run places its results: the last word says what the run did, as
    // the folder and the trash show it. Stopped before its results were placed, the run changed
    // nothing; asked once all was placed, the run has succeeded.
    void quitWhilePlacing_data() {
        // The step is the name that the placement observer is called with, and it fixes the moment
        // of the quit.
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("while the results are copied beside the app")
            << "copying"
            << QStringList{"message: Could not copy the results next to the app | The run was stopped before its results were "
                           "placed. Nothing next to the app was changed.",
                           "message: Signing Failed | Signing was stopped because Corvinet is quitting. Nothing next to the app "
                           "was changed."};
        QTest::newRow("while the replaced app is removed")
            << "removing"
            << QStringList{"message: Signing Successful | Corvinet is quitting. The run had placed the signed app and its "
                           "results before it could stop."};
    }
    void quitWhilePlacing() {
        QFETCH(QString, step);
        QFETCH(QStringList, messages);
        UseWholeRun();
        mCommand->SetQuitAction([this] { mEvents << "quit"; });
        const QString folder = TestSupport::TestRoot() + "/placing";
        QDir(folder).removeRecursively();
        AppOptions options;
        options.frameworks = false;
        const QString app = MakeApp(folder, options);
        // Stands where the run will put its own package. A finished run must move it to the trash,
        // and a stopped one must leave it in place.
        ModelFixtures::WriteFile(folder + "/Bob's App.ipa", "an earlier package");
        const QString trash = Core::ApplicationSupportDir() + "/Trash";
        // The trash is emptied and laid out before its tree is taken, so that a difference
        // afterwards can come just from the run.
        QDir(trash).removeRecursively();
        QDir().mkpath(trash + "/files");
        QDir().mkpath(trash + "/info");
        const QStringList before = Tree(folder), trashBefore = Tree(trash);
        // Called from within the placing itself, so the quit arrives exactly at the wanted step;
        // other steps pass untouched.
        AppSigning::SetPlacementObserver([&step](const QString& now) {
            if (now != step) return;
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        });
        objc::testing::ScriptPanelChoose({app});
        objc::testing::ScriptPanelCancel();
        QVERIFY(mCommand->_signingSign_Action());
        // The two added are the team question and the quit, so "copying" waits for four entries
        // and "removing" for three.
        QTRY_COMPARE_WITH_TIMEOUT(mEvents.size(), messages.size() + 2, 30000);
        QCOMPARE(mEvents, QStringList{"team asked after 2 panels"} + messages + QStringList{"quit"});
        if (step == "removing") {
            // In the order of the names' bytes, where capitals come before small letters; that is
            // why "entitlements.plist" is last.
            QCOMPARE(Names(folder), QStringList({"Bob's App.app", "Bob's App.app.dSYM", "Bob's App.ipa", "Bob's App.xcarchive",
                                                 "DistributionSummary.plist", "ExportOptions.plist", "Packaging.log",
                                                 "entitlements.plist"}));
            QVERIFY(QFileInfo(app + "/_CodeSignature/CodeResources").isFile());
            QCOMPARE(ReadFile(trash + "/files/Bob's App.ipa"), QByteArray("an earlier package"));
        } else {
            // The folder and the trash are both compared: a run that moved the old package away
            // and then stopped would show in either.
            QCOMPARE(Tree(folder), before);
            QCOMPARE(Tree(trash), trashBefore);
        }
        QCOMPARE(LeftRunFolders(), QStringList());
    }

    // While the run copies a large app the sheet stays up and its progress bar is drawn again and
    // again: the copy does not hold the window.
    void sheetDrawnWhileTheRunCopies() {
        UseWholeRun();
        const QString folder = TestSupport::TestRoot() + "/large";
        AppOptions options;
        options.frameworks = false;
        const QString app = MakeApp(folder, options);
        // 40 sets of 100 files make 4000 files of 2048 bytes, about 8 MB, so that the copy lasts
        // long enough for paints to fall into it.
        for (int set = 0; set < 40; ++set)
            for (int file = 0; file < 100; ++file)
                ModelFixtures::WriteFile(app + QStringLiteral("/Resources/Images.bundle/set%1/icon-%2@2x.png").arg(set).arg(file),
                                         QByteArray(2048, char(file)));
        // Copied last: the names are copied in the order of their bytes.
        ModelFixtures::WriteFile(app + "/zz-last", "last");
        // Where the copy lies below the run's folder, here "/large/Bob's App.app". The first part
        // has to match the name of the folder made above.
        const QString copy = "/large/" + QFileInfo(app).fileName();
        int paintsWhileCopying = 0;
        // Starts true and is joined with each check, so one paint without the sheet in place
        // leaves it false for good.
        bool sheetUp = true;
        struct PaintCounter : QObject {
            std::function<void()> painted;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) painted();
                return false;
            }
        } counter;
        counter.painted = [&] {
            const QStringList runs = LeftRunFolders();
            if (runs.isEmpty()) return;
            const QString work = Core::PrivateTempDir() + "/" + runs.first() + copy;
            // A paint counts from the moment the copy's folder exists until its last file is
            // there; paints before or after say nothing about the copying.
            if (!QFileInfo::exists(work) || QFileInfo::exists(work + "/zz-last")) return;
            ++paintsWhileCopying;
            auto* sheet = mWindow->findChild<SIgningProgressWindow*>();
            sheetUp = sheetUp && sheet && sheet->isVisible() && QApplication::activeModalWidget() == sheet;
        };
        // The sheet does not exist until the run starts, so a quick timer looks for it, installs
        // the filter once and then stops.
        QTimer hook;
        connect(&hook, &QTimer::timeout, this, [&] {
            auto* sheet = mWindow->findChild<SIgningProgressWindow*>();
            if (!sheet) return;
            sheet->ProgressBar1()->installEventFilter(&counter);
            hook.stop();
        });
        hook.start(1);
        objc::testing::ScriptPanelChoose({app});
        objc::testing::ScriptPanelCancel();
        QVERIFY(mCommand->_signingSign_Action());
        QTRY_COMPARE_WITH_TIMEOUT(mEvents.size(), 2, 60000);
        QCOMPARE(mEvents.last(), QStringLiteral("message: Signing Successful"));
        // Checked before sheetUp, which would still be true if no paint had been counted at all.
        QVERIFY2(paintsWhileCopying > 0, "the progress bar was not drawn while the app was copied");
        QVERIFY(sheetUp);
    }

    void progressSheet() {
        // The guarded pointer turns null when the sheet deletes itself, which the last check waits
        // for.
        QPointer<SIgningProgressWindow> sheet = new SIgningProgressWindow(mWindow);
        sheet->open();
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Signing Application"));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // Fits the parts checked below: 20 + 560 + 20 gives the width 600, and the bar's 62 + 20
        // with 20 below it gives the height 102.
        QCOMPARE(sheet->size(), QSize(600, 102));
        QCOMPARE(sheet->minimumSize(), QSize(64, 64));
        QCOMPARE(sheet->Label1()->text(), QStringLiteral("Signing Application"));
        QCOMPARE(sheet->ProgressBar1()->minimum(), 0);
        QCOMPARE(sheet->ProgressBar1()->maximum(), 0);  // indeterminate
        QVERIFY(sheet->findChildren<QAbstractButton*>().isEmpty());
        // Locked to the left and top: resizing moves nothing.
        sheet->resize(900, 300);
        QCOMPARE(sheet->Label1()->geometry(), QRect(20, 20, 560, 20));
        QCOMPARE(sheet->ProgressBar1()->geometry(), QRect(20, 62, 560, 20));
        // Only the command takes it away.
        QTest::keyClick(sheet, Qt::Key_Escape);
        // Escape would close an ordinary dialog; this one has to stay until the run is over.
        QVERIFY(sheet->isVisible());
        sheet->close();
        // A plain close is refused as well, which leaves CloseSheet as the way out.
        QVERIFY(sheet->isVisible());
        sheet->CloseSheet();
        // Hidden at once, but deleted later from the event loop, so the pointer is waited for
        // while the visibility is not.
        QVERIFY(!sheet->isVisible());
        QTRY_VERIFY(!sheet);
    }
};

CVT_TEST_MAIN(TestSigningCommand)
#include "tst_signingcommand.moc"
