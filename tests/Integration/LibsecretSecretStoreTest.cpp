/*
 * Checks the libsecret store against a live Secret Service, a bus that has none, and a service
 * that is frozen. The fixture tests run in this process and skip when no service is there. The
 * other situations need another session bus, so a parent test starts a private one, passes its
 * address to a child run of this binary, and reads the statuses from one marked line of the
 * child's output. The child tests are disabled by name and also check an environment variable, so
 * an ordinary run passes over them.
 */
#include "Platform/Linux/LibsecretSecretStore.h"
#include "Integration/ChildTestRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace {

// A random account per call keeps leftovers of earlier runs out of sight, so a test may begin by
// expecting itemNotFound.
SecretStore::Query freshQuery()
{
    return {QStringLiteral("app.zorvan.Zorvan.tests"), QUuid::createUuid().toString(QUuid::WithoutBraces), false};
}

// Saves the way the keychain store does: update, and add when there is nothing to update.
int save(SecretStore &store, const SecretStore::Query &query, const QByteArray &data)
{
    int status = store.update(query, data);
    // Only itemNotFound leads to an add. Any other status is returned as it is, so a failed update
    // cannot leave a second item.
    if (status == SecretStore::itemNotFound)
        status = store.add(query, data, SecretStore::Accessibility::afterFirstUnlock);
    return status;
}

// Asks libsecret directly, because a find through the store would not show a duplicate. An
// unreachable service also gives 0, the length of a null list.
int itemCount(const SecretStore::Query &query)
{
    // The table keeps bare pointers and copies nothing, so these byte arrays must outlive it.
    const QByteArray service = query.service.toUtf8(), account = query.account.toUtf8();
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(service.constData()));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>(account.constData()));
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    // Without SECRET_SEARCH_ALL the search stops at the first match, and a duplicate would go
    // uncounted.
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
        // A lookup without data serves as the probe. Skipping here keeps the test body from
        // running, but TearDown still runs.
        if (store.find(query, false).status == LibsecretSecretStore::noSecretService)
            GTEST_SKIP() << "no Secret Service; run inside scripts/with-test-stack.sh";
    }
    // The status is ignored: the test may have removed its item already or never saved one.
    void TearDown() override { store.remove(query); }

    LibsecretSecretStore store;
    SecretStore::Query query = freshQuery();
};

TEST_F(SecretStoreTest, SavingTwiceLeavesOneItemWithTheSecondText)
{
    EXPECT_EQ(store.find(query, false).status, SecretStore::itemNotFound);
    // Nothing is stored yet, so this save goes through add and the next one through update.
    ASSERT_EQ(save(store, query, "sk-first"), SecretStore::success);
    ASSERT_EQ(save(store, query, "sk-second"), SecretStore::success);

    EXPECT_EQ(itemCount(query), 1);
    EXPECT_EQ(store.find(query, false).status, SecretStore::success);
    // A hit without a request for data gives the status alone, never the secret.
    EXPECT_EQ(store.find(query, false).data, std::nullopt);
    const auto found = store.find(query, true);
    EXPECT_EQ(found.status, SecretStore::success);
    EXPECT_EQ(found.data, QByteArray("sk-second"));

    // Same service, other account: a match on the service alone would find sk-second here.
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
    // An update must not create the item, since save relies on this answer to choose add.
    EXPECT_EQ(store.update(query, "x"), SecretStore::itemNotFound);
}

TEST_F(SecretStoreTest, DataThatIsNotUtf8ReadsBackAsItsBytes)
{
    // The explicit length keeps the zero byte, which would otherwise end the literal: four bytes
    // and the three letters of "key" make 7.
    const QByteArray bytes("\xff\xfe\x00\x80key", 7);
    ASSERT_EQ(save(store, query, bytes), SecretStore::success);
    EXPECT_EQ(store.find(query, true).data, bytes);
}

// ---- Without a usable Secret Service. libsecret binds to the session bus once
// per process, so each situation runs in a child process of this binary.

const char *childModeVariable = "ZORVAN_SECRET_STORE_CHILD";

// The child half asserts nothing about the statuses. It prints them, and the parent compares.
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

// The pattern takes digits, minus signs and spaces, so the capture ends with the line. Without a
// STATUSES line the result is empty and matches no expectation.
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
        // The open policy lets a client own any name, which the frozen service below needs to take
        // its own.
        config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                         .arg(dir.path())
                         .toUtf8());
        config.close();
        // The address goes to standard output, read below. With --nofork the daemon stays this
        // process's child, so the destructor can end it.
        daemon.start("dbus-daemon", {"--config-file=" + config.fileName(), "--print-address=1", "--nofork"});
        // A read may bring only part of the line, so this waits for a whole one. If the daemon
        // does not start, the address stays empty, which the tests that need the bus check.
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

    // Declared before the daemon and so destroyed after it, as the bus socket lies in this
    // directory.
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
};

TEST(SecretStoreWithoutService, EveryCallAnswersWithAStatus)
{
    const QString noService = QString::number(LibsecretSecretStore::noSecretService);
    struct Case {
        const char *name;
        // False points the child at a socket path where nothing listens, true at the private bus.
        bool bus;
        QString expected; // find with data, find without, update, add, remove
    };
    // The status is repeated five times with spaces between: a status of 7 would give "7 7 7 7 7",
    // the form the child prints.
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
        // Covers the child's start and all five calls, so a call that hangs fails here even if its
        // status is right.
        EXPECT_LT(timer.elapsed(), 10000);
    }
}

const char *frozenChildVariable = "ZORVAN_SECRET_STORE_FROZEN_CHILD";

TEST(SecretStoreFrozenChild, DISABLED_Run)
{
    if (qEnvironmentVariableIsEmpty(frozenChildVariable))
        GTEST_SKIP() << "run by SecretStoreWithAFrozenService";
    LibsecretSecretStore store;
    const SecretStore::Query query{QStringLiteral("app.zorvan.Zorvan.tests"), QStringLiteral("frozen"), false};
    QElapsedTimer timer;
    timer.start();
    // Timed alone, as this is the call that should wait. restart returns the time so far and
    // begins the next measurement at zero.
    const int first = store.find(query, false).status;
    const qint64 firstMs = timer.restart();
    // Initialisers in braces run from left to right, so the calls happen in the order printed.
    const int later[] = {store.find(query, true).status, store.update(query, "sk-new"),
                         store.add(query, "sk-new", SecretStore::Accessibility::afterFirstUnlock), store.remove(query)};
    const qint64 laterMs = timer.restart();

    // Once the service answers again, so does the store.
    ::kill(qEnvironmentVariableIntValue("ZORVAN_FROZEN_SERVICE_PID"), SIGCONT);
    int recovered = LibsecretSecretStore::timedOut;
    while (timer.elapsed() < 15000 && (recovered = store.find(query, false).status) == LibsecretSecretStore::timedOut)
        QThread::msleep(50);
    std::printf("FROZEN %d %lld %d %d %d %d %lld %d\n", first, firstMs, later[0], later[1], later[2], later[3], laterMs,
                recovered);
}

bool isStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    // The state letter stands two places after the command name's closing parenthesis. In "42
    // (python3) T 1" that parenthesis is at 11 and T at 13. Searching from the end copes with a
    // name that contains parentheses itself.
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "T";
}

TEST(SecretStoreWithAFrozenService, OnlyTheFirstCallWaits)
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() || !QFileInfo::exists("/usr/bin/python3"))
        GTEST_SKIP() << "needs dbus-daemon and python3-gi";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // Takes the Secret Service's name on the bus, then stops: calls reach it and are never answered.
    QProcess service;
    service.setProcessEnvironment(bus.environment());
    // The script flushes "ready" before it stops itself, since a stopped process could not empty
    // its buffer. After SIGCONT it goes on into its main loop.
    service.start("/usr/bin/python3",
                  {"-c", "import os, signal\n"
                         "from gi.repository import Gio, GLib\n"
                         "bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)\n"
                         "bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',"
                         " 'RequestName', GLib.Variant('(su)', ('org.freedesktop.secrets', 4)), None, 0, -1, None)\n"
                         "print('ready', flush=True)\n"
                         "os.kill(os.getpid(), signal.SIGSTOP)\n"
                         "GLib.MainLoop().run()\n"});
    ASSERT_TRUE(service.waitForReadyRead(10000)) << service.readAllStandardError().toStdString();
    // "ready" is printed before the stop, so without this wait the child might meet a service that
    // still runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isStopped(service.processId()); }, 5000));

    QProcessEnvironment env = bus.environment();
    // The child wakes the service itself, so it can test recovery on the same store that timed
    // out.
    env.insert("ZORVAN_FROZEN_SERVICE_PID", QString::number(service.processId()));
    const QString out = runChildTest("SecretStoreFrozenChild.DISABLED_Run", env, frozenChildVariable);
    // In order: first status, its milliseconds, four later statuses, their milliseconds together,
    // status after waking. Without the marker the split gives one empty field, and the size check
    // prints the output.
    const QStringList fields = QRegularExpression("FROZEN ([-\\d ]+)").match(out).captured(1).split(' ');
    ASSERT_EQ(fields.size(), 8) << out.toStdString();
    const QString timedOut = QString::number(LibsecretSecretStore::timedOut);
    EXPECT_EQ(fields[0], timedOut);
    // Shows that the first call waited instead of failing early. With a limit of 3000, 2800 to
    // 4999 would pass.
    EXPECT_GE(fields[1].toInt(), LibsecretSecretStore::callTimeLimitMs - 200);
    EXPECT_LT(fields[1].toInt(), LibsecretSecretStore::callTimeLimitMs + 2000);
    EXPECT_EQ(fields.mid(2, 4), QStringList(4, timedOut)) << "later calls answer at once";
    // This is the total for four calls, not a limit for each.
    EXPECT_LT(fields[6].toInt(), 100);
    EXPECT_NE(fields[7], timedOut) << "the store notices when the service answers again";

    service.kill();
    service.waitForFinished(3000);
}

} // namespace
