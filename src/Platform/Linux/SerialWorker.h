#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

// One thread that runs jobs in the order they were posted, for work that may
// block for long (an audio server that does not answer). Nobody waits for the
// thread but the process at exit, a few seconds at most (runInBackground):
// once finish() is called it ends after its last job.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker(); // finishes
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(std::function<void()> job);
    void finish();

    // Runs `work` on a thread of its own; the process waits at most a few
    // seconds at exit for such work to end.
    static void runInBackground(std::function<void()> work);

    struct Queue;

private:
    std::shared_ptr<Queue> m_queue;
};

// Suspends until the future finishes or the limit passes, without blocking
// the thread; true when it finished.
inline QCoro::Task<bool> finishesWithin(QFuture<void> future, std::chrono::milliseconds limit)
{
    if (future.isFinished())
        co_return true;
    QFutureWatcher<void> watcher;
    watcher.setFuture(future);
    // The watcher tells its own thread, so the signal cannot pass before the wait begins.
    auto waiting = qCoro(&watcher, &QFutureWatcher<void>::finished, limit);
    const auto signalled = co_await std::move(waiting);
    co_return signalled.has_value() || future.isFinished();
}
