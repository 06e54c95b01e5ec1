// Runs the real start-up with one step made to fail (the first argument names it, "AboutOpen" to
// leave the About window open when the main window closes, or "none") and
// prints each step as it runs, with what the step may rely on at that moment. tst_startup reads it.

#include "app/App.h"
#include "app/Startup.h"
#include "core/Exceptions.h"
#include "shell/MainMenuBar.h"
#include "shell/Prefs.h"
#include "windows/AboutWindow.h"

#include <QAction>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

QString gFailing;

void Trace(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void Step(const QString& name, const QString& state = {}) {
    Trace(state.isEmpty() ? name : name + QLatin1Char(' ') + state);
    if (name == gFailing) throw IOException(QStringLiteral("%1 failed").arg(name));
}

QString AppState() {
    const bool app = App::Instance() != nullptr;
    const QAction* about = app ? MainMenuBar::Instance()->Item(QStringLiteral("HelpAbout")) : nullptr;
    return QStringLiteral("app=%1 about=%2").arg(app ? 1 : 0).arg(about && about->isEnabled() ? 1 : 0);
}

bool PrefsLoaded() {
    try {
        Prefs::Value(QStringLiteral("current_team_id"));
        return true;
    } catch (const NilObjectException&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    gFailing = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    Startup::Calls& calls = Startup::Current();
    const Startup::Calls real = calls;
    calls.initFileTypes = [real] {
        Step(QStringLiteral("InitFileTypes"), AppState());
        real.initFileTypes();
    };
    calls.loggingInit = [real] {
        Step(QStringLiteral("Logging.Init"), AppState());
        real.loggingInit();
    };
    calls.prefsLoad = [real] {
        Step(QStringLiteral("Prefs.Load"));
        real.prefsLoad();
    };
    calls.apiLoginLoad = [real] {
        Step(QStringLiteral("APILogin.Load"));
        real.apiLoginLoad();
    };
    // Recorded only: a real check would reach for the update server.
    calls.checkForUpdates = [](bool interactive) { Step(interactive ? "CheckForUpdates(true)" : "CheckForUpdates(false)"); };
    calls.fatalNotice = [](const QString& why) { Trace(QStringLiteral("notice ") + why); };

    return Startup::_Main(argc, argv, [] {
        Step(QStringLiteral("MakeDefaultView"), QStringLiteral("prefs=%1").arg(PrefsLoaded() ? 1 : 0));
        QObject::connect(App::Instance(), &QGuiApplication::lastWindowClosed, [] { Trace(QStringLiteral("last window closed")); });
        QObject::connect(App::Instance(), &QCoreApplication::aboutToQuit, [] { Trace(QStringLiteral("quit")); });
        auto* window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        if (gFailing == QLatin1String("Event")) {
            QTimer::singleShot(0, window, [] { Step(QStringLiteral("Event")); });
        } else if (gFailing == QLatin1String("AboutOpen")) {
            // The About window keeps the application running after the main window closes; closing
            // it too ends the application.
            App::Instance()->_helpAbout_Action(0);
            QTimer::singleShot(0, window, &QWidget::close);
            // Two turns of the loop later, so that a quit asked for by the close has been carried out.
            QTimer::singleShot(0, [] {
                QTimer::singleShot(0, [] {
                    Trace(QStringLiteral("still running"));
                    if (AboutWindow* about = AboutWindow::Shared()) about->close();
                });
            });
        } else {
            // Closing the only window ends the application.
            QTimer::singleShot(0, window, &QWidget::close);
        }
    });
}
