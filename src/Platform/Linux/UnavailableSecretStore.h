#pragma once

#include "Platform/SecretStore.h"

// Stands in where no secret service is reachable: every operation reports
// that no keychain is available.
class UnavailableSecretStore : public SecretStore {
public:
    static constexpr int notAvailable = -25291;

    FindResult find(const Query &, bool) override { return {notAvailable, std::nullopt}; }
    int update(const Query &, const QByteArray &) override { return notAvailable; }
    int add(const Query &, const QByteArray &, Accessibility) override { return notAvailable; }
    int remove(const Query &) override { return notAvailable; }
};
