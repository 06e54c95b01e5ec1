#pragma once
// The start-up of the process, step by step. Each step runs only when the one before it returned
// normally; an exception that escapes a step ends the start-up, and the process, with status 1.

#include <QString>

#include <functional>
#include <memory>

class App;

namespace Startup {

// What start-up calls in the other subsystems. Each member starts as the real call; tests and the
// start-up probe replace single members to watch the order or to make one step fail.
struct Calls {
    std::function<void()> initFileTypes;
    std::function<void()> loggingInit;
    std::function<void()> prefsLoad;
    std::function<void()> apiLoginLoad;
    std::function<void(bool interactive)> checkForUpdates;
    std::function<void()> showAbout;
    // Tells the user why the application ends (a message box; standard error without an application).
    std::function<void(const QString& why)> fatalNotice;
};
Calls& Current();
// Puts the real calls back.
void ResetCalls();

using ViewMaker = std::function<void()>;

// The whole run: early start-up, the application's opening, the default window, then the event loop
// until the application quits. Answers the process's exit status.
int _Main(int& argc, char** argv, const ViewMaker& makeDefaultView);

// High-resolution drawing, file types, the application object with its menu bar and Help handlers.
std::unique_ptr<App> _EarlyStartup(int& argc, char** argv);
void _InitFileTypes();
std::unique_ptr<App> _NewAppInstance(int& argc, char** argv);
// Platform callbacks and menu handlers hand their exceptions to the application object.
void InstallExceptionHooks();
void _ApplicationAddMenuHandlers();
// After the application's opening: the default window.
void _LateStartup(const ViewMaker& makeDefaultView);
void _MakeDefaultView(const ViewMaker& makeDefaultView);

}  // namespace Startup
