#include "Platform/Linux/CurlHttpTransport.h"

#include "Platform/PlatformError.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

void initializeCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t appendToBody(char *data, size_t size, size_t count, void *body)
{
    static_cast<QByteArray *>(body)->append(data, qsizetype(size * count));
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

bool isSafeHeaderText(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

} // namespace

CurlHttpTransport::CurlHttpTransport() : CurlHttpTransport(Options{}) {}

CurlHttpTransport::CurlHttpTransport(Options options) : m_options(std::move(options))
{
    initializeCurlOnce();
}

HttpTransport::Response CurlHttpTransport::send(const Request &request)
{
    // A line break in a header would let its value write further headers;
    // the message names no value, since one may be the API key.
    for (const Header &header : request.headers) {
        if (header.name.isEmpty() || header.name.contains(':') || !isSafeHeaderText(header.name) ||
            !isSafeHeaderText(header.value))
            throw PlatformError(QStringLiteral("The request header \"%1\" contains characters that cannot be sent.")
                                    .arg(QString::fromLatin1(isSafeHeaderText(header.name) ? header.name : "?")));
    }

    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        throw PlatformError(QStringLiteral("The HTTP client could not be started."));
    CURL *curl = handle.get();

    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray body;
    const QByteArray url = request.url.toEncoded();

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = m_options.caFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());

    const long timeoutMs = long(std::max<qint64>(1, request.timeout.count()));
    const long idleSeconds = std::max<long>(1, (timeoutMs + 999) / 1000);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, idleSeconds);

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
        if (request.method == "POST" || !request.body.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        }
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    const auto appendHeader = [&headers](const QByteArray &line) {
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
    if (result != CURLE_OK) {
        // libcurl's error texts name hosts, ports and TLS problems, never
        // header values.
        const QString message =
            errorBuffer[0] != '\0' ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(result));
        throw PlatformError(message);
    }

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    Response response;
    response.isHTTP = true;
    response.statusCode = int(status);
    response.body = std::move(body);
    return response;
}
