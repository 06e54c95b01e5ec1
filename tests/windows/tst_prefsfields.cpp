// The Preferences sheet without a keychain: the field checks and their labels, the controls as the
// stored preferences open them, and the list's commands (context menu, remove, add with its key file).

#include "ModalAnswer.h"
#include "ServiceTestSupport.h"
#include "SheetDriver.h"
#include "TestMain.h"

#include "core/Paths.h"
#include "core/Version.h"
#include "platform/NamedColors.h"
#include "service/APILogin.h"
#include "shell/Prefs.h"
#include "windows/HelpWindow.h"
#include "windows/PrefsWindow.h"
#include "windows/TeamListModel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

#include <sys/stat.h>

namespace {

const QString kP8Problem = QStringLiteral("There was a problem loading your p8 certificate");

QStringList Nicknames(const TeamListModel* model) {
    QStringList names;
    for (const auto& team : model->Teams()) names.append(team->Nickname());
    return names;
}

struct MenuItem {
    QString text;
    bool enabled;
    bool separator;
};

QList<MenuItem> Items(const QMenu& menu) {
    QList<MenuItem> items;
    for (const QAction* a : menu.actions()) items.append({a->text(), a->isEnabled(), a->isSeparator()});
    return items;
}

}  // namespace

class TestPrefsFields : public SheetDriver {
    Q_OBJECT

    QString mKeyPath;

    void Write(const QString& name, const QByteArray& bytes) {
        QFile f(TestSupport::TestRoot() + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    void AddPlain(const QString& nickname) {
        mSheet->AddTeam({nickname, QStringLiteral("ISS"), QStringLiteral("K-") + nickname, QString(), QStringLiteral("T")});
    }

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        mKeyPath = TestSupport::TestRoot() + QStringLiteral("/AuthKey_FIXTURE.p8");
        QVERIFY(!ServiceTest::MakeKey(mKeyPath).isEmpty());
    }

    void init() {
        QFile::remove(Prefs::PrefFile());
        Prefs::Load();
        Apple::APILogin::Load();
    }

    void cleanup() { delete mSheet; }

    void emailCheck_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain address") << "ann@example.com" << true;
        QTest::newRow("six letters after the last dot") << "ann@example.museum" << true;
        QTest::newRow("seven letters after the last dot") << "ann@example.abcdefg" << false;
        QTest::newRow("capitals") << "ANN.LEE+IOS@Mail.Example.DE" << true;
        QTest::newRow("words around an address") << "write to ann@example.com please" << true;
        QTest::newRow("no at sign") << "ann.example.com" << false;
        QTest::newRow("no dot after the at sign") << "ann@localhost" << false;
        QTest::newRow("one letter after the dot") << "ann@example.c" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("second line") << "name\nann@example.org" << true;
    }

    void emailCheck() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(PrefsWindow::EmailIsValid(text), valid);
        Open();
        mSheet->CSREmail()->setText(text);
        QCOMPARE(mSheet->CSREmailLabel()->palette().color(QPalette::WindowText),
                 NamedColors::Color(PrefsWindow::LabelColorName(valid), mSheet->palette()));
    }

    void labelColoursFollowTheAppearance() {
        Open();
        mSheet->CSREmail()->setText(QStringLiteral("no address"));
        mSheet->CSRName()->setText(QStringLiteral("Ann"));
        TestSupport::UseDarkPalette(true);
        QTRY_VERIFY(NamedColors::IsDark(mSheet->palette()));
        const QPalette dark = mSheet->palette();
        const QColor red = mSheet->CSREmailLabel()->palette().color(QPalette::WindowText);
        const QColor label = mSheet->CSRNameLabel()->palette().color(QPalette::WindowText);
        TestSupport::UseDarkPalette(false);
        QCOMPARE(red, NamedColors::Color(QStringLiteral("systemRedColor"), dark));
        QCOMPARE(label, NamedColors::Color(QStringLiteral("labelColor"), dark));
        QTRY_COMPARE(mSheet->CSRNameLabel()->palette().color(QPalette::WindowText),
                     NamedColors::Color(QStringLiteral("labelColor"), mSheet->palette()));
    }

    void nameAndCountryChecks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("nameValid");
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("countryValid");
        QTest::newRow("both good") << "Ann Lee" << true << "de" << true;
        QTest::newRow("spaces only, one letter") << "   " << false << "d" << false;
        QTest::newRow("empty") << "" << false << "" << false;
    }

    void nameAndCountryChecks() {
        QFETCH(QString, name);
        QFETCH(bool, nameValid);
        QFETCH(QString, country);
        QFETCH(bool, countryValid);
        QCOMPARE(PrefsWindow::NameIsValid(name), nameValid);
        QCOMPARE(PrefsWindow::CountryIsValid(country), countryValid);
        // Stored values are checked as the sheet opens.
        Prefs::SetValue(QStringLiteral("csr_name"), name.toStdString());
        Prefs::SetValue(QStringLiteral("csr_country"), country.toStdString());
        Open();
        QCOMPARE(mSheet->CSRNameLabel()->palette().color(QPalette::WindowText),
                 NamedColors::Color(PrefsWindow::LabelColorName(nameValid), mSheet->palette()));
        QCOMPARE(mSheet->CSRCountryLabel()->palette().color(QPalette::WindowText),
                 NamedColors::Color(PrefsWindow::LabelColorName(countryValid), mSheet->palette()));
        QVERIFY(NamedColors::Color(PrefsWindow::LabelColorName(false), mSheet->palette()) !=
                NamedColors::Color(PrefsWindow::LabelColorName(true), mSheet->palette()));
    }

    void initialChannel_data() {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("row");
        QTest::newRow("final") << 3 << 0;
        QTest::newRow("beta") << 2 << 1;
        QTest::newRow("alpha") << 1 << 1;
        QTest::newRow("development") << 0 << 1;
    }

    void initialChannel() {
        QFETCH(int, stage);
        QFETCH(int, row);
        QCOMPARE(PrefsWindow::InitialChannelRow(stage), row);
    }

    void openingShowsTheStoredValues_data() {
        QTest::addColumn<QString>("channel");  // "-" leaves the key out
        QTest::addColumn<int>("channelRow");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("countryShown");
        QTest::addColumn<bool>("autoDetect");
        const int byStage = PrefsWindow::InitialChannelRow(Core::Version::kStageCode);
        QTest::newRow("nothing stored") << "-" << byStage << "-" << "" << false;
        QTest::newRow("beta stored") << "beta" << 1 << "DEU" << "DE" << true;
        QTest::newRow("release stored") << "release" << 0 << "us" << "us" << false;
        QTest::newRow("capitals") << "BETA" << 1 << "F" << "F" << true;
        QTest::newRow("unknown channel") << "nightly" << byStage << "GB" << "GB" << false;
    }

    void openingShowsTheStoredValues() {
        QFETCH(QString, channel);
        QFETCH(int, channelRow);
        QFETCH(QString, country);
        QFETCH(QString, countryShown);
        QFETCH(bool, autoDetect);
        if (channel != QLatin1String("-")) Prefs::SetValue(QStringLiteral("updatechannel"), channel.toStdString());
        // Without a stored code the store fills in the session's region; the test wants none at all.
        Prefs::SetValue(QStringLiteral("csr_country"), country == QLatin1String("-") ? "" : country.toStdString());
        Prefs::SetValue(QStringLiteral("csr_email"), "ann@example.com");
        if (autoDetect) Prefs::SetValue(QStringLiteral("auto_detect_xojo"), true);
        Open();
        QCOMPARE(mSheet->windowTitle(), QStringLiteral("Preferences"));
        QCOMPARE(mSheet->UpdateChannel()->count(), 2);
        QCOMPARE(mSheet->UpdateChannel()->itemText(0), QStringLiteral("Release Channel"));
        QCOMPARE(mSheet->UpdateChannel()->itemText(1), QStringLiteral("Beta Channel"));
        QCOMPARE(mSheet->UpdateChannel()->currentIndex(), channelRow);
        QCOMPARE(mSheet->CSRCountryCode()->text(), countryShown);
        QCOMPARE(mSheet->CSREmail()->text(), QStringLiteral("ann@example.com"));
        QCOMPARE(mSheet->AutoDetectXojo()->isChecked(), autoDetect);
        QCOMPARE(mSheet->CSRCountryCode()->maxLength(), 2);
    }

    // The sheet may open before `defaults` has told the session's region: the empty country field
    // then shows the region when it comes, so that Save does not write the empty field over it.
    // A code the user typed meanwhile, or a field the user emptied, stays as it is.
    void countryThatComesWhileTheSheetIsOpen_data() {
        QTest::addColumn<QString>("typed");  // "-" types nothing
        QTest::addColumn<QString>("shown");
        QTest::newRow("untouched") << "-" << "DE";
        QTest::newRow("typed") << "FR" << "FR";
        QTest::newRow("typed and emptied") << "" << "";
    }
    void countryThatComesWhileTheSheetIsOpen() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        const QString hold = TestSupport::TestRoot() + QStringLiteral("/defaults-hold");
        const QString script = TestSupport::TestRoot() + QStringLiteral("/held-defaults");
        Write(QStringLiteral("held-defaults"),
              "#!/bin/sh\n"
              "while [ -e \"$CVT_TEST_DEFAULTS_HOLD\" ]; do sleep 0.05; done\n"
              "printf '(\\n    \"de-DE\"\\n)\\n'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Write(QStringLiteral("defaults-hold"), "");
        const QByteArray savedTool = qgetenv("CVT_TOOL_DEFAULTS");
        qputenv("CVT_TOOL_DEFAULTS", QFile::encodeName(script));
        qputenv("CVT_TEST_DEFAULTS_HOLD", QFile::encodeName(hold));
        qputenv("CVT_TOOL_TIMEOUT_DEFAULTS", "120000");
        const auto restore = qScopeGuard([&] {
            QFile::remove(hold);
            QTRY_VERIFY_WITH_TIMEOUT(!Prefs::Testing::AskingPreferredLanguages(), 60000);
            qputenv("CVT_TOOL_DEFAULTS", savedTool);
            qunsetenv("CVT_TOOL_TIMEOUT_DEFAULTS");
            Prefs::Testing::ForgetPreferredLanguages();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!Prefs::Testing::AskingPreferredLanguages(), 60000);
        Prefs::Testing::ForgetPreferredLanguages();
        QFile::remove(Prefs::PrefFile());
        Prefs::Load();
        QVERIFY(Prefs::Testing::AskingPreferredLanguages());
        Open();
        QCOMPARE(mSheet->CSRCountryCode()->text(), QString());
        if (typed != QLatin1String("-")) {
            QTest::keyClicks(mSheet->CSRCountryCode(), QStringLiteral("X"));
            mSheet->CSRCountryCode()->selectAll();
            if (typed.isEmpty())
                QTest::keyClick(mSheet->CSRCountryCode(), Qt::Key_Backspace);
            else
                QTest::keyClicks(mSheet->CSRCountryCode(), typed);
        }
        QFile::remove(hold);
        QTRY_VERIFY_WITH_TIMEOUT(!Prefs::Testing::AskingPreferredLanguages(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(mSheet->CSRCountryCode()->text(), shown, 60000);
        QCOMPARE(mSheet->CSRCountryLabel()->palette().color(QPalette::WindowText),
                 NamedColors::Color(PrefsWindow::LabelColorName(PrefsWindow::CountryIsValid(shown)), mSheet->palette()));
    }

    void helpButtonKeepsOneHelpWindow() {
        Open();
        mSheet->HelpButton()->click();
        QPointer<HelpWindow> first = mSheet->PrefsHelp();
        QVERIFY(first && first->isVisible());
        mSheet->HelpButton()->click();
        QCOMPARE(mSheet->PrefsHelp(), first.data());
        int shown = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) shown += qobject_cast<HelpWindow*>(w) && w->isVisible();
        QCOMPARE(shown, 1);
        // The help window outlives the sheet; the sheet's reference does not keep the user from closing it.
        mSheet->CancelButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!mSheet);
        QVERIFY(first && first->isVisible());
        first->close();
    }

    void contextMenu_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("selected");  // -1: none
        QTest::addColumn<int>("pointerRow");  // -1: below the last row
        QTest::addColumn<bool>("removeEnabled");
        QTest::newRow("empty list") << 0 << -1 << -1 << false;
        QTest::newRow("on a row") << 2 << -1 << 1 << true;
        QTest::newRow("below the rows, one selected") << 2 << 0 << -1 << false;
    }

    void contextMenu() {
        QFETCH(int, rows);
        QFETCH(int, selected);
        QFETCH(int, pointerRow);
        QFETCH(bool, removeEnabled);
        Open();
        for (int i = 0; i < rows; ++i) AddPlain(QStringLiteral("T%1").arg(i));
        if (selected >= 0) mSheet->APIList()->setCurrentIndex(mSheet->APIListModel()->index(selected));
        const QPoint pos = pointerRow >= 0 ? RowPoint(pointerRow) : QPoint(10, mSheet->APIList()->viewport()->height() - 2);
        QMenu menu;
        mSheet->APIList_ConstructContextualMenu(&menu, pos);
        const QList<MenuItem> items = Items(menu);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].text, QStringLiteral("Remove Apple Connect API"));
        QCOMPARE(items[0].enabled, removeEnabled);
        QVERIFY(items[1].separator);
        QCOMPARE(items[2].text, QStringLiteral("Add Apple Connect API..."));
        QVERIFY(items[2].enabled);
        QCOMPARE(mSheet->ContextSelectedRow(), pointerRow);
    }

    void removeTakesTheRowUnderThePointer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("Yes") << "Yes" << QStringList{"A", "C"};
        QTest::newRow("No") << "No" << QStringList{"A", "B", "C"};
    }

    void removeTakesTheRowUnderThePointer() {
        QFETCH(QString, answer);
        QFETCH(QStringList, left);
        Open();
        for (const char* n : {"A", "B", "C"}) AddPlain(QLatin1String(n));
        mSheet->APIList()->setCurrentIndex(mSheet->APIListModel()->index(2));
        auto box = TestSupport::AnswerNextMessageBox(answer);
        Choose(RowPoint(1), QStringLiteral("Remove Apple Connect API"));
        QCOMPARE(box->shown, 1);
        QCOMPARE(box->text, QStringLiteral("Are you sure you want to remove these API credentials?"));
        QCOMPARE(Nicknames(mSheet->APIListModel()), left);
        QCOMPARE(mSheet->ContextSelectedRow(), answer == QLatin1String("Yes") ? -1 : 1);
    }

    void addThroughTheEditor_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("withKey");
        QTest::newRow("cancelled") << false << false;
        QTest::newRow("without a key file") << true << false;
        QTest::newRow("with a key file") << true << true;
    }

    void addThroughTheEditor() {
        QFETCH(bool, save);
        QFETCH(bool, withKey);
        Open();
        const QString keyPath = mKeyPath;
        auto answered = TestSupport::AnswerNextModal<TeamEditor>([=](TeamEditor* e) {
            e->Nickname()->setText(QStringLiteral("Acme"));
            e->IssuerID()->setText(QStringLiteral("ISS"));
            e->KeyID()->setText(QStringLiteral("KEY"));
            e->TeamIDs()->setText(QStringLiteral("TEAM"));
            // The editor's own field is filled by its panel; here the test stands in for both.
            if (withKey) e->KeyFilePath()->setText(keyPath);
            (save ? e->Button2() : e->Button1())->click();
            return true;
        });
        Choose(QPoint(5, 5), QStringLiteral("Add Apple Connect API..."));
        QCOMPARE(*answered, 1);
        QVERIFY(!qobject_cast<TeamEditor*>(QApplication::activeModalWidget()));
        QCOMPARE(mSheet->APIListModel()->rowCount(), save ? 1 : 0);
        if (!save) return;
        const auto team = mSheet->APIListModel()->TeamAt(0);
        QCOMPARE(team->Nickname(), QStringLiteral("Acme"));
        QCOMPARE(team->IssuerID(), QStringLiteral("ISS"));
        QCOMPARE(team->KeyID(), QStringLiteral("KEY"));
        QCOMPARE(team->TeamID(), QStringLiteral("TEAM"));
        QFile key(mKeyPath);
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(team->p8data(), withKey ? key.readAll() : QByteArray());
    }

    // Save refuses, before anything is stored, a list in which two rows share a key ID (letter case
    // aside) and names it; a list the keyring could take is refused when there is no keyring, and
    // says so. Either way the sheet stays open as it was.
    void saveRefusedWithItsReason_data() {
        QTest::addColumn<QStringList>("keyIDs");
        QTest::addColumn<QString>("message");
        QTest::newRow("two new rows with one key ID")
            << QStringList{"K1", "K2", "k1"} << QStringLiteral("Two developer teams have the key ID \"K1\".");
        QTest::newRow("no keyring") << QStringList{"K1", "K2"}
                                    << QStringLiteral("No keyring service is available, so nothing was stored.");
    }

    void saveRefusedWithItsReason() {
        QFETCH(QStringList, keyIDs);
        QFETCH(QString, message);
        Open();
        for (const QString& key : keyIDs) mSheet->AddTeam({QStringLiteral("N ") + key, QStringLiteral("I"), key, QString(), QStringLiteral("T")});
        mSheet->CSRName()->setText(QStringLiteral("Changed"));
        auto box = TestSupport::AnswerNextMessageBox(QStringLiteral("OK"));
        QVERIFY(SaveAndWait());
        QCOMPARE(box->shown, 1);
        QCOMPARE(box->text, message);
        QVERIFY(mSheet && mSheet->isVisible());
        QCOMPARE(mSheet->APIListModel()->rowCount(), keyIDs.size());
        QCOMPARE(Apple::APILogin::Count(), 0);
        QVERIFY(!QFileInfo::exists(Prefs::PrefFile()));
    }

    void keyFileThatIsNoKeyAddsNoRow_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // written to the file unless it is "-"
        QTest::addColumn<bool>("accepted");
        const QByteArray key = "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg\n-----END PRIVATE KEY-----\n";
        QTest::newRow("key") << "key.p8" << key << true;
        QTest::newRow("key after a comment") << "commented.p8" << "made for the CI\n" + key << true;
        QTest::newRow("missing file") << "gone.p8" << QByteArray("-") << false;
        QTest::newRow("empty file") << "empty.p8" << QByteArray() << false;
        QTest::newRow("certificate") << "cert.p8" << QByteArray("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n") << false;
        QTest::newRow("certificate before the key") << "both.p8"
                                                    << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n" + key << false;
        QTest::newRow("body not Base64") << "garbled.p8" << QByteArray("-----BEGIN PRIVATE KEY-----\n#!?\n-----END PRIVATE KEY-----\n") << false;
        QTest::newRow("no end line") << "cut.p8" << QByteArray("-----BEGIN PRIVATE KEY-----\nMIGHAgEA\n") << false;
        QTest::newRow("larger than 64 KiB") << "big.p8" << key + QByteArray(70 * 1024, '\n') << false;
        QTest::newRow("folder") << "folder.p8" << QByteArray("-") << false;
        QTest::newRow("FIFO") << "fifo.p8" << QByteArray("-") << false;
    }

    void keyFileThatIsNoKeyAddsNoRow() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        const QString path = TestSupport::TestRoot() + QLatin1Char('/') + name;
        if (name == QLatin1String("folder.p8")) QVERIFY(QDir().mkpath(path));
        else if (name == QLatin1String("fifo.p8")) QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (content != "-") Write(name, content);

        Open();
        auto box = TestSupport::AnswerNextMessageBox(QStringLiteral("OK"));
        mSheet->AddTeam({QStringLiteral("N"), QStringLiteral("I"), QStringLiteral("K"), path, QStringLiteral("T")});
        QCOMPARE(mSheet->APIListModel()->rowCount(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(mSheet->APIListModel()->TeamAt(0)->p8data(), content);
            QCOMPARE(box->shown, 0);
            return;
        }
        QCOMPARE(box->shown, 1);
        QCOMPARE(box->text, kP8Problem);
        // The reason names the file at most, never what it holds.
        QVERIFY(!box->informativeText.contains(QStringLiteral("MIIB")));
        QVERIFY(!box->informativeText.contains(QStringLiteral("MIGH")));
    }
};

CVT_TEST_MAIN(TestPrefsFields)
#include "tst_prefsfields.moc"
