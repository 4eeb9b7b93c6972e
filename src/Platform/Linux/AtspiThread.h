#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

// A thread with a GLib main context of its own, for a library that must not
// run on the main thread: libatspi blocks for as long as the application it
// asks takes to answer, and is not safe to call from two threads.
class AtspiThread {
public:
    AtspiThread();
    // Stops the loop and joins; jobs not yet run are dropped.
    ~AtspiThread();
    AtspiThread(const AtspiThread &) = delete;
    AtspiThread &operator=(const AtspiThread &) = delete;

    bool isCurrent() const;
    GMainContext *context() const { return m_context; }

    // Runs `job` on the thread, after the jobs posted before it.
    void post(std::function<void()> job);

    // Runs `job` there and waits for it at most `timeLimit`; false when it did
    // not finish in time (it still runs, later). While a job that ran over is
    // still going, this gives false at once: it would wait behind that job.
    // On the thread itself the job runs at once.
    bool runAndWait(std::function<void()> job, std::chrono::milliseconds timeLimit);

private:
    GMainContext *m_context = nullptr;
    GMainLoop *m_loop = nullptr;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::atomic<int> m_overdueJobs = 0;
};
