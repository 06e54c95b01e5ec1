// Times a full refresh of the main window against the fake App Store Connect server, which runs in a
// thread of its own so that its work does not count: 1,000 installed profiles; at the server 1,000
// profiles (half of them twins of installed ones) in 5 pages, 2,000 devices, 200 certificates and
// 500 app identifiers. Reports the time from RefreshAll to the filled profile list with Apple's
// answer merged, the longest stall of the event loop (a timer ticking every 10 ms), the HTTP requests
// sent, and the peak memory. Targets: at most 1 s to the merged list, at most 100 ms stall.

#include "FakeAscServer.h"
#include "ModelFixtures.h"
#include "TestEnv.h"

#include "mainwindow/MainWindow.h"
#include "model/ApiAccess.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"
#include "service/APILogin.h"
#include "shell/Prefs.h"
#include "shell/TeamMenuItem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>

namespace {

using json = nlohmann::ordered_json;

constexpr int kInstalled = 1000;
constexpr int kRemote = 1000;
constexpr int kTwins = 500;
constexpr int kDevices = 2000;
constexpr int kCertificates = 200;
constexpr int kIdentifiers = 500;

QString Uuid(int i) {
    return ModelFixtures::NumberedUuid(i);
}

ModelFixtures::ProfileFields Fields(int i, const QList<QByteArray>& certs, const QStringList& devices) {
    return ModelFixtures::NumberedProfile(i, certs, devices);
}

json Record(const char* type, const QString& id, json attributes) {
    return {{"type", type}, {"id", id.toStdString()}, {"attributes", std::move(attributes)}};
}

// Processor time of the calling thread, which other work on the machine does not inflate.
qint64 ThreadCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const QString root = TestSupport::IsolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No keyring: the credentials stay in memory.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus")));
    if (qEnvironmentVariableIsEmpty("CVT_BUNDLE_DIR")) qputenv("CVT_BUNDLE_DIR", CVT_BUILD_BUNDLE_DIR);
    QApplication app(argc, argv);
    Prefs::Load();

    // Fixtures: two certificates and 100 devices in every profile, as a developer team's profiles carry.
    const QList<QByteArray> certs{ModelFixtures::MakeIdentity(root + QStringLiteral("/ids"), QStringLiteral("a"), QStringLiteral("A")).der,
                                  ModelFixtures::MakeIdentity(root + QStringLiteral("/ids"), QStringLiteral("b"), QStringLiteral("B")).der};
    const QStringList devices = ModelFixtures::Devices(100);
    const QString folder = Apple::ProfilesDirectory();
    for (int i = 0; i < kInstalled; ++i)
        ModelFixtures::WriteFile(folder + QLatin1Char('/') + Uuid(i) + QStringLiteral(".mobileprovision"),
                                 ModelFixtures::PlistXml(Fields(i, certs, devices)));

    auto* server = new FakeAsc::Server();
    server->SetRequireValidToken(false);
    QThread serverThread;
    server->moveToThread(&serverThread);
    serverThread.start();
    bool started = false;
    QMetaObject::invokeMethod(server, [&] { started = server->Start(); }, Qt::BlockingQueuedConnection);
    if (!started) return 1;
    const std::string base = server->BaseUrl().toString().toStdString();
    std::vector<json> profiles, deviceRecords, certRecords, identifiers;
    // The first kTwins remote profiles are twins of installed ones, the rest are known only at Apple.
    for (int i = kInstalled - kTwins; i < kInstalled - kTwins + kRemote; ++i) {
        json r = Record("profiles", QStringLiteral("P%1").arg(i),
                        {{"profileContent", ModelFixtures::PlistXml(Fields(i, certs, devices)).toBase64().toStdString()},
                         {"profileState", "ACTIVE"}});
        json relationships = json::object();
        for (const char* name : {"bundleId", "certificates", "devices"})
            relationships[name] = {{"links", {{"self", base + "/v1/profiles/P" + std::to_string(i) + "/" + name}}}};
        r["relationships"] = relationships;
        profiles.push_back(std::move(r));
    }
    for (int i = 0; i < kDevices; ++i)
        deviceRecords.push_back(Record("devices", QStringLiteral("D%1").arg(i),
                                       {{"name", "Device " + std::to_string(i)}, {"addedDate", "2025-01-01T00:00:00.000+0000"},
                                        {"deviceClass", "IPHONE"}, {"model", "iPhone"}, {"udid", devices[i % 100].toStdString()},
                                        {"platform", "IOS"}, {"status", "ENABLED"}}));
    for (int i = 0; i < kCertificates; ++i)
        certRecords.push_back(Record("certificates", QStringLiteral("C%1").arg(i),
                                     {{"serialNumber", "01"}, {"certificateContent", certs[i % 2].toBase64().toStdString()},
                                      {"csrContent", nullptr}, {"displayName", "Dev"}, {"expirationDate", "2030-01-01T00:00:00.000+0000"},
                                      {"name", "Apple Development"}, {"platform", "IOS"}, {"certificateType", "DEVELOPMENT"}}));
    for (int i = 0; i < kIdentifiers; ++i)
        identifiers.push_back(Record("bundleIds", QStringLiteral("B%1").arg(i),
                                     {{"name", "App " + std::to_string(i)}, {"identifier", "com.example.app" + std::to_string(i)},
                                      {"platform", "IOS"}, {"seedId", "TEAM1"}}));
    QMetaObject::invokeMethod(server, [&] {
        server->SetList(QStringLiteral("/v1/profiles"), profiles);
        server->SetList(QStringLiteral("/v1/devices"), deviceRecords);
        server->SetList(QStringLiteral("/v1/certificates"), certRecords);
        server->SetList(QStringLiteral("/v1/bundleIds"), identifiers);
    }, Qt::BlockingQueuedConnection);
    qputenv("CVT_ASC_BASE_URL", QByteArray::fromStdString(base));

    // A team with a real key: the bundle's tokenquill signs the token once.
    const QString keyPath = root + QStringLiteral("/AuthKey.p8");
    QProcess::execute(QStringLiteral("openssl"), {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", keyPath});
    QFile key(keyPath);
    key.open(QIODevice::ReadOnly);
    Apple::APILogin::UpdateFromPrefs({std::make_shared<Apple::APILogin>(QStringLiteral("ISSUER1"), QStringLiteral("KEY1"),
                                                                        QStringLiteral("Team"), QStringLiteral("TEAM1"), key.readAll())});
    // The window opens showing all teams (nothing asked of Apple); the measured refresh is the team's.
    Prefs::SetValue(QStringLiteral("current_team_id"), "");
    MainWindow window;
    window.show();
    while (!window.Opened()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    int replies = 0;
    QObject::connect(&Apple::ApiAccess::Network(), &QNetworkAccessManager::finished, [&] { ++replies; });

    QElapsedTimer clock;
    qint64 lastTick = 0, longestStall = 0, longestStallEnd = 0, merged = -1, related = -1, refreshCall = 0;
    QList<QPair<qint64, qint64>> longStalls;  // (end, length) of the stalls over 50 ms
    qint64 cpuStart = 0, cpuRefreshCall = 0, cpuMerged = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - lastTick > longestStall) {
            longestStall = now - lastTick;
            longestStallEnd = now;
        }
        if (now - lastTick > 50) longStalls.append({now, now - lastTick});
        lastTick = now;
    });
    QEventLoop loop;
    QTimer watch;
    watch.setInterval(1);
    const int expectedRelated = 3 * kTwins;
    const int lists = 5 + kDevices / 200 + 1 + (kIdentifiers + 199) / 200;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (merged < 0 && window.RemoteReceived() && !window.AppStoreHoldModal()) {
            merged = clock.elapsed();
            cpuMerged = ThreadCpuMs() - cpuStart;
        }
        if (merged >= 0 && related < 0 && replies >= lists + expectedRelated) {
            related = clock.elapsed();
            loop.quit();
        }
        if (clock.elapsed() > 60000) loop.quit();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        cpuStart = ThreadCpuMs();
        ticker.start();
        watch.start();
        // The user chooses the team in the Team menu: a full refresh of that team.
        TeamMenuItem item(QStringLiteral("Team (TEAM1)"), QStringLiteral("TEAM1"));
        window.TeamMenuItem_SelectionDelegate(item);
        refreshCall = clock.elapsed();
        cpuRefreshCall = ThreadCpuMs() - cpuStart;
    });
    loop.exec();

    int requests = 0;
    QMetaObject::invokeMethod(server, [&] { requests = int(server->Requests().size()); }, Qt::BlockingQueuedConnection);
    std::printf("installed profiles %d; at Apple %d profiles (%d twins) in %d pages, %d devices, %d certificates, %d app identifiers\n",
                kInstalled, kRemote, kTwins, kRemote / 200, kDevices, kCertificates, kIdentifiers);
    std::printf("rows in the profile list: %d\n", int(window.Profiles().size()));
    std::printf("the RefreshAll call (local profiles and keychain, synchronous): %lld ms (main thread processor time %lld ms)\n",
                refreshCall, cpuRefreshCall);
    std::printf("RefreshAll to merged profile list: %lld ms (target <= 1000; main thread processor time %lld ms)\n", merged,
                cpuMerged);
    std::printf("until every related record has arrived: %lld ms\n", related);
    std::printf("longest event-loop stall: %lld ms, ended at %lld ms (target <= 100)\n", longestStall, longestStallEnd);
    std::printf("stalls over 50 ms (end: length):");
    for (const auto& [end, length] : longStalls) std::printf(" %lld: %lld", end, length);
    std::printf("\n");
    std::printf("HTTP requests: %d (%d list pages, %d related-record requests)\n", requests, lists, requests - lists);
    std::printf("peak memory: %ld MB\n", PeakKilobytes() / 1024);

    QMetaObject::invokeMethod(server, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return merged >= 0 ? 0 : 1;
}
