/*
 * Sends HTTP requests with libcurl and keeps connections open between them. A pool lends an easy
 * handle to one borrower at a time, preferring a handle last used for the same origin, so that a
 * new request can skip the TCP and TLS handshakes. send() borrows a handle, sets every option
 * anew, performs the exchange on the calling thread and gives the handle back on every path.
 * preconnect() does the same on a detached thread with a request that fetches no body, and a
 * send() to that origin waits for it instead of opening a second connection.
 */
#include "Platform/Linux/CurlHttpTransport.h"

#include "Platform/PlatformError.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// A connection used this recently is taken to be alive still.
constexpr auto recentlyUsed = std::chrono::seconds(20);
// Idle handles kept beyond this number are closed when they come back.
constexpr std::size_t pooledHandles = 4;
constexpr long preconnectTimeoutMs = 10000;

// Must run before the first handle is made. The flag is shared by all transports, so later ones
// skip the call.
void initializeCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct ReplyBody {
    QByteArray data;
    bool tooLarge = false;
};

size_t appendToBody(char *data, size_t size, size_t count, void *sink)
{
    auto *body = static_cast<ReplyBody *>(sink);
    const size_t bytes = size * count;
    if (body->data.size() + qsizetype(bytes) > CurlHttpTransport::maxReplyBytes) {
        // libcurl reports the short count below as a general write error; the flag lets send()
        // name the real cause.
        body->tooLarge = true;
        return 0; // aborts the transfer
    }
    body->data.append(data, qsizetype(bytes));
    return bytes;
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Line breaks would end the header line, and a zero byte would cut it short when it is passed on
// as a C string.
bool isSafeHeaderText(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// Reduces an address to scheme, host and port, the key under which the pool looks for a
// connection.
QByteArray originOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded();
}

} // namespace

// Easy handles with their live connections, lent out one request at a time.
class CurlHttpTransport::Pool {
public:
    struct Entry {
        CURL *handle = nullptr;
        QByteArray origin; // of the last request, whose connection it keeps
        bool busy = false;
        // Set while preconnect() has the handle; acquire() waits for such an entry but not for one
        // that is busy with a request.
        bool preconnecting = false;
        SteadyClock::time_point lastUsed;
    };

    ~Pool()
    {
        // No entry is lent out at this point, since every borrower holds a reference to the pool
        // until it has given its entry back.
        for (Entry &entry : entries)
            curl_easy_cleanup(entry.handle);
    }

    // A handle for the origin: one whose connection goes there if any, waiting
    // for a connection being opened there; otherwise any idle or a new one.
    Entry *acquire(const QByteArray &origin, std::chrono::milliseconds waitLimit)
    {
        std::unique_lock lock(mutex);
        // Fixed once, so that being woken for other handles does not extend the wait.
        const auto deadline = SteadyClock::now() + waitLimit;
        for (;;) {
            Entry *sameOrigin = find([&](const Entry &e) { return !e.busy && e.origin == origin; });
            if (sameOrigin)
                return lend(*sameOrigin, origin);
            // Looked up again after each wake-up. When the preconnect has ended, its handle is
            // either idle and taken above, or already lent to another request, and then this one
            // goes on without waiting.
            const bool opening = find([&](const Entry &e) { return e.preconnecting && e.origin == origin; });
            if (!opening || changed.wait_until(lock, deadline) == std::cv_status::timeout)
                break;
        }
        // A handle from another origin is still worth taking over, as it saves making a new one.
        if (Entry *idle = find([](const Entry &e) { return !e.busy; }))
            return lend(*idle, origin);
        return added(origin);
    }

    // For a preconnect: none when a connection to the origin is in use, being
    // opened or was used a moment ago.
    Entry *acquireForPreconnect(const QByteArray &origin)
    {
        std::unique_lock lock(mutex);
        const auto now = SteadyClock::now();
        // With a success 5 seconds ago nothing is opened; after 30 seconds the connection may have
        // been closed by the server, so the idle handle for the origin is tried again.
        if (find([&](const Entry &e) { return e.origin == origin && (e.busy || now - e.lastUsed < recentlyUsed); }))
            return nullptr;
        Entry *entry = find([&](const Entry &e) { return !e.busy && e.origin == origin; });
        if (!entry)
            entry = find([](const Entry &e) { return !e.busy; });
        if (entry)
            lend(*entry, origin);
        else if (!(entry = added(origin)))
            return nullptr;
        entry->preconnecting = true;
        return entry;
    }

    void giveBack(Entry *entry, bool succeeded)
    {
        // The error buffer lived on the borrower's stack: the pooled handle must not keep it.
        curl_easy_setopt(entry->handle, CURLOPT_ERRORBUFFER, nullptr);
        std::lock_guard lock(mutex);
        entry->busy = false;
        entry->preconnecting = false;
        // After a failure the time goes back to the clock's zero point, so the entry does not pass
        // for recently used and a preconnect may try again.
        entry->lastUsed = succeeded ? SteadyClock::now() : SteadyClock::time_point{};
        const auto idle = std::count_if(entries.begin(), entries.end(), [](const Entry &e) { return !e.busy; });
        // The count includes the entry just returned: with four others idle it is the fifth and is
        // closed. Busy handles are not limited. The caller must not use the entry after this.
        if (std::size_t(idle) > pooledHandles) {
            curl_easy_cleanup(entry->handle);
            entries.remove_if([entry](const Entry &e) { return &e == entry; });
        }
        changed.notify_all();
    }

private:
    template <typename Predicate> Entry *find(Predicate predicate)
    {
        const auto it = std::find_if(entries.begin(), entries.end(), predicate);
        return it == entries.end() ? nullptr : &*it;
    }
    // A new handle, lent out; none when libcurl cannot make one.
    Entry *added(const QByteArray &origin)
    {
        CURL *handle = curl_easy_init();
        if (!handle)
            return nullptr;
        entries.push_back(Entry{handle, origin, true, false, {}});
        return &entries.back();
    }
    // Called with the mutex held, like find() and added(), so that no other thread can pick the
    // same entry between the search and the busy mark.
    Entry *lend(Entry &entry, const QByteArray &origin)
    {
        entry.busy = true;
        entry.origin = origin;
        // Clears the options of the last request; its connection stays.
        curl_easy_reset(entry.handle);
        return &entry;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::list<Entry> entries; // stable addresses
};

namespace {

// The options every exchange shares.
void setCommonOptions(CURL *curl, char *errorBuffer, const QByteArray &url, const QByteArray &caFile,
                      std::chrono::milliseconds timeout)
{
    // libcurl keeps this pointer and does not copy the buffer, so the buffer must outlive the
    // transfer.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which would affect the whole process while
    // transfers run on several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // Without a file of its own, libcurl uses its default certificate store.
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());

    // At least 1, because libcurl reads a connect timeout of 0 as its own default. The idle time
    // is in whole seconds and rounded up: 1500 ms gives 2 seconds, and 0 ms gives 1 ms and 1
    // second.
    const long timeoutMs = long(std::max<qint64>(1, timeout.count()));
    const long idleSeconds = std::max<long>(1, (timeoutMs + 999) / 1000);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // The timeout limits silence, not the whole transfer: a long reply goes on while at least one
    // byte per second arrives, and fails after idleSeconds below that rate.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, idleSeconds);
}

} // namespace

CurlHttpTransport::CurlHttpTransport() : CurlHttpTransport(Options{}) {}

CurlHttpTransport::CurlHttpTransport(Options options) : m_options(std::move(options))
{
    initializeCurlOnce();
    m_pool = std::make_shared<Pool>();
}

// Does not wait for a running preconnect: its thread holds the pool too, and the connections close
// when the last holder lets go.
CurlHttpTransport::~CurlHttpTransport() = default;

// Blocks until the reply is complete. Failures of the transfer throw PlatformError, while an HTTP
// error status such as 404 is returned as an ordinary response.
HttpTransport::Response CurlHttpTransport::send(const Request &request)
{
    // A line break in a header would let its value write further headers;
    // the message names no value, since one may be the API key.
    for (const Header &header : request.headers) {
        // A colon in the name would move the border between name and value. The name is quoted in
        // the message only if it is free of control characters that were tested for.
        if (header.name.isEmpty() || header.name.contains(':') || !isSafeHeaderText(header.name) ||
            !isSafeHeaderText(header.value))
            throw PlatformError(QStringLiteral("The request header \"%1\" contains characters that cannot be sent.")
                                    .arg(QString::fromLatin1(isSafeHeaderText(header.name) ? header.name : "?")));
    }

    const std::shared_ptr<Pool> pool = m_pool;
    // May first wait up to the request's timeout for a preconnect to the same origin; the
    // transfer's own limits start after that.
    Pool::Entry *entry = pool->acquire(originOf(request.url), request.timeout);
    if (!entry)
        throw PlatformError(QStringLiteral("The HTTP client could not be started."));
    bool succeeded = false;
    // Returns the handle also when an exception leaves the function. It reads the flag through a
    // reference at that moment, so every exit before the flag is set counts as a failure.
    struct GiveBack {
        Pool &pool;
        Pool::Entry *entry;
        bool &succeeded;
        ~GiveBack() { pool.giveBack(entry, succeeded); }
    } giveBack{*pool, entry, succeeded};
    CURL *curl = entry->handle;

    char errorBuffer[CURL_ERROR_SIZE] = {};
    ReplyBody body;
    const QByteArray url = request.url.toEncoded();
    const QByteArray caFile = m_options.caFile.toLocal8Bit();
    setCommonOptions(curl, errorBuffer, url, caFile, request.timeout);
    // Lets libcurl refuse a reply whose declared length is too large before reading it;
    // appendToBody() catches those that declare none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxReplyBytes));
    if (request.maxRedirects > 0) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(request.maxRedirects));
        // The first address may be plain http, but a redirect may lead only to https.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // Replaces only the method word. A PUT with a body is therefore set up as a POST below and
        // sent under its own name.
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
        if (request.method == "POST" || !request.body.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            // The body is not copied; it stays valid because the transfer ends before this
            // function returns.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        }
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    const auto appendHeader = [&headers](const QByteArray &line) {
        // On failure the old list is untouched and still owned by the pointer. On success the
        // result contains the old list, so ownership is released first; otherwise reset() would
        // free the entries still in use.
        curl_slist *extended = curl_slist_append(headers.get(), line.constData());
        if (!extended)
            throw PlatformError(QStringLiteral("The HTTP client ran out of memory."));
        (void)headers.release();
        headers.reset(extended);
    };
    for (const Header &header : request.headers)
        appendHeader(header.name + ": " + header.value);
    // The whole body goes at once; no waiting for "100 Continue".
    appendHeader("Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

    const CURLcode result = curl_easy_perform(curl);
    if (body.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        throw PlatformError(
            QStringLiteral("The server's reply is larger than %1 MB.").arg(maxReplyBytes / (1024 * 1024)));
    // The same code also comes when the scheme of the request itself is refused, so the redirect
    // is blamed only if the effective address differs from the one asked for.
    if (result == CURLE_UNSUPPORTED_PROTOCOL && request.maxRedirects > 0) {
        char *effective = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        if (effective && QByteArray(effective) != url)
            throw PlatformError(QStringLiteral("The server redirected to an address that is not https."));
    }
    if (result != CURLE_OK) {
        // libcurl's error texts name hosts, ports and TLS problems, never
        // header values.
        const QString message =
            errorBuffer[0] != '\0' ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(result));
        throw PlatformError(message);
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Any HTTP status counts, since it shows that the connection works and is worth keeping.
    succeeded = true;
    Response response;
    response.isHTTP = true;
    response.statusCode = int(status);
    response.body = std::move(body.data);
    return response;
}

void CurlHttpTransport::preconnect(const QUrl &url)
{
    const QByteArray origin = originOf(url);
    // Checked before a handle is borrowed, so this return leaves nothing to give back.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return;
    const std::shared_ptr<Pool> pool = m_pool;
    Pool::Entry *entry = pool->acquireForPreconnect(origin);
    if (!entry)
        return;
    const QByteArray caFile = m_options.caFile.toLocal8Bit();
    // The thread has its own copies of all it needs, including a share of the pool, and so does
    // not depend on this transport still existing.
    std::thread([pool, entry, origin, caFile] {
        CURL *curl = entry->handle;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        const QByteArray address = origin + '/';
        setCommonOptions(curl, errorBuffer, address, caFile, std::chrono::milliseconds(preconnectTimeoutMs));
        // Makes it a HEAD request, which completes the handshakes and leaves the connection open
        // in the handle.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        // The result is not reported to anyone; success marks the entry as recently used, and
        // either outcome wakes the requests waiting for it.
        pool->giveBack(entry, curl_easy_perform(curl) == CURLE_OK);
    }).detach();
}
