// Times a whole signing run of a large app with the stand-ins of Apple's tools (tests/support/
// apple_tools) and the keychain stand-in, and how long the event loop waits meanwhile.
//   bench_signing [files in the app]        (default 50000)
// The app holds its usual parts (Info.plist, executable, two frameworks) and that many small
// resource files, 100 to a folder. An earlier archive and entitlements lie beside it, so the run
// also moves items to the trash. Reports the run's time and the longest stall of the event loop (a
// timer ticking every 5 ms), from the run's start to its end, with the processor time the main
// thread spent in that stall: on a busy machine a stall can be a wait for the processor, not work.
// Target: 50,000 files: longest stall <= 100 ms.

#include "SigningFixtures.h"
#include "TestEnv.h"

#include "core/Paths.h"
#include "shell/Prefs.h"
#include "signing/AppSigning.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Processor time of the calling thread.
qint64 ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    if (files < 1) {
        std::fprintf(stderr, "usage: bench_signing [files in the app >= 1]\n");
        return 2;
    }
    TestSupport::IsolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("CVT_BUNDLE_DIR")) qputenv("CVT_BUNDLE_DIR", CVT_BUILD_BUNDLE_DIR);
    QApplication app(argc, argv);
    Prefs::Load();

    using namespace SigningFixtures;
    UseToolStandins();
    const ModelFixtures::Identity dev = AddIdentity(QStringLiteral("dev"), QStringLiteral("Apple Development: Jane O'Doe (K9XZ4TQW2R)"));
    const ModelFixtures::Identity dist = AddIdentity(QStringLiteral("dist"), QStringLiteral("Apple Distribution: Example Ltd (K9XZ4TQW2R)"));
    ClearProfiles();
    InstallProfile(Profile(QStringLiteral("D1000000-0000-0000-0000-00000000000D"), QStringLiteral("Bob Development"), true, {dev.der}));
    InstallProfile(Profile(QStringLiteral("A1000000-0000-0000-0000-00000000000A"), QStringLiteral("Bob App Store"), false, {dist.der}));

    const QString folder = TestSupport::TestRoot() + QStringLiteral("/My Projects/Bob's Builds");
    const QString bundle = MakeApp(folder);
    const QByteArray content(512, 'r');
    for (int i = 0; i < files; ++i)
        ModelFixtures::WriteFile(bundle + QStringLiteral("/Resources/Assets/%1/asset-%2.png").arg(i / 100, 3, 10, QLatin1Char('0')).arg(i),
                                 content);
    ModelFixtures::WriteFile(folder + QStringLiteral("/Bob's App.xcarchive/Info.plist"), "an earlier archive");
    ModelFixtures::WriteFile(folder + QStringLiteral("/entitlements.plist"), "earlier entitlements");

    QStringList shown;
    AppSigning::SetMessageHandler([&shown](const QString& message, const QString& explanation) {
        shown << (explanation.isEmpty() ? message : message + QStringLiteral(" | ") + explanation);
    });
    qint64 longestStall = 0, stallAt = 0, stallCpu = 0, cpuAtTick = 0, runMs = 0;
    QElapsedTimer run, sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    const auto tick = [&] {
        const qint64 gap = sinceTick.restart(), cpu = ThreadCpuMs();
        if (gap > longestStall) {
            longestStall = gap;
            stallAt = run.elapsed();
            stallCpu = cpu - cpuAtTick;
        }
        cpuAtTick = cpu;
    };
    QObject::connect(&ticker, &QTimer::timeout, tick);
    bool ok = false;
    QTimer::singleShot(0, [&] {
        ticker.start();
        run.start();
        sinceTick.start();
        cpuAtTick = ThreadCpuMs();
        ok = AppSigning::Sign(QFileInfo(bundle), QFileInfo(), QStringLiteral("K9XZ4TQW2R"));
        runMs = run.elapsed();
        // The wait from the last tick to the run's end counts too.
        tick();
        ticker.stop();
        QCoreApplication::quit();
    });
    app.exec();

    std::printf("signing run, %d files: %s in %lld ms; longest event-loop stall %lld ms (ending %lld ms into the run; "
                "main thread's processor time in it %lld ms)\n",
                files, ok ? "signed" : "FAILED", runMs, longestStall, stallAt, stallCpu);
    for (const QString& message : shown) std::printf("  shown: %s\n", message.toUtf8().constData());
    return ok ? 0 : 1;
}
