/*
 * Stores, reads and deletes text secrets in a SecretStore, where the configured service and an
 * account identify an item. Each operation builds its lookup with query() and turns the returned
 * status into a result or a ZorvanError. A missing item is an ordinary outcome for all of them;
 * other statuses are judged by each operation.
 */
#include "Services/KeychainStore.h"

#include "Support/ZorvanError.h"

#include <QStringDecoder>

namespace {

// The prefix has to end in "(status ", because the number and the closing bracket are added here:
// status 5 ends the message with "(status 5).".
ZorvanError failure(const char *prefix, int status)
{
    return ZorvanError::keychainFailure(QString::fromUtf8(prefix) + QString::number(status) + QStringLiteral(")."));
}

// Strict UTF-8: any malformed sequence means the data is not a text.
std::optional<QString> decodedUTF8(const QByteArray &data)
{
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would wait for
    // more data.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // decode() is lazy and does its work on conversion to QString, so hasError() means something
    // only after this line.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

KeychainStore::KeychainStore(std::shared_ptr<SecretStore> secretStore, QString service, QString apiKeyAccount)
    : m_secretStore(std::move(secretStore)), m_service(std::move(service)), m_apiKeyAccount(std::move(apiKeyAccount))
{
}

SecretStore::Query KeychainStore::query(const QString &account, bool usesDataProtectionKeychain) const
{
    return SecretStore::Query{m_service, account, usesDataProtectionKeychain};
}

bool KeychainStore::contains(const QString &account) const
{
    const auto result = m_secretStore->find(query(account), false);
    if (result.status == SecretStore::success)
        return true;
    if (result.status == SecretStore::itemNotFound)
        return false;
    // Refused access throws here, unlike in loadString(), because it does not tell whether the
    // item exists.
    throw failure("Couldn't check keyring item (status ", result.status);
}

std::optional<QString> KeychainStore::loadString(const QString &account, bool usesDataProtectionKeychain) const
{
    const auto result = m_secretStore->find(query(account, usesDataProtectionKeychain), true);
    switch (result.status) {
    case SecretStore::success:
        if (!result.data)
            return std::nullopt;
        return decodedUTF8(*result.data);
    // To the caller, a refused or cancelled access looks the same as a missing item, and so do
    // bytes that are not valid UTF-8.
    case SecretStore::itemNotFound:
    case SecretStore::interactionNotAllowed:
    case SecretStore::authenticationFailed:
    case SecretStore::userCancelled:
        return std::nullopt;
    default:
        throw failure("Couldn't read the API key from the keyring (status ", result.status);
    }
}

void KeychainStore::saveString(const QString &value, const QString &account, SecretStore::Accessibility accessible,
                               bool usesDataProtectionKeychain) const
{
    const SecretStore::Query baseQuery = query(account, usesDataProtectionKeychain);
    const QByteArray data = value.toUtf8();
    // Updating comes first, and an item is added only when none exists. The accessibility
    // therefore applies to new items only; update() does not receive it.
    const int updateStatus = m_secretStore->update(baseQuery, data);
    if (updateStatus == SecretStore::success)
        return;
    if (updateStatus != SecretStore::itemNotFound)
        throw failure("Couldn't update the API key in the keyring (status ", updateStatus);
    const int addStatus = m_secretStore->add(baseQuery, data, accessible);
    if (addStatus != SecretStore::success)
        throw failure("Couldn't save the API key to the keyring (status ", addStatus);
}

void KeychainStore::deleteItem(const QString &account) const
{
    const int status = m_secretStore->remove(query(account));
    // Deleting an item that is already gone counts as success.
    if (status != SecretStore::success && status != SecretStore::itemNotFound)
        throw failure("Couldn't remove the saved API key (status ", status);
}
