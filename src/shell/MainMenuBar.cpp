#include "MainMenuBar.h"

#include "Logging.h"
#include "core/Exceptions.h"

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

const char* const kAutoEnabled = "cvtAutoEnabled";

struct WindowBinding {
    QPointer<QWidget> window;
    QString name;
    MainMenuBar::Handler handler;
};

QHash<QString, MainMenuBar::Handler> applicationHandlers;  // keys in lower case
std::vector<WindowBinding> windowBindings;
MainMenuBar::ExceptionHandler exceptionHandler;

// The macOS shortcuts of the items, with Cmd as Ctrl.
QKeySequence Shortcut(const QString& mac) {
    QString s = mac;
    s.replace(QLatin1String("Cmd"), QLatin1String("Ctrl"));
    return QKeySequence(s, QKeySequence::PortableText);
}

// The standard editing commands of the focused text control.
bool RunEditCommand(const QString& name) {
    QWidget* w = QApplication::focusWidget();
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
    return false;
}

bool IsEditCommand(const QString& name) {
    static const QStringList names{"editundo", "editcut", "editcopy", "editpaste", "editclear", "editselectall"};
    return names.contains(name.toLower());
}

}  // namespace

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
    UpdateMenus();
}

QMenu* MainMenuBar::AddMenuOfBar(const QString& name, const QString& text, bool visible) {
    auto* menu = new QMenu(text, this);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    menu->menuAction()->setVisible(visible);
    connect(menu, &QMenu::aboutToShow, this, &MainMenuBar::UpdateMenus);
    addMenu(menu);
    return menu;
}

QAction* MainMenuBar::AddItem(const QString& menuName, const QString& name, const QString& text,
                              const QString& shortcut, QAction::MenuRole role, bool autoEnabled) {
    QMenu* menu = Menu(menuName);
    auto* item = new QAction(text, menu);
    item->setObjectName(name);
    item->setMenuRole(role);
    item->setProperty(kAutoEnabled, autoEnabled);
    if (text == QLatin1String("-")) {
        item->setSeparator(true);
    } else {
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
    AddItem(m, QStringLiteral("EditPreferences"), QStringLiteral("Preferences"), QStringLiteral("Cmd+,"),
            QAction::PreferencesRole);
}

void MainMenuBar::TeamMenu() {
    AddMenuOfBar(QStringLiteral("TeamMenu"), QStringLiteral("Team"));
}

void MainMenuBar::ProfilesMenu() {
    const QString m = QStringLiteral("ProfilesMenu");
    AddMenuOfBar(m, QStringLiteral("Profiles"));
    AddItem(m, QStringLiteral("ProfilesCleanup"), QStringLiteral("Cleanup"), QStringLiteral("Cmd+K"));
    AddItem(m, QStringLiteral("ProfilesDownload"), QStringLiteral("Download"), QStringLiteral("Cmd+Shift+D"));
    AddItem(m, QStringLiteral("ProfilesRefresh"), QStringLiteral("Refresh"), QStringLiteral("Cmd+R"));
    AddItem(m, QStringLiteral("UntitledSeparator0"), QStringLiteral("-"));
    AddItem(m, QStringLiteral("profilesXcodeVersion"), QStringLiteral("Xcode 16"), QStringLiteral("Cmd+Shift+X"));
}

void MainMenuBar::SigningMenu() {
    AddMenuOfBar(QStringLiteral("SigningMenu"), QStringLiteral("Signing"), false);
    AddItem(QStringLiteral("SigningMenu"), QStringLiteral("SigningSign"), QStringLiteral("Sign"),
            QStringLiteral("Cmd+Shift+S"), QAction::NoRole, false);
}

void MainMenuBar::HelpMenu() {
    const QString m = QStringLiteral("HelpMenu");
    AddMenuOfBar(m, QStringLiteral("&Help"));
    AddItem(m, QStringLiteral("HelpAbout"), QStringLiteral("About\u2026"), {}, QAction::ApplicationSpecificRole);
    AddItem(m, QStringLiteral("HelpQuickStart"), QStringLiteral("Quick Start"));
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
    for (QMenu* m : findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        if (m->objectName().compare(name, Qt::CaseInsensitive) == 0) return m;
    return nullptr;
}

void MainMenuBar::BindApplicationHandler(const QString& name, Handler handler) {
    applicationHandlers.insert(name.toLower(), std::move(handler));
    if (sInstance) sInstance->UpdateMenus();
}

void MainMenuBar::BindHandler(QWidget* window, const QString& name, Handler handler) {
    if (!window) throw NilObjectException(QStringLiteral("No window to bind the menu handler \"%1\" to.").arg(name));
    windowBindings.push_back({window, name.toLower(), std::move(handler)});
    connect(window, &QObject::destroyed, this, &MainMenuBar::UpdateMenus, Qt::UniqueConnection);
    UpdateMenus();
}

bool MainMenuBar::HasHandler(const QString& name) const {
    const QString key = name.toLower();
    if (applicationHandlers.contains(key) || IsEditCommand(key) || key == QLatin1String("filequit")) return true;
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
    emit menuBarSelected();
}

bool MainMenuBar::IsReachable(const QAction* item) {
    if (!item || !item->isVisible() || !item->isEnabled()) return false;
    for (QObject* o : item->associatedObjects()) {
        if (const auto* menu = qobject_cast<const QMenu*>(o)) {
            if (!IsReachable(menu->menuAction())) return false;
        }
    }
    return true;
}

void MainMenuBar::SetExceptionHandler(ExceptionHandler handler) {
    exceptionHandler = std::move(handler);
}

void MainMenuBar::RunGuarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        if (exceptionHandler) {
            exceptionHandler(e);
        } else if (const auto* re = dynamic_cast<const RuntimeException*>(&e)) {
            Logging::WriteLine(QString::fromLatin1(re->TypeName()));
        } else {
            Logging::WriteLine(QString::fromLocal8Bit(e.what()));
        }
    }
}

void MainMenuBar::Dispatch(QAction* item) {
    if (!IsReachable(item)) return;
    const QString key = item->objectName().toLower();
    RunGuarded([&] {
        // The frontmost window answers first, then the application object.
        QWidget* own = window();
        const std::vector<WindowBinding> bindings = windowBindings;  // a handler may bind more
        for (const WindowBinding& b : bindings)
            if (b.window && b.window == own && b.name == key && b.handler && b.handler()) return;
        if (const auto it = applicationHandlers.constFind(key); it != applicationHandlers.constEnd()) {
            const Handler h = *it;
            if (h && h()) return;
        }
        if (IsEditCommand(key)) {
            RunEditCommand(key);
        } else if (key == QLatin1String("filequit")) {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        }
    });
}

bool MainMenuBar::event(QEvent* e) {
    const bool result = QMenuBar::event(e);
    // Moving to another window changes which window's handlers answer.
    if (e->type() == QEvent::ParentChange) UpdateMenus();
    return result;
}
