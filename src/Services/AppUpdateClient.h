#pragma once

#include "Models/AppUpdate.h"
#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Asks the update feed whether a release newer than the running one exists.
class AppUpdateClient {
public:
    static constexpr const char *builtInLatestReleaseAddress = "https://updates.zorvan.app/api/app/latest";
    static constexpr const char *latestReleaseURLKey = "latestReleaseURL";
    // How many https redirects the feed request follows.
    static constexpr int maxRedirects = 5;

    AppUpdateClient(QUrl latestReleaseURL, std::shared_ptr<HttpTransport> session);

    QUrl latestReleaseURL;
    std::shared_ptr<HttpTransport> session;

    // The feed address: the valid URL stored under "latestReleaseURL", else
    // the built-in one. Read once, at launch.
    static QUrl defaultLatestReleaseURL(const KeyValueStore &defaults);

    // Runs on the global thread pool; resumes the caller on its own thread.
    // None when the feed names no newer release. Throws PlatformError for a
    // transport failure, else ZorvanError::apiFailure with a text that names
    // the update server (an error status, an unreadable or invalid feed).
    QCoro::Task<std::optional<AppUpdate>> availableUpdate(QString currentVersion) const;

    static bool isVersion(const QString &version, const QString &newerThan);
    static QList<qint64> normalizedVersionParts(const QString &text);

private:
    std::optional<AppUpdate> availableUpdateNow(const QString &currentVersion) const;
};
