/*
 * Builds the application's single menu bar and routes its items to handlers bound by name, either
 * to one window or to the whole application. UpdateMenus enables an item when HasHandler finds
 * something that can answer it, and a triggered item goes through Dispatch, which asks the
 * handlers of the bar's current window, then the application's, then the built-in edit and quit
 * actions. Focus and selection changes refresh the edit items alone. Names are compared without
 * regard to case throughout, and the bindings live outside the bar object, so they can outlast it.
 */
#include "MainMenuBar.h"

#include "Guard.h"
#include "MenuItemExtensions.h"
#include "core/Exceptions.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <vector>

namespace {

// Dynamic property set by AddItem. UpdateMenus and UpdateEditItems leave items alone where it is
// false, so their state stays as other code set it.
const char* const kAutoEnabled = "cvtAutoEnabled";

// Ties a handler to one window. The QPointer turns null when the window is destroyed, which is how
// UpdateMenus knows the entry can go. The name is stored in lower case, and a handler answers true
// when it has dealt with the command.
struct WindowBinding {
    QPointer<QWidget> window;
    QString name;
    MainMenuBar::Handler handler;
};

QHash<QString, MainMenuBar::Handler> applicationHandlers;  // keys in lower case
std::vector<WindowBinding> windowBindings;

// The macOS shortcuts of the items, with Cmd as Ctrl.
QKeySequence Shortcut(const QString& mac) {
    // "Cmd+Shift+D" becomes "Ctrl+Shift+D". In portable text Qt takes Ctrl for the Command key on
    // macOS, so one text serves every platform.
    QString s = mac;
    s.replace(QLatin1String("Cmd"), QLatin1String("Ctrl"));
    return QKeySequence(s, QKeySequence::PortableText);
}

// The standard editing commands of the focused control: the text controls', and Select All of a list
// that selects several rows.
bool RunEditCommand(QWidget* w, const QString& name) {
    const QString n = name.toLower();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (n == QLatin1String("editundo")) e->undo();
        else if (n == QLatin1String("editcut")) e->cut();
        else if (n == QLatin1String("editcopy")) e->copy();
        else if (n == QLatin1String("editpaste")) e->paste();
        else if (n == QLatin1String("editclear")) e->del();
        else if (n == QLatin1String("editselectall")) e->selectAll();
        else return false;
        return true;
    }
    // QTextEdit and QPlainTextEdit have no common base class with these methods, so a generic
    // lambda is compiled once for each.
    const auto run = [&n](auto* e) {
        if (n == QLatin1String("editundo")) e->undo();
        else if (n == QLatin1String("editcut")) e->cut();
        else if (n == QLatin1String("editcopy")) e->copy();
        else if (n == QLatin1String("editpaste")) e->paste();
        else if (n == QLatin1String("editclear")) e->textCursor().removeSelectedText();
        else if (n == QLatin1String("editselectall")) e->selectAll();
        else return false;
        return true;
    };
    if (auto* e = qobject_cast<QTextEdit*>(w)) return run(e);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return run(e);
    // Other commands on a list fall through to false; only selecting all rows is done for it.
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && n == QLatin1String("editselectall")) {
        view->selectAll();
        return true;
    }
    return false;
}

// Whether the editing command can act on the focused control. Where it cannot, its item is disabled
// and its shortcut reaches the control (a list's own Ctrl+C copies the current cell).
bool EditCommandApplies(const QWidget* w, const QString& name) {
    // A null control is fine: the casts then give null, the three flags stay false and no editing
    // command applies.
    const QString n = name.toLower();
    bool text = false, editable = false, selection = false;
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        text = true;
        editable = !e->isReadOnly();
        selection = e->hasSelectedText();
    } else if (const auto* e = qobject_cast<const QTextEdit*>(w)) {
        text = true;
        editable = !e->isReadOnly();
        selection = e->textCursor().hasSelection();
    } else if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) {
        text = true;
        editable = !e->isReadOnly();
        selection = e->textCursor().hasSelection();
    }
    // Copying needs only a selection, so it works in read-only text; cutting changes the text and
    // needs both.
    if (n == QLatin1String("editcopy")) return selection;
    if (n == QLatin1String("editcut")) return editable && selection;
    if (n == QLatin1String("editselectall")) {
        const auto* view = qobject_cast<const QAbstractItemView*>(w);
        // A list in single selection mode does not count, because it could not hold more than one
        // selected row.
        return text || (view && (view->selectionMode() == QAbstractItemView::ExtendedSelection ||
                                 view->selectionMode() == QAbstractItemView::MultiSelection));
    }
    // What is left is undo, paste and delete, which depend only on whether the text can be edited,
    // not on the selection.
    return editable;
}

bool IsEditCommand(const QString& name) {
    static const QStringList names{"editundo", "editcut", "editcopy", "editpaste", "editclear", "editselectall"};
    return names.contains(name.toLower());
}

}  // namespace

// Becomes null when the bar is deleted, for example along with a window that owns it; the next
// Instance call then builds a new one.
QPointer<MainMenuBar> MainMenuBar::sInstance;

MainMenuBar* MainMenuBar::Instance() {
    if (!sInstance) sInstance = new MainMenuBar();
    return sInstance;
}

MainMenuBar::MainMenuBar() {
    setObjectName(QStringLiteral("MainMenuBar"));
    FileMenu();
    EditMenu();
    TeamMenu();
    ProfilesMenu();
    SigningMenu();
    HelpMenu();
    // Runs after all menus exist, so that the items start out in the state the handlers bound so
    // far call for.
    UpdateMenus();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FollowFocus(now); });
}

// Finds the control that an editing command works on. The remembered control is used only while it
// is still in the bar's window; after a move to another window it is ignored and the answer may be
// null.
QWidget* MainMenuBar::FocusedControl() const {
    const QWidget* own = window();
    QWidget* focused = own ? own->focusWidget() : nullptr;
    // The bar itself takes the focus while the keyboard walks its menus (Alt+E, F10); the commands
    // still act on the control that had it before.
    if (focused == this) return mControl && mControl->window() == own ? mControl.data() : nullptr;
    return focused;
}

void MainMenuBar::FollowFocus(QWidget* now) {
    // A change of the selection in the window's focused text control changes what Cut and Copy can do.
    if (now && now != this && now->window() == window()) {
        mControl = now;
        // Only one control is watched at a time. Without this, each control visited earlier would
        // go on triggering refreshes, and returning to one would connect it twice.
        disconnect(mSelectionWatch);
        if (auto* e = qobject_cast<QLineEdit*>(now))
            mSelectionWatch = connect(e, &QLineEdit::selectionChanged, this, &MainMenuBar::UpdateEditItems);
        else if (auto* e = qobject_cast<QTextEdit*>(now))
            mSelectionWatch = connect(e, &QTextEdit::copyAvailable, this, &MainMenuBar::UpdateEditItems);
        else if (auto* e = qobject_cast<QPlainTextEdit*>(now))
            mSelectionWatch = connect(e, &QPlainTextEdit::copyAvailable, this, &MainMenuBar::UpdateEditItems);
    }
    // Also runs when the focus went to another window or to nothing, since the items may no longer
    // apply.
    UpdateEditItems();
}

// Lighter than UpdateMenus, because it runs on selection changes: it touches the editing items
// alone, drops no bindings and does not emit menuBarSelected.
void MainMenuBar::UpdateEditItems() {
    for (QAction* a : findChildren<QAction*>())
        if (IsEditCommand(a->objectName()) && a->property(kAutoEnabled).toBool()) a->setEnabled(HasHandler(a->objectName()));
}

QMenu* MainMenuBar::AddMenuOfBar(const QString& name, const QString& text, bool visible) {
    auto* menu = new QMenu(text, this);
    menu->setObjectName(name);
    // Menu searches the menu objects and Item searches the actions, so the name is set on both.
    menu->menuAction()->setObjectName(name);
    menu->menuAction()->setVisible(visible);
    // Recomputes the items just before the menu opens, which catches changes that no signal
    // announced.
    connect(menu, &QMenu::aboutToShow, this, &MainMenuBar::UpdateMenus);
    addMenu(menu);
    return menu;
}

// The menu is looked up by name, so AddMenuOfBar has to come first for menuName. The item's own
// name is the key by which handlers are bound and Dispatch finds them; separators get neither a
// shortcut nor a connection.
QAction* MainMenuBar::AddItem(const QString& menuName, const QString& name, const QString& text,
                              const QString& shortcut, QAction::MenuRole role, bool autoEnabled) {
    QMenu* menu = Menu(menuName);
    QAction* item = MenuItemExtensions::NewItem(text, menu);
    item->setObjectName(name);
    item->setMenuRole(role);
    item->setProperty(kAutoEnabled, autoEnabled);
    if (!item->isSeparator()) {
        if (!shortcut.isEmpty()) item->setShortcut(Shortcut(shortcut));
        connect(item, &QAction::triggered, this, [this, item] { Dispatch(item); });
    }
    // Not auto-enabled: only code enables it.
    if (!autoEnabled) item->setEnabled(false);
    menu->addAction(item);
    return item;
}

void MainMenuBar::FileMenu() {
    AddMenuOfBar(QStringLiteral("FileMenu"), QStringLiteral("&File"));
    // Needs no bound handler: HasHandler always accepts this name and Dispatch has a built-in
    // action for it. A bound handler that answers true takes its place.
    AddItem(QStringLiteral("FileMenu"), QStringLiteral("FileQuit"), QStringLiteral("&Quit"), QStringLiteral("Cmd+Q"),
            QAction::QuitRole);
}

void MainMenuBar::EditMenu() {
    const QString m = QStringLiteral("EditMenu");
    AddMenuOfBar(m, QStringLiteral("&Edit"));
    AddItem(m, QStringLiteral("EditUndo"), QStringLiteral("&Undo"), QStringLiteral("Cmd+Z"));
    AddItem(m, QStringLiteral("EditSeparator1"), QStringLiteral("-"));
    AddItem(m, QStringLiteral("EditCut"), QStringLiteral("Cu&t"), QStringLiteral("Cmd+X"));
    AddItem(m, QStringLiteral("EditCopy"), QStringLiteral("&Copy"), QStringLiteral("Cmd+C"));
    AddItem(m, QStringLiteral("EditPaste"), QStringLiteral("&Paste"), QStringLiteral("Cmd+V"));
    AddItem(m, QStringLiteral("EditClear"), QStringLiteral("&Delete"));
    AddItem(m, QStringLiteral("EditSeparator2"), QStringLiteral("-"));
    AddItem(m, QStringLiteral("EditSelectAll"), QStringLiteral("Select &All"), QStringLiteral("Cmd+A"));
    AddItem(m, QStringLiteral("UntitledSeparator"), QStringLiteral("-"));
    // Not one of the editing commands despite its prefix, so it stays disabled until a handler is
    // bound. The role lets Qt move it to the application menu on macOS.
    AddItem(m, QStringLiteral("EditPreferences"), QStringLiteral("Preferences"), QStringLiteral("Cmd+,"),
            QAction::PreferencesRole);
}

void MainMenuBar::TeamMenu() {
    // Starts without items; nothing is added to it here.
    AddMenuOfBar(QStringLiteral("TeamMenu"), QStringLiteral("Team"));
}

void MainMenuBar::ProfilesMenu() {
    const QString m = QStringLiteral("ProfilesMenu");
    AddMenuOfBar(m, QStringLiteral("Profiles"));
    AddItem(m, QStringLiteral("ProfilesCleanup"), QStringLiteral("Cleanup"), QStringLiteral("Cmd+K"));
    AddItem(m, QStringLiteral("ProfilesDownload"), QStringLiteral("Download"), QStringLiteral("Cmd+Shift+D"));
    AddItem(m, QStringLiteral("ProfilesRefresh"), QStringLiteral("Refresh"), QStringLiteral("Cmd+R"));
    AddItem(m, QStringLiteral("UntitledSeparator0"), QStringLiteral("-"));
    // The lower-case first letter does no harm, since handlers and lookups ignore case.
    AddItem(m, QStringLiteral("profilesXcodeVersion"), QStringLiteral("Xcode 16"), QStringLiteral("Cmd+Shift+X"));
}

void MainMenuBar::SigningMenu() {
    // The menu starts hidden and its one item disabled. Both must be changed before the command
    // can run, because IsReachable tests the item and its menu.
    AddMenuOfBar(QStringLiteral("SigningMenu"), QStringLiteral("Signing"), false);
    AddItem(QStringLiteral("SigningMenu"), QStringLiteral("SigningSign"), QStringLiteral("Sign"),
            QStringLiteral("Cmd+Shift+S"), QAction::NoRole, false);
}

void MainMenuBar::HelpMenu() {
    const QString m = QStringLiteral("HelpMenu");
    AddMenuOfBar(m, QStringLiteral("&Help"));
    AddItem(m, QStringLiteral("HelpAbout"), QStringLiteral("About\u2026"), {}, QAction::ApplicationSpecificRole);
    AddItem(m, QStringLiteral("HelpQuickStart"), QStringLiteral("Quick Start"));
    // The separator carries the same role as its neighbours so that Qt treats them alike when it
    // moves items to the application menu on macOS.
    AddItem(m, QStringLiteral("UntitledSeparator1"), QStringLiteral("-"), {}, QAction::ApplicationSpecificRole);
    AddItem(m, QStringLiteral("HelpCheckForUpdates"), QStringLiteral("Check For Updates..."), {},
            QAction::ApplicationSpecificRole);
}

QAction* MainMenuBar::Item(const QString& name) const {
    for (QAction* a : findChildren<QAction*>())
        if (a->objectName().compare(name, Qt::CaseInsensitive) == 0) return a;
    return nullptr;
}

QMenu* MainMenuBar::Menu(const QString& name) const {
    // Only direct children are searched, so a submenu inside one of the menus is not found by
    // this.
    for (QMenu* m : findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        if (m->objectName().compare(name, Qt::CaseInsensitive) == 0) return m;
    return nullptr;
}

void MainMenuBar::BindApplicationHandler(const QString& name, Handler handler) {
    // One handler per name: binding the same name again replaces the earlier one. This may be
    // called before the bar exists; the constructor's UpdateMenus then takes the handler into
    // account.
    applicationHandlers.insert(name.toLower(), std::move(handler));
    if (sInstance) sInstance->UpdateMenus();
}

void MainMenuBar::BindHandler(QWidget* window, const QString& name, Handler handler) {
    if (!window) throw NilObjectException(QStringLiteral("No window to bind the menu handler \"%1\" to.").arg(name));
    // Unlike the application's handlers these add up: for the same window and name the earlier
    // binding is asked first, and the later one only if that answers false.
    windowBindings.push_back({window, name.toLower(), std::move(handler)});
    // One connection per window is enough however many handlers it binds. Qt clears QPointers
    // before it emits destroyed, so UpdateMenus already sees the dead window's entries as null and
    // removes them.
    connect(window, &QObject::destroyed, this, &MainMenuBar::UpdateMenus, Qt::UniqueConnection);
    UpdateMenus();
}

// Tells whether an item should be enabled, without calling any handler. A binding counts only for
// the window the bar is in, so the same item can be enabled in one window and disabled in the
// next.
bool MainMenuBar::HasHandler(const QString& name) const {
    const QString key = name.toLower();
    if (applicationHandlers.contains(key) || key == QLatin1String("filequit")) return true;
    if (IsEditCommand(key) && EditCommandApplies(FocusedControl(), key)) return true;
    QWidget* own = window();
    for (const WindowBinding& b : windowBindings)
        if (b.window && b.window == own && b.name == key) return true;
    return false;
}

void MainMenuBar::UpdateMenus() {
    std::erase_if(windowBindings, [](const WindowBinding& b) { return b.window.isNull(); });
    for (QAction* a : findChildren<QAction*>()) {
        if (a->isSeparator() || a->menu() || !a->property(kAutoEnabled).toBool()) continue;
        a->setEnabled(HasHandler(a->objectName()));
    }
    // Emitted after the loop, so what a receiver changes on an item is not overwritten in the same
    // pass.
    emit menuBarSelected();
}

// Follows the item up through the menus that hold it and fails if one of them is hidden or
// disabled. SigningSign stays unreachable while SigningMenu is hidden, even if the item itself is
// enabled. The recursion ends at the bar, which is not a QMenu.
bool MainMenuBar::IsReachable(const QAction* item) {
    if (!item || !item->isVisible() || !item->isEnabled()) return false;
    for (QObject* o : item->associatedObjects()) {
        if (const auto* menu = qobject_cast<const QMenu*>(o)) {
            if (!IsReachable(menu->menuAction())) return false;
        }
    }
    return true;
}

void MainMenuBar::Dispatch(QAction* item) {
    // Checked at the moment of triggering too, so a command started by a shortcut or from code
    // obeys the state of its menus.
    if (!IsReachable(item)) return;
    const QString key = item->objectName().toLower();
    Guard::Command([&] {
        // The frontmost window answers first, then the application object.
        QWidget* own = window();
        const std::vector<WindowBinding> bindings = windowBindings;  // a handler may bind more
        for (const WindowBinding& b : bindings)
            if (b.window && b.window == own && b.name == key && b.handler && b.handler()) return;
        if (const auto it = applicationHandlers.constFind(key); it != applicationHandlers.constEnd()) {
            // A copy, because the handler may bind its own name again, which would replace the
            // stored function while it is running.
            const Handler h = *it;
            if (h && h()) return;
        }
        // Reached only when no handler answered true, so a window can override an editing command
        // or quitting.
        if (IsEditCommand(key)) {
            RunEditCommand(FocusedControl(), key);
        } else if (key == QLatin1String("filequit")) {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        }
    });
}

// The base class handles the event first, so the bar has settled in its new parent before the
// items are worked out for that window.
bool MainMenuBar::event(QEvent* e) {
    const bool result = QMenuBar::event(e);
    // Moving to another window changes which window's handlers answer.
    if (e->type() == QEvent::ParentChange) UpdateMenus();
    return result;
}
