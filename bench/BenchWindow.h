#pragma once
// What the benchmarks of the main window share: the private environment of the process, the fake
// App Store Connect server in a thread of its own (so that its work does not count), a team whose
// token the bundle's tokenquill signs, the window opened and the team chosen, and the memory
// figures. The loop's stalls are watched with TestSupport::LoopStall.

#include "FakeAscServer.h"
#include "LoopStall.h"
#include "TestEnv.h"

#include "mainwindow/MainWindow.h"
#include "service/APILogin.h"
#include "shell/Prefs.h"
#include "shell/TeamMenuItem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

namespace Bench {

// A private home and data folders, offscreen, no keyring (the credentials stay in memory), the
// build's bundle. Call before the application object; answers the private root.
inline QString PrepareEnvironment() {
    const QString root = TestSupport::IsolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus")));
    if (qEnvironmentVariableIsEmpty("CVT_BUNDLE_DIR")) qputenv("CVT_BUNDLE_DIR", CVT_BUILD_BUNDLE_DIR);
    return root;
}

// The fake server in a thread of its own, answering without checking tokens; Run calls a function
// in that thread and waits for it.
class ServerThread {
public:
    ServerThread() {
        mServer->SetRequireValidToken(false);
        mServer->moveToThread(&mThread);
        mThread.start();
    }
    ~ServerThread() {
        Run([this] { delete mServer; });
        mThread.quit();
        mThread.wait();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Listens, and makes its address the API's; false when it cannot listen.
    bool Start() {
        bool started = false;
        Run([&] { started = mServer->Start(); });
        if (started) qputenv("CVT_ASC_BASE_URL", mServer->BaseUrl().toString().toUtf8());
        return started;
    }
    template <typename F>
    void Run(F f) {
        QMetaObject::invokeMethod(mServer, std::move(f), Qt::BlockingQueuedConnection);
    }
    FakeAsc::Server& Server() { return *mServer; }

private:
    FakeAsc::Server* mServer = new FakeAsc::Server();
    QThread mThread;
};

// Team TEAM1 with a fresh P-256 key, the only team stored.
inline void AddTeam(const QString& root) {
    const QString keyPath = root + QStringLiteral("/AuthKey.p8");
    QProcess::execute(QStringLiteral("openssl"), {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", keyPath});
    QFile key(keyPath);
    key.open(QIODevice::ReadOnly);
    Apple::APILogin::UpdateFromPrefs({std::make_shared<Apple::APILogin>(QStringLiteral("ISSUER1"), QStringLiteral("KEY1"),
                                                                        QStringLiteral("Team"), QStringLiteral("TEAM1"), key.readAll())});
}

// Lets the event loop run for ms.
inline void Wait(int ms) {
    QEventLoop settle;
    QTimer::singleShot(ms, &settle, &QEventLoop::quit);
    settle.exec();
}

// Shows the window on all teams (nothing is asked of Apple) and waits until what its opening
// started (a listing of the keychain) has ended.
inline void OpenOnAllTeams(MainWindow& window) {
    Prefs::SetValue(QStringLiteral("current_team_id"), "");
    window.show();
    while (!window.Opened()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Wait(1000);
}

// The user chooses TEAM1 in the Team menu: a full refresh of that team.
inline void ChooseTeam(MainWindow& window) {
    TeamMenuItem item(QStringLiteral("Team (TEAM1)"), QStringLiteral("TEAM1"));
    window.TeamMenuItem_SelectionDelegate(item);
}

inline long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline long ResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

}  // namespace Bench
