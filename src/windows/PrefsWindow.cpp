/*
 * Builds the preferences dialog in code, fills it from the stored preferences and the credentials
 * store, and writes both back on Save. Construction lays out the controls, adds the channel rows,
 * then loads the values; the team list is filled at once or when the keyring has answered. Edits
 * live in the widgets and the team list model until Save, which runs as a chain of callbacks:
 * keyring check, storing the teams, storing the other settings, closing. The steps share mWaiting,
 * which SetWaiting changes together with the controls it locks, so every way out of a wait has to
 * go through that method.
 */
#include "windows/PrefsWindow.h"

#include "windows/FormControls.h"
#include "windows/Help.h"
#include "windows/TeamListDelegate.h"
#include "windows/TeamListModel.h"

#include "core/Exceptions.h"
#include "core/Version.h"
#include "platform/DesktopUIControls.h"
#include "platform/NamedColors.h"
#include "shell/Guard.h"
#include "service/APILogin.h"
#include "shell/Helpers.h"
#include "shell/MenuItemExtensions.h"
#include "shell/Messaging.h"
#include "shell/Prefs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

// The two menu texts double as identifiers: the menu is built with them and the handler compares
// the chosen action's text with them, so both sides must use these constants.
const QString kRemoveItem = QStringLiteral("Remove Apple Connect API");
const QString kAddItem = QStringLiteral("Add Apple Connect API...");
// Dynamic property on a field's label that holds the name of the colour last applied. changeEvent
// reads it back to learn whether the field was valid.
const char kColorProperty[] = "cvtColorName";

// The pointer form of any_cast gives null instead of throwing, so a row with no tag, or with a tag
// of another type, yields an empty string.
QString ChannelTag(const QComboBox* menu, int row) {
    const std::any tag = DesktopUIControls::RowTag(menu, row);
    const auto* text = std::any_cast<QString>(&tag);
    return text ? *text : QString();
}

}  // namespace

PrefsWindow::PrefsWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrefsWindow"));
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowModality(Qt::WindowModal);
    // Closing also destroys the sheet, so a plain pointer to it must not be used after it has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setSizeGripEnabled(true);
    BuildControls();
    // The size hint comes from the layout that BuildControls installs, so this has to follow it. A
    // hint of 560 by 510 opens the sheet at 600 by 510.
    resize(std::max(600, sizeHint().width()), std::max(484, sizeHint().height()));

    // The controls open before the sheet: the channel rows exist when the stored channel is chosen.
    UpdateChannel_Opening();
    Event_Opening();
}

// Runs once, before anything else reads the control pointers. The controls are children of the
// sheet or of the group box, so Qt deletes them with it. The text fields are connected here, so
// the values loaded afterwards already recolour the labels.
void PrefsWindow::BuildControls() {
    mLabel1 = new QLabel(QStringLiteral("App Store Connect API"), this);
    mLabel1->setObjectName(QStringLiteral("Label1"));

    mModel = new TeamListModel(this);
    mAPIList = new QListView(this);
    mAPIList->setObjectName(QStringLiteral("APIList"));
    mAPIList->setModel(mModel);
    mAPIList->setItemDelegate(new TeamListDelegate(mAPIList));
    mAPIList->setSelectionMode(QAbstractItemView::SingleSelection);
    mAPIList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mAPIList->setDragEnabled(false);
    mAPIList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mAPIList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mAPIList->setFixedHeight(147);
    mAPIList->setContextMenuPolicy(Qt::CustomContextMenu);
    mAPIList->setAccessibleName(QStringLiteral("Developer teams"));
    mAPIList->setToolTip(QStringLiteral("Right-click to add or remove a developer team."));
    // For an item view Qt reports this position in viewport coordinates, which is what indexAt()
    // and the viewport's mapToGlobal() expect further on.
    connect(mAPIList, &QListView::customContextMenuRequested, this,
            [this](const QPoint& pos) { Guard::Command([&] { APIList_ContextMenuRequested(pos); }); });
    mNoTeamNote = new QLabel(QStringLiteral("Add a developer team to save the other settings."), this);
    mNoTeamNote->setObjectName(QStringLiteral("NoTeamNote"));
    mNoTeamNote->setVisible(false);
    // The note is shown by a Save that finds no team; it goes away by itself as soon as the model
    // signals an inserted row.
    connect(mModel, &QAbstractItemModel::rowsInserted, mNoTeamNote, &QWidget::hide);
    mKeyringNote = new QLabel(QStringLiteral("Waiting for your keyring..."), this);
    mKeyringNote->setObjectName(QStringLiteral("KeyringNote"));
    mKeyringNote->setVisible(false);

    mGroupBox2 = new QGroupBox(QStringLiteral("CSR Parameters"), this);
    mGroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    mCSRNameLabel = FormControls::RightLabel(QStringLiteral("Full Name"), QStringLiteral("CSRNameLabel"), 83, mGroupBox2);
    mCSRName = FormControls::TextField(QStringLiteral("CSRName"), mGroupBox2);
    mCSREmailLabel = FormControls::RightLabel(QStringLiteral("Email Address"), QStringLiteral("CSREmailLabel"), 83, mGroupBox2);
    mCSREmail = FormControls::TextField(QStringLiteral("CSREmail"), mGroupBox2);
    mCSRCountryLabel = FormControls::RightLabel(QStringLiteral("Country Code"), QStringLiteral("CSRCountryLabel"), 83, mGroupBox2);
    mCSRCountryCode = FormControls::TextField(QStringLiteral("CSRCountryCode"), mGroupBox2);
    // The limit also cuts text set by code. Together with CountryIsValid, which asks for at least
    // two characters, a valid field holds exactly two.
    mCSRCountryCode->setMaxLength(2);
    // Room for three wide letters plus 16 pixels, but at least 40: a text width of 36 gives 52,
    // while 20 would give 36 and is raised to 40.
    mCSRCountryCode->setFixedWidth(std::max(40, mCSRCountryCode->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 16));
    auto* form = new QFormLayout(mGroupBox2);
    form->setContentsMargins(20, 16, 20, 16);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(mCSRNameLabel, mCSRName);
    form->addRow(mCSREmailLabel, mCSREmail);
    form->addRow(mCSRCountryLabel, mCSRCountryCode);
    connect(mCSRName, &QLineEdit::textChanged, this, [this] { Guard::Command([this] { CSRName_TextChanged(); }); });
    connect(mCSREmail, &QLineEdit::textChanged, this, [this] { Guard::Command([this] { CSREmail_TextChanged(); }); });
    connect(mCSRCountryCode, &QLineEdit::textChanged, this, [this] { Guard::Command([this] { CSRCountryCode_TextChanged(); }); });

    mLabel6 = FormControls::RightLabel(QStringLiteral("Auto Detect Xojo Version"), QStringLiteral("Label6"), 160, this);
    mAutoDetectXojo = new QCheckBox(QStringLiteral("Enabled"), this);
    mAutoDetectXojo->setObjectName(QStringLiteral("AutoDetectXojo"));
    mLabel6->setBuddy(mAutoDetectXojo);
    mLabel5 = FormControls::RightLabel(QStringLiteral("Updates"), QStringLiteral("Label5"), 160, this);
    mUpdateChannel = new QComboBox(this);
    mUpdateChannel->setObjectName(QStringLiteral("UpdateChannel"));
    mUpdateChannel->setMinimumWidth(139);
    // This row only holds the place until UpdateChannel_Opening clears the pop-up and adds the
    // tagged rows.
    mUpdateChannel->addItem(QStringLiteral("In Code"));
    mLabel5->setBuddy(mUpdateChannel);
    auto* options = new QGridLayout;
    options->setHorizontalSpacing(12);
    options->setVerticalSpacing(10);
    options->addWidget(mLabel6, 0, 0);
    options->addWidget(mAutoDetectXojo, 0, 1, Qt::AlignLeft);
    options->addWidget(mLabel5, 1, 0);
    options->addWidget(mUpdateChannel, 1, 1, Qt::AlignLeft);
    // Column 2 is empty and takes the spare width, which keeps the labels and their controls
    // together on the left.
    options->setColumnStretch(2, 1);

    mHelpButton = new QPushButton(QStringLiteral("?"), this);
    mHelpButton->setObjectName(QStringLiteral("HelpButton"));
    mHelpButton->setAccessibleName(QStringLiteral("Help"));
    mHelpButton->setToolTip(QStringLiteral("Help"));
    mHelpButton->setFixedWidth(28);
    // Push buttons in a dialog are auto-default unless told otherwise, and would take over Enter
    // while they have the focus. Turning that off here and for Cancel keeps Enter on Save.
    mHelpButton->setAutoDefault(false);
    mCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    mCancelButton->setObjectName(QStringLiteral("CancelButton"));
    mCancelButton->setAutoDefault(false);
    mCancelButton->setMinimumWidth(80);
    mSaveButton = new QPushButton(QStringLiteral("Save"), this);
    mSaveButton->setObjectName(QStringLiteral("SaveButton"));
    mSaveButton->setDefault(true);
    mSaveButton->setMinimumWidth(80);
    connect(mHelpButton, &QPushButton::clicked, this, [this] { Guard::Command([this] { HelpButton_Pressed(); }); });
    connect(mCancelButton, &QPushButton::clicked, this, [this] { Guard::Command([this] { CancelButton_Pressed(); }); });
    connect(mSaveButton, &QPushButton::clicked, this, [this] { Guard::Command([this] { SaveButton_Pressed(); }); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mHelpButton);
    buttons->addStretch(1);
    buttons->addWidget(mCancelButton);
    buttons->addSpacing(4);
    buttons->addWidget(mSaveButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(6);
    layout->addWidget(mLabel1);
    layout->addWidget(mAPIList);
    // Both notes have their place in the layout from the start. While hidden they take no room, so
    // showing one moves the controls below it down.
    layout->addWidget(mNoTeamNote);
    layout->addWidget(mKeyringNote);
    layout->addSpacing(8);
    layout->addWidget(mGroupBox2);
    layout->addSpacing(12);
    layout->addLayout(options);
    layout->addStretch(1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // The chain is linked pair by pair from front to back, as each call puts its second widget
    // right after its first. The team list comes last although it stands at the top, so that
    // tabbing starts in the form.
    setTabOrder(mCSRName, mCSREmail);
    setTabOrder(mCSREmail, mCSRCountryCode);
    setTabOrder(mCSRCountryCode, mAutoDetectXojo);
    setTabOrder(mAutoDetectXojo, mUpdateChannel);
    setTabOrder(mUpdateChannel, mHelpButton);
    setTabOrder(mHelpButton, mCancelButton);
    setTabOrder(mCancelButton, mSaveButton);
    setTabOrder(mSaveButton, mAPIList);
    mCSRName->setFocus();
}

// Blanks alone do not count as a name: three spaces are invalid, while a name with spaces around
// it is valid.
bool PrefsWindow::NameIsValid(const QString& text) {
    return !text.trimmed().isEmpty();
}

// The pattern lists capitals only and relies on the case-insensitive option for small letters.
// Text without a dot after the @ does not match, and neither does an empty field, which therefore
// starts with a red label. The expression is built once, on first use.
bool PrefsWindow::EmailIsValid(const QString& text) {
    // Somewhere in the text, an address whose last part has two to six characters.
    static const QRegularExpression address(QStringLiteral(R"(\b[A-Z0-9+_.-]+@[A-Z0-9.-]+\.[A-Z0-9.-]{2,6}\b)"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::MultilineOption);
    return address.match(text).hasMatch();
}

// Only the length is checked, not whether such a country exists: one letter fails, two pass.
bool PrefsWindow::CountryIsValid(const QString& text) {
    return text.size() >= 2;
}

// Gives a name and not a colour, so that the same name can be resolved again when the palette
// changes and compared with the one kept on the label.
QString PrefsWindow::LabelColorName(bool valid) {
    return valid ? QStringLiteral("labelColor") : QStringLiteral("systemRedColor");
}

// A code of 3 gives row 0 and a code of 2 gives row 1. The numbers depend on the order in which
// UpdateChannel_Opening adds the rows.
int PrefsWindow::InitialChannelRow(int stageCode) {
    return stageCode >= 3 ? 0 : 1;
}

// The last argument of each row is its tag. Event_Opening matches the stored preference against it
// and StoreSettingsAndClose writes it, so the captions can change freely, but a changed tag would
// no longer match values stored earlier.
void PrefsWindow::UpdateChannel_Opening() {
    mUpdateChannel->clear();
    DesktopUIControls::AddRow(mUpdateChannel, QStringLiteral("Release Channel"), QStringLiteral("release"));
    DesktopUIControls::AddRow(mUpdateChannel, QStringLiteral("Beta Channel"), QStringLiteral("beta"));
    mUpdateChannel->setCurrentIndex(InitialChannelRow(Core::Version::kStageCode));
}

void PrefsWindow::Event_Opening() {
    mCSRName->setText(Prefs::TextValue(QStringLiteral("csr_name")));
    mCSREmail->setText(Prefs::TextValue(QStringLiteral("csr_email")));
    // setText() clears the field's modified flag, so isModified() in the callback below is true
    // only after the user has edited the field.
    mCSRCountryCode->setText(Prefs::TextValue(QStringLiteral("csr_country")).left(2));
    // The session's region may come after the sheet opened; it fills a field the user left alone.
    Prefs::WhenCountryFilled(this, [field = QPointer<QLineEdit>(mCSRCountryCode)](const QString& region) {
        // The guarded pointer turns null when the field is destroyed. A field the user typed in
        // and emptied again counts as modified, so it stays empty.
        if (field && field->text().isEmpty() && !field->isModified()) field->setText(region.left(2));
    });
    // An empty text changes nothing, so the labels are checked once here as well.
    CSRName_TextChanged();
    CSREmail_TextChanged();
    CSRCountryCode_TextChanged();

    mAutoDetectXojo->setChecked(Prefs::BooleanValue(QStringLiteral("auto_detect_xojo")));

    // A stored channel that names no row leaves the row chosen by the build's stage.
    const QString channel = Prefs::TextValue(QStringLiteral("updatechannel"));
    // Tags are compared without regard to case: a stored "Beta" matches the tag "beta" and selects
    // row 1.
    for (int row = 0; row < mUpdateChannel->count(); ++row) {
        if (ChannelTag(mUpdateChannel, row).compare(channel, Qt::CaseInsensitive) == 0) {
            mUpdateChannel->setCurrentIndex(row);
            break;
        }
    }

    // Opened before the keyring has answered at start, the sheet lists the teams once it has.
    if (Apple::APILogin::Loading()) {
        // The wait is set before the callback is handed over, so that ending the wait comes last
        // however soon the callback runs.
        SetWaiting(Waiting::ForTeams);
        Apple::APILogin::WhenLoaded(this, [this] {
            FillTeams();
            SetWaiting(Waiting::No);
        });
        // The list stays as it is until the callback fills it; filling it now would show a store
        // that has not finished loading.
        return;
    }
    FillTeams();
}

// Collects the teams in the store's index order and hands them to the model as one list. It must
// not run while the store is still loading.
void PrefsWindow::FillTeams() {
    std::vector<TeamListModel::Team> teams;
    const qsizetype count = Apple::APILogin::Count();
    for (qsizetype i = 0; i < count; ++i) teams.push_back(Apple::APILogin::LoginAtIndex(i));
    mModel->SetTeams(std::move(teams));
}

// The one place that changes mWaiting, so the state and the enabled controls cannot drift apart.
// reject(), the Save handler and the list's menu test mWaiting too, because Escape or a direct
// call does not go through a disabled button.
void PrefsWindow::SetWaiting(Waiting waiting) {
    mWaiting = waiting;
    const bool waits = waiting != Waiting::No;
    mKeyringNote->setVisible(waits);
    // What would store the teams a second time, or change the list a save is storing, waits too.
    mSaveButton->setEnabled(!waits);
    mAPIList->setEnabled(!waits);
    mCancelButton->setEnabled(waiting != Waiting::ForSave);
}

// QDialog sends Escape here, and its close handling too, which ignores the close if the dialog is
// still visible afterwards. Returning early during a save keeps the sheet there for the callbacks
// that end the wait and close it. A wait for the teams does not hold the sheet open.
void PrefsWindow::reject() {
    if (mWaiting == Waiting::ForSave) return;
    QDialog::reject();
}

// Remembers the colour's name first, so changeEvent can repeat the choice. The colour is resolved
// against the sheet's palette, because the label's own already has its text colour replaced here.
// Setting the label's palette does not send the sheet a palette change, so this does not loop.
void PrefsWindow::ColorLabel(QLabel* label, bool valid) {
    const QString name = LabelColorName(valid);
    label->setProperty(kColorProperty, name);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, NamedColors::Color(name, palette()));
    label->setPalette(p);
}

// A palette change may arrive before BuildControls has made the labels, hence the null check.
// Validity is read from the remembered colour name without checking the text again: a label counts
// as valid unless that name is the red one.
void PrefsWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Named colours follow the appearance.
    if (event->type() == QEvent::PaletteChange)
        for (QLabel* label : {mCSRNameLabel, mCSREmailLabel, mCSRCountryLabel})
            if (label) ColorLabel(label, label->property(kColorProperty).toString() != LabelColorName(false));
}

void PrefsWindow::CSRName_TextChanged() {
    ColorLabel(mCSRNameLabel, NameIsValid(mCSRName->text()));
}

void PrefsWindow::CSREmail_TextChanged() {
    ColorLabel(mCSREmailLabel, EmailIsValid(mCSREmail->text()));
}

void PrefsWindow::CSRCountryCode_TextChanged() {
    ColorLabel(mCSRCountryLabel, CountryIsValid(mCSRCountryCode->text()));
}

// The menu is a local and exec() blocks until it closes, giving null when it is dismissed. The
// chosen action has to be handled while the menu still exists.
void PrefsWindow::APIList_ContextMenuRequested(const QPoint& pos) {
    if (mWaiting != Waiting::No) return;
    QMenu menu(this);
    APIList_ConstructContextualMenu(&menu, pos);
    if (const QAction* chosen = menu.exec(mAPIList->viewport()->mapToGlobal(pos)))
        APIList_ContextualMenuItemSelected(chosen);
}

void PrefsWindow::APIList_ConstructContextualMenu(QMenu* base, const QPoint& pos) {
    // Remove acts on the row under the pointer, which need not be the selected one.
    mContextSelectedRow = mAPIList->indexAt(pos).row();
    // A point below the last row gives an invalid index, whose row is -1, so Remove is offered
    // only over an actual row.
    MenuItemExtensions::AddMenu(base, kRemoveItem, {}, mContextSelectedRow >= 0);
    MenuItemExtensions::AddMenu(base, QStringLiteral("-"), {}, true);
    MenuItemExtensions::AddMenu(base, kAddItem, {}, true);
}

void PrefsWindow::APIList_ContextualMenuItemSelected(const QAction* item) {
    if (!item) return;
    if (item->text() == kRemoveItem) {
        // The answer is compared with the button's caption, so the text given to the box and the
        // text tested must stay the same. Anything but "Yes" leaves the row in place.
        const QString answer = Helpers::MsgBoxPlus(this, QStringLiteral("Are you sure you want to remove these API credentials?"),
                                                   QString(), QStringLiteral("Yes"), QStringLiteral("No"));
        if (answer != QLatin1String("Yes")) return;
        // Only the list changes here; the credentials store learns of it when Save hands over the
        // teams that are left.
        mModel->RemoveAt(mContextSelectedRow);
        // Rows move up after a removal, so row 3 becomes row 2. The remembered number would now
        // point at another team and is dropped.
        mContextSelectedRow = -1;
        return;
    }
    if (item->text() == kAddItem) {
        TeamEditor editor;
        // Holds no value when the editor was cancelled, and then no row is added.
        const std::optional<TeamEditor::Result> typed = editor.ShowModal(this);
        if (typed) AddTeam(*typed);
    }
}

// The team is built with empty key data, which is then loaded from the file if a path was given.
// Appending is the last step, so a failure before it leaves the list unchanged.
void PrefsWindow::AddTeam(const TeamEditor::Result& typed) {
    try {
        auto team = std::make_shared<Apple::APILogin>(typed.issuerID, typed.keyID, typed.nickname, typed.teamID, QByteArray());
        // The editor has already read this file once as a test, but it may have changed or gone
        // since, so a failure is handled here as well.
        if (!typed.keypath.isEmpty()) team->LoadP8Data(typed.keypath);
        mModel->Append(std::move(team));
    } catch (const IOException& e) {
        TeamEditor::TellKeyFileProblem(this, e.Message());
    } catch (const UnsupportedFormatException& e) {
        TeamEditor::TellKeyFileProblem(this, e.Message());
    } catch (const RuntimeException&) {
        Helpers::MsgBoxPlus(this, QStringLiteral("Something bad happened."), QString(), QStringLiteral("OK"));
    }
}

// A refusal can call then before this method returns; otherwise it is called later, from the
// keyring's or the store's callback. Callers must not rely on either order.
void PrefsWindow::SaveToKeychain(std::function<void(bool saved)> then) {
    // The callbacks carry a copy of this list, so the teams checked for a shared key ID are the
    // ones stored later.
    const std::vector<TeamListModel::Team> teams = mModel->Teams();
    // Nothing stored and nothing listed: there is nothing to remove, and nothing to store.
    if (teams.empty() && Apple::APILogin::Count() == 0) {
        // An empty list while the store still holds, say, two teams does not end here: it goes on
        // to the keyring check and then to SaveWithoutTeams.
        mNoTeamNote->show();
        then(false);
        return;
    }
    // Teams are told apart by their key ID: of two rows with one, only one would be stored.
    if (const std::optional<QString> shared = Apple::APILogin::SharedKeyID(teams)) {
        Helpers::MsgBoxPlus(this, QStringLiteral("Two developer teams have the key ID \"%1\".").arg(*shared),
                            QStringLiteral("Each App Store Connect API key can be listed once. Remove one of the two "
                                           "rows, then save again. Nothing was stored."),
                            QStringLiteral("OK"));
        then(false);
        return;
    }
    // Locked before the check starts, so no second save and no Cancel can come between the request
    // and its answer.
    SetWaiting(Waiting::ForSave);
    Apple::APILogin::StartKeyringCheck(this, [this, teams, then](const QString& noKeyring, bool silent) {
        // The sheet waits on only while the store has the teams; a failure here ends the wait too.
        SetWaiting(Waiting::No);
        Guard::Command([&] {
            // A text here means that the keyring cannot be used, and it is shown as the detail of
            // the message. The silent flag only picks the wording.
            if (!noKeyring.isEmpty()) {
                Helpers::MsgBoxPlus(this,
                                    silent ? QStringLiteral("Your keyring did not answer, so nothing was stored.")
                                           : QStringLiteral("No keyring service is available, so nothing was stored."),
                                    noKeyring + (silent ? QStringLiteral("\n\nIt may have stopped or be too busy to answer. "
                                                                         "Save again once it answers, or cancel.")
                                                        : QStringLiteral("\n\nCorvinet keeps App Store Connect API credentials "
                                                                         "only in the keyring of your session (a Secret Service "
                                                                         "such as GNOME Keyring or KWallet). Start one and save "
                                                                         "again, or cancel.")),
                                    QStringLiteral("OK"));
                then(false);
                return;
            }
            // Reached with an empty list only when the store held teams as Save began, since the
            // case with nothing on either side returned earlier.
            if (teams.empty()) {
                SaveWithoutTeams(then);
                return;
            }
            // The wait for the check ended at the top of this callback; this one covers the
            // storing itself.
            SetWaiting(Waiting::ForSave);
            // If starting the update throws, no callback will come to end the wait. The scope
            // guard then unlocks the sheet, which could otherwise be neither saved nor closed.
            auto failed = qScopeGuard([this] { SetWaiting(Waiting::No); });
            Apple::APILogin::StartUpdateFromPrefs(teams, this, [this, then](bool saved) {
                SetWaiting(Waiting::No);
                Guard::Command([&] { then(saved); });
            });
            // The update has started, so its callback ends the wait from now on. Without this the
            // sheet would be unlocked while the store is still working.
            failed.dismiss();
        });
    });
}

void PrefsWindow::SaveWithoutTeams(std::function<void(bool saved)> then) {
    // Asked once for them all: the list was emptied row by row, each with its own question, but
    // this is what takes every key out of the keychain.
    const QString answer = Helpers::MsgBoxPlus(
        this, QStringLiteral("Remove the credentials of every developer team from the keychain?"), QString(),
        QStringLiteral("Yes"), QStringLiteral("No"));
    // The stored teams stay, the list stays empty and the sheet stays open; Cancel then leaves
    // everything as it was.
    if (answer != QLatin1String("Yes")) {
        then(false);
        return;
    }
    SetWaiting(Waiting::ForSave);
    auto failed = qScopeGuard([this] { SetWaiting(Waiting::No); });
    // An empty list asks the store to keep no team at all. The scope guard around the call works
    // as in SaveToKeychain.
    Apple::APILogin::StartUpdateFromPrefs({}, this, [this, then](bool removed) {
        SetWaiting(Waiting::No);
        Guard::Command([&] {
            // The store says itself why it refused.
            if (removed) {
                // The main window lets go of the removed teams' tokens and key copies, and shows what is left.
                Messaging::Send(QStringLiteral("creds_update"));
                mNoTeamNote->show();
            }
            // False even after a successful removal, so that the caller neither stores the other
            // settings nor closes the sheet.
            then(false);
        });
    });
    failed.dismiss();
}

void PrefsWindow::SaveButton_Pressed() {
    // Needed besides the disabled button, because this method is public and can be called
    // directly.
    if (mWaiting != Waiting::No) return;
    SaveToKeychain([this](bool saved) {
        if (saved) StoreSettingsAndClose();
    });
}

void PrefsWindow::StoreSettingsAndClose() {
    Prefs::SetValue(QStringLiteral("csr_name"), mCSRName->text().toStdString());
    Prefs::SetValue(QStringLiteral("csr_email"), mCSREmail->text().toStdString());
    // Stored in capitals whatever was typed: "us" becomes "US".
    Prefs::SetValue(QStringLiteral("csr_country"), mCSRCountryCode->text().toUpper().toStdString());
    const int row = mUpdateChannel->currentIndex();
    // A pop-up with no current row has index -1 and counts as "release"; otherwise the row's tag
    // is stored, so row 1 gives "beta".
    Prefs::SetValue(QStringLiteral("updatechannel"),
                    (row < 0 ? QStringLiteral("release") : ChannelTag(mUpdateChannel, row)).toStdString());
    Prefs::SetValue(QStringLiteral("auto_detect_xojo"), mAutoDetectXojo->isChecked());
    // Sent after the last value is written, so a receiver that reads the preferences finds the new
    // ones.
    Messaging::Send(QStringLiteral("creds_update"));
    // Comes last, because closing the sheet also leads to its deletion.
    accept();
}

// Goes through reject() so that a save in progress holds off this way of closing too.
void PrefsWindow::CancelButton_Pressed() {
    reject();
}

void PrefsWindow::HelpButton_Pressed() {
    // Kept in a guarded pointer, so PrefsHelp() gives null once that window has been deleted.
    mPrefsHelp = Help::ShowPrefsHelp();
}
