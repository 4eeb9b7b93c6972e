#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>

// Sends one HTTP request and hands back the whole reply. Called from worker
// threads, so implementations must allow concurrent calls.
class HttpTransport {
public:
    struct Header {
        QByteArray name;
        QByteArray value;
        bool operator==(const Header &) const = default;
    };

    struct Request {
        QByteArray method;
        QUrl url;
        QList<Header> headers; // sent in this order
        QByteArray body;
        // How long the exchange may stay without progress before it fails.
        std::chrono::milliseconds timeout{std::chrono::seconds(60)};
        // How many https redirects may be followed; none by default.
        int maxRedirects = 0;

        // The value of the first header with this name (ASCII case-insensitive).
        QByteArray headerValue(const QByteArray &name) const
        {
            for (const Header &header : headers) {
                if (header.name.compare(name, Qt::CaseInsensitive) == 0)
                    return header.value;
            }
            return {};
        }
    };

    struct Response {
        // False when the reply came over a protocol other than HTTP; the
        // status code then means nothing.
        bool isHTTP = true;
        int statusCode = 0;
        QByteArray body;
    };

    virtual ~HttpTransport() = default;

    // Throws PlatformError carrying the transport's own error text when no
    // reply arrives (no connection, time-out, TLS failure, ...).
    virtual Response send(const Request &request) = 0;

    // Opens a connection to the origin (scheme, host, port) of `url` in the
    // background, so that a request sent there soon after finds it ready.
    // Sends nothing a later request depends on; never fails.
    virtual void preconnect(const QUrl &url) { (void)url; }
};
