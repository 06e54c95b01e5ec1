// Process entry: start-up only.
#include "app/Startup.h"
#include "shell/MainMenuBar.h"

#include <QMainWindow>

int main(int argc, char** argv) {
    return Startup::_Main(argc, argv, [] {
        auto* window = new QMainWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Corvinet"));
        window->setMenuBar(MainMenuBar::Instance());
        window->resize(1000, 640);
        window->show();
    });
}
