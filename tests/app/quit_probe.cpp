// Runs the real start-up with the main window and quits as the user does, by closing the window,
// while the window's first listing of the installed profiles is under way. The listing is held at
// its third file until the application quits; from then on each file takes a while, as on a slow
// disk, so the listing would still run while the process ends. Prints "quit during the listing"
// when the application quit with the listing still running, and at the end how many files the
// listing came to. tst_quit reads it; the process must end cleanly (status 0, no sanitizer report).

#include "app/App.h"
#include "app/Startup.h"
#include "mainwindow/MainWindow.h"
#include "model/ProvisioningProfile.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Globals, not locals of main: the listing's thread may still call the hook after main returned.
std::atomic<int> gFiles{0};
std::mutex gQuitLock;
std::condition_variable gQuitChanged;
bool gQuit = false;

void Trace(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void BeforeEachFile() {
    const int file = ++gFiles;
    if (file == 3) {
        QMetaObject::invokeMethod(App::Instance(), [] { MainWindow::SharedInstance()->close(); }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(gQuitLock);
        gQuitChanged.wait_for(lock, std::chrono::minutes(2), [] { return gQuit; });
    } else if (file > 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Startup::Calls& calls = Startup::Current();
    // Neither the keyring nor the update server: the profiles folder is what this is about.
    calls.apiLoginLoad = [] {};
    calls.checkForUpdates = [](bool) {};
    Apple::Testing::SetListingFileHook(BeforeEachFile);

    const int status = Startup::_Main(argc, argv, [] {
        MainWindow* window = MainWindow::SharedInstance();
        QObject::connect(App::Instance(), &QCoreApplication::aboutToQuit, [window] {
            if (window->ListingLocalProfiles()) Trace("quit during the listing");
            {
                const std::lock_guard<std::mutex> lock(gQuitLock);
                gQuit = true;
            }
            gQuitChanged.notify_all();
        });
    });
    std::printf("files %d\n", gFiles.load());
    std::fflush(stdout);
    return status;
}
