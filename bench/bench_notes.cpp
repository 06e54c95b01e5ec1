// Times how long the update sheet takes to show hostile release notes (set, laid out and painted),
// each case the best of a few runs, and reports the worst case against 100 ms. --raw DEPTH also
// times tables nested up to DEPTH levels handed to the viewer unreduced, as they once were (each
// level about doubles the time; keep DEPTH small).
//   bench_notes [--raw DEPTH]

#include "HostileNotes.h"

#include "updates/UpdateWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBrowser>

#include <cstdio>
#include <cstring>

namespace {

template <class F>
double BestMs(int runs, F&& show) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        show();
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

// Lays the viewer's document out whole and paints what shows.
void LayOut(QTextBrowser* viewer) {
    viewer->document()->size();
    viewer->grab();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rawDepth = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--raw") == 0) rawDepth = std::atoi(argv[i + 1]);

    UpdateWindow window;
    window.show();
    auto* viewer = window.findChild<QTextBrowser*>(QStringLiteral("HTMLViewer1"));
    double worst = 0;
    for (const UpdateTests::HostileNote& note : UpdateTests::HostileNotes()) {
        const double ms = BestMs(3, [&] {
            window.SetUpdateDetails(note.html);
            LayOut(viewer);
        });
        worst = std::max(worst, ms);
        std::printf("%-40s %8.1f ms  (%lld bytes)\n", note.name, ms, static_cast<long long>(note.html.size()));
    }
    std::printf("worst: %.1f ms (target: under 100 ms)\n", worst);

    for (int depth = 8; depth <= rawDepth; depth += 2) {
        const double ms = BestMs(1, [&] {
            viewer->setHtml(UpdateWindow::PageHtml(UpdateTests::NestedTables(depth), false));
            LayOut(viewer);
        });
        std::printf("unreduced, tables nested %2d deep      %8.1f ms\n", depth, ms);
    }
    return worst < 100 ? 0 : 1;
}
