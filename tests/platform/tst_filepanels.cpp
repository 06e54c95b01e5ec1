/*
 * Drives open panels with scripted answers in place of a user. A test queues a choice or a cancel,
 * shows a panel within the shared window, and waits with the QTRY macros, because the answer
 * arrives later from the event loop. The panel's callback stores what it received in a vector of
 * Answer, and ShownPanels reports the settings the panel was displayed with. Scripted modals, the
 * system version and the unhandled-exception handler are shared state: init resets the modals
 * before each test, and the tests that change the others put them back.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "platform/MacOSVersion.h"
#include "platform/NSSavePanelExt.h"
#include "shell/Guard.h"
#include "platform/standin/ScriptedModals.h"
#include "shell/FileTypeGroup1.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

namespace {

// A panel that shows its platform object to the test.
class InspectedPanel : public NSOpenPanelExt {
public:
    // Hands out the handle as it stands, so it is for use while the panel lives.
    objc::id PanelHandle() const { return mPtr; }
};

struct Answer {
    // Keeps the panel alive for as long as the answer is stored; a test that checks the panel's
    // release has to drop its answers first.
    std::shared_ptr<NSSavePanelExt> panel;
    QStringList paths;
};

const PanelFileType kApplication{QStringLiteral("com.apple.application-bundle"), {QStringLiteral(".app")}};
// The extension includes its dot; the dialog's name filter is expected as "*.plist".
const PanelFileType kPropertyList{QString(), {QStringLiteral(".plist")}};

QStringList Paths(const std::vector<QFileInfo>& files) {
    QStringList paths;
    for (const QFileInfo& f : files)
        paths << f.absoluteFilePath();
    return paths;
}

}  // namespace

class TestFilePanels : public QObject {
    Q_OBJECT

    QWidget mWindow;
    // The directory and its contents are deleted with the test object.
    QTemporaryDir mDir;

    QString Path(const QString& name) const { return QDir(mDir.path()).filePath(name); }

    // Shows a panel whose callback records its answers; the caller keeps no reference.
    std::weak_ptr<NSSavePanelExt> Show(std::shared_ptr<NSSavePanelExt> panel, std::vector<Answer>& answers) {
        // The callback refers to the caller's vector, which must outlive the panel. It does not
        // capture the panel, as an owning reference held by the panel itself would form a cycle
        // and keep it alive for good.
        panel->Callback_ItemsSelected = [&answers](const std::shared_ptr<NSSavePanelExt>& p,
                                                   const std::vector<QFileInfo>& files) {
            answers.push_back({p, Paths(files)});
        };
        // Taken before the parameter goes out of scope, so a caller that moved its pointer in can
        // watch whether showing, answering and cleanup let the panel go.
        std::weak_ptr<NSSavePanelExt> weak = panel;
        panel->ShowWithin(&mWindow);
        return weak;
    }

private slots:
    void initTestCase() {
        // Done before any test asks FileTypeGroup1 for its Application and PropertyList types.
        FileTypeGroup1::_Initialize();
        QVERIFY(mDir.isValid());
        for (const char* name : {"a.plist", "b.plist", "c.plist", "notes.txt"}) {
            QFile f(Path(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // An application bundle is a directory whose name ends in .app. The plain Folder made next
        // is the counterexample that the application filter must refuse.
        QVERIFY(QDir(mDir.path()).mkpath(QStringLiteral("Signed.app/Contents")));
        QVERIFY(QDir(mDir.path()).mkpath(QStringLiteral("Folder")));
        mWindow.resize(600, 400);
        mWindow.show();
    }

    // Also runs before every data row, so index 0 of ShownPanels is the first panel of the current
    // run.
    void init() { objc::testing::ResetModals(); }

    void answers_data() {
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<bool>("application");  // filter on application bundles, else property lists
        QTest::addColumn<QStringList>("chosen");  // empty: Cancel
        QTest::newRow("cancel") << false << false << QStringList();
        QTest::newRow("one file") << false << false << QStringList({"b.plist"});
        QTest::newRow("several files") << true << false << QStringList({"a.plist", "b.plist", "c.plist"});
        QTest::newRow("one of several allowed") << true << false << QStringList({"c.plist"});
        QTest::newRow("application bundle") << false << true << QStringList({"Signed.app"});
    }

    void answers() {
        QFETCH(bool, multiple);
        QFETCH(bool, application);
        QFETCH(QStringList, chosen);
        QStringList paths;
        for (const QString& name : chosen)
            paths << Path(name);
        // The answer has to be queued before the panel is shown. No chosen names means Cancel,
        // which still calls the callback, with an empty list of paths.
        if (chosen.isEmpty())
            objc::testing::ScriptPanelCancel();
        else
            objc::testing::ScriptPanelChoose(paths);

        auto panel = std::make_shared<NSOpenPanelExt>();
        panel->SetAllowMultipleSelection(multiple);
        panel->SetFilter({application ? kApplication : kPropertyList});
        panel->SetPromptText(QStringLiteral("Choose"));
        panel->Tag = QStringLiteral("entitlement");
        std::vector<Answer> answers;
        // Saved before the pointer is moved away, and used only to check that the callback
        // receives the same panel.
        NSSavePanelExt* shownPanel = panel.get();
        auto weak = Show(std::move(panel), answers);
        // ShowWithin returns before there is an answer, so the callback cannot have run yet.
        QVERIFY(answers.empty());

        QTRY_COMPARE(answers.size(), size_t(1));
        QCOMPARE(answers[0].panel.get(), shownPanel);
        // std::any_cast needs the exact stored type; asking for anything but QString would throw.
        QCOMPARE(std::any_cast<QString>(answers[0].panel->Tag), QStringLiteral("entitlement"));
        QCOMPARE(answers[0].paths, paths);
        // The stored answer owns a reference to the panel, so the weak pointer could not expire
        // before this.
        answers.clear();
        // Objects lent out during the event go when it ends.
        QTRY_VERIFY((objc::DrainEventPool(), weak.expired()));

        const objc::testing::ShownPanel& shown = objc::testing::ShownPanels().at(0);
        QVERIFY(shown.openPanel);
        QVERIFY(shown.sheet);
        QCOMPARE(shown.message, QStringLiteral("Choose"));
        QCOMPARE(shown.allowsMultipleSelection, multiple);
        // Bundles are directories, so the application filter has to make the dialog select
        // folders; property lists are ordinary files.
        QCOMPARE(shown.chooseFolders, application);
        if (!application)
            QCOMPARE(shown.nameFilters, QStringList({"*.plist"}));
    }

    void plainFolderIsNoApplication() {
        objc::testing::ScriptPanelChoose({Path(QStringLiteral("Folder"))});
        auto panel = std::make_shared<NSOpenPanelExt>();
        panel->SetFilter({kApplication});
        std::vector<Answer> answers;
        Show(std::move(panel), answers);
        // A refused choice leaves the panel open and calls nothing back, so the test waits for the
        // refused flag instead of an answer.
        QTRY_VERIFY(!objc::testing::ShownPanels().empty() && objc::testing::ShownPanels()[0].refused);
        QVERIFY(answers.empty());
        QFileDialog* dialog = nullptr;
        // Takes the visible dialog, since the window may have hidden ones among its children as
        // well.
        for (QFileDialog* d : mWindow.findChildren<QFileDialog*>())
            if (d->isVisible())
                dialog = d;
        QVERIFY(dialog);
        // Rejecting acts as Cancel and ends the panel with one answer that has no paths.
        dialog->reject();
        QTRY_COMPARE(answers.size(), size_t(1));
        QVERIFY(answers[0].paths.isEmpty());
    }

    void filterFollowsTheSystemVersion_data() {
        QTest::addColumn<long>("major");
        QTest::addColumn<QStringList>("fileTypes");     // setAllowedFileTypes:
        QTest::addColumn<QStringList>("contentTypes");  // setAllowedContentTypes:, by identifier
        // The major version decides which list is filled: file types on 10, content types from 11
        // on. The list not in use must stay empty.
        QTest::newRow("10.15") << 10L << QStringList({"com.apple.application-bundle", "plist"}) << QStringList();
        QTest::newRow("11") << 11L << QStringList() << QStringList({"com.apple.application-bundle", "com.apple.property-list"});
        QTest::newRow("14") << 14L << QStringList() << QStringList({"com.apple.application-bundle", "com.apple.property-list"});
    }

    void filterFollowsTheSystemVersion() {
        QFETCH(long, major);
        QFETCH(QStringList, fileTypes);
        QFETCH(QStringList, contentTypes);
        const objc::NSOperatingSystemVersion before = objc::testing::SystemVersion();
        objc::testing::SetSystemVersion({major, 15, 0});
        // The version is read once and then kept, so a changed system version takes effect only
        // after this reset. The same pair of calls at the end brings the earlier version back.
        MacOSVersion::ResetForTesting();

        InspectedPanel panel;
        objc::testing::SetTracing(true);
        objc::testing::ClearTrace();
        panel.SetFilter({kApplication, kPropertyList});
        panel.Filter(FileTypeGroup1::Application(), FileTypeGroup1::PropertyList());  // the shell's types
        objc::testing::SetTracing(false);
        const auto trace = objc::testing::Trace();
        // Two filters were set, but the system may be asked only once; the second must use the
        // remembered version.
        QCOMPARE(std::count(trace.begin(), trace.end(), std::string("-[NSProcessInfo operatingSystemVersion]")), 1L);

        // File types are strings themselves, while content types are objects that give their text
        // through identifier. A nil array ends as an empty list, because count sent to nil answers
        // 0.
        auto identifiers = [](objc::id array, bool strings) {
            QStringList ids;
            const auto count = objc::send<objc::NSUInteger()>(array, "count");
            for (objc::NSUInteger i = 0; i < count; ++i) {
                objc::id item = objc::send<objc::id(objc::NSUInteger)>(array, "objectAtIndex:", i);
                ids << objc::ToQString(strings ? item : objc::send<objc::id()>(item, "identifier"));
            }
            return ids;
        };
        // Reads what the second filter call left, so the shell's types must lead to these lists.
        QCOMPARE(identifiers(objc::send<objc::id()>(panel.PanelHandle(), "allowedFileTypes"), true), fileTypes);
        QCOMPARE(identifiers(objc::send<objc::id()>(panel.PanelHandle(), "allowedContentTypes"), false), contentTypes);

        panel.SetFilter(std::vector<PanelFileType>());
        objc::id empty = objc::send<objc::id()>(panel.PanelHandle(),
                                                major <= 10 ? "allowedFileTypes" : "allowedContentTypes");
        // Needed before the count: nil would also answer 0, but clearing the filter has to leave
        // an empty array.
        QVERIFY(empty);
        QCOMPARE(objc::send<objc::NSUInteger()>(empty, "count"), objc::NSUInteger(0));

        objc::testing::SetSystemVersion(before);
        MacOSVersion::ResetForTesting();
    }

    void showingWithoutCallbackRaises() {
        auto panel = std::make_shared<NSOpenPanelExt>();
        try {
            // The window is valid here, so the missing callback is the cause. With a callback
            // assigned below, the null window is the one thing left to raise.
            panel->ShowWithin(&mWindow);
            QFAIL("the panel was shown");
        } catch (const UnsupportedOperationException& e) {
            QCOMPARE(e.Message(), QStringLiteral("You must assign a method to the ItemsSelected callback delegate"));
        }
        panel->Callback_ItemsSelected = [](const std::shared_ptr<NSSavePanelExt>&, const std::vector<QFileInfo>&) {};
        QVERIFY_THROWS_EXCEPTION(NilObjectException, panel->ShowWithin(nullptr));
        // Both checks must come before anything is displayed.
        QVERIFY(objc::testing::ShownPanels().empty());
    }

    void panelShownFromAnotherPanelsCallback() {
        // Answers are used in the order they are queued: the bundle goes to the first panel, the
        // property list to the one shown from its callback.
        objc::testing::ScriptPanelChoose({Path(QStringLiteral("Signed.app"))});
        objc::testing::ScriptPanelChoose({Path(QStringLiteral("a.plist"))});
        std::vector<Answer> answers;
        auto first = std::make_shared<NSOpenPanelExt>();
        first->SetFilter({kApplication});
        first->Tag = QStringLiteral("app");
        first->Callback_ItemsSelected = [&](const std::shared_ptr<NSSavePanelExt>& p, const std::vector<QFileInfo>& files) {
            answers.push_back({p, Paths(files)});
            // This local pointer ends with the callback, so the second panel must stay alive by
            // being shown until it is answered.
            auto second = std::make_shared<NSOpenPanelExt>();
            second->SetFilter({kPropertyList});
            second->Tag = QStringLiteral("entitlement");
            // Shown within the same tick as the first: it still gets a class of its own.
            Show(second, answers);
        };
        first->ShowWithin(&mWindow);
        // The test gives up its reference while the panel is still waiting for its answer.
        first.reset();
        QTRY_COMPARE(answers.size(), size_t(2));
        QCOMPARE(std::any_cast<QString>(answers[0].panel->Tag), QStringLiteral("app"));
        QCOMPARE(answers[0].paths, QStringList({Path(QStringLiteral("Signed.app"))}));
        QCOMPARE(std::any_cast<QString>(answers[1].panel->Tag), QStringLiteral("entitlement"));
        QCOMPARE(answers[1].paths, QStringList({Path(QStringLiteral("a.plist"))}));
    }

    void exceptionInTheCallbackTakesTheUnhandledPath() {
        QStringList reported;
        // The handler writes to the local list by reference, so the previous handler must be back
        // in place before this function returns.
        auto previous = Guard::SetUnhandledHandler(
            [&](const std::exception& e) { reported << QString::fromUtf8(e.what()); });
        objc::testing::ScriptPanelCancel();
        auto panel = std::make_shared<NSOpenPanelExt>();
        panel->Callback_ItemsSelected = [](const std::shared_ptr<NSSavePanelExt>&, const std::vector<QFileInfo>&) {
            // Thrown while the event loop delivers the answer, so no caller in the test can catch
            // it; it has to reach the handler, which records its message.
            throw OutOfBoundsException(QStringLiteral("the callback failed"));
        };
        panel->ShowWithin(&mWindow);
        panel.reset();
        // The list must hold exactly one entry, so the exception is reported once and not again on
        // its way out.
        QTRY_COMPARE(reported, QStringList({"the callback failed"}));
        Guard::SetUnhandledHandler(previous);
    }
};

CVT_TEST_MAIN(TestFilePanels)
#include "tst_filepanels.moc"
