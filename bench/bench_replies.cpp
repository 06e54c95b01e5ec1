// Times the event loop of the main window while it takes replies that a hostile or broken App Store
// Connect server could send; the fake server runs in a process of its own so that neither its work
// nor its memory counts.
//   bench_replies [runs]                 each case in a fresh process, runs times (default 3)
//   bench_replies <case>                 one case in this process
//   bench_replies serve <case>           the fake server of the case (prints its address)
// Cases:
//   error-body    every list of a refresh answers 500 with a 100 MB JSON error document
//   error-401     the same with 401 (an answer Qt's HTTP layer reads whole before the reply sees it)
//   related       the selected profile's related records answer with 100 MB of ids
//   detail-2mb    the profiles list answers 401 with a 200 KB title and a 2 MB detail
//   detail-900kb  the same with a 900 KB detail (within the error body's cap: shown cut)
//   flood-signer  the team's tokenquill writes 100 MB of token characters on one line and ends
//                 well: no list is asked for, and the dialog says that the key signed no token
//   page-100mb    the devices list answers 200 with a 100 MB page, its length announced
//   page-chunked  the same in chunks, with no length
// Reports the longest stall of the event loop (a timer ticking every 10 ms) from the request (the
// refresh, or the selection) to the quiet network and the dialog, and when it ended; the resident
// memory of the window's process before, and its peak.
// Target: a stall of at most 100 ms in each case.

#include "BenchWindow.h"
#include "ModelFixtures.h"

#include "core/Network.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProfileListModel.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"
#include "shell/Prefs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using json = nlohmann::ordered_json;

// The case ends when all its replies have come and the network has been quiet this long since.
constexpr qint64 kQuietMs = 1000;
const QStringList kCases{"error-body", "error-401", "related", "detail-2mb", "detail-900kb",
                         "flood-signer"};
// A list page far past any real one (a page of 200 records is a few megabytes).
const QStringList kPageCases{"page-100mb", "page-chunked"};

// A JSON error document of about size bytes: the service's title and detail, and a member as large
// as the rest.
QByteArray LargeErrorDocument(int status, qint64 size) {
    QByteArray body = FakeAsc::Server::ErrorDocument(status, QStringLiteral("NOT_AUTHORIZED"),
                                                     QStringLiteral("Authentication credentials are missing or invalid."));
    body.chop(2);  // "}]"
    body += ",\"meta\":\"" + QByteArray(size, 'm') + "\"}]}";
    return body;
}

// {"data":[{"type":"devices","id":"D0"},...]} of about size bytes.
QByteArray LargeIds(qint64 size) {
    QByteArray body = "{\"data\":[";
    body.reserve(size + 64);
    for (int i = 0; body.size() < size; ++i) body += "{\"type\":\"devices\",\"id\":\"D" + QByteArray::number(i) + "\"},";
    body.chop(1);
    return body + "]}";
}

// The devices list's one page: about 100 MB of records, its length announced or in chunks of a
// megabyte with none.
void ServeLargePage(FakeAsc::Server& server, const QString& name) {
    const QByteArray page = LargeIds(100 * 1000 * 1000);
    FakeAsc::Reply reply;
    if (name == QLatin1String("page-chunked")) {
        constexpr qsizetype kChunk = 1024 * 1024;
        for (qsizetype at = 0; at < page.size(); at += kChunk) {
            const QByteArray chunk = page.mid(at, kChunk);
            reply.body += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        reply.body += "0\r\n\r\n";
        reply.announceLength = false;
        reply.headers = {{"Transfer-Encoding", "chunked"}};
    } else {
        reply.body = page;
    }
    server.SetReply(QStringLiteral("/v1/devices"), reply);
}

// The one installed profile, known at Apple too: its related records are asked for when selected.
ModelFixtures::ProfileFields TheProfile() {
    return ModelFixtures::NumberedProfile(1, {}, ModelFixtures::Devices(3));
}

// A stand-in for tokenquill that floods its standard output, as the team's signer.
void UseFloodingSigner(const QString& root) {
    const QString path = root + QStringLiteral("/flooding-signer/tokenquill");
    QDir().mkpath(QFileInfo(path).path());
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    script.write("#!/bin/sh\nprintf 'hdr.pay.'\nhead -c 100000000 /dev/zero | tr '\\0' A\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("CVT_TOOL_TOKENQUILL", QFile::encodeName(path));
}

// The fake server of the case, until its parent ends it.
int Serve(const QString& name, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FakeAsc::Server server;
    server.SetRequireValidToken(false);
    if (!server.Start()) return 1;
    const QString base = server.BaseUrl().toString();
    json profile = {{"type", "profiles"},
                    {"id", "P1"},
                    {"attributes", {{"profileContent", ModelFixtures::PlistXml(TheProfile()).toBase64().toStdString()},
                                    {"profileState", "ACTIVE"}}}};
    for (const char* relation : {"bundleId", "certificates", "devices"})
        profile["relationships"][relation] = {{"links", {{"self", (base + "/v1/profiles/P1/" + relation).toStdString()}}}};
    for (const char* path : {"/v1/bundleIds", "/v1/devices", "/v1/certificates"}) server.SetList(QLatin1String(path), {});
    server.SetList(QStringLiteral("/v1/profiles"), {profile});
    if (kPageCases.contains(name)) {
        ServeLargePage(server, name);
    } else if (name.startsWith(QLatin1String("error-"))) {
        const int status = name == QLatin1String("error-401") ? 401 : 500;
        const QByteArray body = LargeErrorDocument(status, 100 * 1000 * 1000);
        for (const char* path : {"/v1/bundleIds", "/v1/devices", "/v1/certificates", "/v1/profiles"})
            server.SetReply(QLatin1String(path), status, body);
    } else if (name == QLatin1String("related")) {
        const QByteArray body = LargeIds(100 * 1000 * 1000);
        for (const char* relation : {"bundleId", "certificates", "devices"})
            server.SetReply(QStringLiteral("/v1/profiles/P1/") + QLatin1String(relation), 200, body);
    } else {
        const qsizetype detail = name == QLatin1String("detail-2mb") ? 2 * 1000 * 1000 : 900 * 1000;
        server.SetReply(QStringLiteral("/v1/profiles"), 401,
                        FakeAsc::Server::ErrorDocument(401, QString(200 * 1000, u'T'), QString(detail, u'd')));
    }
    std::printf("%s\n", qPrintable(base));
    std::fflush(stdout);
    return app.exec();
}

int RunAll(int runs, const char* self) {
    std::printf("case          run  longest stall              resident before, peak\n");
    int failed = 0;
    for (const QString& name : kCases + kPageCases) {
        for (int run = 1; run <= runs; ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QString::fromLocal8Bit(self), {name});
            child.waitForFinished(-1);
            const QByteArray line = child.readAllStandardOutput().trimmed();
            std::printf("%-13s %3d  %s\n", qPrintable(name), run, line.constData());
            if (child.exitCode() != 0) ++failed;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (name == QLatin1String("serve") && argc > 2) return Serve(QString::fromLocal8Bit(argv[2]), argc, argv);
    if (!kCases.contains(name) && !kPageCases.contains(name)) {
        const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
        if (runs < 1) {
            std::fprintf(stderr, "usage: bench_replies [runs | %s]\n",
                         qPrintable((kCases + kPageCases).join(QStringLiteral(" | "))));
            return 2;
        }
        return RunAll(runs, argv[0]);
    }

    const QString root = Bench::PrepareEnvironment();
    QApplication app(argc, argv);
    Prefs::Load();

    const ModelFixtures::ProfileFields fields = TheProfile();
    ModelFixtures::WriteFile(Apple::ProfilesDirectory() + QLatin1Char('/') + fields.uuid + QStringLiteral(".mobileprovision"),
                             ModelFixtures::PlistXml(fields));
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve"), name});
    if (!server.waitForReadyRead(60000)) return 1;
    qputenv("CVT_ASC_BASE_URL", server.readLine().trimmed());
    const auto endServer = qScopeGuard([&] {
        server.terminate();
        server.waitForFinished();
    });
    // A team with a real key: the bundle's tokenquill signs the token.
    Bench::AddTeam(root);
    const bool floodingSigner = name == QLatin1String("flood-signer");
    if (floodingSigner) UseFloodingSigner(root);
    // The window opens on all teams; for the related records the team's lists are read first.
    MainWindow window;
    Bench::OpenOnAllTeams(window);
    if (name == QLatin1String("related")) {
        Bench::ChooseTeam(window);
        while (!(window.RemoteReceived() && !window.AppStoreHoldModal())) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Bench::Wait(1000);
    }
    const long residentBefore = Bench::ResidentKilobytes();

    QElapsedTimer clock;
    qint64 lastReply = 0;
    int replies = 0;
    // The four lists of the refresh, or the three related records of the selected profile.
    const int expectedReplies = name == QLatin1String("related") ? 3 : floodingSigner ? 0 : 4;
    QObject::connect(&Core::Network(), &QNetworkAccessManager::finished, [&] {
        ++replies;
        lastReply = clock.elapsed();
    });
    std::optional<TestSupport::LoopStall> stalls;
    bool done = false;
    QEventLoop loop;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const bool told = name == QLatin1String("related") ||
                          !window.findChildren<QMessageBox*>(QStringLiteral("ErrorDialog")).isEmpty();
        if (told && !window.AppStoreHoldModal() && replies >= expectedReplies && now - lastReply > kQuietMs) {
            done = true;
            loop.quit();
        }
        if (now > 300000) loop.quit();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        stalls.emplace();
        watch.start();
        if (name == QLatin1String("related")) {
            window.ProfileList()->selectionModel()->select(window.ProfileModel()->index(0, 0),
                                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else {
            Bench::ChooseTeam(window);
        }
    });
    loop.exec();

    std::printf("%6lld ms (ended at %5lld ms)  %6ld MB  %6ld MB%s\n", stalls->LongestMs(), stalls->LongestEndMs(), residentBefore / 1024,
                Bench::PeakKilobytes() / 1024, done ? "" : "  (did not end)");
    return done ? 0 : 1;
}
