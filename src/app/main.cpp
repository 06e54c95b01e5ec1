// Process entry: start-up only.
#include "app/Startup.h"
#include "mainwindow/MainWindow.h"

int main(int argc, char** argv) {
    return Startup::_Main(argc, argv, [] { MainWindow::SharedInstance(); });
}
