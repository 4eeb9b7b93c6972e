#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/WaitUntil.h"

// The result of a helper tool run to its end.
struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs a tool while this process keeps serving its own windows and clipboard.
inline ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs = 10000,
                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun run;
    run.finished = waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

inline bool hasTools(const QStringList &tools)
{
    for (const QString &tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    }
    return true;
}

// Makes the X window titled exactly `title` the active one, waiting for it to appear.
inline bool activateWindowTitled(const QString &title)
{
    const ToolRun activate = runTool(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                      "^" + title + "$", QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    return activate.finished && activate.exitCode == 0;
}

// A terminal emulator running terminal_reader.py, which records every byte
// the terminal hands its program.
class TerminalWindow {
public:
    // `program` and its arguments up to where the command to run goes.
    TerminalWindow(const QString &title, const QString &program, const QStringList &arguments) : title(title)
    {
        const QString command = QStringLiteral("/usr/bin/python3 " ZORVAN_TEST_DATA_DIR "/E2E/terminal_reader.py ") +
                                directory.filePath(QStringLiteral("received"));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments + QStringList{QStringLiteral("-e"), command});
    }
    ~TerminalWindow()
    {
        process.kill();
        process.waitForFinished(3000);
    }

    bool bringToFront()
    {
        if (!waitUntil([&] { return QFile::exists(directory.filePath(QStringLiteral("received"))); }))
            return false;
        return activateWindowTitled(title);
    }
    QByteArray received() const
    {
        QFile file(directory.filePath(QStringLiteral("received")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString title;
    QTemporaryDir directory;
    QProcess process;
};

// Makes `text` the X selection (PRIMARY or CLIPBOARD) of another client.
inline bool ownSelectionElsewhere(const QString &selection, const QByteArray &text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection});
    xclip.write(text);
    xclip.closeWriteChannel();
    // xclip leaves a child serving the selection and exits.
    return waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 5000) && xclip.exitCode() == 0;
}

// The OpenAI API as a python server on 127.0.0.1 that answers with scripted
// replies and records every request it received.
class FakeOpenAIServer {
public:
    explicit FakeOpenAIServer(const nlohmann::json &replies)
    {
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(ZORVAN_TEST_DATA_DIR "/Integration/http_test_server.py"),
                       QStringLiteral("--replies"), QString::fromStdString(replies.dump()),
                       QStringLiteral("--record-dir"), records.path()});
        QByteArray line;
        while (!line.contains('\n') && process.waitForReadyRead(5000))
            line += process.readAllStandardOutput();
        if (line.startsWith("PORT "))
            port = line.mid(5).trimmed().toInt();
    }
    ~FakeOpenAIServer()
    {
        process.kill();
        process.waitForFinished(2000);
    }

    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }
    int requestCount() const { return int(QDir(records.path()).entryList(QDir::Files).size()); }
    QByteArray request(int index) const
    {
        QFile file(records.filePath(QStringLiteral("request-%1.bin").arg(index)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    int port = 0;

private:
    QTemporaryDir records;
    QProcess process;
};

// The text spoken by espeak-ng as 16 kHz mono WAV in directory, or nothing
// when the tools are missing.
inline QString makeSpeechFile(const QTemporaryDir &directory, const QString &text)
{
    const QString spoken = directory.filePath(QStringLiteral("spoken.wav"));
    const QString speech = directory.filePath(QStringLiteral("speech.wav"));
    runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, text});
    runTool(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                    QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), speech});
    return QFileInfo(speech).size() > 1000 ? speech : QString();
}

// The environment of a window on the accessibility bus, or, with accessible
// false, hidden from it like a client without accessible text.
inline QProcessEnvironment windowEnvironment(bool accessible)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (accessible)
        environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    else
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    return environment;
}

// A python script's window, run as its own process, that prints what happens to it line by line.
class ScriptWindow {
public:
    ScriptWindow(const QString &script, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments);
    }
    ~ScriptWindow()
    {
        process.kill();
        process.waitForFinished(3000);
    }

    bool waitForLine(const QString &line, int timeoutMs = 10000)
    {
        return waitUntil([&] { return lines().contains(line); }, timeoutMs);
    }
    // Everything the window printed so far.
    QStringList lines()
    {
        output += QString::fromUtf8(process.readAllStandardOutput());
        return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    qint64 pid() const { return process.processId(); }

private:
    QProcess process;
    QString output;
};

// Launches of the application binary on the X display, with a home,
// configuration and runtime directory of their own.
class AppLaunchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display; run inside scripts/with-test-stack.sh";
        ASSERT_TRUE(root.isValid());
        for (const char *name : {"home", "config/zorvan", "run"})
            ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(name)));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    QString path(const char *relative) const { return QDir(root.path()).filePath(QString::fromLatin1(relative)); }

    QTemporaryDir root;
    QProcessEnvironment environment;
};
