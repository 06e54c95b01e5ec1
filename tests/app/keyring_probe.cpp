// Runs the real start-up with the main window against the session's keyring (the update check is
// recorded only). Prints "shown" once the main window is made, then, a turn of the loop after
// "creds_update" comes, what the window took from the keyring's answer: "answered: teams N, title T,
// Apple lists enabled|disabled", and "told: <message> | <detail>" when it tells that the stored
// credentials could not be read; then it closes every window. With the argument "quit" it closes
// them as soon as the window is made instead, before the keyring can have answered. tst_startup
// reads it.

#include "app/App.h"
#include "app/Startup.h"
#include "mainwindow/MainWindow.h"
#include "platform/RelatedItemsListbox.h"
#include "service/APILogin.h"
#include "shell/Messaging.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void Trace(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Answered : public Messaging::MessageReceiver {
public:
    explicit Answered(MainWindow* window) : mWindow(window) {}
    void Message(const QString& key, const std::any&) override {
        if (key != QLatin1String("creds_update")) return;
        // The window takes the message after this receiver: what it did shows a turn later.
        QTimer::singleShot(0, [window = mWindow] {
            Trace(QStringLiteral("answered: teams %1, title %2, Apple lists %3")
                      .arg(Apple::APILogin::Count())
                      .arg(window->windowTitle(), window->CertList()->isEnabled() ? QStringLiteral("enabled")
                                                                                    : QStringLiteral("disabled")));
            if (const auto* told = window->findChild<QMessageBox*>(QStringLiteral("ErrorDialog")))
                Trace(QStringLiteral("told: %1 | %2").arg(told->text(), told->informativeText()));
            QApplication::closeAllWindows();
        });
    }

private:
    MainWindow* mWindow;
};

std::shared_ptr<Answered> gAnswered;

}  // namespace

int main(int argc, char** argv) {
    const bool quitAtOnce = argc > 1 && qstrcmp(argv[1], "quit") == 0;
    Startup::Current().checkForUpdates = [](bool) {};
    return Startup::_Main(argc, argv, [quitAtOnce] {
        MainWindow* window = MainWindow::SharedInstance();
        Trace(QStringLiteral("shown"));
        gAnswered = std::make_shared<Answered>(window);
        Messaging::AddReceiver(gAnswered);
        if (quitAtOnce) QTimer::singleShot(0, [] { QApplication::closeAllWindows(); });
    });
}
