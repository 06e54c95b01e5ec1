// Times whole signing runs with the stand-ins of Apple's tools (tests/support/apple_tools) and the
// keychain stand-in, and how long the event loop waits meanwhile.
//   bench_signing [files in the app [property-list keys]]        (defaults 50000 and 150000)
// Two runs: a large app (its usual parts, Info.plist, executable, two frameworks, and that many small
// resource files, 100 to a folder), with an earlier archive and entitlements beside it so the run
// also moves items to the trash; then a small app whose Info.plist holds that many more keys, signed
// with an entitlements file of that many keys (150,000 keys make each about 3.6 MB, under the 4 MB
// that the run reads). Each reports the run's time and the longest stall of the event loop (a timer
// ticking every 5 ms), from the run's start to its end, with the processor time the main thread
// spent in that stall (on a busy machine a stall can be a wait for the processor, not work), and
// every stall past 50 ms.
// Target for both: longest stall <= 100 ms.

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

// The entries of a dictionary of keys keys, 25 bytes each: "<key>K0001F</key><true/>".
QByteArray ManyKeys(int keys) {
    QByteArray body;
    body.reserve(qsizetype(keys) * 25);
    for (int i = 0; i < keys; ++i) body += "<key>K" + QByteArray::number(i, 16).toUpper().rightJustified(5, '0') + "</key><true/>\n";
    return body;
}

const QByteArray kPlistHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
const QByteArray kPlistTail = "</dict>\n</plist>\n";

struct Outcome {
    bool ok = false;
    qint64 runMs = 0, longestStall = 0, stallAt = 0, stallCpu = 0;
    QList<QPair<qint64, qint64>> longStalls;  // (end, length) of each stall past 50 ms
};

Outcome Run(const QString& bundle, const QString& entitlements) {
    Outcome outcome;
    qint64 cpuAtTick = 0;
    QElapsedTimer run, sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    const auto tick = [&] {
        const qint64 gap = sinceTick.restart(), cpu = ThreadCpuMs();
        if (gap > outcome.longestStall) {
            outcome.longestStall = gap;
            outcome.stallAt = run.elapsed();
            outcome.stallCpu = cpu - cpuAtTick;
        }
        if (gap > 50) outcome.longStalls.append({run.elapsed(), gap});
        cpuAtTick = cpu;
    };
    QObject::connect(&ticker, &QTimer::timeout, tick);
    QTimer::singleShot(0, [&] {
        ticker.start();
        run.start();
        sinceTick.start();
        cpuAtTick = ThreadCpuMs();
        outcome.ok = AppSigning::Sign(QFileInfo(bundle), entitlements.isEmpty() ? QFileInfo() : QFileInfo(entitlements),
                                      QStringLiteral("K9XZ4TQW2R"));
        outcome.runMs = run.elapsed();
        // The wait from the last tick to the run's end counts too.
        tick();
        ticker.stop();
        QCoreApplication::exit();
    });
    QCoreApplication::exec();
    return outcome;
}

void Report(const char* what, const Outcome& o, QStringList& shown) {
    std::printf("%s: %s in %lld ms; longest event-loop stall %lld ms (ending %lld ms into the run; main thread's processor "
                "time in it %lld ms)\n",
                what, o.ok ? "signed" : "FAILED", o.runMs, o.longestStall, o.stallAt, o.stallCpu);
    for (const auto& [end, length] : o.longStalls) std::printf("  stall of %lld ms ending %lld ms into the run\n", length, end);
    for (const QString& message : shown) std::printf("  shown: %s\n", message.toUtf8().constData());
    shown.clear();
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int keys = argc > 2 ? std::atoi(argv[2]) : 150000;
    if (files < 1 || keys < 0) {
        std::fprintf(stderr, "usage: bench_signing [files in the app >= 1 [property-list keys >= 0]]\n");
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

    QStringList shown;
    AppSigning::SetMessageHandler([&shown](const QString& message, const QString& explanation) {
        shown << (explanation.isEmpty() ? message : message + QStringLiteral(" | ") + explanation);
    });

    const QString folder = TestSupport::TestRoot() + QStringLiteral("/My Projects/Bob's Builds");
    const QString bundle = MakeApp(folder);
    const QByteArray content(512, 'r');
    for (int i = 0; i < files; ++i)
        ModelFixtures::WriteFile(bundle + QStringLiteral("/Resources/Assets/%1/asset-%2.png").arg(i / 100, 3, 10, QLatin1Char('0')).arg(i),
                                 content);
    ModelFixtures::WriteFile(folder + QStringLiteral("/Bob's App.xcarchive/Info.plist"), "an earlier archive");
    ModelFixtures::WriteFile(folder + QStringLiteral("/entitlements.plist"), "earlier entitlements");
    const Outcome large = Run(bundle, QString());
    Report(qPrintable(QStringLiteral("signing run, %1 files").arg(files)), large, shown);

    const QString keysFolder = TestSupport::TestRoot() + QStringLiteral("/My Projects/Keys");
    const QByteArray many = ManyKeys(keys);
    AppOptions options;
    options.infoPlist = kPlistHead +
                        "<key>CFBundleExecutable</key><string>Bob's App</string>\n"
                        "<key>CFBundleIdentifier</key><string>com.example.app</string>\n"
                        "<key>CFBundleName</key><string>Bob's App</string>\n"
                        "<key>CFBundleShortVersionString</key><string>1.2</string>\n"
                        "<key>CFBundleVersion</key><string>42</string>\n" +
                        many + kPlistTail;
    const QString keysBundle = MakeApp(keysFolder, options);
    const QString entitlements = TestSupport::TestRoot() + QStringLiteral("/My Projects/Bob's entitlements.plist");
    ModelFixtures::WriteFile(entitlements, kPlistHead + "<key>aps-environment</key><string>production</string>\n" + many + kPlistTail);
    const Outcome plists = Run(keysBundle, entitlements);
    Report(qPrintable(QStringLiteral("signing run, Info.plist and entitlements of %1 keys (%2 MB and %3 MB)")
                          .arg(keys)
                          .arg(double(options.infoPlist.size()) / (1024 * 1024), 0, 'f', 2)
                          .arg(double(QFileInfo(entitlements).size()) / (1024 * 1024), 0, 'f', 2)),
           plists, shown);
    return large.ok && plists.ok ? 0 : 1;
}
