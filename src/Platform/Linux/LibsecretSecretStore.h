#pragma once

#include "Platform/SecretStore.h"

#include <QString>
#include <memory>
#include <optional>

// Secrets in the Secret Service (GNOME Keyring, KWallet, KeePassXC) through
// libsecret: one item per service and account under the schema
// "app.zorvan.Zorvan.Secret", in the default collection. Never prompts and never
// unlocks: a locked item or collection answers interactionNotAllowed. Every call
// gives up after callTimeLimitMs.
//
// Besides the statuses SecretStore names, the store answers:
//   -25291 no Secret Service: no session bus, or nothing on it provides the service
//   -25307 no default collection to create the item in
//   -36    the Secret Service did not answer within the time limit
//   -2070  any other Secret Service failure
// The data-protection and accessibility choices have no counterpart and are ignored.
//
// A service that ran out of time once is not waited for again: later calls
// answer timedOut at once while one background call at a time checks whether
// the service answers again, so a frozen keyring costs the caller one wait.
class LibsecretSecretStore : public SecretStore {
public:
    static constexpr int noSecretService = -25291;
    static constexpr int noDefaultCollection = -25307;
    static constexpr int timedOut = -36;
    static constexpr int serviceFailure = -2070;
    static constexpr int callTimeLimitMs = 3000;

    explicit LibsecretSecretStore(const QString &label = QStringLiteral("Zorvan OpenAI API key"));

    FindResult find(const Query &query, bool returnData) override;
    int update(const Query &query, const QByteArray &data) override;
    int add(const Query &query, const QByteArray &data, Accessibility accessibility) override;
    int remove(const Query &query) override;

private:
    struct Responsiveness;
    // timedOut while the service is known not to answer.
    std::optional<int> statusWhileUnresponsive(const Query &query);
    int noted(int status);
    static FindResult findNow(const Query &query, bool returnData);
    int updateNow(const Query &query, const QByteArray &data);
    int addNow(const Query &query, const QByteArray &data);
    int removeNow(const Query &query);

    QString m_label;
    std::shared_ptr<Responsiveness> m_responsiveness;
};
