#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

// Runs one disabled test of this binary in a child process with the given
// environment (and childVariable set), for situations that a process can be in
// only once: a session bus of its own, another display platform.
inline QString runChildTest(const QString &filter, QProcessEnvironment environment, const char *childVariable)
{
    QProcess child;
    environment.insert(childVariable, "1");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter});
    EXPECT_TRUE(child.waitForFinished(30000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    return out;
}
