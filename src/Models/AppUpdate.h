#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// A release newer than the running one.
struct AppUpdate {
    QString version;
    QUrl downloadUrl;

    bool operator==(const AppUpdate &) const = default;

    // Reads {"version": ..., "downloadUrl": ...}, both required; throws
    // PlatformError with the reader's message.
    static AppUpdate fromJSON(const QByteArray &data);

    // The address a text names, or none when it is not a valid absolute URL.
    static std::optional<QUrl> urlFromText(const QString &text);
    // Whether the address is a web page (http or https, with a host): the only
    // kind a feed may offer for download.
    static bool isWebPage(const QUrl &url);
};
