#pragma once

#include "Platform/HttpTransport.h"

#include <QString>
#include <memory>

// HttpTransport over libcurl. Easy handles are kept in a small pool and each
// keeps its connection alive, so requests to one origin reuse a connection
// (and its TLS session) instead of opening a fresh one every time; concurrent
// calls use different handles. TLS peer and host verification are always on;
// only http and https are spoken; redirects are followed only where a request
// allows them, and then only to https.
//
// The request's time-out is an idle limit, as the web requests' "time-out
// interval" is: the exchange fails when no connection is made within it
// (CURLOPT_CONNECTTIMEOUT_MS) or when, once connected, less than one byte
// moves per second for that long (CURLOPT_LOW_SPEED_LIMIT/_TIME, whole
// seconds; libcurl averages the speed over a few seconds, so an idle
// exchange fails up to about two seconds late). A slow upload or download
// that keeps moving is not cut off, so there is deliberately no
// CURLOPT_TIMEOUT on the whole transfer.
//
// A reply body larger than maxReplyBytes fails the exchange: no real reply
// comes near it, and a hostile one must not fill the memory.
class CurlHttpTransport : public HttpTransport {
public:
    static constexpr qsizetype maxReplyBytes = 8 * 1024 * 1024;

    struct Options {
        // A CA bundle to trust instead of the system's; for tests only.
        QString caFile;
    };

    CurlHttpTransport();
    explicit CurlHttpTransport(Options options);
    ~CurlHttpTransport() override;

    Response send(const Request &request) override;
    // Sends a HEAD request for "/" of the origin on a worker thread, unless a
    // connection there was used a moment ago.
    void preconnect(const QUrl &url) override;

private:
    class Pool;
    Options m_options;
    std::shared_ptr<Pool> m_pool;
};
