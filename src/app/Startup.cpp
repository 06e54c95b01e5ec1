#include "app/Startup.h"

#include "app/App.h"
#include "core/Exceptions.h"
#include "shell/Guard.h"
#include "service/APILogin.h"
#include "shell/FileTypeGroup1.h"
#include "shell/Logging.h"
#include "shell/MainMenuBar.h"
#include "shell/Prefs.h"
#include "updates/Updates.h"
#include "windows/AboutWindow.h"

#include <QMessageBox>

#include <cstdio>

namespace Startup {

namespace {

void ShowFatalNotice(const QString& why) {
    std::fprintf(stderr, "Corvinet has to quit: %s\n", why.toLocal8Bit().constData());
    if (!App::Instance()) return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Corvinet"),
                    QStringLiteral("Corvinet has to quit because of an unexpected error."), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(why);
    box.exec();
}

Calls RealCalls() {
    Calls calls;
    calls.initFileTypes = FileTypeGroup1::_Initialize;
    calls.loggingInit = Logging::Init;
    calls.prefsLoad = Prefs::Load;
    // The keyring answers when it can: the main window shows meanwhile and takes the teams then.
    calls.apiLoginLoad = Apple::APILogin::StartLoad;
    calls.checkForUpdates = Updates::CheckForUpdates;
    calls.showAbout = AboutWindow::ShowShared;
    calls.fatalNotice = ShowFatalNotice;
    return calls;
}

// Runs one phase of the start-up. An exception goes to the application object when it exists; the
// answer is the failure that ends the start-up, or "" to go on.
template <class F>
QString RunPhase(F&& phase) {
    const auto fail = [](const std::exception& e) {
        App* app = App::Instance();
        if (!app) return App::DescribeException(e);
        app->HandleUnhandledException(e);
        return QString();
    };
    try {
        phase();
    } catch (const std::exception& e) {
        if (QString failure = fail(e); !failure.isEmpty()) return failure;
    } catch (...) {
        if (QString failure = fail(std::runtime_error("An exception of unknown type")); !failure.isEmpty()) return failure;
    }
    App* app = App::Instance();
    return app ? app->TakeFailure() : QString();
}

}  // namespace

Calls& Current() {
    static Calls calls = RealCalls();
    return calls;
}

void ResetCalls() {
    Current() = RealCalls();
}

int _Main(int& argc, char** argv, const ViewMaker& makeDefaultView) {
    std::unique_ptr<App> app;
    QString failure = RunPhase([&] { app = _EarlyStartup(argc, argv); });
    if (failure.isEmpty()) failure = RunPhase([&] { app->Event_Opening(); });
    if (failure.isEmpty()) failure = RunPhase([&] { _LateStartup(makeDefaultView); });
    int status = 1;
    if (failure.isEmpty()) failure = RunPhase([&] { status = app->Run(); });
    if (!failure.isEmpty()) {
        Current().fatalNotice(failure);
        return 1;
    }
    return status;
}

std::unique_ptr<App> _EarlyStartup(int& argc, char** argv) {
    // Qt draws at the screen's full resolution by itself; fractional scale factors are kept as they are
    // rather than rounded. The light or dark appearance comes from the desktop's palette.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    _InitFileTypes();
    std::unique_ptr<App> app = _NewAppInstance(argc, argv);
    _ApplicationAddMenuHandlers();
    return app;
}

void _InitFileTypes() {
    Current().initFileTypes();
}

std::unique_ptr<App> _NewAppInstance(int& argc, char** argv) {
    auto app = std::make_unique<App>(argc, argv);
    // Built now; the main window takes it as its own bar when it is made.
    MainMenuBar::Instance();
    InstallExceptionHooks();
    return app;
}

void InstallExceptionHooks() {
    const auto toApp = [](const std::exception& e) {
        if (App* app = App::Instance()) app->HandleUnhandledException(e);
    };
    Guard::SetUnhandledHandler(toApp);
}

void _ApplicationAddMenuHandlers() {
    MainMenuBar::BindApplicationHandler(QStringLiteral("helpAbout"), [] {
        App* app = App::Instance();
        return app && app->_helpAbout_Action(0);
    });
    MainMenuBar::BindApplicationHandler(QStringLiteral("helpCheckForUpdates"), [] {
        App* app = App::Instance();
        return app && app->_helpCheckForUpdates_Action();
    });
}

void _LateStartup(const ViewMaker& makeDefaultView) {
    _MakeDefaultView(makeDefaultView);
}

void _MakeDefaultView(const ViewMaker& makeDefaultView) {
    if (!makeDefaultView) throw NilObjectException(QStringLiteral("No default window to open."));
    makeDefaultView();
}

}  // namespace Startup
