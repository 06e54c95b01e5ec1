#pragma once
// The application object: its version data, the opening steps, the path of an exception that nothing
// else caught, and the two Help commands that belong to the application rather than to a window.

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    ~App() override;

    // The application object; nullptr before it is made and after it is gone.
    static App* Instance();

    int MajorVersion() const;
    int MinorVersion() const;
    int BugVersion() const;
    int NonReleaseVersion() const;
    // 0 development, 1 alpha, 2 beta, 3 final.
    int StageCode() const;

    // Quit with the last window, then the log, the preferences, every team's credentials and a silent
    // update check, in this order. A step that raises ends it there; the exception passes on.
    void Event_Opening();

    // Logs the exception in development, alpha and beta builds; never marks it handled.
    bool Event_UnhandledException(const std::exception& e);
    // The log lines of that rule: below stage 3 the exception's type name, then the call stack.
    static void LogUnhandledException(const std::exception& e, int stageCode,
                                      const std::function<void(const QString&)>& writeLine);

    // Help > About: shows the about window. False when showing it failed (the failure was reported).
    bool _helpAbout_Action(int index);
    // Help > Check For Updates: starts an interactive check. False when it could not be started.
    bool _helpCheckForUpdates_Action();

    // Where every exception that reached a toolkit or platform boundary ends up. Unless
    // Event_UnhandledException handles it, the application ends: every event loop is left, the
    // start-up returns with status 1 and the user is told why.
    void HandleUnhandledException(const std::exception& e) noexcept;
    // "Type: message", as the user is told of a failure that ends the application.
    static QString DescribeException(const std::exception& e);
    // The failure that ends the application ("" when there is none); taking it clears it.
    QString TakeFailure();

    // The event loop, until the application quits; answers its exit status.
    int Run();

    // An exception from an event handler stops here instead of unwinding into the toolkit.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QString mFailure;
    bool mRunning = false;
};
