#pragma once
// The application's menu bar: File, Edit, Team, Profiles, Signing and Help. Items are found by
// name (case ignored) and answered by handlers bound by name, either for the whole application or
// for the window that shows the bar.

#include <QMenuBar>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;

class MainMenuBar : public QMenuBar {
    Q_OBJECT
public:
    // Answers true when it handled the choice.
    using Handler = std::function<bool()>;

    // The one shared bar, built on the first call (and again should its window have deleted it).
    static MainMenuBar* Instance();

    // The item of that name (menus included, as their menu item); nullptr when there is none.
    QAction* Item(const QString& name) const;
    // The menu of that name ("FileMenu", "TeamMenu", ...); nullptr when there is none.
    QMenu* Menu(const QString& name) const;

    // Handlers of the application object; they live as long as the process.
    static void BindApplicationHandler(const QString& name, Handler handler);
    // Handlers of a window; they answer while the bar is that window's and go with the window.
    void BindHandler(QWidget* window, const QString& name, Handler handler);

    // Sets every auto-enabled item's enabled state from the bound handlers, then emits
    // menuBarSelected so the window can adjust the rest. Runs before any of the menus opens and
    // whenever handlers change; windows call it when what their items depend on changes, because a
    // shortcut fires without its menu ever being opened.
    void UpdateMenus();

    // Whether a choice of the item may run: it is visible and enabled, and so is every menu that
    // holds it (a hidden menu's shortcuts do nothing).
    static bool IsReachable(const QAction* item);

    // Whether a choice of the named item would reach a handler, in the window that shows the bar or
    // the application; items without one are disabled rather than doing nothing. The Edit menu's
    // commands answer where the window's focused control can carry them out.
    bool HasHandler(const QString& name) const;

signals:
    // The bar is about to be shown: the window enables its own items and fills the Team menu.
    void menuBarSelected();

protected:
    bool event(QEvent* e) override;

private:
    MainMenuBar();

    void FileMenu();
    void EditMenu();
    void TeamMenu();
    void ProfilesMenu();
    void SigningMenu();
    void HelpMenu();

    QMenu* AddMenuOfBar(const QString& name, const QString& text, bool visible = true);
    QAction* AddItem(const QString& menuName, const QString& name, const QString& text,
                     const QString& shortcut = {}, QAction::MenuRole role = QAction::NoRole, bool autoEnabled = true);
    void Dispatch(QAction* item);
    // The control that has the keyboard focus in the window that shows the bar; while the bar has
    // it, the control that had it before.
    QWidget* FocusedControl() const;
    void FollowFocus(QWidget* now);
    void UpdateEditItems();

    static QPointer<MainMenuBar> sInstance;
    QMetaObject::Connection mSelectionWatch;
    // The last control of the bar's window that had the keyboard focus.
    QPointer<QWidget> mControl;
};
