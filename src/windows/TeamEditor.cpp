/*
 * Runs a modal form for one developer team and hands back what was typed, or nothing when it is
 * cancelled. ShowModal blocks until the form closes and returns mData, which stays empty unless
 * Button2_Pressed fills it. A chosen key file is read once as a test before the form accepts, but
 * only its path goes into the result, so the caller has to load the key itself. The other fields
 * are passed on unchecked.
 */
#include "windows/TeamEditor.h"

#include "windows/FormControls.h"

#include "core/Exceptions.h"
#include "platform/NSSavePanelExt.h"
#include "service/APILogin.h"
#include "shell/Guard.h"
#include "shell/FileTypeGroup1.h"
#include "shell/Helpers.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

TeamEditor::TeamEditor() : QDialog(nullptr) {
    setObjectName(QStringLiteral("TeamEditor"));
    setWindowTitle(QStringLiteral("Edit Team"));
    setModal(true);

    mNickname = FormControls::TextField(QStringLiteral("Nickname"), this);
    mIssuerID = FormControls::TextField(QStringLiteral("IssuerID"), this);
    mKeyID = FormControls::TextField(QStringLiteral("KeyID"), this);
    mKeyFilePath = FormControls::TextField(QStringLiteral("KeyFilePath"), this);
    // Shows the chosen path; only the Select button changes it.
    mKeyFilePath->setEnabled(false);
    mTeamIDs = FormControls::TextField(QStringLiteral("TeamIDs"), this);
    mSelectButton = new QPushButton(QStringLiteral("Select"), this);
    mSelectButton->setObjectName(QStringLiteral("SelectButton"));
    // With auto-default off here and on Cancel, Enter goes to Save even while one of these two has
    // the focus.
    mSelectButton->setAutoDefault(false);
    mCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    mCancelButton->setObjectName(QStringLiteral("Button1"));
    mCancelButton->setAutoDefault(false);
    mSaveButton = new QPushButton(QStringLiteral("Save"), this);
    mSaveButton->setObjectName(QStringLiteral("Button2"));
    mSaveButton->setDefault(true);
    for (QPushButton* b : {mSelectButton, mCancelButton, mSaveButton}) b->setMinimumWidth(80);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(FormControls::RightLabel(QStringLiteral("Nickname"), QStringLiteral("Label5"), 83, this), 0, 0);
    // The fields span two columns; only the key file's path gives up the second one, to the Select
    // button.
    grid->addWidget(mNickname, 0, 1, 1, 2);
    grid->addWidget(FormControls::RightLabel(QStringLiteral("Issuer ID"), QStringLiteral("Label1"), 83, this), 1, 0);
    grid->addWidget(mIssuerID, 1, 1, 1, 2);
    grid->addWidget(FormControls::RightLabel(QStringLiteral("Key ID"), QStringLiteral("Label2"), 83, this), 2, 0);
    grid->addWidget(mKeyID, 2, 1, 1, 2);
    grid->addWidget(FormControls::RightLabel(QStringLiteral("API Key File"), QStringLiteral("Label3"), 83, this), 3, 0);
    grid->addWidget(mKeyFilePath, 3, 1);
    grid->addWidget(mSelectButton, 3, 2);
    grid->addWidget(FormControls::RightLabel(QStringLiteral("Team ID"), QStringLiteral("Label4"), 83, this), 4, 0);
    grid->addWidget(mTeamIDs, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mCancelButton);
    buttons->addWidget(mSaveButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    setTabOrder(mNickname, mIssuerID);
    setTabOrder(mIssuerID, mKeyID);
    // Goes from the key ID straight to Select, as the disabled path field between them cannot take
    // the focus.
    setTabOrder(mKeyID, mSelectButton);
    setTabOrder(mSelectButton, mTeamIDs);
    setTabOrder(mTeamIDs, mCancelButton);
    setTabOrder(mCancelButton, mSaveButton);

    // Wider, never taller or shorter: the height is what the rows need, at least 222.
    const int height = std::max(222, layout->sizeHint().height());
    // Equal minimum and maximum heights lock the height while the width stays free. A layout that
    // needs 200 gets 222, and one that needs 240 gets 240.
    setMinimumSize(600, height);
    setMaximumSize(32000, height);
    resize(600, height);

    connect(mSelectButton, &QPushButton::clicked, this, [this] { Guard::Command([this] { SelectButton_Pressed(); }); });
    connect(mCancelButton, &QPushButton::clicked, this, [this] { Guard::Command([this] { Button1_Pressed(); }); });
    connect(mSaveButton, &QPushButton::clicked, this, [this] { Guard::Command([this] { Button2_Pressed(); }); });
}

// Passing the window flags along keeps the editor a window of its own; setParent() with the parent
// alone would clear them and embed it. mData is not reset here, so each run needs a fresh editor.
std::optional<TeamEditor::Result> TeamEditor::ShowModal(QWidget* parent) {
    if (parent) setParent(parent, windowFlags());
    exec();
    return mData;
}

void TeamEditor::SelectButton_Pressed() {
    auto panel = std::make_shared<NSOpenPanelExt>();
    // The filter goes by the key type's extension: its type identifier would admit every file.
    if (const auto type = FileTypeGroup1::P8CertFile())
        panel->SetFilter(std::vector<PanelFileType>{PanelFileType{QString(), type->Extensions}});
    // One file at most, which is why the callback looks only at the first entry.
    panel->SetAllowMultipleSelection(false);
    // The panel's callback holds a guarded pointer, so it does nothing if the editor has been
    // destroyed by then.
    const QPointer<TeamEditor> self(this);
    panel->Callback_ItemsSelected = [self](const std::shared_ptr<NSSavePanelExt>&, const std::vector<QFileInfo>& files) {
        // An empty selection leaves the path chosen earlier in place.
        if (self && !files.empty())
            self->mKeyFilePath->setText(QDir::toNativeSeparators(files.front().absoluteFilePath()));
    };
    // Over the editor, which is itself modal.
    panel->ShowWithin(this);
}

void TeamEditor::Button1_Pressed() {
    // mData is left untouched, so ShowModal returns no value.
    reject();
}

void TeamEditor::Button2_Pressed() {
    // A file that is no usable key is told now: the editor stays open with what was typed, and
    // another file can be chosen.
    if (const QString keypath = mKeyFilePath->text(); !keypath.isEmpty()) {
        try {
            // Called only for the exceptions it throws; what it returns is dropped. An exception
            // of another type leaves this method before the accept, so the editor stays open then
            // too. With no path chosen the test is skipped, and a team without a key file is
            // accepted.
            Apple::APILogin::ReadKeyFile(keypath);
        } catch (const IOException& e) {
            TellKeyFileProblem(this, e.Message());
            return;
        } catch (const UnsupportedFormatException& e) {
            TellKeyFileProblem(this, e.Message());
            return;
        }
    }
    // The texts are taken as typed, without trimming. Filling mData is what makes ShowModal return
    // a value.
    mData = Result{mNickname->text(), mIssuerID->text(), mKeyID->text(), mKeyFilePath->text(), mTeamIDs->text()};
    accept();
}

// Shared with the preferences sheet, which loads the file again when it adds the team and reports
// a failure in the same words.
void TeamEditor::TellKeyFileProblem(QWidget* parent, const QString& why) {
    Helpers::MsgBoxPlus(parent, QStringLiteral("There was a problem loading your p8 certificate"), why,
                        QStringLiteral("OK"));
}
