// Draws every registered shot in a light and a dark palette into the folder given as the first
// argument (build/screenshots by default). A second argument limits the run to shots whose name
// contains it.

#include "Screenshots.h"
#include "TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>

namespace Screenshots {

// The vector is built on first use. Registrar objects in other source files run before main in no
// fixed order, and a plain global might not exist yet when they add their shots.
std::vector<Shot>& Registry() {
    static std::vector<Shot> shots;
    return shots;
}

// Runs a nested event loop until the timer ends it, so painting, layout and network replies go on
// while the caller waits. A sleep would hold them up.
void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace Screenshots

namespace {

QPalette DarkPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(235, 235, 235), disabled(130, 130, 130);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(38, 38, 41));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(10, 100, 200));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(90, 160, 255));
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Mid, QColor(70, 70, 74));
    p.setColor(QPalette::Dark, QColor(25, 25, 27));
    p.setColor(QPalette::Light, QColor(80, 80, 84));
    // These three come last because setColor without a group writes the colour for all groups and
    // would replace them.
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const QString root = TestSupport::IsolateEnvironment();
    // Qt reads this variable when the QApplication is created, so it has to be set before. A value
    // from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(outDir);
    // Taken before the loop starts to change the palette, so each light shot gets the same colours
    // again after a dark one.
    const QPalette light = QApplication::style()->standardPalette();

    int written = 0, failed = 0;
    for (const Screenshots::Shot& shot : Screenshots::Registry()) {
        if (!filter.isEmpty() && !shot.name.contains(filter)) continue;
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? DarkPalette() : light);
            Screenshots::Context ctx;
            ctx.dark = dark;
            ctx.scratchDir = root + QStringLiteral("/shots/") + shot.name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
            QDir(ctx.scratchDir).removeRecursively();
            QDir().mkpath(ctx.scratchDir);
            // Stays null when the maker throws. An exception is then counted like a maker that
            // answers nullptr, and the remaining shots are still drawn.
            QWidget* w = nullptr;
            try {
                w = shot.make(ctx);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(shot.name), e.what());
            }
            if (!w) {
                // A skipped shot counts as failed too, so the exit code is then 1.
                ++failed;
                continue;
            }
            Screenshots::Settle();
            const QString file = outDir + QLatin1Char('/') + shot.name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
            if (w->grab().save(file)) {
                ++written;
                std::printf("%s\n", qPrintable(file));
            } else {
                ++failed;
            }
            w->close();
            delete w;
            // Lets events left over from closing the window run before the palette changes for the
            // next one.
            Screenshots::Settle(10);
        }
    }
    std::printf("%d screenshots written, %d failed\n", written, failed);
    return failed == 0 ? 0 : 1;
}
