/*
 * Resolves, saves and removes the API key that dictation uses. A lookup tries three sources in
 * order: the draft in the input field, the copy cached in memory, then the keychain. A separate
 * boolean in the key-value store remembers that a key was saved, so the model still has an answer
 * when the keychain can't be asked. Saving and removing change the keychain first and the draft,
 * cache and flag afterwards, so a throw from the keychain leaves those three as they were.
 */
#include "Stores/AppModel.h"

#include "Platform/KeyValueStore.h"
#include "Services/KeychainStore.h"
#include "Support/ZorvanError.h"

#include <algorithm>

namespace {

const QString hasStoredAPIKeyKey = QStringLiteral("hasStoredAPIKey");

} // namespace

void AppModel::storeHasStoredAPIKey(bool value)
{
    setHasStoredAPIKey(value);
    m_environment.keyValueStore->setBool(hasStoredAPIKeyKey, value);
}

void AppModel::loadStoredAPIKeyMetadata()
{
    const bool storedFlag = m_environment.keyValueStore->boolValue(hasStoredAPIKeyKey).value_or(false);
    bool found = false;
    try {
        found = m_keychainStore->contains(m_keychainStore->apiKeyAccount());
    } catch (...) {
        // The store could not be asked; trust the flag.
        setHasStoredAPIKey(storedFlag);
        return;
    }
    // Either sign is enough: a true flag with no item found stays true until a later lookup, save
    // or removal settles it.
    storeHasStoredAPIKey(storedFlag || found);
}

QString AppModel::validatedAPIKey()
{
    const QString draft = m_apiKeyDraft.trimmed();
    // A typed draft wins over the saved key without being saved or cached, so a new key can be
    // used before saveAPIKey() stores it.
    if (!draft.isEmpty())
        return draft;
    if (m_cachedAPIKey && !m_cachedAPIKey->isEmpty())
        return *m_cachedAPIKey;

    const std::optional<QString> stored = m_keychainStore->loadString(m_keychainStore->apiKeyAccount(), false);
    const QString key = stored.value_or(QString()).trimmed();
    if (!key.isEmpty()) {
        assign(m_cachedAPIKey, std::optional<QString>(key), &AppModel::cachedAPIKeyChanged);
        storeHasStoredAPIKey(true);
        return key;
    }
    // A missing or blank item resets the cache and the flag before the throw, so the model stops
    // reporting a key it can't supply.
    assign(m_cachedAPIKey, std::optional<QString>(), &AppModel::cachedAPIKeyChanged);
    storeHasStoredAPIKey(false);
    throw ZorvanError::missingAPIKey();
}

void AppModel::saveAPIKey()
{
    const QString key = m_apiKeyDraft.trimmed();
    setErrorMessage(std::nullopt);
    // A key with a line break inside can never go into a request header.
    if (std::any_of(key.cbegin(), key.cend(), isLineBreak)) {
        presentError(QStringLiteral("The API key can't contain a line break. Paste it again as one line."));
        setStatusMessage(QStringLiteral("Couldn't save the API key."));
        return;
    }
    try {
        // An empty draft is a request to remove the saved key, so saving a blank field ends like
        // clearAPIKey().
        if (!key.isEmpty()) {
            m_keychainStore->saveString(key, m_keychainStore->apiKeyAccount(),
                                        SecretStore::Accessibility::afterFirstUnlock, false);
            setApiKeyDraft(QString());
            assign(m_cachedAPIKey, std::optional<QString>(key), &AppModel::cachedAPIKeyChanged);
            storeHasStoredAPIKey(true);
            setStatusMessage(QStringLiteral("API key saved to the keyring."));
        } else {
            m_keychainStore->deleteItem(m_keychainStore->apiKeyAccount());
            setApiKeyDraft(QString());
            assign(m_cachedAPIKey, std::optional<QString>(), &AppModel::cachedAPIKeyChanged);
            storeHasStoredAPIKey(false);
            setStatusMessage(QStringLiteral("Saved API key removed."));
        }
    } catch (...) {
        presentError(localizedMessage(std::current_exception()));
        setStatusMessage(QStringLiteral("Couldn't save the API key."));
    }
}

void AppModel::clearAPIKey()
{
    setErrorMessage(std::nullopt);
    try {
        m_keychainStore->deleteItem(m_keychainStore->apiKeyAccount());
    } catch (...) {
        presentError(localizedMessage(std::current_exception()));
        setStatusMessage(QStringLiteral("Couldn't remove the saved API key."));
        return;
    }
    setApiKeyDraft(QString());
    assign(m_cachedAPIKey, std::optional<QString>(), &AppModel::cachedAPIKeyChanged);
    storeHasStoredAPIKey(false);
    setStatusMessage(QStringLiteral("Saved API key removed."));
}
