// The team editor: what Save hands back, that every other way out hands back nothing, the key
// file chosen through the open panel, and a key file that is no usable key told before it closes.

#include "ModalAnswer.h"
#include "TestMain.h"

#include "platform/standin/ScriptedModals.h"
#include "shell/FileTypeGroup1.h"
#include "windows/TeamEditor.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

class TestTeamEditor : public QObject {
    Q_OBJECT

    QTemporaryDir mDir;

    QString Path(const QString& name) const { return QDir(mDir.path()).filePath(name); }

    // Runs openssl with the arguments; true when it succeeded.
    static bool OpenSsl(const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral("openssl"), arguments);
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static QByteArray Content(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Chooses path through the Select button's panel and waits for the field to show it.
    static void Choose(TeamEditor& editor, const QString& path) {
        objc::testing::ScriptPanelChoose({path});
        editor.SelectButton()->click();
        QTRY_COMPARE(editor.KeyFilePath()->text(), path);
    }

private slots:
    void initTestCase() {
        FileTypeGroup1::_Initialize();
        QVERIFY(mDir.isValid());
        // Keys as App Store Connect gives them (PKCS#8), and one in the older EC form, as
        // `openssl ecparam -genkey` writes it.
        for (const char* name : {"AuthKey_A.p8", "AuthKey_B.p8"})
            QVERIFY(OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                             Path(QLatin1String(name))}));
        QVERIFY(OpenSsl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", Path("AuthKey_2X9R4HXF34.p8")}));
        QVERIFY(Content(Path("AuthKey_2X9R4HXF34.p8")).startsWith("-----BEGIN EC PRIVATE KEY-----"));
    }

    void init() { objc::testing::ResetModals(); }

    void saveHandsBackTheTextsAsTyped_data() {
        QTest::addColumn<QStringList>("typed");  // nickname, issuer ID, key ID, team ID
        QTest::newRow("all empty") << QStringList{"", "", "", ""};
        QTest::newRow("spaces kept") << QStringList{"  Acme ", " 69a6de70-03db ", "2X9R4HXF34 ", " A1B2C3D4E5"};
        QTest::newRow("plain") << QStringList{"Acme", "issuer", "KEY", "TEAM"};
    }

    void saveHandsBackTheTextsAsTyped() {
        QFETCH(QStringList, typed);
        TeamEditor editor;
        editor.show();
        QVERIFY(!editor.Data());
        editor.Nickname()->setText(typed[0]);
        editor.IssuerID()->setText(typed[1]);
        editor.KeyID()->setText(typed[2]);
        editor.TeamIDs()->setText(typed[3]);
        editor.Button2()->click();
        QVERIFY(!editor.isVisible());
        QVERIFY(editor.Data());
        const TeamEditor::Result& r = *editor.Data();
        QCOMPARE(QStringList({r.nickname, r.issuerID, r.keyID, r.teamID}), typed);
        QCOMPARE(r.keypath, QString());
    }

    void everyOtherCloseHandsBackNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
    }

    void everyOtherCloseHandsBackNothing() {
        QFETCH(QString, how);
        TeamEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.Nickname()->setText(QStringLiteral("typed"));
        Choose(editor, Path(QStringLiteral("AuthKey_A.p8")));
        if (how == QLatin1String("cancel"))
            editor.Button1()->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(editor.Nickname(), Qt::Key_Escape);
        else
            editor.close();
        QVERIFY(!editor.isVisible());
        QVERIFY(!editor.Data());
    }

    void returnPressesSave() {
        TeamEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.KeyID()->setText(QStringLiteral("K"));
        QTest::keyClick(editor.KeyID(), Qt::Key_Return);
        QVERIFY(editor.Data());
        QCOMPARE(editor.Data()->keyID, QStringLiteral("K"));
    }

    void keyFileChosenThroughThePanel() {
        TeamEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(!editor.KeyFilePath()->isEnabled());
        Choose(editor, Path(QStringLiteral("AuthKey_A.p8")));
        const objc::testing::ShownPanel& shown = objc::testing::ShownPanels().at(0);
        QVERIFY(shown.openPanel);
        QVERIFY(!shown.allowsMultipleSelection);
        QCOMPARE(shown.nameFilters, QStringList({"*.p8"}));

        // Cancelling a second choice keeps the first; a third replaces it.
        objc::testing::ScriptPanelCancel();
        editor.SelectButton()->click();
        QTRY_COMPARE(objc::testing::ShownPanels().size(), size_t(2));
        QTRY_VERIFY(QApplication::activeModalWidget() == &editor);
        QCOMPARE(editor.KeyFilePath()->text(), Path(QStringLiteral("AuthKey_A.p8")));
        Choose(editor, Path(QStringLiteral("AuthKey_B.p8")));

        editor.Button2()->click();
        QCOMPARE(editor.Data()->keypath, Path(QStringLiteral("AuthKey_B.p8")));
    }

    // A key in the older EC form is refused with what it is and how to convert it; the editor stays
    // open with everything typed, and takes the converted key.
    void keyInTheOlderEcFormIsToldAndTheEditorKeepsWhatWasTyped() {
        TeamEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QStringList typed{"Harborview Studio", "69a6de70-03db-47e3-e053-5b8c7c11a4d1", "2X9R4HXF34", "A1B2C3D4E5"};
        editor.Nickname()->setText(typed[0]);
        editor.IssuerID()->setText(typed[1]);
        editor.KeyID()->setText(typed[2]);
        editor.TeamIDs()->setText(typed[3]);
        const QString legacy = Path(QStringLiteral("AuthKey_2X9R4HXF34.p8"));
        Choose(editor, legacy);

        auto box = TestSupport::AnswerNextMessageBox(QStringLiteral("OK"));
        editor.Button2()->click();
        QCOMPARE(box->shown, 1);
        QCOMPARE(box->text, QStringLiteral("There was a problem loading your p8 certificate"));
        for (const char* said : {"older EC form", "\"BEGIN EC PRIVATE KEY\"", "PKCS#8", "\"BEGIN PRIVATE KEY\"",
                                 "openssl pkcs8 -topk8 -nocrypt"})
            QVERIFY2(box->informativeText.contains(QLatin1String(said)), qPrintable(box->informativeText));
        QVERIFY(box->informativeText.contains(legacy));
        // Nothing of the key itself.
        const QByteArray body = Content(legacy).split('\n').value(1);
        QVERIFY(!body.isEmpty() && !box->informativeText.contains(QString::fromLatin1(body.left(12))));

        QVERIFY(editor.isVisible());
        QVERIFY(!editor.Data());
        QCOMPARE(QStringList({editor.Nickname()->text(), editor.IssuerID()->text(), editor.KeyID()->text(),
                              editor.TeamIDs()->text()}),
                 typed);
        QCOMPARE(editor.KeyFilePath()->text(), legacy);

        const QString converted = Path(QStringLiteral("AuthKey_2X9R4HXF34-pkcs8.p8"));
        QVERIFY(OpenSsl({"pkcs8", "-topk8", "-nocrypt", "-in", legacy, "-out", converted}));
        Choose(editor, converted);
        editor.Button2()->click();
        QVERIFY(!editor.isVisible());
        QVERIFY(editor.Data());
        QCOMPARE(editor.Data()->keypath, converted);
        QCOMPARE(editor.Data()->nickname, typed[0]);
    }

    void showModalAnswersAfterTheEditorClosed_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("Save") << true;
        QTest::newRow("Cancel") << false;
    }

    void showModalAnswersAfterTheEditorClosed() {
        QFETCH(bool, save);
        QWidget parent;
        parent.show();
        TeamEditor editor;
        auto answered = TestSupport::AnswerNextModal<TeamEditor>([save](TeamEditor* e) {
            e->Nickname()->setText(QStringLiteral("Acme"));
            (save ? e->Button2() : e->Button1())->click();
            return true;
        });
        const std::optional<TeamEditor::Result> result = editor.ShowModal(&parent);
        QCOMPARE(*answered, 1);
        QCOMPARE(editor.parentWidget(), &parent);
        QCOMPARE(result.has_value(), save);
        if (save) QCOMPARE(result->nickname, QStringLiteral("Acme"));
    }

    void widensButNeverChangesHeight() {
        TeamEditor editor;
        editor.show();
        QCOMPARE(editor.windowTitle(), QStringLiteral("Edit Team"));
        QVERIFY(editor.minimumWidth() == 600 && editor.minimumHeight() >= 222);
        QCOMPARE(editor.maximumHeight(), editor.minimumHeight());
        QVERIFY(editor.maximumWidth() > 600);
        const int fieldWidth = editor.Nickname()->width();
        const int saveRight = editor.width() - editor.Button2()->geometry().right();
        editor.resize(900, editor.height());
        QTRY_COMPARE(editor.Nickname()->width(), fieldWidth + 300);
        QCOMPARE(editor.width() - editor.Button2()->geometry().right(), saveRight);
    }
};

CVT_TEST_MAIN(TestTeamEditor)
#include "tst_teameditor.moc"
