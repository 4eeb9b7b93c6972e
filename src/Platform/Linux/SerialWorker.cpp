/*
 * Runs posted jobs one after another on a detached thread that shares a Queue with its
 * SerialWorker. post() and finish() change the queue under its mutex and wake the thread. A
 * process-wide count of running threads lets an exit handler wait for them.
 */
#include "Platform/Linux/SerialWorker.h"

#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Threads of background work, counted so that the process does not exit while
// one of them is still loading plugins or talking to the audio server.
struct BackgroundWork {
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
};

BackgroundWork &backgroundWork()
{
    static BackgroundWork work;
    return work;
}

void waitForBackgroundWork()
{
    BackgroundWork &work = backgroundWork();
    std::unique_lock lock(work.mutex);
    // Bounded: an audio server that never answers must not keep the process alive.
    work.finished.wait_for(lock, std::chrono::seconds(3), [&] { return work.running == 0; });
}

} // namespace

struct SerialWorker::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool finishing = false;
};

SerialWorker::SerialWorker() : m_queue(std::make_shared<Queue>())
{
    // The lambda holds its own reference to the queue, so the thread can go on emptying it after
    // the SerialWorker is destroyed.
    runInBackground([queue = m_queue] {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(queue->mutex);
                queue->changed.wait(lock, [&] { return !queue->jobs.empty() || queue->finishing; });
                // Empty after the wait means finishing is set; while jobs remain, finishing does
                // not end the loop.
                if (queue->jobs.empty())
                    return;
                job = std::move(queue->jobs.front());
                queue->jobs.pop_front();
            }
            // Runs unlocked, so post() and finish() need not wait for a long job, and a job may
            // post another.
            job();
        }
    });
}

SerialWorker::~SerialWorker()
{
    finish();
}

void SerialWorker::post(std::function<void()> job)
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->jobs.push_back(std::move(job));
    m_queue->changed.notify_all();
}

void SerialWorker::finish()
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->finishing = true;
    m_queue->changed.notify_all();
}

void SerialWorker::runInBackground(std::function<void()> work)
{
    BackgroundWork &background = backgroundWork();
    {
        std::lock_guard lock(background.mutex);
        // The static initialiser registers the handler once. backgroundWork() has built its object
        // by then, so at exit the handler runs before that object is destroyed.
        static const bool waitsAtExit = std::atexit(waitForBackgroundWork) == 0;
        Q_UNUSED(waitsAtExit);
        // Counted before the thread starts, so an exit right after this call already waits for it.
        ++background.running;
    }
    std::thread([work = std::move(work)] {
        work();
        BackgroundWork &background = backgroundWork();
        std::lock_guard lock(background.mutex);
        --background.running;
        background.finished.notify_all();
    }).detach();
}
