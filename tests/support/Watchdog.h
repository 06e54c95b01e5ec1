#pragma once
// Ends the test process as failed when guarded work has not returned within a generous limit: work
// that would spin for ever on the test's thread then fails the test instead of holding the suite
// until its time limit. The limit is far above what the work takes on a slow machine.

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace TestSupport {

class Watchdog {
public:
    Watchdog(const char* what, std::chrono::seconds limit)
        : mWhat(what), mThread([this, limit] {
              std::unique_lock<std::mutex> lock(mMutex);
              if (mCondition.wait_for(lock, limit, [this] { return mReturned; })) return;
              std::fprintf(stderr, "FAIL!  : %s did not return within %lld s\n", mWhat.constData(),
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              std::_Exit(1);
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mReturned = true;
        }
        mCondition.notify_one();
        mThread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    QByteArray mWhat;
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mReturned = false;
    std::thread mThread;
};

}  // namespace TestSupport
