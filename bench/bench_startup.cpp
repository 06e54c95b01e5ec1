// Times the application's start-up in fresh processes, as a user launches it: from the launch to the
// filled profile list, to the keychain's identities listed, and to an idle window (the event loop
// then waits with nothing to do), with 0 and 1,000 installed profiles (two certificates and 100
// devices each) and 20 code-signing identities in the keychain stand-in. No team is chosen, so
// nothing is asked of Apple (and the certificate list stays hidden); the update check is left out
// (it would reach for the update server) and there is no keyring (the credentials are read from
// none). The window is drawn offscreen.
// Target: filled list to idle window at most 30 ms.
//   bench_startup [--runs N] [--profiles N,N,...]

#include "ModelFixtures.h"
#include "TestEnv.h"

#include "app/App.h"
#include "app/Startup.h"
#include "core/Paths.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProfileListModel.h"
#include "model/ProfilesDirectory.h"
#include "platform/RelatedItemsListbox.h"
#include "shell/Prefs.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <time.h>

namespace {

constexpr int kIdentities = 20;
// The event loop waits this long with nothing to do: the window is idle since the wait began.
constexpr double kQuietMs = 150;

double Now(clockid_t clock = CLOCK_MONOTONIC) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The fresh process: the real start-up, watched. Prints, in ms from the launch: main entered, the
// profile list filled, the identities listed, the idle window; then the main thread's processor
// time from the filled profile list to the idle window.
int Child(double launched, int profiles) {
    const double entered = Now();
    double profilesFilled = -1, identitiesFilled = -1, filled = -1, idle = -1, cpuFilled = 0, cpuIdle = 0;
    double blocked = -1;

    Startup::Calls& calls = Startup::Current();
    calls.checkForUpdates = [](bool) {};
    calls.fatalNotice = [](const QString& why) { std::fprintf(stderr, "start-up failed: %s\n", qPrintable(why)); };

    int argc = 1;
    char name[] = "bench_startup";
    char* argv[] = {name, nullptr};
    const int status = Startup::_Main(argc, argv, [&] {
        MainWindow* window = MainWindow::SharedInstance();
        const auto check = [&] {
            if (filled >= 0) return;
            if (profilesFilled < 0 || identitiesFilled < 0) return;
            filled = std::max(profilesFilled, identitiesFilled);
            // Long enough for any deferred work to show; the quiet waits are read afterwards.
            QTimer::singleShot(3000, qApp, [] { QCoreApplication::quit(); });
        };
        QObject::connect(window->ProfileModel(), &QAbstractItemModel::modelReset, window, [&, window, check] {
            if (window->Opened() && window->ProfileModel()->rowCount() == profiles) {
                profilesFilled = Now();
                cpuFilled = Now(CLOCK_THREAD_CPUTIME_ID);
            }
            check();
        });
        QAbstractItemModel* certs = window->CertList()->model();
        QObject::connect(certs, &QAbstractItemModel::modelReset, window, [&, certs, check] {
            if (certs->rowCount() == kIdentities) identitiesFilled = Now();
            check();
        });
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
            if (filled >= 0 && idle < 0) {
                blocked = Now();
                cpuIdle = Now(CLOCK_THREAD_CPUTIME_ID);
            }
        });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] {
            if (blocked >= 0 && idle < 0 && Now() - blocked >= kQuietMs) idle = blocked;
            blocked = -1;
        });
    });
    if (status != 0 || filled < 0) return 1;
    if (idle < 0 && blocked >= 0) idle = blocked;
    std::printf("%.2f %.2f %.2f %.2f %.2f\n", entered - launched, profilesFilled - launched, identitiesFilled - launched,
                idle < 0 ? -1.0 : idle - launched, idle < 0 ? -1.0 : cpuIdle - cpuFilled);
    return 0;
}

// The installed profiles: two certificates and 100 devices each, as a developer team's carry.
void Install(int count, const QString& root) {
    const QString folder = Apple::ProfilesDirectory();
    QDir(folder).removeRecursively();
    if (count == 0) return;
    QDir().mkpath(folder);
    const QList<QByteArray> certs{
        ModelFixtures::MakeIdentity(root + QStringLiteral("/certs"), QStringLiteral("a"), QStringLiteral("A")).der,
        ModelFixtures::MakeIdentity(root + QStringLiteral("/certs"), QStringLiteral("b"), QStringLiteral("B")).der};
    const QStringList devices = ModelFixtures::Devices(100);
    for (int i = 0; i < count; ++i)
        ModelFixtures::WriteFile(folder + QLatin1Char('/') + ModelFixtures::NumberedUuid(i) + QStringLiteral(".mobileprovision"),
                                 ModelFixtures::PlistXml(ModelFixtures::NumberedProfile(i, certs, devices)));
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<int> sizes{0, 1000};
    bool child = false;
    double launched = 0;
    int childProfiles = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--child" && i + 2 < argc) {
            child = true;
            launched = std::atof(argv[++i]);
            childProfiles = std::atoi(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--profiles" && i + 1 < argc) {
            sizes.clear();
            for (const QByteArray& n : QByteArray(argv[++i]).split(',')) sizes.push_back(n.toInt());
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--profiles N,N,...]\n", argv[0]);
            return 2;
        }
    }
    if (child) return Child(launched, childProfiles);

    const QString root = TestSupport::IsolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No keyring: the credentials are read from none, and fail at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus")));
    if (qEnvironmentVariableIsEmpty("CVT_BUNDLE_DIR")) qputenv("CVT_BUNDLE_DIR", CVT_BUILD_BUNDLE_DIR);
    QCoreApplication app(argc, argv);
    Prefs::Load();
    Prefs::SetValue(QStringLiteral("current_team_id"), "");

    // The keychain stand-in's identities, each a code-signing certificate with its key.
    const QString identities = root + QStringLiteral("/home/.local/share/") + QLatin1String(Core::kBundleIdentifier) +
                               QStringLiteral("/identities");
    for (int i = 0; i < kIdentities; ++i)
        ModelFixtures::MakeIdentity(identities, QStringLiteral("id%1").arg(i, 2, 10, QLatin1Char('0')),
                                    QStringLiteral("Apple Development: Developer %1 (TEAM1)").arg(i));

    const auto launch = [](int profiles, QList<QByteArray>* fields) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const double at = Now();
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), QString::number(at, 'f', 3), QString::number(profiles)});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
        *fields = p.readAllStandardOutput().simplified().split(' ');
        return fields->size() == 5;
    };

    std::printf("start-up in fresh processes, wall time from the launch (ms), medians of %d runs; %d identities; "
                "offscreen\n",
                runs, kIdentities);
    std::printf("%9s %7s %7s %11s %7s %22s\n", "profiles", "main", "list", "identities", "idle",
                "list to idle (cpu)");
    bool met = true;
    for (const int profiles : sizes) {
        Install(profiles, root);
        QList<QByteArray> fields;
        // A first run fills the system's caches (fonts, the files read), as any earlier launch has.
        if (!launch(profiles, &fields)) {
            std::fprintf(stderr, "the start-up with %d profiles failed\n", profiles);
            return 1;
        }
        std::vector<double> main, listed, keychain, idle, toIdle, cpu;
        for (int r = 0; r < runs; ++r) {
            if (!launch(profiles, &fields)) return 1;
            main.push_back(fields[0].toDouble());
            listed.push_back(fields[1].toDouble());
            keychain.push_back(fields[2].toDouble());
            idle.push_back(fields[3].toDouble());
            toIdle.push_back(fields[3].toDouble() - fields[1].toDouble());
            cpu.push_back(fields[4].toDouble());
        }
        const double gap = Median(toIdle);
        met = met && gap <= 30;
        std::printf("%9d %7.1f %7.1f %11.1f %7.1f %13.1f (%5.1f)\n", profiles, Median(main), Median(listed),
                    Median(keychain), Median(idle), gap, Median(cpu));
    }
    std::printf("target: filled list to idle window <= 30 ms: %s\n", met ? "met" : "MISSED");
    return 0;
}
