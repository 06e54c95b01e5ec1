// Times a full refresh of the main window against the fake App Store Connect server, which runs in a
// thread of its own so that its work does not count.
//   bench_refresh [installed profiles] [profiles at Apple]        (default 1000 1000)
// Half of the profiles at Apple (at most as many as are installed) are twins of installed ones; the
// team also holds 2,000 devices, 200 certificates and 500 app identifiers; the keychain holds 20
// code-signing identities, two of which sign every profile. The window opens showing all teams;
// the user then chooses the team (the measured refresh) and, once the merged list is shown,
// selects the first twin.
// Reports the time from the refresh to the merged profile list and to the selected profile's
// related records, the longest stall of the event loop (a timer ticking every 10 ms) until the
// network is quiet, the HTTP requests of the refresh, and the peak memory.
// With CVT_PERF_CONTROL naming perf's control fifo (perf record -D -1 --control fifo:PATH), the
// profiler records only from the refresh to the quiet network.
// Targets: 1,000 + 1,000: merged list <= 300 ms, stall <= 50 ms, <= 25 requests;
//          5,000 + 5,000: merged list <= 1 s, stall <= 100 ms.

#include "BenchWindow.h"
#include "ModelFixtures.h"

#include "core/Network.h"
#include "core/Paths.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProfileListModel.h"
#include "model/ApiAccess.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"
#include "shell/Messaging.h"
#include "shell/Prefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QNetworkReply>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <sys/resource.h>

namespace {

using json = nlohmann::ordered_json;

constexpr int kDevices = 2000;
constexpr int kCertificates = 200;
constexpr int kIdentifiers = 500;
constexpr int kIdentities = 20;
// The network counts as quiet when no reply came for this long.
constexpr qint64 kQuietMs = 1500;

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

// Tells a profiler started with --control fifo:PATH (and -D -1) to record or stop.
void Profiler(const char* command) {
    static QFile* control = [] {
        const QString path = qEnvironmentVariable("CVT_PERF_CONTROL");
        if (path.isEmpty()) return static_cast<QFile*>(nullptr);
        auto* file = new QFile(path);
        return file->open(QIODevice::WriteOnly | QIODevice::Unbuffered) ? file : nullptr;
    }();
    if (!control) return;
    control->write(command);
    control->write("\n");
}

// Counts the related records that reach the window for one profile.
class RelatedWatcher : public Messaging::MessageReceiver {
public:
    std::shared_ptr<Apple::ProvisioningProfile> profile;
    int arrived = 0;
    void Message(const QString& key, const std::any& value) override {
        if (key != QLatin1String("related_received") || !profile) return;
        const auto* p = std::any_cast<std::shared_ptr<Apple::ProvisioningProfile>>(&value);
        if (p && *p == profile) ++arrived;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int installed = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int remote = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int twins = std::min(installed, remote / 2);
    if (installed < 1 || remote < 2) {
        std::fprintf(stderr, "usage: bench_refresh [installed profiles >= 1] [profiles at Apple >= 2]\n");
        return 2;
    }

    const QString root = Bench::PrepareEnvironment();
    QApplication app(argc, argv);
    Prefs::Load();

    // The keychain's identities (the stand-in of `security` reads them from this folder); the first
    // two sign every profile, as a developer team's profiles carry a couple of certificates.
    const QString identities = Core::ApplicationSupportDir() + QLatin1Char('/') + QLatin1String(Core::kBundleIdentifier) +
                               QStringLiteral("/identities");
    QList<QByteArray> certs;
    for (int i = 0; i < kIdentities; ++i) {
        const auto identity = ModelFixtures::MakeIdentity(identities, QStringLiteral("id%1").arg(i),
                                                          QStringLiteral("Apple Development: Developer %1 (TEAM1)").arg(i));
        if (i < 2) certs.append(identity.der);
    }
    const QStringList devices = ModelFixtures::Devices(100);
    const QString folder = Apple::ProfilesDirectory();
    for (int i = 0; i < installed; ++i)
        ModelFixtures::WriteFile(folder + QLatin1Char('/') + Uuid(i) + QStringLiteral(".mobileprovision"),
                                 ModelFixtures::PlistXml(Fields(i, certs, devices)));

    Bench::ServerThread serverThread;
    if (!serverThread.Start()) return 1;
    FakeAsc::Server* const server = &serverThread.Server();
    const std::string base = server->BaseUrl().toString().toStdString();
    std::vector<json> profiles, deviceRecords, certRecords, identifiers;
    // The first `twins` remote profiles are twins of the last installed ones, the rest are known
    // only at Apple.
    const int firstTwin = installed - twins;
    for (int i = firstTwin; i < firstTwin + remote; ++i) {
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
    // The related records of the profile that will be selected.
    const QString selectedPath = QStringLiteral("/v1/profiles/P%1/").arg(firstTwin);
    serverThread.Run([&] {
        server->SetList(QStringLiteral("/v1/profiles"), profiles);
        server->SetList(QStringLiteral("/v1/devices"), deviceRecords);
        server->SetList(QStringLiteral("/v1/certificates"), certRecords);
        server->SetList(QStringLiteral("/v1/bundleIds"), identifiers);
        server->SetReply(selectedPath + QStringLiteral("bundleId"), 200, R"({"data":{"type":"bundleIds","id":"B1"}})");
        server->SetReply(selectedPath + QStringLiteral("certificates"), 200, R"({"data":[{"type":"certificates","id":"C1"}]})");
        server->SetReply(selectedPath + QStringLiteral("devices"), 200, R"({"data":[{"type":"devices","id":"D1"}]})");
    });
    profiles.clear();
    deviceRecords.clear();
    certRecords.clear();
    identifiers.clear();

    // A team with a real key: the bundle's tokenquill signs the token once.
    Bench::AddTeam(root);
    // The window opens showing all teams; the measured refresh is the team's.
    MainWindow window;
    Bench::OpenOnAllTeams(window);
    const long residentBefore = Bench::ResidentKilobytes();
    auto watcher = std::make_shared<RelatedWatcher>();
    Messaging::AddReceiver(watcher);

    int replies = 0;
    QElapsedTimer clock;
    qint64 lastReply = 0;
    QObject::connect(&Core::Network(), &QNetworkAccessManager::finished, [&] {
        ++replies;
        lastReply = clock.elapsed();
    });

    qint64 stallToMerged = 0;
    qint64 merged = -1, selected = -1, related = -1, refreshCall = 0, quiet = -1;
    qint64 cpuStart = 0, cpuRefreshCall = 0, cpuMerged = 0;
    std::optional<TestSupport::LoopStall> stalls;
    QEventLoop loop;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (merged < 0 && window.RemoteReceived() && !window.AppStoreHoldModal()) {
            merged = now;
            cpuMerged = ThreadCpuMs() - cpuStart;
            stallToMerged = stalls->LongestMs();
            // The user selects the first twin.
            const ProfileListModel* model = window.ProfileModel();
            for (int r = 0; r < model->rowCount(); ++r) {
                if (model->ProfileAt(r)->UUID() != Uuid(firstTwin)) continue;
                watcher->profile = model->ProfileAt(r);
                window.ProfileList()->selectionModel()->select(model->index(r, 0), QItemSelectionModel::ClearAndSelect |
                                                                                       QItemSelectionModel::Rows);
                selected = clock.elapsed();
                break;
            }
        }
        if (selected >= 0 && related < 0 && watcher->profile && watcher->profile->RelatedDevices() == QStringList{"D1"})
            related = now;
        if (related >= 0 && now - std::max(lastReply, related) > kQuietMs) {
            quiet = std::max(lastReply, related);
            Profiler("disable");
            loop.quit();
        }
        if (now > 180000) loop.quit();
    });
    QTimer::singleShot(0, [&] {
        Profiler("enable");
        clock.start();
        cpuStart = ThreadCpuMs();
        stalls.emplace();
        watch.start();
        Bench::ChooseTeam(window);
        refreshCall = clock.elapsed();
        cpuRefreshCall = ThreadCpuMs() - cpuStart;
    });
    loop.exec();

    int requests = 0, relatedRequests = 0;
    serverThread.Run([&] {
        requests = int(server->Requests().size());
        for (const FakeAsc::Request& r : server->Requests())
            if (r.path.count(QLatin1Char('/')) > 3) ++relatedRequests;
    });
    const int pages = (remote + 199) / 200 + (kDevices + 199) / 200 + (kCertificates + 199) / 200 + (kIdentifiers + 199) / 200;
    std::printf("installed profiles %d; at Apple %d profiles (%d twins) in %d pages, %d devices, %d certificates, "
                "%d app identifiers; %d code-signing identities in the keychain\n",
                installed, remote, twins, (remote + 199) / 200, kDevices, kCertificates, kIdentifiers, kIdentities);
    std::printf("rows in the profile list: %d\n", int(window.Profiles().size()));
    std::printf("the RefreshAll call (synchronous): %lld ms (main thread processor time %lld ms)\n", refreshCall,
                cpuRefreshCall);
    std::printf("RefreshAll to merged profile list: %lld ms (main thread processor time %lld ms)\n", merged, cpuMerged);
    std::printf("selection to the selected profile's related records: %lld ms\n",
                related >= 0 && selected >= 0 ? related - selected : -1);
    std::printf("until the network is quiet: %lld ms\n", quiet);
    std::printf("longest event-loop stall: %lld ms, ended at %lld ms (until the merged list: %lld ms)\n", stalls->LongestMs(),
                stalls->LongestEndMs(), stallToMerged);
    std::printf("stalls over %lld ms (end: length):", TestSupport::LoopStall::kNotedGapMs);
    for (const auto& [end, length] : stalls->NotedGaps()) std::printf(" %lld: %lld", end, length);
    std::printf("\n");
    std::printf("HTTP requests of the refresh: %d (%d list pages, %d related-record requests)\n", requests, pages,
                relatedRequests);
    std::printf("memory: resident before the refresh %ld MB, peak %ld MB\n", residentBefore / 1024, Bench::PeakKilobytes() / 1024);
    return merged >= 0 && related >= 0 ? 0 : 1;
}
