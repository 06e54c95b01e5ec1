// The main window when the stored credentials could not be read at start (here there is no keyring
// service at all): it says so once, its label does not invite the user to enter credentials a
// second time, and the current team it cannot know reads as all teams.

#include "MainWindowTestSupport.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "service/APILogin.h"
#include "shell/MainMenuBar.h"
#include "shell/Prefs.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

using namespace MainWindowTest;

namespace {
const QString U1 = QStringLiteral("DDDDDDDD-0000-0000-0000-000000000001");
const QString U2 = QStringLiteral("DDDDDDDD-0000-0000-0000-000000000002");
const QString kUnread = QStringLiteral("Your stored Apple Store Connect API credentials could not be read.");
}  // namespace

class TestMainWindowUnreadable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        Prefs::Load();
        InstallDesktop();
        InstallProfile(Fields(U1, QStringLiteral("Alpha"), Now().addDays(60), QStringLiteral("TEAM1")));
        InstallProfile(Fields(U2, QStringLiteral("Beta"), Now().addDays(60), QStringLiteral("OTHER")));
        Prefs::SetValue(QStringLiteral("current_team_id"), "TEAM1");
        // As at start: the teams cannot be read.
        Apple::APILogin::Load();
        QCOMPARE(Apple::APILogin::Count(), 0);
    }

    void toldOnceAndTruthfully() {
        const auto w = OpenWindow();
        QVERIFY(w);
        const QList<QMessageBox*> dialogs = ErrorDialogs(w.get());
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first()->text(), kUnread);
        QVERIFY2(dialogs.first()->informativeText().startsWith(QStringLiteral("No keyring service is available")),
                 qPrintable(dialogs.first()->informativeText()));

        const auto* label = w->findChild<QLabel*>(QStringLiteral("MoreInfoLabel"));
        QVERIFY(label && label->isVisible());
        QVERIFY2(label->text().startsWith(QStringLiteral("Your stored Apple Store Connect API credentials could not be "
                                                         "read: No keyring service is available")),
                 qPrintable(label->text()));
        QVERIFY(!label->text().contains(QStringLiteral("enter your")));

        // The team it cannot know reads as all teams; the stored choice is kept for a later start.
        QCOMPARE(w->CurrentTeamID(), QString());
        QCOMPARE(RowUUIDs(w.get()).size(), 2);
        QCOMPARE(Prefs::TextValue(QStringLiteral("current_team_id")), QStringLiteral("TEAM1"));

        // Told once: a refresh says nothing more, and the label stays as it is.
        dialogs.first()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainMenuBar::Instance()->Item(QStringLiteral("ProfilesRefresh"))->trigger();
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QCoreApplication::processEvents();
        QCOMPARE(ErrorDialogs(w.get()).size(), 0);
        QVERIFY(label->text().startsWith(QStringLiteral("Your stored Apple Store Connect API credentials could not be read")));
    }
};

CVT_TEST_MAIN(TestMainWindowUnreadable)
#include "tst_mainwindow_unreadable.moc"
