#include "Platform/Linux/LibsecretSecretStore.h"
#include "Integration/ChildTestRun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace {

SecretStore::Query freshQuery()
{
    return {QStringLiteral("app.zorvan.Zorvan.tests"), QUuid::createUuid().toString(QUuid::WithoutBraces), false};
}

// Saves the way the keychain store does: update, and add when there is nothing to update.
int save(SecretStore &store, const SecretStore::Query &query, const QByteArray &data)
{
    int status = store.update(query, data);
    if (status == SecretStore::itemNotFound)
        status = store.add(query, data, SecretStore::Accessibility::afterFirstUnlock);
    return status;
}

int itemCount(const SecretStore::Query &query)
{
    const QByteArray service = query.service.toUtf8(), account = query.account.toUtf8();
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(service.constData()));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>(account.constData()));
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    GList *items = secretService ? secret_service_search_sync(secretService, nullptr, attributes, SECRET_SEARCH_ALL,
                                                              nullptr, nullptr)
                                 : nullptr;
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    if (secretService)
        g_object_unref(secretService);
    g_hash_table_unref(attributes);
    return count;
}

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (store.find(query, false).status == LibsecretSecretStore::noSecretService)
            GTEST_SKIP() << "no Secret Service; run inside scripts/with-test-stack.sh";
    }
    void TearDown() override { store.remove(query); }

    LibsecretSecretStore store;
    SecretStore::Query query = freshQuery();
};

TEST_F(SecretStoreTest, SavingTwiceLeavesOneItemWithTheSecondText)
{
    EXPECT_EQ(store.find(query, false).status, SecretStore::itemNotFound);
    ASSERT_EQ(save(store, query, "sk-first"), SecretStore::success);
    ASSERT_EQ(save(store, query, "sk-second"), SecretStore::success);

    EXPECT_EQ(itemCount(query), 1);
    EXPECT_EQ(store.find(query, false).status, SecretStore::success);
    EXPECT_EQ(store.find(query, false).data, std::nullopt);
    const auto found = store.find(query, true);
    EXPECT_EQ(found.status, SecretStore::success);
    EXPECT_EQ(found.data, QByteArray("sk-second"));

    SecretStore::Query otherAccount = query;
    otherAccount.account += "-other";
    EXPECT_EQ(store.find(otherAccount, true).status, SecretStore::itemNotFound);
}

TEST_F(SecretStoreTest, RemovingAMissingItemReportsNotFound)
{
    ASSERT_EQ(save(store, query, "sk-key"), SecretStore::success);
    EXPECT_EQ(store.remove(query), SecretStore::success);
    EXPECT_EQ(store.remove(query), SecretStore::itemNotFound);
    EXPECT_EQ(store.find(query, false).status, SecretStore::itemNotFound);
    EXPECT_EQ(store.find(query, true).status, SecretStore::itemNotFound);
    EXPECT_EQ(store.update(query, "x"), SecretStore::itemNotFound);
}

TEST_F(SecretStoreTest, DataThatIsNotUtf8ReadsBackAsItsBytes)
{
    const QByteArray bytes("\xff\xfe\x00\x80key", 7);
    ASSERT_EQ(save(store, query, bytes), SecretStore::success);
    EXPECT_EQ(store.find(query, true).data, bytes);
}

// ---- Without a usable Secret Service. libsecret binds to the session bus once
// per process, so each situation runs in a child process of this binary.

const char *childModeVariable = "ZORVAN_SECRET_STORE_CHILD";

TEST(SecretStoreChild, DISABLED_Run)
{
    if (qEnvironmentVariableIsEmpty(childModeVariable))
        GTEST_SKIP() << "run by SecretStoreWithoutService";
    LibsecretSecretStore store;
    const SecretStore::Query query{QStringLiteral("app.zorvan.Zorvan.tests"), QStringLiteral("child"), false};
    std::printf("STATUSES %d %d %d %d %d\n", store.find(query, true).status, store.find(query, false).status,
                store.update(query, "sk-new"), store.add(query, "sk-new", SecretStore::Accessibility::afterFirstUnlock),
                store.remove(query));
}

QString runChild(const QProcessEnvironment &environment)
{
    const QString out = runChildTest("SecretStoreChild.DISABLED_Run", environment, childModeVariable);
    return QRegularExpression("STATUSES ([-\\d ]+)").match(out).captured(1).trimmed();
}

// A private session bus with nothing on it (no activatable services either).
class PrivateBus {
public:
    PrivateBus()
    {
        QFile config(dir.filePath("bus.conf"));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                         .arg(dir.path())
                         .toUtf8());
        config.close();
        daemon.start("dbus-daemon", {"--config-file=" + config.fileName(), "--print-address=1", "--nofork"});
        while (daemon.waitForReadyRead(5000) && !daemon.canReadLine()) {
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        return env;
    }

    QTemporaryDir dir;
    QProcess daemon;
    QString address;
};

TEST(SecretStoreWithoutService, EveryCallAnswersWithAStatus)
{
    const QString noService = QString::number(LibsecretSecretStore::noSecretService);
    struct Case {
        const char *name;
        bool bus;
        QString expected; // find with data, find without, update, add, remove
    };
    const Case cases[] = {
        {"no session bus", false, QStringList(5, noService).join(' ')},
        {"a bus without a Secret Service", true, QStringList(5, noService).join(' ')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        QProcessEnvironment env = bus.environment();
        if (!c.bus)
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.dir.filePath("nothing-here"));
        else
            ASSERT_FALSE(bus.address.isEmpty());
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(runChild(env), c.expected);
        EXPECT_LT(timer.elapsed(), 10000);
    }
}

} // namespace
