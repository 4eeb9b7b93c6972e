#include "Platform/Linux/SerialWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct SerialWorker::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool finishing = false;
};

SerialWorker::SerialWorker() : m_queue(std::make_shared<Queue>())
{
    std::thread([queue = m_queue] {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(queue->mutex);
                queue->changed.wait(lock, [&] { return !queue->jobs.empty() || queue->finishing; });
                if (queue->jobs.empty())
                    return;
                job = std::move(queue->jobs.front());
                queue->jobs.pop_front();
            }
            job();
        }
    }).detach();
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
