/*
 * Replaces the network with a queue of prepared answers, each a response, an error or a function.
 * The enqueue methods all end in push; send records the request, takes the front entry and
 * returns, throws or calls it. One mutex guards the queue and both records, and the readers return
 * copies, so a test may inspect them while other threads send. Among concurrent senders, answers
 * go out in the order the lock is won.
 */
#pragma once

#include "Platform/HttpTransport.h"
#include "Platform/PlatformError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>

// An HttpTransport that answers from a queue, one entry per call, and records
// every request it was given. Safe to call from several threads.
class ScriptedHttpTransport : public HttpTransport {
public:
    // Computes the answer from the request; may throw.
    using Handler = std::function<Response(const Request &)>;

    void enqueueResponse(int statusCode, QByteArray body = {})
    {
        Response response;
        response.statusCode = statusCode;
        response.body = std::move(body);
        enqueue(std::move(response));
    }
    void enqueueJSON(int statusCode, const char *json) { enqueueResponse(statusCode, QByteArray(json)); }
    void enqueue(Response response) { push(std::move(response)); }
    // The call fails with a PlatformError carrying this message.
    void enqueueError(const QString &message) { push(PlatformError(message)); }
    void enqueueHandler(Handler handler) { push(std::move(handler)); }

    Response send(const Request &request) override
    {
        Entry entry;
        {
            // The lock covers only the record and the queue. It is released before a handler runs,
            // so a handler may block, enqueue more or read requests() without deadlock.
            std::lock_guard lock(m_mutex);
            // Recorded before the queue is checked, so an unscripted call counts too: with two
            // answers queued, a third send throws and requestCount() is 3.
            m_requests.append(request);
            if (m_queue.empty())
                throw PlatformError(QStringLiteral("ScriptedHttpTransport: no answer scripted for this request"));
            entry = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (auto *response = std::get_if<Response>(&entry))
            return *response;
        if (auto *error = std::get_if<PlatformError>(&entry))
            throw *error;
        // Whatever the handler throws reaches the caller of send.
        return std::get<Handler>(entry)(request);
    }

    void preconnect(const QUrl &url) override
    {
        std::lock_guard lock(m_mutex);
        // Kept apart from the requests and uses up no queued answer.
        m_preconnects.append(url);
    }
    QList<QUrl> preconnects() const
    {
        std::lock_guard lock(m_mutex);
        return m_preconnects;
    }

    QList<Request> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    qsizetype requestCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }
    Request lastRequest() const
    {
        std::lock_guard lock(m_mutex);
        // Before the first send this is a default-constructed Request, so check requestCount() to
        // tell the two apart.
        return m_requests.isEmpty() ? Request{} : m_requests.last();
    }
    qsizetype pendingCount() const
    {
        std::lock_guard lock(m_mutex);
        // Zero means every scripted answer has been taken.
        return qsizetype(m_queue.size());
    }

private:
    using Entry = std::variant<Response, PlatformError, Handler>;
    void push(Entry entry)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(entry));
    }

    mutable std::mutex m_mutex;
    std::deque<Entry> m_queue;
    QList<Request> m_requests;
    QList<QUrl> m_preconnects;
};
