#pragma once

#include "Platform/SecretStore.h"

#include <QString>
#include <memory>
#include <optional>

// Keeps the OpenAI API key in the system's secret store, one item per
// account under a fixed service name. Reads and checks never prompt.
// Every unexpected status becomes ZorvanError::keychainFailure.
class KeychainStore {
public:
    // Equal to the application id.
    static inline const QString defaultService = QStringLiteral("app.zorvan.Zorvan");
    static inline const QString defaultAPIKeyAccount = QStringLiteral("openai-api-key");

    explicit KeychainStore(std::shared_ptr<SecretStore> secretStore, QString service = defaultService,
                           QString apiKeyAccount = defaultAPIKeyAccount);

    const QString &service() const { return m_service; }
    const QString &apiKeyAccount() const { return m_apiKeyAccount; }

    // Whether the item exists, without reading its data.
    bool contains(const QString &account) const;
    // The item's data as text; nothing when there is no readable item.
    std::optional<QString> loadString(const QString &account, bool usesDataProtectionKeychain) const;
    // Creates the item with `accessible`, or updates an existing one.
    void saveString(const QString &value, const QString &account, SecretStore::Accessibility accessible,
                    bool usesDataProtectionKeychain) const;
    // Removes the item; a missing item is no error.
    void deleteItem(const QString &account) const;

private:
    SecretStore::Query query(const QString &account, bool usesDataProtectionKeychain = false) const;

    std::shared_ptr<SecretStore> m_secretStore;
    QString m_service;
    QString m_apiKeyAccount;
};
