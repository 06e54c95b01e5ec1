#include "app/App.h"

#include "app/Startup.h"
#include "core/Exceptions.h"
#include "core/OffThread.h"
#include "core/Version.h"
#include "shell/Guard.h"
#include "shell/Logging.h"

#include <QStringList>

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QString TypeName(const std::exception& e) {
    if (const auto* runtime = dynamic_cast<const RuntimeException*>(&e)) return QString::fromLatin1(runtime->TypeName());
    return QStringLiteral("std::exception");
}

// The call stack at the point the exception reached its handler, innermost frame first. C++ keeps no
// stack with an exception, so this is where it surfaced, not where it was raised.
QStringList CallStack() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    QStringList entries;
    // The first two frames are this function and the log writer.
    for (int i = 2; i < count; ++i)
        entries.append(symbols ? QString::fromLocal8Bit(symbols.get()[i])
                               : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16));
    return entries;
}

}  // namespace

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Corvinet"));
    setApplicationVersion(QStringLiteral("%1.%2.%3").arg(Core::Version::kMajor).arg(Core::Version::kMinor).arg(Core::Version::kBug));
    // The application's end waits for the global pool's threads: long work there gives up from then.
    Core::SetQuitting(false);
    connect(this, &QCoreApplication::aboutToQuit, this, [] { Core::SetQuitting(true); });
}

App::~App() {
    // Also when the loop never ran, or ended without aboutToQuit.
    Core::SetQuitting(true);
}

App* App::Instance() {
    return dynamic_cast<App*>(QCoreApplication::instance());
}

int App::MajorVersion() const {
    return Core::Version::kMajor;
}
int App::MinorVersion() const {
    return Core::Version::kMinor;
}
int App::BugVersion() const {
    return Core::Version::kBug;
}
int App::NonReleaseVersion() const {
    return Core::Version::kNonRelease;
}
int App::StageCode() const {
    return Core::Version::kStageCode;
}

void App::Event_Opening() {
    setQuitOnLastWindowClosed(true);
    // The log first: the later steps write their failures there.
    Startup::Calls& calls = Startup::Current();
    calls.loggingInit();
    calls.prefsLoad();
    calls.apiLoginLoad();
    calls.checkForUpdates(false);
}

bool App::Event_UnhandledException(const std::exception& e) {
    LogUnhandledException(e, StageCode(), Logging::WriteLine);
    return false;
}

void App::LogUnhandledException(const std::exception& e, int stageCode,
                                const std::function<void(const QString&)>& writeLine) {
    if (stageCode >= 3) return;
    writeLine(TypeName(e));
    writeLine(CallStack().join(QLatin1Char('\n')));
}

bool App::_helpAbout_Action(int) {
    try {
        Startup::Current().showAbout();
        return true;
    } catch (const std::exception& e) {
        HandleUnhandledException(e);
        return false;
    }
}

bool App::_helpCheckForUpdates_Action() {
    try {
        Startup::Current().checkForUpdates(true);
        return true;
    } catch (const std::exception& e) {
        HandleUnhandledException(e);
        return false;
    }
}

void App::HandleUnhandledException(const std::exception& e) noexcept {
    try {
        if (Event_UnhandledException(e)) return;
    } catch (...) {
        // The handler itself never raises; should it, the default handling still follows.
    }
    const QString why = DescribeException(e);
    std::fprintf(stderr, "Corvinet: unhandled %s\n", why.toLocal8Bit().constData());
    // The first failure is the one the user is told about.
    if (mFailure.isEmpty()) mFailure = why;
    // Before the loop runs the start-up sees the failure itself; an exit asked for then would only
    // make the first dialog's loop return at once.
    if (mRunning) QCoreApplication::exit(1);
}

QString App::DescribeException(const std::exception& e) {
    return Guard::Describe(e);
}

QString App::TakeFailure() {
    return std::exchange(mFailure, QString());
}

int App::Run() {
    mRunning = true;
    const int status = exec();
    mRunning = false;
    return status;
}

bool App::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        HandleUnhandledException(e);
    } catch (...) {
        HandleUnhandledException(std::runtime_error("An exception of unknown type"));
    }
    return false;
}
