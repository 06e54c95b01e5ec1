/*
 * Checks the menu bar singleton by putting it in one real window, pressing keys there and looking
 * at which handlers ran and which items are enabled. Qt Test runs the functions in the order they
 * are declared, and they share the window and the bar, so order matters: freshBar sees the bar
 * untouched, boundHandlersAnswerShortcuts attaches it and activates the window, and the later key
 * presses build on that. A function that changes a menu's visibility or the global exception hooks
 * puts them back for those that follow.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "shell/Guard.h"
#include "shell/MainMenuBar.h"
#include "shell/MenuItemExtensions.h"
#include "shell/TeamMenuItem.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

class TestMenuBar : public QObject {
    Q_OBJECT

    QMainWindow* window = nullptr;
    // Never deleted directly: QMainWindow::setMenuBar takes ownership, so once the bar has been
    // set on the window, deleting the window deletes the bar with it.
    MainMenuBar* bar = nullptr;

    // Goes through Qt's shortcut lookup instead of calling a handler, so an item that is disabled
    // or sits in a hidden menu gets its chance to block the keys. The window has to be shown and
    // active first.
    void Press(const QKeySequence& keys) {
        QTest::keySequence(window, keys);
    }

private slots:
    void initTestCase() {
        window = new QMainWindow();
        bar = MainMenuBar::Instance();
        QCOMPARE(MainMenuBar::Instance(), bar);
    }
    void cleanupTestCase() { delete window; }

    // Must run before the bar gets a window or handlers.
    void freshBar() {
        // Name and caption are joined into one string per menu, so a single comparison settles the
        // names, the mnemonics and the order from left to right.
        QStringList menus;
        for (QAction* a : bar->actions()) menus << a->objectName() + QLatin1Char('=') + a->text();
        QCOMPARE(menus, QStringList({"FileMenu=&File", "EditMenu=&Edit", "TeamMenu=Team", "ProfilesMenu=Profiles",
                                     "SigningMenu=Signing", "HelpMenu=&Help"}));
        QVERIFY(!bar->Item("SigningMenu")->isVisible());
        // teamItemsCallBackWithThemselves relies on this empty start and leaves the menu empty
        // again.
        QVERIFY(bar->Menu("TeamMenu")->actions().isEmpty());
        QVERIFY(!bar->Item("SigningSign")->isEnabled());
        QVERIFY(!bar->Item("ProfilesRefresh")->isEnabled());  // nobody answers it yet
        QVERIFY(!bar->Item("EditCopy")->isEnabled());         // no text control to copy from
    }

    // One row per item, with the menu it must be in. A text of "-" marks a separator; items() then
    // expects an empty text. Roles are stored as int, so items() casts menuRole() before it
    // compares.
    void items_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<int>("role");
        // A new QAction starts with TextHeuristicRole, under which macOS may move an item to the
        // application menu because of its wording. Expecting NoRole therefore means that the bar
        // has set the role explicitly.
        const int none = QAction::NoRole, app = QAction::ApplicationSpecificRole;
        QTest::newRow("quit") << "FileMenu" << "FileQuit" << "&Quit" << QKeySequence("Ctrl+Q") << int(QAction::QuitRole);
        QTest::newRow("undo") << "EditMenu" << "EditUndo" << "&Undo" << QKeySequence("Ctrl+Z") << none;
        QTest::newRow("sep1") << "EditMenu" << "EditSeparator1" << "-" << QKeySequence() << none;
        QTest::newRow("cut") << "EditMenu" << "EditCut" << "Cu&t" << QKeySequence("Ctrl+X") << none;
        QTest::newRow("copy") << "EditMenu" << "EditCopy" << "&Copy" << QKeySequence("Ctrl+C") << none;
        QTest::newRow("paste") << "EditMenu" << "EditPaste" << "&Paste" << QKeySequence("Ctrl+V") << none;
        QTest::newRow("clear") << "EditMenu" << "EditClear" << "&Delete" << QKeySequence() << none;
        QTest::newRow("sep2") << "EditMenu" << "EditSeparator2" << "-" << QKeySequence() << none;
        QTest::newRow("select all") << "EditMenu" << "EditSelectAll" << "Select &All" << QKeySequence("Ctrl+A") << none;
        QTest::newRow("sep3") << "EditMenu" << "UntitledSeparator" << "-" << QKeySequence() << none;
        QTest::newRow("prefs") << "EditMenu" << "EditPreferences" << "Preferences" << QKeySequence("Ctrl+,")
                               << int(QAction::PreferencesRole);
        QTest::newRow("cleanup") << "ProfilesMenu" << "ProfilesCleanup" << "Cleanup" << QKeySequence("Ctrl+K") << none;
        QTest::newRow("download") << "ProfilesMenu" << "ProfilesDownload" << "Download" << QKeySequence("Ctrl+Shift+D") << none;
        QTest::newRow("refresh") << "ProfilesMenu" << "ProfilesRefresh" << "Refresh" << QKeySequence("Ctrl+R") << none;
        QTest::newRow("sep4") << "ProfilesMenu" << "UntitledSeparator0" << "-" << QKeySequence() << none;
        QTest::newRow("xcode") << "ProfilesMenu" << "profilesXcodeVersion" << "Xcode 16" << QKeySequence("Ctrl+Shift+X") << none;
        QTest::newRow("sign") << "SigningMenu" << "SigningSign" << "Sign" << QKeySequence("Ctrl+Shift+S") << none;
        QTest::newRow("about") << "HelpMenu" << "HelpAbout" << "About\u2026" << QKeySequence() << app;
        QTest::newRow("quick start") << "HelpMenu" << "HelpQuickStart" << "Quick Start" << QKeySequence() << none;
        // This separator carries the same role as About and the update check, unlike the other
        // separators, which have none.
        QTest::newRow("sep5") << "HelpMenu" << "UntitledSeparator1" << "-" << QKeySequence() << app;
        QTest::newRow("updates") << "HelpMenu" << "HelpCheckForUpdates" << "Check For Updates..." << QKeySequence() << app;
    }
    void items() {
        QFETCH(QString, menu);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        QFETCH(int, role);
        // "FileQuit" is looked up as "filequit", yet the object found must still bear the name in
        // its original spelling, which the comparison below checks.
        QAction* item = bar->Item(name.toLower());  // names match without regard to case
        QVERIFY(item);
        QCOMPARE(item->objectName(), name);
        QVERIFY(bar->Menu(menu)->actions().contains(item));
        QCOMPARE(item->isSeparator(), text == QLatin1String("-"));
        // A separator keeps no text: styles draw it as a section heading.
        QCOMPARE(item->text(), item->isSeparator() ? QString() : text);
        QCOMPARE(item->shortcut(), shortcut);
        QCOMPARE(int(item->menuRole()), role);
        // This is the item's own flag, not whether the user can see it: SigningSign passes
        // although freshBar found its menu hidden.
        QVERIFY(item->isVisible());
    }

    // items() proves that an item is in its menu, but not where. Here the whole list is compared,
    // so an extra or misplaced item fails too.
    void itemOrderWithinMenus() {
        QStringList profiles;
        for (QAction* a : bar->Menu("ProfilesMenu")->actions()) profiles << a->objectName();
        QCOMPARE(profiles, QStringList({"ProfilesCleanup", "ProfilesDownload", "ProfilesRefresh", "UntitledSeparator0",
                                        "profilesXcodeVersion"}));
        QStringList help;
        for (QAction* a : bar->Menu("HelpMenu")->actions()) help << a->objectName();
        QCOMPARE(help, QStringList({"HelpAbout", "HelpQuickStart", "UntitledSeparator1", "HelpCheckForUpdates"}));
    }

    void boundHandlersAnswerShortcuts() {
        window->setMenuBar(bar);
        window->show();
        QApplication::setActiveWindow(window);
        // Window shortcuts work only in the active window, and activation can arrive late from the
        // window system. Without the wait the key press below could go nowhere.
        QVERIFY(QTest::qWaitForWindowActive(window));

        int refreshed = 0, about = 0;
        // Binding alone must enable the item, with no menu opened in between; freshBar found this
        // same item disabled.
        bar->BindHandler(window, QStringLiteral("ProfilesRefresh"), [&] { ++refreshed; return true; });
        // No window is passed for an application handler, and "helpAbout" differs in case from the
        // item's name HelpAbout, so the lookup by name has to ignore case here as well.
        MainMenuBar::BindApplicationHandler(QStringLiteral("helpAbout"), [&] { ++about; return true; });
        QVERIFY(bar->Item("ProfilesRefresh")->isEnabled());
        QVERIFY(bar->Item("HelpAbout")->isEnabled());
        // Enabling goes item by item: a neighbour in the same menu without a handler stays off.
        QVERIFY(!bar->Item("ProfilesCleanup")->isEnabled());
        Press(QKeySequence("Ctrl+R"));
        QCOMPARE(refreshed, 1);
        // About has no shortcut, so it is triggered directly.
        bar->Item("HelpAbout")->trigger();
        QCOMPARE(about, 1);
    }

    // The Signing menu is hidden and Sign is enabled only by code; a hidden menu's shortcut does nothing.
    void hiddenMenuShortcutsDoNothing() {
        int signs = 0;
        bar->BindHandler(window, QStringLiteral("signingSign"), [&] { ++signs; return true; });
        // Unlike ProfilesRefresh, which binding switched on, this item stays off although it now
        // has a handler.
        QVERIFY(!bar->Item("SigningSign")->isEnabled());
        // Without this, the zero below could come from the disabled item instead of the hidden
        // menu.
        bar->Item("SigningSign")->setEnabled(true);
        Press(QKeySequence("Ctrl+Shift+S"));
        QCOMPARE(signs, 0);
        // The same keys now reach the handler, which shows that the binding was sound all along
        // and that the menu's visibility alone made the difference.
        bar->Item("SigningMenu")->setVisible(true);
        Press(QKeySequence("Ctrl+Shift+S"));
        QCOMPARE(signs, 1);
        // Hidden again, as freshBar found it, so later functions meet the usual state.
        bar->Item("SigningMenu")->setVisible(false);
    }

    void menuBarSelectedRunsBeforeAMenuOpens() {
        QSignalSpy spy(bar, &MainMenuBar::menuBarSelected);
        QMenu* profiles = bar->Menu("ProfilesMenu");
        // popup() returns at once, whereas exec() would wait for the user, so the menu can be
        // hidden on the next line.
        profiles->popup(QPoint(0, 0));
        profiles->hide();
        QCOMPARE(spy.count(), 1);
        // UpdateMenus announces itself with the same signal although no menu opens, which brings
        // the count from 1 to 2.
        bar->UpdateMenus();
        QCOMPARE(spy.count(), 2);
    }

    void teamItemsCallBackWithThemselves() {
        QMenu* team = bar->Menu("TeamMenu");
        QStringList chosen;
        // The caption is for the user, the second argument is the tag. The callback receives the
        // item itself and reads the tag, so it need not take the identifier out of the caption.
        auto* item = new TeamMenuItem(QStringLiteral("Acme (ABCDE12345)"), QStringLiteral("ABCDE12345"), team);
        item->setShortcut(QKeySequence("Ctrl+1"));
        item->CallbackMethod = [&](TeamMenuItem& i) { chosen << i.TagText(); };
        team->addAction(item);
        MenuItemExtensions::AddMenu(team, QStringLiteral("-"), {}, false);
        auto* all = new TeamMenuItem(QStringLiteral("Show All"), QString(), team);
        team->addAction(all);
        all->trigger();  // no callback: nothing happens
        Press(QKeySequence("Ctrl+1"));
        // A single entry also proves that Show All, triggered just before without a callback,
        // added nothing.
        QCOMPARE(chosen, QStringList({"ABCDE12345"}));

        bar->Item("TeamMenu")->setVisible(false);  // no team stored: the menu and its shortcuts are off
        Press(QKeySequence("Ctrl+1"));
        QCOMPARE(chosen.size(), 1);
        bar->Item("TeamMenu")->setVisible(true);

        // A callback that rebuilds the menu deletes the item it was called for.
        item->CallbackMethod = [team, &chosen](TeamMenuItem& i) {
            // The tag has to be read before clear(): the item belongs to this menu, so clear()
            // deletes it and the reference i is dead afterwards.
            chosen << i.TagText();
            team->clear();
        };
        Press(QKeySequence("Ctrl+1"));
        // The second entry shows that the replaced callback ran once, and that the call came back
        // although its item was gone.
        QCOMPARE(chosen, QStringList({"ABCDE12345", "ABCDE12345"}));
        QVERIFY(team->actions().isEmpty());
    }

    void addMenuAppendsPlainItems() {
        QMenu menu;
        // The third argument is the tag, kept as a std::any, and the last one is the enabled
        // state. The int 7 must come back as an int, because any_cast throws on a different type.
        MenuItemExtensions::AddMenu(&menu, QStringLiteral("Remove Apple Connect API"), 7, false);
        MenuItemExtensions::AddMenu(&menu, QStringLiteral("-"), {}, true);
        MenuItemExtensions::AddMenu(&menu, QStringLiteral("Add Apple Connect API..."), QStringLiteral("add"), true);
        const QList<QAction*> items = menu.actions();
        // Checked before the list is indexed: QCOMPARE leaves the function on a mismatch, so
        // items[2] is never read from a shorter list.
        QCOMPARE(items.size(), 3);
        QVERIFY(!items[0]->isEnabled());
        QCOMPARE(std::any_cast<int>(MenuItemExtensions::Tag(items[0])), 7);
        QVERIFY(items[1]->isSeparator());
        QCOMPARE(items[1]->text(), QString());  // drawn as a line, not as a heading "-"
        QCOMPARE(items[2]->text(), QStringLiteral("Add Apple Connect API..."));
        QCOMPARE(std::any_cast<QString>(MenuItemExtensions::Tag(items[2])), QStringLiteral("add"));
        // A null menu is reported by an exception, not by a crash.
        QVERIFY_THROWS_EXCEPTION(NilObjectException, MenuItemExtensions::AddMenu(nullptr, "x", {}, true));
    }

    // A command's failure from outside (a disk, the keychain) is reported and the application goes
    // on; a fault of the program's own takes the unhandled path.
    void handlerExceptionsStayInsideTheMenu() {
        QStringList reported, unhandled;
        // Both setters return the hook that was in place, which is kept so that it can be put back
        // below.
        const auto previousReporter = Guard::SetCommandFailureReporter(
            [&](const QString&, const QString& detail) { reported << detail; });
        const auto previous = Guard::SetUnhandledHandler([&](const std::exception& e) { unhandled << e.what(); });
        // The return type is written out because a lambda that only throws would be deduced as
        // void, while the other handlers here return bool.
        bar->BindHandler(window, QStringLiteral("ProfilesCleanup"), []() -> bool { throw IOException(QStringLiteral("trash")); });
        bar->BindHandler(window, QStringLiteral("ProfilesDownload"), []() -> bool { throw OutOfBoundsException(QStringLiteral("row 9")); });
        Press(QKeySequence("Ctrl+K"));
        Press(QKeySequence("Ctrl+Shift+D"));
        // The hooks hold references to the local lists, so they are taken out before the
        // comparisons; a failing QCOMPARE would otherwise leave the function with dangling
        // references installed.
        Guard::SetCommandFailureReporter(previousReporter);
        Guard::SetUnhandledHandler(previous);
        QCOMPARE(reported, QStringList({"trash"}));
        QCOMPARE(unhandled, QStringList({"row 9"}));
    }

    void windowHandlersGoWithTheirWindow() {
        auto* other = new QWidget();
        bar->BindHandler(other, QStringLiteral("HelpQuickStart"), [] { return true; });
        // A handler counts for the enabled state only if it was bound for the window that holds
        // the bar; this one was bound for a separate widget.
        QVERIFY(!bar->Item("HelpQuickStart")->isEnabled());  // not the bar's window
        bar->BindHandler(window, QStringLiteral("HelpQuickStart"), [] { return true; });
        QVERIFY(bar->Item("HelpQuickStart")->isEnabled());
        // The deletion must take away the handler of that widget alone, although both were bound
        // under the same item name.
        delete other;
        QVERIFY(bar->Item("HelpQuickStart")->isEnabled());
    }

    // The Edit menu's items are enabled where the focused control can carry them out, and follow
    // its selection; a disabled item leaves its shortcut to the control.
    void editItemsFollowTheFocus_data() {
        QTest::addColumn<QString>("focus");  // "edit", "read-only" or "button"
        QTest::addColumn<bool>("selected");
        // Names the items that must be on; the test loops over six names and expects those absent
        // from this list to be off.
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("text, no selection") << "edit" << false << QStringList{"EditUndo", "EditPaste", "EditClear", "EditSelectAll"};
        QTest::newRow("text, a selection") << "edit" << true
                                           << QStringList{"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"};
        // Undo, Cut, Paste and Clear would change the text, so a read-only field leaves just Copy
        // and Select All.
        QTest::newRow("read-only text, a selection") << "read-only" << true << QStringList{"EditCopy", "EditSelectAll"};
        QTest::newRow("a button") << "button" << false << QStringList{};
    }

    void editItemsFollowTheFocus() {
        QFETCH(QString, focus);
        QFETCH(bool, selected);
        QFETCH(QStringList, enabled);
        // Setting the bar the window already has changes nothing, but it lets this function run
        // when it is picked alone.
        window->setMenuBar(bar);
        auto* content = new QWidget();
        auto* layout = new QVBoxLayout(content);
        auto* edit = new QLineEdit(QStringLiteral("Studio Nord"));
        auto* button = new QPushButton(QStringLiteral("OK"));
        layout->addWidget(edit);
        layout->addWidget(button);
        // The window takes ownership and discards the central widget of the row before, so each
        // row starts with new controls.
        window->setCentralWidget(content);
        window->show();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        edit->setReadOnly(focus == QLatin1String("read-only"));
        // The cast gives both branches a common type; QPushButton* and QLineEdit* have none by
        // themselves.
        QWidget* control = focus == QLatin1String("button") ? static_cast<QWidget*>(button) : edit;
        button->setFocusPolicy(Qt::StrongFocus);
        control->setFocus();
        QTRY_VERIFY(control->hasFocus());
        // Clears whatever selection the field may have, so that the column "selected" alone
        // decides.
        edit->deselect();
        if (selected) edit->selectAll();  // after the focus: the items follow the selection
        for (const char* name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
            QVERIFY2(bar->Item(name)->isEnabled() == enabled.contains(QLatin1String(name)), name);
        if (selected) {
            // Emptied first, so that text left from an earlier row cannot pass for the result of
            // this copy. The read-only row comes through here too.
            QGuiApplication::clipboard()->clear();
            Press(QKeySequence("Ctrl+C"));
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Studio Nord"));
        }
    }
};

// The class with Q_OBJECT is defined in this source file, not in a header, so its generated code
// is included at the very end, where the class is already known.
CVT_TEST_MAIN(TestMenuBar)
#include "tst_menubar.moc"
