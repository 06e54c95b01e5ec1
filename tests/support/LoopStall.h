#pragma once
// How long the event loop was held: a timer of its own ticks every few milliseconds while this
// lives, and the longest time between two ticks is the longest the loop did not run. Tests bound it
// generously: a loop that runs shows gaps of milliseconds, one held by a blocking call seconds.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace TestSupport {

class LoopStall {
public:
    LoopStall() {
        mClock.start();
        mTimer.setInterval(5);
        QObject::connect(&mTimer, &QTimer::timeout, [this] { mLongest = std::max(mLongest, mClock.restart()); });
        mTimer.start();
    }

    // The longest gap so far, the one still open included.
    qint64 LongestMs() const { return std::max(mLongest, mClock.elapsed()); }

private:
    QTimer mTimer;
    QElapsedTimer mClock;
    qint64 mLongest = 0;
};

}  // namespace TestSupport
