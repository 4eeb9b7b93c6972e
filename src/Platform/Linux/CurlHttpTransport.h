#pragma once

#include "Platform/HttpTransport.h"

#include <QString>

// HttpTransport over libcurl: one easy handle per request, so concurrent calls
// share nothing. TLS peer and host verification are always on and redirects
// are never followed; only http and https are spoken.
//
// The request's time-out is an idle limit, as the web requests' "time-out
// interval" is: the exchange fails when no connection is made within it
// (CURLOPT_CONNECTTIMEOUT_MS) or when, once connected, less than one byte
// moves per second for that long (CURLOPT_LOW_SPEED_LIMIT/_TIME, whole
// seconds; libcurl averages the speed over a few seconds, so an idle
// exchange fails up to about two seconds late). A slow upload or download
// that keeps moving is not cut off, so there is deliberately no
// CURLOPT_TIMEOUT on the whole transfer.
class CurlHttpTransport : public HttpTransport {
public:
    struct Options {
        // A CA bundle to trust instead of the system's; for tests only.
        QString caFile;
    };

    CurlHttpTransport();
    explicit CurlHttpTransport(Options options);

    Response send(const Request &request) override;

private:
    Options m_options;
};
