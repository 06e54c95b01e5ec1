// The Preferences sheet against a real keyring (a private gnome-keyring on a private session bus, see
// scripts/with-keyring.sh): teams added, removed and saved through the sheet, what the keychain item
// then holds, and that nothing is stored or announced when the sheet is cancelled or the store fails.
// Run alone with CVT_PRIVATE_KEYRING=1 ... lockedKeychainKeepsTheSheetOpen, it locks that keyring;
// with ... frozenKeyringKeepsTheSheetOpen, it stops that keyring's daemon.

// glib's headers use names that Qt defines as keywords, so they come first.
#include "KeyringLock.h"

#include "FailingPrefs.h"
#include "ModalAnswer.h"
#include "ServiceTestSupport.h"
#include "SheetDriver.h"
#include "TestMain.h"

#include "platform/standin/ScriptedModals.h"
#include "service/APILogin.h"
#include "service/KeychainExtensions.h"
#include "shell/FileTypeGroup1.h"
#include "shell/Messaging.h"
#include "shell/Prefs.h"
#include "windows/PrefsWindow.h"
#include "windows/TeamListModel.h"

#include <nlohmann/json.hpp>

#include <QAction>
#include <QComboBox>
#include <QTimer>
#include <QScopeGuard>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <optional>

using Apple::APILogin;

namespace {

struct Typed {
    QString nickname, issuer, keyID, team, keyPath;
};

QByteArray StoredSecret() {
    QString password;
    if (!KeychainExtensions::FindKeychainItem(password)) return {};
    return password.toUtf8();
}

QByteArray PrefsFileBytes() {
    QFile f(Prefs::PrefFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Nicknames(const std::vector<std::shared_ptr<APILogin>>& teams) {
    QStringList names;
    for (const auto& t : teams) names.append(t->Nickname());
    return names;
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestPrefsWindow : public SheetDriver {
    Q_OBJECT

    std::shared_ptr<ServiceTest::Recorder> mBus;
    QString mKeyA, mKeyB;

    // Adds a team the way the user does: the list's context menu, the editor's fields, its key file
    // picked in the open panel, and the editor's Save.
    void AddThroughEditor(const Typed& t) {
        bool selected = false;
        auto answered = TestSupport::AnswerNextModal<TeamEditor>([t, selected](TeamEditor* e) mutable {
            if (!selected) {
                e->Nickname()->setText(t.nickname);
                e->IssuerID()->setText(t.issuer);
                e->KeyID()->setText(t.keyID);
                e->TeamIDs()->setText(t.team);
                objc::testing::ScriptPanelChoose({t.keyPath});
                e->SelectButton()->click();
                selected = true;
                return false;
            }
            if (e->KeyFilePath()->text() != t.keyPath) return false;
            e->Button2()->click();
            return true;
        });
        Choose(QPoint(5, 5), QStringLiteral("Add Apple Connect API..."));
        QCOMPARE(*answered, 1);
    }

    void RemoveRow(int row) {
        auto box = TestSupport::AnswerNextMessageBox(QStringLiteral("Yes"));
        Choose(RowPoint(row), QStringLiteral("Remove Apple Connect API"));
        QCOMPARE(box->shown, 1);
    }

    // Two teams stored before the sheet opens.
    void StoreTwo() {
        QVERIFY(APILogin::UpdateFromPrefs({ServiceTest::Team(QStringLiteral("TA"), QStringLiteral("KA"), QStringLiteral("IA"),
                                                             FileBytes(mKeyA), QStringLiteral("A")),
                                           ServiceTest::Team(QStringLiteral("TB"), QStringLiteral("KB"), QStringLiteral("IB"),
                                                             FileBytes(mKeyB), QStringLiteral("B"))}));
    }

private slots:
    void initTestCase() {
        QVERIFY2(KeychainExtensions::HasKeychain(),
                 "needs a Secret Service: run inside dbus-run-session -- bash scripts/with-keyring.sh");
        FileTypeGroup1::_Initialize();
        mKeyA = TestSupport::TestRoot() + QStringLiteral("/AuthKey_KA.p8");
        mKeyB = TestSupport::TestRoot() + QStringLiteral("/AuthKey_KB.p8");
        QVERIFY(!ServiceTest::MakeKey(mKeyA).isEmpty());
        QVERIFY(!ServiceTest::MakeKey(mKeyB).isEmpty());
    }

    void init() {
        objc::testing::ResetModals();
        KeychainExtensions::Password(QStringLiteral("[]"));
        APILogin::Load();
        QFile::remove(Prefs::PrefFile());
        Prefs::Load();
        Messaging::Testing::Reset();
        mBus = std::make_shared<ServiceTest::Recorder>();
        Messaging::AddReceiver(mBus);
    }

    void cleanup() { delete mSheet; }

    void twoTeamsAddedSavedAndShownAgain() {
        Open();
        AddThroughEditor({QStringLiteral("Acme"), QStringLiteral("69a6de70-03db"), QStringLiteral("KA"), QStringLiteral("TA"), mKeyA});
        AddThroughEditor({QStringLiteral("Beta Ltd"), QStringLiteral("ISS-B"), QStringLiteral("KB"), QStringLiteral("TB"), mKeyB});
        QCOMPARE(mSheet->APIListModel()->rowCount(), 2);
        mSheet->CSRName()->setText(QStringLiteral("Ann Lee"));
        mSheet->CSREmail()->setText(QStringLiteral("ann@example.com"));
        mSheet->CSRCountryCode()->setText(QStringLiteral("de"));
        mSheet->UpdateChannel()->setCurrentIndex(1);
        mSheet->AutoDetectXojo()->setChecked(true);
        QVERIFY(SaveAndWait());

        QVERIFY(!mSheet || !mSheet->isVisible());
        QCOMPARE(mBus->Keys(), QStringList({"creds_update"}));
        QVERIFY(!mBus->messages.first().second.has_value());

        // The item holds the teams in the list's order, each with its whole key file.
        const auto stored = nlohmann::ordered_json::parse(StoredSecret().toStdString());
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(QString::fromStdString(stored[0]["name"]), QStringLiteral("Acme"));
        QCOMPARE(QString::fromStdString(stored[0]["issuer_id"]), QStringLiteral("69a6de70-03db"));
        QCOMPARE(QString::fromStdString(stored[1]["key_id"]), QStringLiteral("KB"));
        QCOMPARE(QString::fromStdString(stored[1]["team_id"]), QStringLiteral("TB"));
        QCOMPARE(QByteArray::fromStdString(stored[0]["p8_data"]), FileBytes(mKeyA).toBase64());
        QCOMPARE(QByteArray::fromStdString(stored[1]["p8_data"]), FileBytes(mKeyB).toBase64());

        // What the service reads back is what was typed.
        APILogin::Load();
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"Acme", "Beta Ltd"}));
        QCOMPARE(APILogin::LoginAtIndex(1)->p8data(), FileBytes(mKeyB));
        QCOMPARE(APILogin::GetAPIByTeamID(QStringLiteral("TA"))->KeyID(), QStringLiteral("KA"));

        // The preferences went out with it; the country code in capitals.
        Prefs::Load();
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_name")), QStringLiteral("Ann Lee"));
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_email")), QStringLiteral("ann@example.com"));
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_country")), QStringLiteral("DE"));
        QCOMPARE(Prefs::TextValue(QStringLiteral("updatechannel")), QStringLiteral("beta"));
        QVERIFY(Prefs::Value(QStringLiteral("auto_detect_xojo")).is_boolean());
        QVERIFY(Prefs::BooleanValue(QStringLiteral("auto_detect_xojo")));

        delete mSheet;
        Open();
        QCOMPARE(Nicknames(mSheet->APIListModel()->Teams()), QStringList({"Acme", "Beta Ltd"}));
        QCOMPARE(mSheet->CSRCountryCode()->text(), QStringLiteral("DE"));
        QCOMPARE(mSheet->UpdateChannel()->currentIndex(), 1);
    }

    void removingOneKeepsTheOther() {
        StoreTwo();
        Open();
        // The selection does not matter; the row under the pointer goes.
        mSheet->APIList()->setCurrentIndex(mSheet->APIListModel()->index(1));
        RemoveRow(0);
        QVERIFY(SaveAndWait());
        QCOMPARE(mBus->Keys(), QStringList({"creds_update"}));
        APILogin::Load();
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"B"}));
        QCOMPARE(APILogin::LoginAtIndex(0)->p8data(), FileBytes(mKeyB));
    }

    void removedAndAddedAgainTakesTheNewValues() {
        StoreTwo();
        Open();
        RemoveRow(0);
        AddThroughEditor({QStringLiteral("A renamed"), QStringLiteral("IA2"), QStringLiteral("KA"), QStringLiteral("TA2"), mKeyB});
        QVERIFY(SaveAndWait());
        QCOMPARE(mBus->Keys(), QStringList({"creds_update"}));
        APILogin::Load();
        const auto teams = APILogin::GetAllTeams();
        QCOMPARE(Nicknames(teams), QStringList({"A renamed", "B"}));
        QCOMPARE(teams[0]->IssuerID(), QStringLiteral("IA2"));
        QCOMPARE(teams[0]->TeamID(), QStringLiteral("TA2"));
        QCOMPARE(teams[0]->p8data(), FileBytes(mKeyB));
    }

    void cancelStoresNothing() {
        StoreTwo();
        Prefs::SetValue(QStringLiteral("csr_name"), "Old Name");
        const QByteArray secret = StoredSecret();
        const QByteArray prefs = PrefsFileBytes();
        Open();
        RemoveRow(0);
        AddThroughEditor({QStringLiteral("C"), QStringLiteral("IC"), QStringLiteral("KC"), QStringLiteral("TC"), mKeyA});
        mSheet->CSRName()->setText(QStringLiteral("New Name"));
        mSheet->AutoDetectXojo()->setChecked(true);
        mSheet->CancelButton()->click();

        QVERIFY(!mSheet || !mSheet->isVisible());
        QVERIFY(mBus->messages.isEmpty());
        QCOMPARE(StoredSecret(), secret);
        QCOMPARE(PrefsFileBytes(), prefs);
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"A", "B"}));
    }

    // A list in which a stored team's key ID is added again (letter case aside) is refused with its
    // reason before anything is stored or announced (the store would have dropped the new row and
    // reported success); the sheet stays open as it was.
    void refusedListStoresNothing() {
        StoreTwo();
        Prefs::SetValue(QStringLiteral("csr_name"), "Old Name");
        const QByteArray secret = StoredSecret();
        const QByteArray prefs = PrefsFileBytes();
        Open();
        AddThroughEditor({QStringLiteral("A again"), QStringLiteral("IA2"), QStringLiteral("ka"), QStringLiteral("TA2"), mKeyB});
        mSheet->CSRName()->setText(QStringLiteral("Changed"));
        auto box = TestSupport::AnswerNextMessageBox(QStringLiteral("OK"));
        QVERIFY(SaveAndWait());

        QCOMPARE(box->shown, 1);
        QCOMPARE(box->text, QStringLiteral("Two developer teams have the key ID \"KA\"."));
        QVERIFY(mSheet && mSheet->isVisible());
        QCOMPARE(Nicknames(mSheet->APIListModel()->Teams()), QStringList({"A", "B", "A again"}));
        QVERIFY(mBus->messages.isEmpty());
        QCOMPARE(StoredSecret(), secret);
        QCOMPARE(PrefsFileBytes(), prefs);
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"A", "B"}));
    }

    // The last team removed and saved: asked once for them all; Yes takes every team's credentials
    // out of the keychain (the empty list is stored and the main window told), No changes nothing.
    // Either way the sheet stays open with what was typed, and with Yes it says why.
    void removingTheLastTeam_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Yes") << "Yes";
        QTest::newRow("No") << "No";
    }

    void removingTheLastTeam() {
        QFETCH(QString, answer);
        const bool yes = answer == QLatin1String("Yes");
        StoreTwo();
        Prefs::SetValue(QStringLiteral("csr_name"), "Old Name");
        const QByteArray secret = StoredSecret();
        const QByteArray prefs = PrefsFileBytes();
        Open();
        RemoveRow(1);
        RemoveRow(0);
        mSheet->CSRName()->setText(QStringLiteral("Changed"));
        QVERIFY(!mSheet->NoTeamNote()->isVisible());
        auto box = TestSupport::AnswerNextMessageBox(answer);
        QVERIFY(SaveAndWait());

        QCOMPARE(box->shown, 1);
        QCOMPARE(box->text, QStringLiteral("Remove the credentials of every developer team from the keychain?"));
        QVERIFY(mSheet && mSheet->isVisible());
        QCOMPARE(mSheet->CSRName()->text(), QStringLiteral("Changed"));
        QCOMPARE(PrefsFileBytes(), prefs);
        QCOMPARE(StoredSecret(), yes ? QByteArray("[]") : secret);
        QCOMPARE(mBus->Keys(), yes ? QStringList({"creds_update"}) : QStringList());
        QCOMPARE(mSheet->NoTeamNote()->isVisible(), yes);
        QCOMPARE(mSheet->NoTeamNote()->text(), QStringLiteral("Add a developer team to save the other settings."));
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), yes ? QStringList() : QStringList({"A", "B"}));
        APILogin::Load();
        QCOMPARE(APILogin::Count(), yes ? 0 : 2);
        if (!yes) return;

        // A team added then lets Save store it and the other settings.
        AddThroughEditor({QStringLiteral("C"), QStringLiteral("IC"), QStringLiteral("KC"), QStringLiteral("TC"), mKeyA});
        QVERIFY(!mSheet->NoTeamNote()->isVisible());
        QVERIFY(SaveAndWait());
        QVERIFY(!mSheet || !mSheet->isVisible());
        APILogin::Load();
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"C"}));
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_name")), QStringLiteral("Changed"));
    }

    // With no team stored and none listed there is nothing to remove: nobody is asked, nothing is
    // stored, and the sheet says what Save needs.
    void saveWithoutAnyTeamSaysWhatItNeeds() {
        Prefs::SetValue(QStringLiteral("csr_name"), "Old Name");
        const QByteArray secret = StoredSecret();
        const QByteArray prefs = PrefsFileBytes();
        Open();
        mSheet->CSRName()->setText(QStringLiteral("Changed"));
        auto box = TestSupport::AnswerNextMessageBox(QStringLiteral("Yes"));
        QVERIFY(SaveAndWait());
        QCOMPARE(box->shown, 0);
        QVERIFY(mSheet && mSheet->isVisible());
        QVERIFY(mSheet->NoTeamNote()->isVisible());
        QCOMPARE(StoredSecret(), secret);
        QCOMPARE(PrefsFileBytes(), prefs);
        QVERIFY(mBus->messages.isEmpty());
    }

    // The teams are stored but the settings cannot be written: Save still ends as a Save does, what
    // was typed is in force for the run (a reload too keeps it), and the user is told once, why.
    void saveWhileTheSettingsCannotBeWritten() {
        StoreTwo();
        Open();
        mSheet->CSRName()->setText(QStringLiteral("Ann Lee"));
        mSheet->CSRCountryCode()->setText(QStringLiteral("de"));
        mSheet->AutoDetectXojo()->setChecked(true);
        TestSupport::FailingPrefs failing;
        QVERIFY(failing.Blocked());
        QVERIFY(SaveAndWait());

        QVERIFY(!mSheet || !mSheet->isVisible());
        QCOMPARE(mBus->Keys(), QStringList({"creds_update"}));
        const QStringList notices = failing.Notices();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(failing.Path()), qPrintable(notices.first()));
        QVERIFY2(failing.unhandled.isEmpty(), qPrintable(failing.unhandled.join(QLatin1Char('\n'))));
        APILogin::Load();
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"A", "B"}));
        // The main window reloads the settings when it hears of the save.
        Prefs::Load();
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_name")), QStringLiteral("Ann Lee"));
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_country")), QStringLiteral("DE"));
        QVERIFY(Prefs::BooleanValue(QStringLiteral("auto_detect_xojo")));
        QVERIFY(QFileInfo(failing.Path()).isDir());
    }

    void lockedKeychainKeepsTheSheetOpen() {
        if (qEnvironmentVariableIsEmpty("CVT_PRIVATE_KEYRING"))
            QSKIP("locks the keyring: runs alone in a keyring of its own (test prefswindow_locked)");
        StoreTwo();
        Prefs::SetValue(QStringLiteral("csr_name"), "Old Name");
        const QByteArray prefs = PrefsFileBytes();
        Open();
        RemoveRow(1);
        AddThroughEditor({QStringLiteral("C"), QStringLiteral("IC"), QStringLiteral("KC"), QStringLiteral("TC"), mKeyA});
        mSheet->CSRName()->setText(QStringLiteral("New Name"));

        QVERIFY(ServiceTest::LockDefaultKeyring());

        // Nobody can answer the unlock prompt here, so the store refuses; it says why itself.
        auto box = TestSupport::AnswerNextMessageBox(QStringLiteral("OK"));
        QVERIFY(SaveAndWait());
        QCOMPARE(box->shown, 1);
        QVERIFY(box->text.contains(QStringLiteral("keychain")));
        QVERIFY(mSheet && mSheet->isVisible());
        QCOMPARE(Nicknames(mSheet->APIListModel()->Teams()), QStringList({"A", "C"}));
        QCOMPARE(mSheet->CSRName()->text(), QStringLiteral("New Name"));
        QVERIFY(mBus->messages.isEmpty());
        QCOMPARE(PrefsFileBytes(), prefs);
        // The session goes on with the teams the keychain holds, also once the sheet is cancelled.
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"A", "B"}));
        mSheet->CancelButton()->click();
        QVERIFY(!mSheet || !mSheet->isVisible());
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"A", "B"}));
        QVERIFY(mBus->messages.isEmpty());
    }

    // A keyring whose daemon hangs (stopped): Save says that it did not answer when its limit has
    // passed, the loop going on meanwhile, and the sheet stays open with nothing stored or announced. So too when the last team is removed and
    // the keyring stops while the user is asked whether every team's credentials are to go: the
    // store, which talks to the keyring once more after the answer, says so in its own words.
    void frozenKeyringKeepsTheSheetOpen_data() {
        QTest::addColumn<bool>("lastTeam");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("Save") << false << QStringList{"Your keyring did not answer, so nothing was stored."};
        QTest::newRow("the last team removed, the keyring stopped while asked")
            << true
            << QStringList{"Remove the credentials of every developer team from the keychain?",
                           "Your keyring did not answer, so your Apple Store Connect API credentials were not saved."};
    }

    void frozenKeyringKeepsTheSheetOpen() {
        QFETCH(bool, lastTeam);
        QFETCH(QStringList, told);
        if (qEnvironmentVariableIsEmpty("CVT_PRIVATE_KEYRING"))
            QSKIP("stops the keyring: runs alone in a keyring of its own (test prefswindow_frozen)");
        qputenv("CVT_KEYRING_TIMEOUT_MS", "2000");
        const auto restore = qScopeGuard([] { qunsetenv("CVT_KEYRING_TIMEOUT_MS"); });
        StoreTwo();
        const QByteArray prefs = PrefsFileBytes();
        Open();
        if (lastTeam) {
            RemoveRow(1);
            RemoveRow(0);
        }
        mSheet->CSRName()->setText(QStringLiteral("New Name"));
        {
            std::optional<ServiceTest::FrozenKeyring> frozen;
            if (!lastTeam) frozen.emplace();
            QStringList shown;
            // Each box in turn: the question is answered Yes once the keyring has stopped, the
            // message that follows OK.
            auto answered = TestSupport::AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
                shown.append(box->text());
                const bool question = box->text() == told.value(0) && told.size() > 1;
                if (question) frozen.emplace();
                TestSupport::PressOrClose(box, question ? QStringLiteral("Yes") : QStringLiteral("OK"));
                return !question;
            });
            int ticksWhileWaiting = 0;
            QTimer ticker;
            ticker.setInterval(10);
            connect(&ticker, &QTimer::timeout, [&] {
                if (mSheet && mSheet->WaitingForKeyring() != PrefsWindow::Waiting::No) ++ticksWhileWaiting;
            });
            ticker.start();
            mSheet->SaveButton()->click();
            // The keyring is asked beside the loop: the sheet says that it waits, no second save can
            // start, nothing closes it meanwhile, and what is typed meanwhile stays.
            QVERIFY(shown.isEmpty());
            QCOMPARE(mSheet->WaitingForKeyring(), PrefsWindow::Waiting::ForSave);
            QVERIFY(mSheet->KeyringNote()->isVisible());
            QCOMPARE(mSheet->KeyringNote()->text(), QStringLiteral("Waiting for your keyring..."));
            QVERIFY(!mSheet->SaveButton()->isEnabled());
            QVERIFY(!mSheet->CancelButton()->isEnabled());
            mSheet->reject();
            QVERIFY(mSheet && mSheet->isVisible());
            mSheet->CSREmail()->setText(QStringLiteral("typed@example.com"));
            QTRY_COMPARE_WITH_TIMEOUT(shown, told, 60000);
            QTRY_COMPARE_WITH_TIMEOUT(mSheet->WaitingForKeyring(), PrefsWindow::Waiting::No, 60000);
            QVERIFY2(ticksWhileWaiting >= 2, qPrintable(QString::number(ticksWhileWaiting)));
            QVERIFY(frozen && frozen->Works());
            QVERIFY(mSheet && mSheet->isVisible());
            QVERIFY(!mSheet->KeyringNote()->isVisible());
            QVERIFY(mSheet->SaveButton()->isEnabled());
            QVERIFY(mSheet->CancelButton()->isEnabled());
            QCOMPARE(mSheet->CSRName()->text(), QStringLiteral("New Name"));
            QCOMPARE(mSheet->CSREmail()->text(), QStringLiteral("typed@example.com"));
            QVERIFY(!mSheet->NoTeamNote()->isVisible());
            QVERIFY(mBus->messages.isEmpty());
            QCOMPARE(PrefsFileBytes(), prefs);
            QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"A", "B"}));
        }
        APILogin::Load();
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"A", "B"}));
    }

    // Opened before the keyring has answered at start, the sheet waits for the stored teams: it says
    // so, Save and the list wait (a save now would replace teams not read yet), Cancel does not, and
    // what is typed meanwhile stays. Once the keyring answers, the teams are listed and Save stores.
    void sheetOpenedBeforeTheKeyringAnswered() {
        if (qEnvironmentVariableIsEmpty("CVT_PRIVATE_KEYRING"))
            QSKIP("stops the keyring: runs alone in a keyring of its own (test prefswindow_frozen)");
        qputenv("CVT_KEYRING_TIMEOUT_MS", "60000");
        const auto restore = qScopeGuard([] { qunsetenv("CVT_KEYRING_TIMEOUT_MS"); });
        StoreTwo();
        {
            ServiceTest::FrozenKeyring frozen;
            QVERIFY(frozen.Works());
            APILogin::StartLoad();
            QVERIFY(APILogin::Loading());
            Open();
            QCOMPARE(mSheet->WaitingForKeyring(), PrefsWindow::Waiting::ForTeams);
            QVERIFY(mSheet->KeyringNote()->isVisible());
            QCOMPARE(mSheet->APIListModel()->rowCount(), 0);
            QVERIFY(!mSheet->SaveButton()->isEnabled());
            QVERIFY(!mSheet->APIList()->isEnabled());
            QVERIFY(mSheet->CancelButton()->isEnabled());
            mSheet->SaveButton_Pressed();
            QCOMPARE(mSheet->WaitingForKeyring(), PrefsWindow::Waiting::ForTeams);
            mSheet->CSRName()->setText(QStringLiteral("Typed Meanwhile"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(mSheet->WaitingForKeyring(), PrefsWindow::Waiting::No, 60000);
        QVERIFY(!mSheet->KeyringNote()->isVisible());
        QCOMPARE(Nicknames(mSheet->APIListModel()->Teams()), QStringList({"A", "B"}));
        QCOMPARE(mSheet->CSRName()->text(), QStringLiteral("Typed Meanwhile"));
        // The read at start told the windows, as a save does.
        QCOMPARE(mBus->Keys(), QStringList({"creds_update"}));
        mBus->messages.clear();
        QVERIFY(SaveAndWait());
        QVERIFY(!mSheet || !mSheet->isVisible());
        QCOMPARE(mBus->Keys(), QStringList({"creds_update"}));
        Prefs::Load();
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_name")), QStringLiteral("Typed Meanwhile"));
        APILogin::Load();
        QCOMPARE(Nicknames(APILogin::GetAllTeams()), QStringList({"A", "B"}));
    }
};

CVT_TEST_MAIN(TestPrefsWindow)
#include "tst_prefswindow.moc"
