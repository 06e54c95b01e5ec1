// The main window's side of the menu bar: its commands, the Team menu and the items whose state
// follows the current developer team.

#include "mainwindow/MainWindow.h"

#include "core/Paths.h"
#include "service/APILogin.h"
#include "service/PrefsCreds.h"
#include "shell/Desktop.h"
#include "shell/Logging.h"
#include "shell/MainMenuBar.h"
#include "shell/MenuItemExtensions.h"
#include "shell/Prefs.h"
#include "shell/TeamMenuItem.h"
#include "signing/SigningCommand.h"
#include "windows/PrefsWindow.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>

namespace {

// Team items get Ctrl and their position, 1 to 9.
constexpr int kShortcutPositions = 9;

// Works because Qt numbers the digit keys consecutively: position 3 gives Ctrl+3. Callers must
// keep the position within 1 to 9, as 10 would already be the colon key.
QKeySequence PositionShortcut(int position) {
    return QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_0 + position)));
}

// Takes its text by value, so the caller's string is unchanged. "R&D" becomes "R&&D", which the
// menu draws as "R&D".
QString MenuText(QString text) {
    // A nickname's "&" is a letter, not the mark of a mnemonic.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

void MainWindow::AddMenuHandlers() {
    MainMenuBar* bar = MainMenuBar::Instance();
    bar->BindHandler(this, QStringLiteral("helpquickStart"), [this] { return _helpquickStart_Action(); });
    bar->BindHandler(this, QStringLiteral("ProfilesRefresh"), [this] { return _ProfilesRefresh_Action(); });
    bar->BindHandler(this, QStringLiteral("profilesXcodeVersion"), [this] { return _profilesXcodeVersion_Action(); });
    bar->BindHandler(this, QStringLiteral("EditPreferences"), [this] { return _EditPreferences_Action(); });
    bar->BindHandler(this, QStringLiteral("ProfilesCleanup"), [this] { return _ProfilesCleanup_Action(); });
    bar->BindHandler(this, QStringLiteral("profilesDownload"), [this] { return _profilesDownload_Action(); });
    // The run is made for the team current when it starts, after both panels have answered.
    if (!mSigningCommand) mSigningCommand = new SigningCommand(this, [this] { return mCurrentTeamID; });
    // Bound only after the command object exists, because _signingSign_Action uses mSigningCommand
    // without a null check.
    bar->BindHandler(this, QStringLiteral("signingSign"), [this] { return _signingSign_Action(); });
}

bool MainWindow::_signingSign_Action() {
    return mSigningCommand->_signingSign_Action();
}

// Brings the menus in line with the current team, the stored credentials and the preferences. The
// Team menu is rebuilt from scratch each time, so its check marks and shortcuts need no upkeep
// elsewhere.
void MainWindow::Event_MenuBarSelected() {
    MainMenuBar* bar = MainMenuBar::Instance();
    // The bar answers for the window that shows it.
    if (bar->window() != this) return;

    // Signing needs one definite team, so the item is disabled while Show All is in force and the
    // current team ID is empty.
    if (QAction* sign = bar->Item(QStringLiteral("SigningSign")))
        sign->setEnabled(!mCurrentTeamID.isEmpty() && bar->HasHandler(QStringLiteral("signingSign")));
    if (QAction* download = bar->Item(QStringLiteral("ProfilesDownload")))
        download->setEnabled(Prefs::HasAppleJWTCreds(mCurrentTeamID) && bar->HasHandler(QStringLiteral("profilesDownload")));

    const std::vector<std::shared_ptr<Apple::APILogin>> teams = Apple::APILogin::GetAllTeams();
    QMenu* teamMenu = bar->Menu(QStringLiteral("TeamMenu"));
    if (teamMenu) {
        // The item being chosen may be running this rebuild: old items go once its signal is done.
        for (QAction* old : teamMenu->actions()) {
            // actions() returns its own list, so removing entries from the menu does not disturb
            // the loop. Only actions whose parent is the menu are deleted; others are merely taken
            // out.
            teamMenu->removeAction(old);
            if (old->parent() == teamMenu) old->deleteLater();
        }
        // With no teams the menu is hidden after being emptied, and not even Show All is added.
        teamMenu->menuAction()->setVisible(!teams.empty());
        if (!teams.empty()) {
            const int n = int(teams.size());
            for (int i = 0; i < n; ++i) {
                const std::shared_ptr<Apple::APILogin>& team = teams[size_t(i)];
                auto* item = new TeamMenuItem(MenuText(team->Nickname() + QStringLiteral(" (") + team->TeamID() +
                                                       QStringLiteral(")")),
                                              team->TeamID(), teamMenu);
                item->CallbackMethod = [this](TeamMenuItem& chosen) { TeamMenuItem_SelectionDelegate(chosen); };
                if (i + 1 <= kShortcutPositions) item->setShortcut(PositionShortcut(i + 1));
                item->setCheckable(true);
                // Team IDs are compared without regard to case, here and in
                // TeamMenuItem_SelectionDelegate, so the checked item is also the one whose choice
                // changes nothing.
                item->setChecked(team->TeamID().compare(mCurrentTeamID, Qt::CaseInsensitive) == 0);
                teamMenu->addAction(item);
            }
            MenuItemExtensions::AddMenu(teamMenu, QStringLiteral("-"), QString(), false);
            // Carries an empty team ID, which is how the window represents all teams; choosing it
            // goes through the same delegate as a real team.
            auto* all = new TeamMenuItem(QStringLiteral("Show All"), QString(), teamMenu);
            all->CallbackMethod = [this](TeamMenuItem& chosen) { TeamMenuItem_SelectionDelegate(chosen); };
            // Takes the first number after the teams: with four teams it is Ctrl+5. With nine or
            // more, the teams use up all the digits and this item has no shortcut.
            if (n < kShortcutPositions) all->setShortcut(PositionShortcut(n + 1));
            all->setCheckable(true);
            all->setChecked(mCurrentTeamID.isEmpty());
            teamMenu->addAction(all);
        }
    }

    if (QAction* xcode = bar->Item(QStringLiteral("profilesXcodeVersion"))) {
        // The text shows the stored setting, 0 or 1; any other value leaves the item's text as it
        // was.
        const long long v = Prefs::IntegerValue(QStringLiteral("xojo_version"));
        if (v == 0) xcode->setText(QStringLiteral("<= Xcode 15"));
        if (v == 1) xcode->setText(QStringLiteral(">= Xcode 16"));
    }
}

// Choosing the current team again ends early, with no write to the preferences and no refresh.
// Otherwise both the member and the stored preference hold the new ID before RefreshAll starts, so
// the refresh cannot pick up the old one.
void MainWindow::TeamMenuItem_SelectionDelegate(TeamMenuItem& item) {
    const QString id = item.TagText();
    if (id.compare(mCurrentTeamID, Qt::CaseInsensitive) == 0) return;
    mCurrentTeamID = id;
    Prefs::SetValue(QStringLiteral("current_team_id"), id.toStdString());
    RefreshAll();
}

// Reports the command as handled even when the guide is absent; that case is only written to the
// log. A folder of the same name counts as absent too.
bool MainWindow::_helpquickStart_Action() {
    const QString guide = Core::ResourcesDir() + QStringLiteral("/Quick Start.pdf");
    if (QFileInfo(guide).isFile())
        Desktop::Current().OpenFile(guide, TellOpenFailure(QStringLiteral("The Quick Start guide could not be opened."), guide));
    else
        Logging::WriteLine(QStringLiteral("The Quick Start guide is missing: ") + guide);
    return true;
}

bool MainWindow::_EditPreferences_Action() {
    // A new sheet each time; it goes when it closes.
    auto* sheet = new PrefsWindow(this);
    sheet->open();
    return true;
}

// Access is checked before the refresh, so if the credentials have gone, the upper lists are
// already empty and disabled when RefreshAll begins.
bool MainWindow::_ProfilesRefresh_Action() {
    CheckAPIAccess();
    RefreshAll();
    return true;
}

bool MainWindow::_profilesXcodeVersion_Action() {
    // Anything but the Xcode 15 folder's 0 switches back to it.
    const long long v = Prefs::IntegerValue(QStringLiteral("xojo_version"));
    // 0 becomes 1, and 1 or any other number becomes 0. The menu item's text is not touched here;
    // Event_MenuBarSelected derives it from the stored value.
    Prefs::SetValue(QStringLiteral("xojo_version"), v == 0 ? 1 : 0);
    RefreshAll();
    return true;
}
