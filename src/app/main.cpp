// Process entry: start-up only.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Corvinet"));
    app.setQuitOnLastWindowClosed(true);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Corvinet"));
    window.resize(1000, 640);
    window.show();
    return app.exec();
}
