/*
 * Reads an update description from JSON and sorts usable addresses from unusable ones.
 */
#include "Models/AppUpdate.h"

#include "Platform/PlatformError.h"

#include <nlohmann/json.hpp>

AppUpdate AppUpdate::fromJSON(const QByteArray &data)
{
    using json = nlohmann::json;
    try {
        const json document = json::parse(data.begin(), data.end());
        const std::string version = document.at("version").get<std::string>();
        const std::string address = document.at("downloadUrl").get<std::string>();
        const std::optional<QUrl> url = urlFromText(QString::fromStdString(address));
        if (!url)
            throw PlatformError(QStringLiteral("The value of \"downloadUrl\" is not a valid URL."));
        return {QString::fromStdString(version), *url};
    } catch (const json::exception &error) {
        // Malformed JSON, a missing key and a value that is not a string all arrive here, since
        // the library derives their errors from json::exception.
        throw PlatformError(QString::fromUtf8(error.what()));
    }
}

std::optional<QUrl> AppUpdate::urlFromText(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // An address without a scheme, such as "example.org/app", counts as relative and is refused.
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

bool AppUpdate::isWebPage(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}
