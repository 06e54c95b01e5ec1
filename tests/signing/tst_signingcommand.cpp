#include "TestMain.h"

#include "SigningFixtures.h"
#include "core/Exceptions.h"
#include "platform/standin/ScriptedModals.h"
#include "shell/FileTypeGroup1.h"
#include "signing/AppSigning.h"
#include "signing/SIgningProgressWindow.h"
#include "signing/SigningCommand.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>

using namespace SigningFixtures;

namespace {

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
    SigningCommand* mCommand = nullptr;
    QString mIosApp, mMacApp, mPlist;
    QStringList mEvents;
    std::vector<RunCall> mCalls;
    QString mOutcome;  // "ok", "fail" or "raise"

    QString Message(const QString& m, const QString& e) { return e.isEmpty() ? m : m + " | " + e; }

    bool Idle() const { return !QApplication::activeModalWidget() && !mCommand->Running(); }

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
        mac.name = "Mac Tool";
        mac.macLayout = true;
        mMacApp = MakeApp(apps, mac);
        mPlist = apps + "/ent's.plist";
        ModelFixtures::WriteFile(mPlist, "<plist version=\"1.0\"><dict/></plist>");
        AppSigning::SetMessageHandler([this](const QString& m, const QString& e) { mEvents << "message: " + Message(m, e); });
    }
    void cleanupTestCase() {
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
            RunCall call{app.absoluteFilePath(), ent.filePath().isEmpty() ? QString() : ent.absoluteFilePath(), team};
            auto* sheet = mWindow->findChild<SIgningProgressWindow*>();
            call.sheetShown = sheet && sheet->isVisible() && sheet->parentWidget() == mWindow &&
                              sheet->windowModality() == Qt::WindowModal;
            const size_t panels = objc::testing::ShownPanels().size();
            call.panelRefused = mCommand->_signingSign_Action() && objc::testing::ShownPanels().size() == panels;
            mCalls.push_back(call);
            if (mOutcome == "raise") throw NilObjectException("The file cannot be nil and must exist!");
            return mOutcome == "ok";
        });
    }
    void cleanup() {
        QTRY_VERIFY(Idle());
        delete mCommand;
        mCommand = nullptr;
    }

    // The first panel's answer ends the command when it brings no iOS app.
    void firstPanelEnds_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("cancelled") << true << QStringList{};
        QTest::newRow("a macOS application") << false << QStringList{"message: This signing tool is only for iOS projects"};
    }
    void firstPanelEnds() {
        QFETCH(bool, cancel);
        QFETCH(QStringList, events);
        if (cancel) objc::testing::ScriptPanelCancel();
        else objc::testing::ScriptPanelChoose({mMacApp});
        QVERIFY(mCommand->_signingSign_Action());
        QVERIFY(QApplication::activeModalWidget());
        QTRY_VERIFY(Idle());
        QCOMPARE(mEvents, events);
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
        QTest::newRow("second panel cancelled") << false << "ok" << "message: Signing Successful";
        QTest::newRow("run fails") << true << "fail" << "message: Signing Failed";
        QTest::newRow("run raises") << true << "raise" << "message: Signing Failed | The file cannot be nil and must exist!";
    }
    void run() {
        QFETCH(bool, withEntitlements);
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        mOutcome = outcome;
        objc::testing::ScriptPanelChoose({mIosApp});
        if (withEntitlements) objc::testing::ScriptPanelChoose({mPlist});
        else objc::testing::ScriptPanelCancel();

        QVERIFY(mCommand->_signingSign_Action());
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
        QTRY_VERIFY(!mWindow->findChild<SIgningProgressWindow*>());

        const auto& panels = objc::testing::ShownPanels();
        QCOMPARE(panels.size(), size_t(2));
        QCOMPARE(panels[0].message, QStringLiteral("Select an iOS app to be signed"));
        QVERIFY(panels[0].chooseFolders);
        QVERIFY(!panels[0].allowsMultipleSelection);
        QVERIFY(!panels[0].extensionHidden);
        QVERIFY(panels[0].sheet);
        QCOMPARE(panels[1].message, QStringLiteral("Select an entitlement plist"));
        QVERIFY(panels[1].nameFilters.join(' ').contains("*.plist"));
        QVERIFY(!panels[1].allowsMultipleSelection);
        QVERIFY(panels[1].sheet);
    }

    void progressSheet() {
        QPointer<SIgningProgressWindow> sheet = new SIgningProgressWindow(mWindow);
        sheet->open();
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Signing Application"));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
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
        QVERIFY(sheet->isVisible());
        sheet->close();
        QVERIFY(sheet->isVisible());
        sheet->CloseSheet();
        QVERIFY(!sheet->isVisible());
        QTRY_VERIFY(!sheet);
    }
};

CVT_TEST_MAIN(TestSigningCommand)
#include "tst_signingcommand.moc"
