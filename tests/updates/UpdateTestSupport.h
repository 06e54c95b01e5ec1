#pragma once
// What the update tests share: a stand-in main window (found by its class name), the local update
// server, a check run to its end, and a desktop that records what it was asked to open.

#include "FakeAscServer.h"
#include "RecordingDesktop.h"

#include "core/Exceptions.h"
#include "core/Version.h"
#include "shell/Desktop.h"
#include "shell/Guard.h"
#include "updates/Updates.h"

#include <QFile>
#include <QMainWindow>
#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>

class MainWindow : public QMainWindow {
    Q_OBJECT
};

namespace UpdateTests {

inline const QString kFeedPath = QStringLiteral("/apps/tallywick/release.json");

// The local server, named as the update server for the whole process.
inline bool StartServer(FakeAsc::Server& server) {
    server.SetRequireValidToken(false);
    if (!server.Start()) return false;
    qputenv("CVT_UPDATE_BASE_URL", server.BaseUrl().toString().toUtf8());
    return true;
}

// A version after the running one.
inline QString Later() {
    return QStringLiteral("%1.%2.%3").arg(Core::Version::kMajor).arg(Core::Version::kMinor).arg(Core::Version::kBug + 1);
}

inline QByteArray Feed(const nlohmann::ordered_json& feed) {
    return QByteArray::fromStdString(feed.dump());
}

// Starts a check and lets the event loop run until its answer or error has been handled.
inline bool RunCheck(bool interactive, int checks = 1) {
    QSignalSpy handled(&Updates::Events(), &Updates::CheckEvents::CheckHandled);
    Updates::CheckForUpdates(interactive);
    while (handled.count() < checks)
        if (!handled.wait(20000)) return false;
    return true;
}

// Records the type names of the exceptions that reach the unhandled-exception path while it lives.
class ReportedExceptions {
public:
    ReportedExceptions()
        : mPrevious(Guard::SetUnhandledHandler([this](const std::exception& e) {
              const auto* runtime = dynamic_cast<const RuntimeException*>(&e);
              names << QString::fromLatin1(runtime ? runtime->TypeName() : "std::exception");
          })) {}
    ~ReportedExceptions() { Guard::SetUnhandledHandler(mPrevious); }
    QStringList names;

private:
    Guard::ExceptionHandler mPrevious;
};

using TestSupport::RecordingDesktop;

}  // namespace UpdateTests
