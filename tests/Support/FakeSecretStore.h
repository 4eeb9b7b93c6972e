/*
 * Answers the four secret operations from a map. Each operation first logs its query, then returns
 * its forced status if one is set, and only then looks at the map. A forced status therefore
 * leaves the stored items untouched, while the attempt still shows in the logs and counters. put
 * and item reach the map directly, so a test can set up and inspect secrets without adding to
 * those logs.
 */
#pragma once

#include "Platform/SecretStore.h"

#include <QList>
#include <map>
#include <tuple>

// Secrets in memory per service, account and keychain kind, with statuses
// that can be forced per operation.
class FakeSecretStore : public SecretStore {
public:
    struct Item {
        QByteArray data;
        Accessibility accessibility = Accessibility::whenUnlocked;
    };
    using Key = std::tuple<QString, QString, bool>;

    // The keychain kind is part of the key, so the same service and account can hold two separate
    // secrets, one per kind.
    static Key keyOf(const Query &query) { return {query.service, query.account, query.usesDataProtectionKeychain}; }

    FindResult find(const Query &query, bool returnData) override
    {
        queries.append(query);
        findAskedForData.append(returnData);
        // Even a forced success carries no data.
        if (findStatus)
            return {*findStatus, std::nullopt};
        auto it = items.find(keyOf(query));
        if (it == items.end())
            return {itemNotFound, std::nullopt};
        // Without returnData a hit still reports success, but with no bytes.
        return {success, returnData ? std::optional<QByteArray>(it->second.data) : std::nullopt};
    }
    int update(const Query &query, const QByteArray &data) override
    {
        queries.append(query);
        ++updateCount;
        if (updateStatus)
            return *updateStatus;
        auto it = items.find(keyOf(query));
        if (it == items.end())
            return itemNotFound;
        // Only the bytes change; the accessibility given when the item was added stays.
        it->second.data = data;
        return success;
    }
    int add(const Query &query, const QByteArray &data, Accessibility accessibility) override
    {
        queries.append(query);
        ++addCount;
        if (addStatus)
            return *addStatus;
        // An existing item is never overwritten here; changing it takes update().
        if (items.count(keyOf(query)))
            return duplicateItem;
        items[keyOf(query)] = Item{data, accessibility};
        return success;
    }
    int remove(const Query &query) override
    {
        queries.append(query);
        ++removeCount;
        if (removeStatus)
            return *removeStatus;
        return items.erase(keyOf(query)) ? success : itemNotFound;
    }

    // Convenience for the ordinary keychain.
    void put(const QString &service, const QString &account, const QByteArray &data,
             Accessibility accessibility = Accessibility::afterFirstUnlock)
    {
        items[{service, account, false}] = Item{data, accessibility};
    }
    const Item *item(const QString &service, const QString &account, bool dataProtection = false) const
    {
        // The pointer refers into the map and holds until that item is removed.
        auto it = items.find({service, account, dataProtection});
        return it == items.end() ? nullptr : &it->second;
    }

    static constexpr int duplicateItem = -25299;

    std::map<Key, Item> items;
    std::optional<int> findStatus;
    std::optional<int> updateStatus;
    std::optional<int> addStatus;
    std::optional<int> removeStatus;

    QList<Query> queries;
    QList<bool> findAskedForData;
    int updateCount = 0;
    int addCount = 0;
    int removeCount = 0;
};
