#pragma once
// Work beside the event loop whose result comes back as an event of the loop. Users link
// Qt6::Concurrent.

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace Core {

// Whether the application is quitting. Its exit waits for every thread of the global pool, so work
// beside the loop that can take long (a page of records read) checks this now and then and gives up.
bool Quitting() noexcept;
// The application sets it when it quits; tests set and clear it.
void SetQuitting(bool quitting) noexcept;

// Runs work on a thread of pool and calls done with its result on context's thread, as an event of
// its loop; once context has gone nothing is called. work raises nothing (a result stands for its
// failures), so no exception can reach the loop's frame. pool is one of the caller's (one that keeps
// its work in order, or apart from the global pool's).
template <typename Work, typename Done>
void RunBeside(QThreadPool* pool, QObject* context, Work work, Done done) {
    static_assert(std::is_nothrow_invocable_v<Work>, "work beside the loop must not raise");
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->future().takeResult());
    });
    watcher->setFuture(QtConcurrent::run(pool, std::move(work)));
}

// The same on a thread of the global pool.
template <typename Work, typename Done>
void RunBeside(QObject* context, Work work, Done done) {
    RunBeside(QThreadPool::globalInstance(), context, std::move(work), std::move(done));
}

}  // namespace Core
