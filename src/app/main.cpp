// Process entry: start-up only.
#include "app/Startup.h"
#include "mainwindow/MainWindow.h"
#include "signing/AppSigning.h"

int main(int argc, char** argv) {
    return Startup::_Main(argc, argv, [] {
        // What signing runs of earlier processes left behind, before this one can start its own.
        AppSigning::RemoveLeftovers();
        MainWindow::SharedInstance();
    });
}
