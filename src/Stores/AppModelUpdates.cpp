/*
 * Looks up whether a newer app release is on offer, and words the translation setting for display.
 * The update check passes the current version to the client, waits, and publishes the result if
 * the model still exists. Language codes go through the catalog's normalization before lookup, so
 * the summary depends on a recognized code.
 */
#include "Stores/AppModel.h"

#include "Models/TranslationLanguageCatalog.h"
#include "Services/AppUpdateClient.h"

#include <QPointer>

QCoro::Task<> AppModel::checkForAppUpdate()
{
    // The model may be destroyed while the coroutine is suspended, so only this guarded pointer
    // may be used after the wait. The local shared pointer keeps the client alive for the same
    // span.
    const QPointer<AppModel> self(this);
    const std::shared_ptr<AppUpdateClient> client = m_appUpdateClient;
    std::optional<AppUpdate> update;
    try {
        // Made apart from the co_await: g++ 12 can destroy a temporary inside a
        // co_await expression twice.
        QCoro::Task<std::optional<AppUpdate>> check = client->availableUpdate(currentAppVersion());
        update = co_await std::move(check);
    } catch (...) {
        // A failed check ends like one that found nothing: an empty result is published and no
        // error is shown.
        update.reset();
    }
    if (self)
        setAvailableAppUpdate(update);
}

QString AppModel::currentAppVersion()
{
    // The build has one version constant; there is no separate build number.
    return currentAppVersion(QStringLiteral(ZORVAN_VERSION), std::nullopt);
}

// Null and empty are treated alike at each step. With an empty short version and build "42" the
// result is "42"; with neither, it is "0.0.0".
QString AppModel::currentAppVersion(const std::optional<QString> &shortVersion,
                                    const std::optional<QString> &buildVersion)
{
    if (shortVersion && !shortVersion->isEmpty())
        return *shortVersion;
    if (buildVersion && !buildVersion->isEmpty())
        return *buildVersion;
    return QStringLiteral("0.0.0");
}

std::optional<TranslationLanguage> AppModel::translationLanguage(const std::optional<QString> &code)
{
    const std::optional<QString> normalized = TranslationLanguageCatalog::normalizedCode(code);
    if (!normalized)
        return std::nullopt;
    return TranslationLanguageCatalog::language(*normalized);
}

QString AppModel::translationLanguageSummary() const
{
    // A missing code and one the catalog does not know both lead to the original-language text
    // below.
    if (const std::optional<TranslationLanguage> language = translationLanguage(m_translationLanguageCode))
        return QStringLiteral("Translate each finished transcript to ") + language->displayName +
               QStringLiteral(" before inserting, copying, and saving. Zorvan skips translation when the detected "
                              "dictation language already matches.");
    return QStringLiteral("Keep the finished transcript in the original spoken language.");
}
