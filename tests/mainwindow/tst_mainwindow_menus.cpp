// The main window's menus: the Team menu and the choice of a team, the Xcode switch, Quick Start,
// Refresh, the items whose state follows the current team, the Signing menu, the Edit menu in the
// lists, the IDE detection at the opening, and a closed window's deafness to the bus.

#include "FailingPrefs.h"
#include "MainWindowTestSupport.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "mainwindow/MacFunctions.h"
#include "platform/standin/ScriptedModals.h"
#include "service/APILogin.h"
#include "platform/RelatedItemsListbox.h"
#include "shell/MainMenuBar.h"
#include "shell/Messaging.h"
#include "shell/Prefs.h"
#include "shell/TeamMenuItem.h"
#include "windows/PrefsWindow.h"
#include "windows/TeamListModel.h"

#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

using namespace MainWindowTest;

namespace {

// U1 is installed once for the whole run and belongs to team T1, so a window on T1 or on all teams
// lists one row and a window on T2 lists none. U2 and U3 join it only while a ThreeProfiles object
// exists.
const QString U1 = QStringLiteral("CCCCCCCC-0000-0000-0000-000000000001");
const QString U2 = QStringLiteral("CCCCCCCC-0000-0000-0000-000000000002");
const QString U3 = QStringLiteral("CCCCCCCC-0000-0000-0000-000000000003");

// Three profiles in the list for as long as this lives.
struct ThreeProfiles {
    // Both belong to T1 like Alpha. They have to be in the folder before OpenWindow, since the
    // test counts three rows as soon as the window is open.
    ThreeProfiles() {
        InstallProfile(Fields(U2, QStringLiteral("Beta"), Now().addDays(61), QStringLiteral("T1")));
        InstallProfile(Fields(U3, QStringLiteral("Gamma"), Now().addDays(62), QStringLiteral("T1")));
    }
    // Takes the two files away again, because later tests count on Alpha being the only profile.
    // Declared before the window, the object is destroyed after it, so the files go when the
    // window is already gone.
    ~ThreeProfiles() {
        for (const QString& uuid : {U2, U3}) QFile::remove(ProfilesFolder() + QLatin1Char('/') + uuid + QStringLiteral(".mobileprovision"));
    }
};

// The window on top with the keyboard focus in the control, as after a click into it.
bool FocusIn(MainWindow* w, QWidget* control) {
    // Qt gives a control the focus only in the active window, so the window is activated and
    // waited for first. The result is a bool because QVERIFY contains a plain return and can't be
    // used in a function with a result; callers wrap the call in QVERIFY instead.
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w)) return false;
    control->setFocus(Qt::MouseFocusReason);
    // The minute is only an upper limit; the wait ends as soon as the control has the focus.
    return QTest::qWaitFor([control] { return control->hasFocus(); }, 60000);
}

// Replaces the stored teams with T1, T2 and so on up to the count; 0 leaves none. The current team
// is written as given, with no check that such a team exists, which is how the tests get "T9" or
// "t1" as a choice. Called before OpenWindow, so that the window starts from this state.
void SetTeams(int count, const QString& current, const QString& firstNickname = {}) {
    std::vector<std::shared_ptr<Apple::APILogin>> teams;
    for (int i = 1; i <= count; ++i) {
        // The test is for null, not for empty: the default argument is a null string and gives
        // "Team 1", while an empty nickname passed on purpose is kept. The nickname applies to the
        // first team only.
        const QString nickname = i == 1 && !firstNickname.isNull() ? firstNickname : QStringLiteral("Team %1").arg(i);
        // No key: the window sends nothing to Apple.
        teams.push_back(ServiceTest::Team(QStringLiteral("T%1").arg(i), QStringLiteral("KEY%1").arg(i),
                                          QStringLiteral("ISSUER"), QByteArray(), nickname));
    }
    Apple::APILogin::UpdateFromPrefs(teams);
    Prefs::SetValue(QStringLiteral("current_team_id"), current.toStdString());
}

QAction* Item(const char* name) {
    return MainMenuBar::Instance()->Item(QLatin1String(name));
}

QMenu* TeamMenu() {
    return MainMenuBar::Instance()->Menu(QStringLiteral("TeamMenu"));
}

// One line per item of the Team menu: text, shortcut and a check mark ("*").
QStringList TeamMenuLines() {
    // A checked first team reads "Team 1 (T1)|Ctrl+1|*", and a checked Show All without a shortcut
    // reads "Show All||*", the middle part being empty. A separator is a lone "-".
    QStringList lines;
    for (QAction* a : TeamMenu()->actions()) {
        if (a->isSeparator()) {
            lines.append(QStringLiteral("-"));
            continue;
        }
        // PortableText writes "Ctrl+1" on every platform, where the native form would use the
        // Mac's symbols and break the comparison.
        lines.append(a->text() + QLatin1Char('|') + a->shortcut().toString(QKeySequence::PortableText) +
                     (a->isChecked() ? QStringLiteral("|*") : QString()));
    }
    return lines;
}

// The tag is the team's ID, and an empty tag finds Show All. Separators fail the cast and are
// passed over. The menu is rebuilt when it is opened, so callers look the item up each time
// instead of keeping the pointer. The result is null when no item has the tag.
TeamMenuItem* TeamItem(const QString& tag) {
    for (QAction* a : TeamMenu()->actions())
        if (auto* item = qobject_cast<TeamMenuItem*>(a); item && item->TagText() == tag) return item;
    return nullptr;
}

// Selects the whole row in place of any earlier selection, without making it the current cell. The
// list must have a row: in an empty one the index is invalid and nothing gets selected.
void SelectFirstRow(MainWindow* w) {
    w->ProfileList()->selectionModel()->select(w->ProfileList()->model()->index(0, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

// The tests share one process, and with it the settings, the profile folder, the menu bar and the
// fake desktop. A test therefore sets its teams first, then opens the window, triggers menu items
// as a user would, and reads the outcome from the title, the rows, the menu lines and Prefs.
// Values that other tests depend on, such as xojo_version, are put back at the end.
class TestMainWindowMenus : public QObject {
    Q_OBJECT

    FakeDesktop* mDesktop = nullptr;

private slots:
    // Runs once, before the first test. The keychain is replaced before the settings are loaded,
    // so nothing here works with the user's own credentials.
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        Prefs::Load();
        // Kept as a member because signingMenu sets its Shift state and quickStart reads what it
        // was asked to open.
        mDesktop = InstallDesktop();
        InstallProfile(Fields(U1, QStringLiteral("Alpha"), Now().addDays(60), QStringLiteral("T1")));
    }

    // Show All takes the number after the last team as long as that is a single digit: eight teams
    // give Ctrl+9, nine would need a 10, so it has no shortcut. With no team the menu is empty,
    // without even Show All.
    void teamMenu_data() {
        QTest::addColumn<int>("teams");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no team") << 0 << "" << QStringList{};
        QTest::newRow("one team, current") << 1 << "T1" << QStringList{"Team 1 (T1)|Ctrl+1|*", "-", "Show All|Ctrl+2"};
        QTest::newRow("one team, Show All") << 1 << "" << QStringList{"Team 1 (T1)|Ctrl+1", "-", "Show All|Ctrl+2|*"};
        // The ID is matched without regard to case, so "t1" puts the check mark on T1 and not on
        // Show All.
        QTest::newRow("current in other case") << 1 << "t1" << QStringList{"Team 1 (T1)|Ctrl+1|*", "-", "Show All|Ctrl+2"};
        QStringList eight, nine, twelve;
        for (int i = 1; i <= 12; ++i) {
            // One arg call fills both places of %1: 3 gives "Team 3 (T3)|Ctrl+3". From the tenth
            // team on there is no shortcut and the line ends in the bar, as in "Team 10 (T10)|".
            const QString line = QStringLiteral("Team %1 (T%1)|").arg(i) + (i <= 9 ? QStringLiteral("Ctrl+%1").arg(i) : QString());
            if (i <= 8) eight.append(line);
            if (i <= 9) nine.append(line);
            twelve.append(line);
        }
        QTest::newRow("eight teams") << 8 << "" << (eight + QStringList{"-", "Show All|Ctrl+9|*"});
        QTest::newRow("nine teams") << 9 << "" << (nine + QStringList{"-", "Show All||*"});
        QTest::newRow("twelve teams") << 12 << "" << (twelve + QStringList{"-", "Show All||*"});
    }

    void teamMenu() {
        QFETCH(int, teams);
        QFETCH(QString, current);
        QFETCH(QStringList, lines);
        SetTeams(teams, current);
        const auto w = OpenWindow();
        QVERIFY(w);
        // Brought up to date by the refresh, before any menu is opened.
        QCOMPARE(TeamMenu()->menuAction()->isVisible(), teams > 0);
        QCOMPARE(TeamMenuLines(), lines);
        // Opening a menu builds it again, the same.
        MainMenuBar::Instance()->UpdateMenus();
        // Lets queued work from the update run before the lines are read again. A rebuild that
        // added items without removing the old ones would show here as doubled lines.
        QCoreApplication::processEvents();
        QCOMPARE(TeamMenuLines(), lines);
    }

    // A current team whose credentials are not stored (they could not be read, or it is not among
    // them) reads as all teams, so the Team menu can take the window to any team. The stored choice
    // stays for a start that can read the teams again.
    void currentTeamNotStoredReadsAsAllTeams_data() {
        QTest::addColumn<int>("teams");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("not among the stored teams") << 2 << QStringList{"Team 1 (T1)|Ctrl+1", "Team 2 (T2)|Ctrl+2", "-", "Show All|Ctrl+3|*"};
        QTest::newRow("no team stored") << 0 << QStringList{};
    }

    // SetTeams makes IDs from T1 up, so T9 matches none of them in either row.
    void currentTeamNotStoredReadsAsAllTeams() {
        QFETCH(int, teams);
        QFETCH(QStringList, lines);
        SetTeams(teams, QStringLiteral("T9"));
        const auto w = OpenWindow();
        QVERIFY(w);
        QCOMPARE(w->CurrentTeamID(), QString());
        QCOMPARE(w->windowTitle(), QStringLiteral("Corvinet <= Xcode 15"));
        // Alpha belongs to T1, so one row proves that the list is not filtered by T9, which would
        // leave it empty.
        QCOMPARE(w->ProfileModel()->rowCount(), 1);
        QCOMPARE(TeamMenuLines(), lines);
        QVERIFY(!Item("SigningSign")->isEnabled());
        // Opening the window must not write the fallback back to the settings; the user's choice
        // would be lost after a single start without credentials.
        QCOMPARE(Prefs::TextValue(QStringLiteral("current_team_id")), QStringLiteral("T9"));
    }

    // The current team removed in the Preferences sheet: once the sheet has saved, all teams show.
    void removedCurrentTeamReadsAsAllTeams() {
        SetTeams(2, QStringLiteral("T2"));
        const auto w = OpenWindow();
        QVERIFY(w);
        QCOMPARE(w->CurrentTeamID(), QStringLiteral("T2"));
        // The window is on T2 and the one installed profile belongs to T1.
        QCOMPARE(w->ProfileModel()->rowCount(), 0);
        // Keeps only the first login, T1, and so removes the current team. The store has to change
        // before the message is sent, because the window looks at the stored teams when it gets
        // "creds_update".
        Apple::APILogin::UpdateFromPrefs({Apple::APILogin::LoginAtIndex(0)});
        Messaging::Send(QStringLiteral("creds_update"));
        // The team and the title are checked straight after Send, with no event loop in between:
        // the window handles the message within the call. Only the profile rows arrive later and
        // need the wait.
        QCOMPARE(w->CurrentTeamID(), QString());
        QCOMPARE(w->windowTitle(), QStringLiteral("Corvinet <= Xcode 15"));
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QCOMPARE(w->ProfileModel()->rowCount(), 1);
        QCOMPARE(TeamMenuLines(), QStringList({"Team 1 (T1)|Ctrl+1", "-", "Show All|Ctrl+2|*"}));
    }

    // While the settings cannot be written, a choice in the Team menu and the Xcode switch still take
    // effect for the run; the window goes on, and the user is told once, with the file and why.
    void choicesThatCannotBeSaved_data() {
        QTest::addColumn<QString>("choice");  // a team's ID, "" for Show All, or "xcode"
        QTest::newRow("a team") << "T2";
        QTest::newRow("Show All") << "";
        QTest::newRow("Xcode switch") << "xcode";
    }

    void choicesThatCannotBeSaved() {
        QFETCH(QString, choice);
        // The starting state is written while the settings can still be saved; FailingPrefs comes
        // only after the window is open, so the failures counted are those of the two choices.
        SetTeams(2, QStringLiteral("T1"));
        Prefs::SetValue(QStringLiteral("xojo_version"), 0);
        const auto w = OpenWindow();
        QVERIFY(w);
        TestSupport::FailingPrefs failing;
        QVERIFY(failing.Blocked());
        // Twice: there and back, two failed writes.
        for (int i = 0; i < 2; ++i) {
            // The first pass leaves the starting state and the second returns to it: the switch
            // goes 0, 1, 0, and the choice "T2" goes T1, T2, T1. IntegerValue and TextValue give
            // the new value although the write failed, so the choice holds in memory.
            if (choice == QLatin1String("xcode")) {
                Item("profilesXcodeVersion")->trigger();
                QCOMPARE(Prefs::IntegerValue(QStringLiteral("xojo_version")), i == 0 ? 1 : 0);
                QCOMPARE(w->windowTitle(), i == 0 ? QStringLiteral("Corvinet (T1) >= Xcode 16")
                                                  : QStringLiteral("Corvinet (T1) <= Xcode 15"));
            } else {
                const QString team = i == 0 ? choice : QStringLiteral("T1");
                TeamItem(team)->trigger();
                QCOMPARE(w->CurrentTeamID(), team);
                QCOMPARE(Prefs::TextValue(QStringLiteral("current_team_id")), team);
                QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
                QCOMPARE(w->ProfileModel()->rowCount(), team == QLatin1String("T2") ? 0 : 1);
            }
            // Checked in both passes: the first failed write raises the notice and the second must
            // not add another.
            QCOMPARE(failing.Notices().size(), 1);
        }
        const QString notice = failing.Notices().first();
        QVERIFY2(notice.contains(failing.Path()), qPrintable(notice));
        QVERIFY2(failing.unhandled.isEmpty(), qPrintable(failing.unhandled.join(QLatin1Char('\n'))));
        QVERIFY(w->isVisible());
    }

    void teamNicknames_data() {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("text");
        // In a Qt menu a single ampersand marks the next letter as the access key and is not
        // shown, so it has to be doubled to appear as typed.
        QTest::newRow("ampersand") << "R&D" << "R&&D (T1)";
        // An empty nickname leaves the text's fixed part as it is, with the space in front.
        QTest::newRow("empty") << "" << " (T1)";
    }

    void teamNicknames() {
        QFETCH(QString, nickname);
        QFETCH(QString, text);
        SetTeams(1, QString(), nickname);
        const auto w = OpenWindow();
        QVERIFY(w);
        QCOMPARE(TeamItem(QStringLiteral("T1"))->text(), text);
    }

    // The bar updates its menus while a closing window's base class is destroyed; the window's own
    // part is gone by then and must not rebuild the Team menu.
    void closingWindowLeavesTheTeamMenu() {
        SetTeams(2, QStringLiteral("T1"));
        auto w = OpenWindow();
        QVERIFY(w);
        // A QMenu receives ActionAdded and ActionRemoved whenever its items change, so a rebuild
        // can't go unnoticed. Returning false lets the events through, and the menu behaves as
        // without the filter.
        struct Watch : QObject {
            int changes = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::ActionAdded || e->type() == QEvent::ActionRemoved) ++changes;
                return false;
            }
        } watch;
        TeamMenu()->installEventFilter(&watch);
        // The window is destroyed here, not at the end of the function, so that the count can be
        // read afterwards. The Team menu belongs to the menu bar and outlives the window.
        w.reset();
        QCOMPARE(watch.changes, 0);
    }

    void chooseTeam() {
        SetTeams(2, QStringLiteral("T1"));
        const auto w = OpenWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Corvinet (T1) <= Xcode 15"));
        QCOMPARE(w->ProfileModel()->rowCount(), 1);

        // The current team again: no preference written, no refresh (the selection stays).
        SelectFirstRow(w.get());
        // With the file gone, any save would create it again; its absence after the click shows
        // that nothing was written.
        QFile::remove(Prefs::PrefFile());
        TeamItem(QStringLiteral("T1"))->trigger();
        QVERIFY(!QFile::exists(Prefs::PrefFile()));
        // A refresh clears the selection, as the refresh test shows, so a selection that is still
        // there means that no refresh took place.
        QVERIFY(w->SelectedProfile());

        TeamItem(QStringLiteral("T2"))->trigger();
        QCOMPARE(w->CurrentTeamID(), QStringLiteral("T2"));
        QCOMPARE(Prefs::TextValue(QStringLiteral("current_team_id")), QStringLiteral("T2"));
        // The file is back after a real change, which also shows that the check above would have
        // noticed a write.
        QVERIFY(QFile::exists(Prefs::PrefFile()));
        QCOMPARE(w->windowTitle(), QStringLiteral("Corvinet (T2) <= Xcode 15"));
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QCOMPARE(w->ProfileModel()->rowCount(), 0);
        QCOMPARE(TeamMenuLines().first(), QStringLiteral("Team 1 (T1)|Ctrl+1"));
        QCOMPARE(TeamMenuLines().at(1), QStringLiteral("Team 2 (T2)|Ctrl+2|*"));

        // The empty tag is Show All, and choosing it stores an empty team ID.
        TeamItem(QString())->trigger();
        QCOMPARE(w->CurrentTeamID(), QString());
        QCOMPARE(Prefs::TextValue(QStringLiteral("current_team_id")), QString());
        QCOMPARE(w->windowTitle(), QStringLiteral("Corvinet <= Xcode 15"));
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QCOMPARE(w->ProfileModel()->rowCount(), 1);
        QCOMPARE(TeamMenuLines().last(), QStringLiteral("Show All|Ctrl+3|*"));
    }

    // The item's text names the setting in force, not the one a click would bring: a stored 0
    // reads "<= Xcode 15", and a click stores 1.
    void xcodeSwitch_data() {
        QTest::addColumn<int>("stored");  // -1: absent
        QTest::addColumn<QString>("textBefore");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QString>("titleAfter");
        // An absent value acts like 0, so the first click stores 1.
        QTest::newRow("absent") << -1 << "<= Xcode 15" << 1 << ">= Xcode 16" << "Corvinet >= Xcode 16";
        QTest::newRow("0") << 0 << "<= Xcode 15" << 1 << ">= Xcode 16" << "Corvinet >= Xcode 16";
        QTest::newRow("1") << 1 << ">= Xcode 16" << 0 << "<= Xcode 15" << "Corvinet <= Xcode 15";
        // A value the item has no text for leaves the text; choosing it goes back to the Xcode 15 folder.
        QTest::newRow("2") << 2 << "Xcode 16" << 0 << "<= Xcode 15" << "Corvinet <= Xcode 15";
    }

    void xcodeSwitch() {
        QFETCH(int, stored);
        QFETCH(QString, textBefore);
        QFETCH(int, after);
        QFETCH(QString, textAfter);
        QFETCH(QString, titleAfter);
        SetTeams(0, QString());
        if (stored < 0) {
            // Deleting the file is not enough, since values set earlier in the run are still in
            // memory; loading again without a file drops them. This comes after SetTeams, which
            // writes settings itself.
            QFile::remove(Prefs::PrefFile());
            Prefs::Load();
        } else {
            Prefs::SetValue(QStringLiteral("xojo_version"), stored);
        }
        const auto w = OpenWindow();
        QVERIFY(w);
        QCOMPARE(Item("profilesXcodeVersion")->text(), textBefore);
        Item("profilesXcodeVersion")->trigger();
        // Compares the JSON value, not its integer reading, so a number stored as text would fail.
        QCOMPARE(Prefs::Value(QStringLiteral("xojo_version")), json(after));
        QCOMPARE(Item("profilesXcodeVersion")->text(), textAfter);
        QCOMPARE(w->windowTitle(), titleAfter);
        // Other tests expect "<= Xcode 15" in the title and rely on 0 here.
        Prefs::SetValue(QStringLiteral("xojo_version"), 0);
    }

    void refresh() {
        SetTeams(1, QStringLiteral("T1"));
        const auto w = OpenWindow();
        QVERIFY(w);
        SelectFirstRow(w.get());
        QVERIFY(w->SelectedProfile());
        Item("ProfilesRefresh")->trigger();
        // The selection is checked before the wait: the command clears it at once, while the rows
        // come back only when the local profiles have been read.
        QVERIFY(!w->SelectedProfile());
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QCOMPARE(w->ProfileModel()->rowCount(), 1);
    }

    // The window binds every item itself: Sign follows the team, Download the team's credentials.
    void itemsFollowTheTeam_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("sign");
        QTest::addColumn<bool>("download");
        QTest::newRow("team with credentials") << "T1" << true << true;
        // A team that is not stored reads as all teams.
        QTest::newRow("team without credentials") << "T9" << false << false;
        QTest::newRow("Show All") << "" << false << false;
    }

    void itemsFollowTheTeam() {
        QFETCH(QString, current);
        QFETCH(bool, sign);
        QFETCH(bool, download);
        // One team is stored in each row, so only the choice of the current team makes the
        // difference.
        SetTeams(1, current);
        const auto w = OpenWindow();
        QVERIFY(w);
        QCOMPARE(Item("SigningSign")->isEnabled(), sign);
        QCOMPARE(Item("ProfilesDownload")->isEnabled(), download);
        // These items don't depend on a team and have to be enabled in all three rows. The name is
        // passed as the message, so a failure says which item it was.
        for (const char* name : {"ProfilesRefresh", "profilesXcodeVersion", "HelpQuickStart", "EditPreferences",
                                 "ProfilesCleanup"})
            QVERIFY2(Item(name)->isEnabled(), name);
    }

    // TRUE in either case shows the menu by itself, while 1 does so only with Shift held down. A
    // null array stands for a variable that is not set, as opposed to one set to nothing.
    void signingMenu_data() {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("visible");
        QTest::newRow("unset") << QByteArray() << false << false;
        QTest::newRow("TRUE") << QByteArray("TRUE") << false << true;
        QTest::newRow("true") << QByteArray("true") << false << true;
        QTest::newRow("1 with Shift") << QByteArray("1") << true << true;
        QTest::newRow("1") << QByteArray("1") << false << false;
    }

    void signingMenu() {
        QFETCH(QByteArray, env);
        QFETCH(bool, shift);
        QFETCH(bool, visible);
        if (env.isNull())
            qunsetenv("CVT_SIGN");
        else
            qputenv("CVT_SIGN", env);
        mDesktop->shift = shift;
        SetTeams(0, QString());
        const auto w = OpenWindow();
        // The variable and the Shift key are put back before the first check that could leave the
        // test, so a failure doesn't carry them into the next one. The menu's visibility was
        // settled during the opening and stays.
        qunsetenv("CVT_SIGN");
        mDesktop->shift = false;
        QVERIFY(w);
        QCOMPARE(MainMenuBar::Instance()->Menu(QStringLiteral("SigningMenu"))->menuAction()->isVisible(), visible);
    }

    // Signing > Sign asks for the app in an open panel shown as a sheet of the main window.
    void signAsksForTheApp() {
        // Needed only while the window opens, to make the Signing menu visible.
        qputenv("CVT_SIGN", "TRUE");
        SetTeams(1, QStringLiteral("T1"));
        const auto w = OpenWindow();
        qunsetenv("CVT_SIGN");
        QVERIFY(w);
        // The panel records are cleared first, so the counts below concern this test alone. The
        // cancel has to be scripted before the command, because the panel takes its answer from
        // the script.
        objc::testing::ResetModals();
        objc::testing::ScriptPanelCancel();
        QAction* sign = Item("SigningSign");
        QVERIFY(sign->isEnabled());
        sign->trigger();
        QCOMPARE(objc::testing::ShownPanels().size(), size_t(1));
        QCOMPARE(objc::testing::ShownPanels()[0].message, QStringLiteral("Select an iOS app to be signed"));
        QVERIFY(objc::testing::ShownPanels()[0].sheet);
        // The command returns while the panel is still up, so it can be examined here as the
        // active modal widget; the scripted cancel comes later, from the event loop, and the check
        // after this waits for it.
        auto* panel = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(panel);
        QCOMPARE(panel->parentWidget(), w.get());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // A cancelled panel ends the command: nothing more is shown.
        QCOMPARE(objc::testing::ShownPanels().size(), size_t(1));
    }

    void preferencesOpenAsASheet() {
        SetTeams(1, QStringLiteral("T1"));
        const auto w = OpenWindow();
        QVERIFY(w);
        Item("EditPreferences")->trigger();
        const QList<PrefsWindow*> sheets = w->findChildren<PrefsWindow*>();
        QCOMPARE(sheets.size(), 1);
        // A QPointer turns null when its object is deleted, which makes the sheet's end visible
        // below.
        QPointer<PrefsWindow> sheet = sheets.first();
        QVERIFY(sheet->isVisible());
        // Window-modal blocks this window only.
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->APIListModel()->rowCount(), 1);
        // Closed, it goes; the next command makes a new one.
        sheet->CancelButton()->click();
        // Objects released with deleteLater wait for a DeferredDelete event, which ordinary event
        // processing may leave in the queue. Sending these events directly makes the deletion
        // happen now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!sheet);
        Item("EditPreferences")->trigger();
        QCOMPARE(w->findChildren<PrefsWindow*>().size(), 1);
        w->findChildren<PrefsWindow*>().first()->close();
    }

    void quickStart() {
        // Kept so that the variable can be set back at the end, as the other tests run in the same
        // process.
        const QByteArray bundle = qgetenv("CVT_BUNDLE_DIR");
        const QString fake = TestSupport::TestRoot() + QStringLiteral("/Fake.app");
        const QString guide = fake + QStringLiteral("/Contents/Resources/Quick Start.pdf");
        QVERIFY(ModelFixtures::WriteFile(guide, "%PDF-1.4\n"));
        SetTeams(0, QString());
        const auto w = OpenWindow();
        QVERIFY(w);
        // Set after the window is open: the command looks up the folder when it is triggered, not
        // at the opening.
        qputenv("CVT_BUNDLE_DIR", QFile::encodeName(fake));
        mDesktop->opened.clear();
        Item("HelpQuickStart")->trigger();
        QCOMPARE(mDesktop->opened, QStringList{guide});
        QFile::remove(guide);
        Item("HelpQuickStart")->trigger();
        // With the guide gone, the count stays at the one from the first click: the command asks
        // the desktop to open nothing.
        QCOMPARE(mDesktop->opened.size(), 1);
        qputenv("CVT_BUNDLE_DIR", bundle);
    }

    // Ctrl+A in the profile list selects every row, and so does the Edit menu's item, which is
    // enabled however the menu is opened: with the mouse, or with Alt+E, which gives the menu bar
    // the keyboard focus while the list stays the control the command acts on.
    void selectAllInTheProfileList_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+A in the list") << "key";
        QTest::newRow("Edit > Select All, menu opened with the mouse") << "mouse";
        QTest::newRow("Edit > Select All, menu opened with Alt+E") << "alt";
    }

    void selectAllInTheProfileList() {
        QFETCH(QString, how);
        SetTeams(0, QString());
        // Installed before the window opens, which together with Alpha gives the three rows
        // counted below.
        const ThreeProfiles profiles;
        const auto w = OpenWindow();
        QVERIFY(w);
        QTreeView* list = w->ProfileList();
        QCOMPARE(list->model()->rowCount(), 3);
        QVERIFY(FocusIn(w.get(), list));
        QMenu* edit = MainMenuBar::Instance()->Menu(QStringLiteral("EditMenu"));
        if (how == QLatin1String("key")) {
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        } else {
            if (how == QLatin1String("mouse"))
                edit->popup(list->mapToGlobal(QPoint()));
            else
                QTest::keyClick(w.get(), Qt::Key_E, Qt::AltModifier);
            // The menu may appear only after some events have run, so the test waits for it. The
            // item is then triggered while the menu is still open, the moment at which the focus
            // may have left the list.
            QTRY_VERIFY(edit->isVisible());
            QVERIFY(Item("EditSelectAll")->isEnabled());
            Item("EditSelectAll")->trigger();
            edit->close();
        }
        QCOMPARE(list->selectionModel()->selectedRows().size(), 3);
        // With several rows selected, SelectedProfile gives the one in the first row.
        QCOMPARE(w->SelectedProfile(), w->ProfileModel()->ProfileAt(0));
    }

    // Copy has nothing to copy in a list: its item is disabled and Ctrl+C reaches the list, which
    // copies the current cell.
    void copyInTheProfileList() {
        SetTeams(0, QString());
        const auto w = OpenWindow();
        QVERIFY(w);
        QTreeView* list = w->ProfileList();
        QVERIFY(FocusIn(w.get(), list));
        // Copying in a Qt list takes the text of the current cell, so the Name column is made
        // current; its text is "Alpha".
        list->setCurrentIndex(list->model()->index(0, ProfileListStyle::Name));
        // A disabled action doesn't claim its shortcut, which is what lets Ctrl+C go on to the
        // list.
        QVERIFY(!Item("EditCopy")->isEnabled());
        // A known text in the clipboard makes sure that "Alpha" can only come from the key press.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Alpha"));
    }

    // Only the profile list can select all; with the focus in either of the other lists the six
    // Edit items are disabled.
    void editItemsFollowTheFocus_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("profile list") << "ProfileList" << QStringList{"EditSelectAll"};
        QTest::newRow("certificate list") << "CertList" << QStringList{};
        QTest::newRow("device list") << "DeviceList" << QStringList{};
    }

    void editItemsFollowTheFocus() {
        QFETCH(QString, control);
        QFETCH(QStringList, enabled);
        SetTeams(1, QStringLiteral("T1"));
        const auto w = OpenWindow();
        QVERIFY(w);
        QVERIFY(FocusIn(w.get(), w->findChild<QWidget*>(control)));
        // The state has to equal the expectation in both directions: an item missing from the list
        // must be disabled, not merely unmentioned.
        for (const char* name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
            QVERIFY2(Item(name)->isEnabled() == enabled.contains(QLatin1String(name)), name);
    }

    // After the window is closed (another window keeps the application running) the bus's messages
    // open nothing on it.
    void closedWindowDropsBusMessages() {
        SetTeams(1, QStringLiteral("T1"));
        const auto w = OpenWindow();
        QVERIFY(w);
        // Closing only hides the window here, since the test still owns it; so it exists when the
        // messages are sent and can be asked afterwards what it has opened.
        w->close();
        Messaging::Send(QStringLiteral("start_app_store_request"));
        Messaging::Send(QStringLiteral("show_dialog"), json{{"message", "Denied"}, {"detail", "Try again"}});
        // Gives a dialog that a message might have queued the chance to appear, so that the checks
        // don't pass merely for being early.
        QCoreApplication::processEvents();
        QVERIFY(!w->AppStoreHoldModal());
        QVERIFY(ErrorDialogs(w.get()).isEmpty());
    }

    void ideDetectionAtOpening_data() {
        QTest::addColumn<bool>("detect");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("stored");
        QTest::newRow("detection on, 24.3") << true << "24.3.0.1" << 1;
        QTest::newRow("detection on, 23.4") << true << "23.4" << 0;
        QTest::newRow("detection off") << false << "24.3.0.1" << 5;
    }

    void ideDetectionAtOpening() {
        QFETCH(bool, detect);
        QFETCH(QString, version);
        QFETCH(int, stored);
        SetTeams(0, QString());
        // The starting value differs from both detected results, so a detection that did nothing
        // can't be mistaken for one that stored the right number.
        Prefs::SetValue(QStringLiteral("xojo_version"), 5);
        Prefs::SetValue(QStringLiteral("auto_detect_xojo"), detect);
        const QString app = TestSupport::TestRoot() + QStringLiteral("/Xojo.app");
        // The fake application consists of this property list alone; its CFBundleVersion carries
        // the version for the row.
        QVERIFY(ModelFixtures::WriteFile(app + QStringLiteral("/Contents/Info.plist"),
                                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>" +
                                             version.toUtf8() + "</string></dict></plist>"));
        // Stands in for the system's list of running applications and reports the fake one. It has
        // to be in place before the window opens, as the detection runs then.
        MacFunctions::SetRunningApplicationsSource([app] {
            return std::vector<MacFunctions::RunningApplication>{{QLatin1String(MacFunctions::kXojoBundleIdentifier), app}};
        });
        const auto w = OpenWindow();
        // Taken away right after the opening and before the first check, so that later windows
        // don't see the fake application.
        MacFunctions::SetRunningApplicationsSource({});
        QVERIFY(w);
        QCOMPARE(Prefs::IntegerValue(QStringLiteral("xojo_version")), stored);
        // Any value but 0 counts as Xcode 16 in the title, including the 5 that is left when
        // detection is off.
        QCOMPARE(w->windowTitle(), stored == 0 ? QStringLiteral("Corvinet <= Xcode 15") : QStringLiteral("Corvinet >= Xcode 16"));
        // Both settings are put back, as the other tests expect the Xcode 15 title and no
        // detection.
        Prefs::SetValue(QStringLiteral("xojo_version"), 0);
        Prefs::SetValue(QStringLiteral("auto_detect_xojo"), false);
    }
};

CVT_TEST_MAIN(TestMainWindowMenus)
#include "tst_mainwindow_menus.moc"
