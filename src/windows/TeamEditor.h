#pragma once
// The small modal window in which the user types one developer team's App Store Connect API
// credentials and picks its key file. It stores nothing and checks no typed value: the caller
// builds the team from what was typed. Only the chosen key file is looked at before Save closes
// it, so that a file that is no usable key is told while what was typed is still there.

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;

class TeamEditor : public QDialog {
    Q_OBJECT
public:
    // What the user typed, as typed, when the editor was closed by Save.
    struct Result {
        QString nickname;
        QString issuerID;
        QString keyID;
        QString keypath;  // full path of the chosen key file; empty when none was chosen
        QString teamID;
    };

    TeamEditor();

    // Shows the editor modally over parent (may be null) and answers once it has closed: the typed
    // texts after Save, nothing after Cancel, Escape or the close button. A new editor serves each use.
    std::optional<Result> ShowModal(QWidget* parent);

    // The result so far: set by Save only.
    const std::optional<Result>& Data() const { return mData; }

    // Tells, over parent, why the key file cannot be used (what ReadKeyFile of the credentials
    // raised for it).
    static void TellKeyFileProblem(QWidget* parent, const QString& why);

    QLineEdit* Nickname() const { return mNickname; }
    QLineEdit* IssuerID() const { return mIssuerID; }
    QLineEdit* KeyID() const { return mKeyID; }
    QLineEdit* KeyFilePath() const { return mKeyFilePath; }
    QLineEdit* TeamIDs() const { return mTeamIDs; }
    QPushButton* SelectButton() const { return mSelectButton; }
    QPushButton* Button1() const { return mCancelButton; }
    QPushButton* Button2() const { return mSaveButton; }

private:
    void SelectButton_Pressed();
    void Button1_Pressed();
    void Button2_Pressed();

    std::optional<Result> mData;
    QLineEdit* mNickname = nullptr;
    QLineEdit* mIssuerID = nullptr;
    QLineEdit* mKeyID = nullptr;
    QLineEdit* mKeyFilePath = nullptr;
    QLineEdit* mTeamIDs = nullptr;
    QPushButton* mSelectButton = nullptr;
    QPushButton* mCancelButton = nullptr;
    QPushButton* mSaveButton = nullptr;
};
