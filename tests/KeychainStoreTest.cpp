/*
 * Runs KeychainStore against a fake secret store that a test can both inspect and script. The
 * fixture gives the store a shared pointer to the fake and keeps its own handle, so a test acts
 * through the store and then reads the recorded queries, items and counts, or sets a status
 * beforehand to make an operation fail. Failures arrive as a ZorvanError, which failureText turns
 * into an optional text, so that success and failure fit in one table of cases.
 */
#include "Services/KeychainStore.h"
#include "Support/FakeSecretStore.h"
#include "Support/ZorvanError.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

const QString account = QStringLiteral("openai-api-key");
const QString service = QStringLiteral("app.zorvan.Zorvan");

class KeychainStoreTest : public ::testing::Test {
public:
    // Must stay declared above store: members are initialised in declaration order, and the
    // initialiser of store uses this pointer.
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    KeychainStore store{secrets};

    void save(const QString &text)
    {
        store.saveString(text, account, SecretStore::Accessibility::afterFirstUnlock, false);
    }
};

// The keychain failure text of an operation, or none when it did not fail.
std::optional<QString> failureText(const std::function<void()> &operation)
{
    // Another kind of exception is not caught here and fails the test. A ZorvanError of the wrong
    // case is recorded as a failure, but its text is still returned for comparison.
    try {
        operation();
    } catch (const ZorvanError &error) {
        EXPECT_EQ(error.errorCase(), ZorvanError::Case::keychainFailure);
        return error.errorDescription();
    }
    return std::nullopt;
}

TEST_F(KeychainStoreTest, NamesTheApplicationServiceAndTheAPIKeyAccount)
{
    EXPECT_EQ(store.service(), service);
    EXPECT_EQ(store.apiKeyAccount(), account);
    // Called for the query it leaves in the fake; the result does not matter here.
    store.contains(account);
    // An assertion, because the lines below index the first query and need it to exist.
    ASSERT_EQ(secrets->queries.size(), 1);
    EXPECT_EQ(secrets->queries[0].service, service);
    EXPECT_EQ(secrets->queries[0].account, account);
    EXPECT_FALSE(secrets->queries[0].usesDataProtectionKeychain);
    EXPECT_EQ(secrets->findAskedForData, QList<bool>{false}) << "a check never reads the data";
}

TEST_F(KeychainStoreTest, SaveCreatesThenUpdatesOneItem)
{
    save("sk-first");
    const auto *item = secrets->item(service, account);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->accessibility, SecretStore::Accessibility::afterFirstUnlock);
    EXPECT_EQ(secrets->addCount, 1);

    // Asks for a different accessibility class on purpose: the item must still show
    // afterFirstUnlock, and addCount must stay at 1. The accented letter is one QString character
    // but two UTF-8 bytes, so the data check also covers the encoding.
    store.saveString("sk-second \u00e9", account, SecretStore::Accessibility::whenUnlocked, false);
    EXPECT_EQ(secrets->items.size(), 1u);
    EXPECT_EQ(secrets->addCount, 1);
    EXPECT_EQ(secrets->item(service, account)->accessibility, SecretStore::Accessibility::afterFirstUnlock)
        << "an update keeps the accessibility class";
    EXPECT_EQ(secrets->item(service, account)->data, QString("sk-second \u00e9").toUtf8());
    EXPECT_TRUE(store.contains(account));
    EXPECT_EQ(store.loadString(account, false), "sk-second \u00e9");
}

TEST_F(KeychainStoreTest, DataProtectionFlagReachesReadsAndSaves)
{
    store.saveString("sk-dp", account, SecretStore::Accessibility::afterFirstUnlock, true);
    EXPECT_NE(secrets->item(service, account, true), nullptr);
    EXPECT_EQ(store.loadString(account, true), "sk-dp");
    // The flag is part of the lookup: an item saved with true is not found with false.
    EXPECT_EQ(store.loadString(account, false), std::nullopt);
}

TEST_F(KeychainStoreTest, DeletingAMissingItemSucceeds)
{
    save("sk-key");
    store.deleteItem(account);
    EXPECT_NO_THROW(store.deleteItem(account));
    EXPECT_FALSE(store.contains(account));
    EXPECT_EQ(store.loadString(account, false), std::nullopt);
}

TEST_F(KeychainStoreTest, OnlyStrictUTF8ReadsAsText)
{
    // Empty data is expected to read as an empty string, not as nullopt, which stands for bytes
    // that are not valid UTF-8.
    const struct {
        QByteArray data;
        std::optional<QString> expected;
    } cases[] = {
        {"sk-abc", QString("sk-abc")},
        {"", QString("")},
        {"caf\xc3\xa9", QString::fromUtf8("caf\u00e9")},
        {"\xf0\x9f\x98\x80", QString::fromUtf8("\U0001F600")},
        {"sk-\xff", std::nullopt},
        {"sk-\xc3", std::nullopt},          // cut short
        {"\xc0\xaf", std::nullopt},         // overlong
        {"\xed\xa0\x80", std::nullopt},     // surrogate
        {"\xf4\x90\x80\x80", std::nullopt}, // beyond U+10FFFF
        {"\x80sk", std::nullopt},           // stray continuation
    };
    for (const auto &testCase : cases) {
        // Puts raw bytes straight into the fake, since saveString takes a QString and could not
        // store malformed UTF-8.
        secrets->put(service, account, testCase.data);
        EXPECT_EQ(store.loadString(account, false), testCase.expected) << testCase.data.toHex().toStdString();
    }
}

TEST_F(KeychainStoreTest, StatusesAndTheirTexts)
{
    enum Operation { check, read, update, add, remove };
    const struct {
        Operation operation;
        int status;
        // No text means that the operation must not throw.
        std::optional<QString> text;
    } cases[] = {
        {check, -25308, "Couldn't check keyring item (status -25308)."},
        {check, -25293, "Couldn't check keyring item (status -25293)."},
        {check, 1, "Couldn't check keyring item (status 1)."},
        {read, -25300, std::nullopt},
        {read, -25308, std::nullopt},
        {read, -25293, std::nullopt},
        {read, -128, std::nullopt},
        {read, 0, std::nullopt}, // success without data
        {read, -25291, "Couldn't read the API key from the keyring (status -25291)."},
        {read, 42, "Couldn't read the API key from the keyring (status 42)."},
        {update, -25308, "Couldn't update the API key in the keyring (status -25308)."},
        {update, -61, "Couldn't update the API key in the keyring (status -61)."},
        {add, -25299, "Couldn't save the API key to the keyring (status -25299)."},
        {add, -34018, "Couldn't save the API key to the keyring (status -34018)."},
        {remove, -25300, std::nullopt},
        {remove, -25308, "Couldn't remove the saved API key (status -25308)."},
        {remove, -128, "Couldn't remove the saved API key (status -128)."},
    };
    for (const auto &testCase : cases) {
        // A new fake for each case keeps scripted statuses and counts from leaking into the next
        // one. The store has to be rebuilt too, as it would otherwise go on using the previous
        // fake.
        secrets = std::make_shared<FakeSecretStore>();
        store = KeychainStore(secrets);
        std::function<void()> operation;
        switch (testCase.operation) {
        case check:
            secrets->findStatus = testCase.status;
            operation = [&] { store.contains(account); };
            break;
        case read:
            secrets->findStatus = testCase.status;
            // The inner expectation counts only when the load returns. With status 42 it throws
            // first, and failureText hands back the message instead.
            operation = [&] { EXPECT_EQ(store.loadString(account, false), std::nullopt); };
            break;
        case update:
            // The fake is empty here, yet the scripted update status makes the save fail:
            // saveString tries an update before it adds.
            secrets->updateStatus = testCase.status;
            operation = [&] { save("sk-key"); };
            break;
        case add:
            secrets->addStatus = testCase.status;
            operation = [&] { save("sk-key"); };
            break;
        case remove:
            secrets->removeStatus = testCase.status;
            operation = [&] { store.deleteItem(account); };
            break;
        }
        EXPECT_EQ(failureText(operation), testCase.text) << testCase.operation << " " << testCase.status;
        if (testCase.operation == update) {
            EXPECT_EQ(secrets->addCount, 0) << "a failed update adds nothing";
        }
    }
}

TEST_F(KeychainStoreTest, ALockedKeychainReadsAsNothingButFailsTheCheck)
{
    save("sk-key");
    // Set after the save, so the item does exist and the missing value can only come from the
    // status.
    secrets->findStatus = SecretStore::interactionNotAllowed;
    EXPECT_EQ(store.loadString(account, false), std::nullopt);
    EXPECT_EQ(failureText([&] { store.contains(account); }), "Couldn't check keyring item (status -25308).");
}

} // namespace
