#pragma once
// The Preferences sheet: the developer teams' App Store Connect API credentials, the parameters of a
// certificate signing request, the IDE version detection and the update channel. Nothing is stored
// while it is open; Save stores the teams first and the rest only when that succeeded, then tells the
// main window ("creds_update") and closes. Cancel closes and stores nothing.

#include "windows/HelpWindow.h"
#include "windows/TeamEditor.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class TeamListModel;

class PrefsWindow : public QDialog {
    Q_OBJECT
public:
    // A sheet over parent: shown window-modal with open(); it deletes itself when it closes.
    explicit PrefsWindow(QWidget* parent);

    // The field checks; they only colour the fields' labels and never refuse a value.
    static bool NameIsValid(const QString& text);
    static bool EmailIsValid(const QString& text);
    static bool CountryIsValid(const QString& text);
    // The named colour of a field's label.
    static QString LabelColorName(bool valid);
    // The update channel row chosen before the stored channel is looked at: 0 "Release Channel" for
    // a final build, 1 "Beta Channel" for a beta and for every earlier stage.
    static int InitialChannelRow(int stageCode);

    // Builds the list's context menu for the pointer at pos (viewport coordinates).
    void APIList_ConstructContextualMenu(QMenu* base, const QPoint& pos);
    // Carries out the chosen item of that menu, told apart by its text.
    void APIList_ContextualMenuItemSelected(const QAction* item);
    // Adds the team typed into the editor; a key file that cannot be loaded is reported and adds no row.
    void AddTeam(const TeamEditor::Result& typed);
    // Hands the listed teams to the credentials store, which asks the keyring beside the event loop;
    // then gets true when they were stored. A list that lists a key ID twice, or one that no keyring
    // can take, is refused with a message before anything is stored. An empty list is never true:
    // when teams are stored, the user is asked once whether the credentials of every team are to
    // leave the keychain, and on Yes the empty list is stored and the main window told; the sheet
    // then says that a team is needed to save the other settings.
    void SaveToKeychain(std::function<void(bool saved)> then);

    void SaveButton_Pressed();
    void CancelButton_Pressed();
    void HelpButton_Pressed();
    // Escape, Cancel and the close button; a save that waits for the keyring keeps the sheet open.
    void reject() override;

    // What the sheet waits for, if anything: the teams stored, which the keyring has not given yet
    // (Save and the list's commands wait), or the keyring's answer to a save (Cancel waits too).
    // Meanwhile the sheet says so, and its fields, check box, pop-up menu and help stay in use.
    enum class Waiting { No, ForTeams, ForSave };
    Waiting WaitingForKeyring() const { return mWaiting; }
    // "Waiting for your keyring...", shown while the sheet waits.
    QLabel* KeyringNote() const { return mKeyringNote; }

    QListView* APIList() const { return mAPIList; }
    TeamListModel* APIListModel() const { return mModel; }
    QLineEdit* CSRName() const { return mCSRName; }
    QLineEdit* CSREmail() const { return mCSREmail; }
    QLineEdit* CSRCountryCode() const { return mCSRCountryCode; }
    QLabel* CSRNameLabel() const { return mCSRNameLabel; }
    QLabel* CSREmailLabel() const { return mCSREmailLabel; }
    QLabel* CSRCountryLabel() const { return mCSRCountryLabel; }
    QCheckBox* AutoDetectXojo() const { return mAutoDetectXojo; }
    QComboBox* UpdateChannel() const { return mUpdateChannel; }
    QPushButton* HelpButton() const { return mHelpButton; }
    QPushButton* CancelButton() const { return mCancelButton; }
    QPushButton* SaveButton() const { return mSaveButton; }
    int ContextSelectedRow() const { return mContextSelectedRow; }
    HelpWindow* PrefsHelp() const { return mPrefsHelp; }
    // The line shown when Save found no team: "Add a developer team to save the other settings."
    QLabel* NoTeamNote() const { return mNoTeamNote; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void UpdateChannel_Opening();
    void Event_Opening();
    void CSRName_TextChanged();
    void CSREmail_TextChanged();
    void CSRCountryCode_TextChanged();
    void APIList_ContextMenuRequested(const QPoint& pos);
    void ColorLabel(QLabel* label, bool valid);
    // Save with no team listed: removes the stored teams when the user wants that; then gets false.
    void SaveWithoutTeams(std::function<void(bool saved)> then);
    // The teams as the store holds them, into the list.
    void FillTeams();
    void SetWaiting(Waiting waiting);
    // The rest of Save, once the teams are stored: the other settings as they are now, then
    // "creds_update", then the sheet closes.
    void StoreSettingsAndClose();

    // The help window last opened from here; the user may close it at any time.
    QPointer<HelpWindow> mPrefsHelp;
    int mContextSelectedRow = -1;
    Waiting mWaiting = Waiting::No;

    TeamListModel* mModel = nullptr;
    QLabel* mLabel1 = nullptr;
    QListView* mAPIList = nullptr;
    QLabel* mNoTeamNote = nullptr;
    QLabel* mKeyringNote = nullptr;
    QGroupBox* mGroupBox2 = nullptr;
    QLabel* mCSRNameLabel = nullptr;
    QLineEdit* mCSRName = nullptr;
    QLabel* mCSREmailLabel = nullptr;
    QLineEdit* mCSREmail = nullptr;
    QLabel* mCSRCountryLabel = nullptr;
    QLineEdit* mCSRCountryCode = nullptr;
    QLabel* mLabel6 = nullptr;
    QCheckBox* mAutoDetectXojo = nullptr;
    QLabel* mLabel5 = nullptr;
    QComboBox* mUpdateChannel = nullptr;
    QPushButton* mHelpButton = nullptr;
    QPushButton* mCancelButton = nullptr;
    QPushButton* mSaveButton = nullptr;
};
