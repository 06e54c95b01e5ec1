#pragma once
// How long the event loop was held: a timer of its own ticks every few milliseconds while this
// lives, and the longest time between two ticks is the longest the loop did not run. Tests bound it
// generously: a loop that runs shows gaps of milliseconds, one held by a blocking call seconds.
// Benchmarks also read when the longest gap ended and every gap past kNotedGapMs, in milliseconds
// from the moment this was made.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>

#include <algorithm>

namespace TestSupport {

class LoopStall {
public:
    static constexpr qint64 kNotedGapMs = 50;

    LoopStall() {
        mClock.start();
        mTimer.setInterval(5);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            const qint64 now = mClock.elapsed();
            const qint64 gap = now - mLastTick;
            if (gap > mLongest) {
                mLongest = gap;
                mLongestEnd = now;
            }
            if (gap > kNotedGapMs) mNoted.append({now, gap});
            mLastTick = now;
        });
        mTimer.start();
    }

    // The longest gap so far, the one still open included.
    qint64 LongestMs() const { return std::max(mLongest, mClock.elapsed() - mLastTick); }
    // When the longest gap that has ended ended.
    qint64 LongestEndMs() const { return mLongestEnd; }
    // The gaps longer than kNotedGapMs that have ended, as (end, length).
    const QList<QPair<qint64, qint64>>& NotedGaps() const { return mNoted; }

private:
    QTimer mTimer;
    QElapsedTimer mClock;
    qint64 mLastTick = 0;
    qint64 mLongest = 0;
    qint64 mLongestEnd = 0;
    QList<QPair<qint64, qint64>> mNoted;
};

}  // namespace TestSupport
