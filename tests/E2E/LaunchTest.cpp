/*
 * Starts the real binary, often several times against the same directories, and judges it from
 * outside by exit codes, the socket file in the runtime directory and the files it leaves or
 * removes. The cases cover a race of launches, a start after a kill, settings that cannot be
 * parsed and a folder owned by someone else. Each launch is kept in a list, from which the tests
 * count the survivors and TearDown kills what still runs.
 */
#include "E2E/EndToEndSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <vector>

namespace {

// Launches of the application binary, each with the same private home,
// configuration and runtime directory; the update feed points at this machine.
class LaunchTest : public AppLaunchFixture {
protected:
    void SetUp() override
    {
        AppLaunchFixture::SetUp();
        // A skip or fatal failure in the base only returns from the base, so it has to be checked
        // before the directories are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        QFile settings(path("config/zorvan/defaults.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"latestReleaseURL": "http://127.0.0.1:9/api/app/latest"})");
        settings.close();
        // Should the feed setting be lost (a settings file moved aside), the
        // built-in feed still goes no further than this machine.
        for (const char *proxy : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY"})
            environment.insert(QString::fromLatin1(proxy), QStringLiteral("http://127.0.0.1:9"));
        // An inherited exemption list could let hosts bypass the proxy set above.
        environment.remove(QStringLiteral("no_proxy"));
        environment.remove(QStringLiteral("NO_PROXY"));
    }

    void TearDown() override
    {
        for (const auto &process : launches) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->kill();
            process->waitForFinished(3000);
        }
    }

    QProcess &launch()
    {
        // The unique_ptr keeps the QProcess at a fixed address, so the returned reference stays
        // valid when later launches grow the vector.
        launches.push_back(std::make_unique<QProcess>());
        QProcess &process = *launches.back();
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ZORVAN_APP_PATH), QStringList());
        return process;
    }
    std::vector<QProcess *> running() const
    {
        std::vector<QProcess *> alive;
        for (const auto &process : launches) {
            // A process that is still starting counts as alive too.
            if (process->state() != QProcess::NotRunning)
                alive.push_back(process.get());
        }
        return alive;
    }

    std::vector<std::unique_ptr<QProcess>> launches;
};

TEST_F(LaunchTest, OfTwentySimultaneousLaunchesOneRunsAndTheOthersHandOver)
{
    // Nothing waits between the starts, so the launches compete for the single running place.
    for (int n = 0; n < 20; ++n)
        launch();
    // This wait would also accept that none is left; the check after the pause demands exactly
    // one.
    ASSERT_TRUE(waitUntil([&] { return running().size() <= 1; }, 30000)) << running().size() << " still running";
    // The survivor stays.
    QTest::qWait(1000);
    ASSERT_EQ(running().size(), 1u);
    for (const auto &process : launches) {
        if (process->state() != QProcess::NotRunning)
            continue;
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }

    // A later launch still reaches the one that runs.
    QProcess &late = launch();
    ASSERT_TRUE(late.waitForFinished(10000));
    EXPECT_EQ(late.exitCode(), 0);
    EXPECT_EQ(running().size(), 1u);
}

TEST_F(LaunchTest, AfterAKilledRunTheNextStartRunsAndRemovesItsRecording)
{
    QProcess &first = launch();
    // The socket shows that the first run has come up before it is killed.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path("run/zorvan.socket")); }, 10000));
    // What a run killed while recording leaves behind.
    QDir().mkpath(path("run/Zorvan"));
    QFile::setPermissions(path("run/Zorvan"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString leftover =
        path("run/Zorvan/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
    QFile recording(leftover);
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.write("partial");
    recording.close();
    ::kill(pid_t(first.processId()), SIGKILL);
    // SIGKILL cannot be handled, so the first run gets no chance to clean up. Waiting for its end
    // keeps the next launch from meeting a live instance and handing over to it.
    ASSERT_TRUE(first.waitForFinished(5000));

    QProcess &next = launch();
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(leftover); }, 10000));
    EXPECT_EQ(next.state(), QProcess::Running) << next.readAllStandardError().toStdString();
}

TEST_F(LaunchTest, ASettingsFileNestedTooDeepIsMovedAsideAndTheAppStarts)
{
    // The brackets balance, so the text is well-formed JSON and the depth of 100000 is what makes
    // it hard to parse. It is 6 + 200000 + 1 = 200007 bytes long.
    const QByteArray deep = "{\"a\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    QFile settings(path("config/zorvan/defaults.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(deep);
    settings.close();

    QProcess &app = launch();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path("run/zorvan.socket")); }, 10000));
    // A size from 1 to 999 tells a newly written file from the 200007 bytes put there above. Each
    // QFileInfo is built anew, so the size is read afresh on every poll.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(settings).size() > 0 && QFileInfo(settings).size() < 1000; }));
    QTest::qWait(500);
    EXPECT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();
    const QStringList aside = QDir(path("config/zorvan")).entryList({QStringLiteral("defaults.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(path("config/zorvan/") + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file that was moved aside must hold the old content byte for byte.
    EXPECT_EQ(kept.readAll(), deep);
}

TEST_F(LaunchTest, WithoutARuntimeDirectoryAFolderOfAnotherUserIsRefused)
{
    // Giving a folder to another user takes root. Root could write to that folder all the same, so
    // the refusal has to come from a look at the owner and not from a failed write.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a folder of another user";
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
    ASSERT_TRUE(QDir().mkpath(path("cache/zorvan")));
    ::chown(QFile::encodeName(path("cache/zorvan")).constData(), 65534, 65534);

    QProcess &process = launch();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .contains(QStringLiteral("zorvan: Couldn't use the folder ") + path("cache/zorvan") +
                              QStringLiteral(": it belongs to another user.\n")));
}

} // namespace
