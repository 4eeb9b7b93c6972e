/*
 * Runs claim() against folders in different states and checks the outcome: a free folder, one
 * already claimed, one with a leftover socket file, one that is a symbolic link, and one whose
 * lock is held without an answer. The tests share nothing, since each works in temporary folders
 * of its own.
 */
#include "App/SingleInstance.h"
#include "Support/FileMode.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SingleInstanceTest, ALaterClaimHandsOverAReopenRequest)
{
    QTemporaryDir root;
    const QString folder = root.filePath("cache/zorvan");
    SingleInstance running(folder);
    ASSERT_EQ(running.claim(), SingleInstance::Claim::running) << running.errorString().toStdString();
    // Neither level of "cache/zorvan" exists beforehand, so the folder is created on the way to
    // the claim, open to its owner alone.
    EXPECT_EQ(modeOf(folder), 0700u);
    QSignalSpy reopened(&running, &SingleInstance::reopenRequested);

    // Both in this process, as two launches would be; the lock holds either way.
    SingleInstance later(folder);
    EXPECT_EQ(later.claim(), SingleInstance::Claim::handedOver);
    // wait() counts only signals that arrive while it runs, so the request must be delivered by
    // the event loop after claim() has returned.
    EXPECT_TRUE(reopened.wait(3000));
}

TEST(SingleInstanceTest, ALeftoverSocketIsReplacedByTheLockHolder)
{
    QTemporaryDir root;
    {
        SingleInstance killed(root.path());
        ASSERT_EQ(killed.claim(), SingleInstance::Claim::running);
    }
    // The lock went with its holder; the socket file it leaves is no obstacle.
    QFile(root.filePath("zorvan.socket")).open(QIODevice::WriteOnly);
    SingleInstance next(root.path());
    EXPECT_EQ(next.claim(), SingleInstance::Claim::running);
}

TEST(SingleInstanceTest, AFolderThatIsNotOursIsRefused)
{
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    const QString link = root.filePath("zorvan");
    QFile::link(elsewhere.path(), link);
    SingleInstance instance(link);
    EXPECT_EQ(instance.claim(), SingleInstance::Claim::failed);
    EXPECT_EQ(instance.errorString(),
              QStringLiteral("Couldn't use the folder ") + link + QStringLiteral(": it is a symbolic link."));
    // The refusal has to come before a lock or socket is written, or it would appear here through
    // the link.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST(SingleInstanceTest, AHolderThatNeverAnswersEndsTheWaitWithAnError)
{
    QTemporaryDir root;
    QLockFile holder(root.filePath("zorvan.lock"));
    // Takes the bare lock with no socket behind it, so claim() finds a holder but gets no reply.
    ASSERT_TRUE(holder.tryLock(0));
    SingleInstance instance(root.path());
    EXPECT_EQ(instance.claim(300), SingleInstance::Claim::failed);
    EXPECT_EQ(instance.errorString(), QStringLiteral("Zorvan is already running but doesn't answer."));
}

} // namespace
