// The main window when what it shows cannot be read. The stored credentials at start (here there is
// no keyring service at all): it says so once, in sentences, its label does not invite the user to
// enter credentials a second time, and the current team it cannot know reads as all teams. The
// profiles folder: one that is there but cannot be opened is told once a run, and logged; a
// missing one is no fault.

#include "MainWindowTestSupport.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "core/Paths.h"
#include "service/APILogin.h"
#include "shell/Logging.h"
#include "shell/MainMenuBar.h"
#include "shell/Prefs.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTreeView>

#include <cerrno>
#include <cstring>

using namespace MainWindowTest;

namespace {
const QString U1 = QStringLiteral("DDDDDDDD-0000-0000-0000-000000000001");
const QString U2 = QStringLiteral("DDDDDDDD-0000-0000-0000-000000000002");
const QString kUnread = QStringLiteral("Your stored Apple Store Connect API credentials could not be read.");
const QString kUnlisted = QStringLiteral("The installed profiles could not be listed.");

QList<QMessageBox*> DialogsSaying(const MainWindow* w, const QString& text) {
    QList<QMessageBox*> found;
    for (QMessageBox* box : ErrorDialogs(w))
        if (box->text() == text) found.append(box);
    return found;
}

void CloseDialogs(const MainWindow* w) {
    for (QMessageBox* box : ErrorDialogs(w)) box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QByteArray LogText() {
    QFile f(Core::AppDataDir() + QStringLiteral("/log.txt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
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
        // The reason and the remedy are sentences of their own.
        QVERIFY2(dialogs.first()->informativeText().contains(QRegularExpression(QStringLiteral("[.!?] Corvinet keeps"))),
                 qPrintable(dialogs.first()->informativeText()));

        const auto* label = w->findChild<QLabel*>(QStringLiteral("MoreInfoLabel"));
        QVERIFY(label && label->isVisible());
        QVERIFY2(label->text().startsWith(QStringLiteral("Your stored Apple Store Connect API credentials could not be "
                                                         "read: No keyring service is available")),
                 qPrintable(label->text()));
        QVERIFY(!label->text().contains(QStringLiteral("enter your")));
        // A reason longer than the window is wide is read whole: the label wraps and is as high as
        // its lines, and the list starts below it; its tooltip adds the remedy.
        QVERIFY(label->wordWrap());
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QCOMPARE(w->ProfileList()->y(), label->y() + label->height() + 12);
        QVERIFY2(label->toolTip().startsWith(label->text() + QLatin1Char(' ')), qPrintable(label->toolTip()));
        QVERIFY(label->toolTip().endsWith(Apple::APILogin::UnreadRemedy()));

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

    // The profiles folder of Xcode 16 stands in, so the other folder keeps its profiles.
    void profilesFolderThatCannotBeOpened_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("error");  // 0: nothing to tell
        QTest::newRow("no permission") << "mode 000" << EACCES;
        QTest::newRow("a regular file") << "file" << ENOTDIR;
        QTest::newRow("a link that names itself") << "loop" << ELOOP;
        QTest::newRow("missing") << "missing" << 0;
    }

    void profilesFolderThatCannotBeOpened() {
        QFETCH(QString, how);
        QFETCH(int, error);
        if (how == QLatin1String("mode 000") && ::geteuid() == 0) QSKIP("root opens a folder whatever its mode");
        Prefs::SetValue(QStringLiteral("xojo_version"), 1);
        const QString folder = ProfilesFolder();
        QVERIFY(folder.endsWith(QStringLiteral("/Developer/Xcode/UserData/Provisioning Profiles")));
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        if (how == QLatin1String("mode 000")) {
            QVERIFY(QDir().mkpath(folder));
            InstallProfile(Fields(U1, QStringLiteral("Alpha"), Now().addDays(60), QStringLiteral("TEAM1")));
            QVERIFY(QFile::setPermissions(folder, {}));
        } else if (how == QLatin1String("file")) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (how == QLatin1String("loop")) {
            QVERIFY(QFile::link(folder, folder));
        }
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            Prefs::SetValue(QStringLiteral("xojo_version"), 0);
        });
        Logging::Init();

        const auto w = OpenWindow();
        QVERIFY(w);
        QCOMPARE(RowUUIDs(w.get()), QStringList());
        const QList<QMessageBox*> dialogs = DialogsSaying(w.get(), kUnlisted);
        if (!error) {
            QCOMPARE(dialogs.size(), 0);
            QVERIFY(!LogText().contains("Provisioning Profiles"));
            return;
        }
        QCOMPARE(dialogs.size(), 1);
        const QString why = QStringLiteral("The profiles folder \"%1\" cannot be opened: %2")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
        QVERIFY2(dialogs.first()->informativeText().startsWith(why + QLatin1Char('.')), qPrintable(dialogs.first()->informativeText()));
        QCOMPARE(LogText().count(why.toUtf8() + '\n'), 1);

        // Told once a run: the next refresh lists the folder again and says nothing more.
        CloseDialogs(w.get());
        MainMenuBar::Instance()->Item(QStringLiteral("ProfilesRefresh"))->trigger();
        QVERIFY(TestSupport::WaitForLocalProfiles(w.get()));
        QCoreApplication::processEvents();
        QCOMPARE(DialogsSaying(w.get(), kUnlisted).size(), 0);
        QCOMPARE(LogText().count(why.toUtf8() + '\n'), 1);
    }
};

CVT_TEST_MAIN(TestMainWindowUnreadable)
#include "tst_mainwindow_unreadable.moc"
