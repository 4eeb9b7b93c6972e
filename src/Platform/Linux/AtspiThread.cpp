/*
 * Runs jobs one after another on a thread that owns a private GLib main context. post() hands a
 * heap copy of the job to the context, whose loop runs it and then frees it. runAndWait() adds a
 * shared completion record and a count of jobs whose callers gave up, which makes further waits
 * fail at once until the late job ends.
 */
#include "Platform/Linux/AtspiThread.h"

#include <condition_variable>
#include <future>
#include <glib.h>
#include <memory>
#include <mutex>

namespace {

gboolean runJob(gpointer data)
{
    (*static_cast<std::function<void()> *>(data))();
    return G_SOURCE_REMOVE;
}

void deleteJob(gpointer data)
{
    delete static_cast<std::function<void()> *>(data);
}

// Shared by the caller and the job, so it survives whichever of them ends first.
struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool overdue = false;
};

} // namespace

AtspiThread::AtspiThread() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE))
{
    std::promise<std::thread::id> started;
    m_thread = std::thread([this, &started] {
        g_main_context_push_thread_default(m_context);
        started.set_value(std::this_thread::get_id());
        g_main_loop_run(m_loop);
        g_main_context_pop_thread_default(m_context);
    });
    m_threadId = started.get_future().get();
}

AtspiThread::~AtspiThread()
{
    g_main_loop_quit(m_loop);
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

bool AtspiThread::isCurrent() const
{
    return std::this_thread::get_id() == m_threadId;
}

void AtspiThread::post(std::function<void()> job)
{
    g_main_context_invoke_full(m_context, G_PRIORITY_DEFAULT, &runJob, new std::function<void()>(std::move(job)),
                               &deleteJob);
}

bool AtspiThread::runAndWait(std::function<void()> job, std::chrono::milliseconds timeLimit)
{
    // Waiting here would never end, since this thread is the one that must run the job.
    if (isCurrent()) {
        job();
        return true;
    }
    if (m_overdueJobs.load() > 0)
        return false;
    auto completion = std::make_shared<Completion>();
    post([this, completion, job = std::move(job)] {
        job();
        std::lock_guard lock(completion->mutex);
        completion->done = true;
        if (completion->overdue)
            --m_overdueJobs;
        completion->changed.notify_all();
    });
    std::unique_lock lock(completion->mutex);
    if (completion->changed.wait_for(lock, timeLimit, [&] { return completion->done; }))
        return true;
    // Changed under the lock the job needs to report its end, so it sees both changes or neither.
    // With a limit of 250 ms and a job of 400 ms, calls made in the 150 ms between fail at once.
    completion->overdue = true;
    ++m_overdueJobs;
    return false;
}
