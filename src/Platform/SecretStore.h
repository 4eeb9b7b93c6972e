#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Secrets kept per service and account, with keychain-style status numbers:
// 0 success, -25300 not found, -25308 interaction not allowed,
// -25293 authentication failed, -128 user cancelled; other numbers are failures.
// No operation ever prompts the user.
class SecretStore {
public:
    static constexpr int success = 0;
    static constexpr int itemNotFound = -25300;
    static constexpr int interactionNotAllowed = -25308;
    static constexpr int authenticationFailed = -25293;
    static constexpr int userCancelled = -128;

    struct Query {
        QString service;
        QString account;
        bool usesDataProtectionKeychain = false;
    };

    struct FindResult {
        int status = itemNotFound;
        // Present when data was asked for and the item has data.
        std::optional<QByteArray> data;
    };

    enum class Accessibility { afterFirstUnlock, whenUnlocked };

    virtual ~SecretStore() = default;
    // At most one match; returnData false asks only for the item's attributes.
    virtual FindResult find(const Query &query, bool returnData) = 0;
    virtual int update(const Query &query, const QByteArray &data) = 0;
    virtual int add(const Query &query, const QByteArray &data, Accessibility accessibility) = 0;
    virtual int remove(const Query &query) = 0;
};
