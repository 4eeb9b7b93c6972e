#include "E2E/EndToEndSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

const QString mainWindowType = QStringLiteral("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL");

// The application binary, started with a home, configuration and runtime
// directory of its own, and looked at from outside through the X server.
class ZorvanProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display; run inside scripts/with-test-stack.sh";
        if (!hasTools({"xdotool", "xprop", "xwininfo", "trayer"}))
            GTEST_SKIP() << "xdotool, xprop, xwininfo and trayer are needed";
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

    void TearDown() override
    {
        for (QProcess *process : {&app, &trayHost}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->kill();
            process->waitForFinished(3000);
        }
    }

    QString path(const char *relative) const { return QDir(root.path()).filePath(QString::fromLatin1(relative)); }

    void launch(QProcess &process)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(ZORVAN_APP_PATH), QStringList());
    }

    // Windows of the process whose title matches the pattern.
    QStringList windowsOf(qint64 pid, bool onlyVisible, const QString &titlePattern = QStringLiteral("^Zorvan$")) const
    {
        QStringList arguments{QStringLiteral("search"), QStringLiteral("--all"),  QStringLiteral("--pid"),
                              QString::number(pid),     QStringLiteral("--name"), titlePattern};
        if (onlyVisible)
            arguments.insert(1, QStringLiteral("--onlyvisible"));
        return QString::fromUtf8(runTool(QStringLiteral("xdotool"), arguments).output)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString windowProperty(const QString &window, const QString &property) const
    {
        return QString::fromUtf8(runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, property}).output)
            .trimmed();
    }
    // The visible main window (a plain top-level window, not a sheet or a tray icon).
    QString visibleMainWindow() const
    {
        for (const QString &window : windowsOf(app.processId(), true)) {
            if (windowProperty(window, QStringLiteral("_NET_WM_WINDOW_TYPE")) == mainWindowType &&
                windowProperty(window, QStringLiteral("WM_TRANSIENT_FOR")).contains(QStringLiteral("not found")))
                return window;
        }
        return {};
    }
    QString visibleSheet() const
    {
        // Sheets carry titles of their own.
        for (const QString &window : windowsOf(app.processId(), true, QStringLiteral("."))) {
            if (windowProperty(window, QStringLiteral("WM_TRANSIENT_FOR")).contains(QStringLiteral("window id")))
                return window;
        }
        return {};
    }
    bool sendKeys(const QString &window, const QString &keys) const
    {
        const ToolRun run =
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                                                QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
        return run.finished && run.exitCode == 0;
    }
    QSize geometry(const QString &window) const
    {
        const QString shell = QString::fromUtf8(
            runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                .output);
        QSize size;
        for (const QString &line : shell.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("WIDTH=")))
                size.setWidth(line.mid(6).toInt());
            if (line.startsWith(QStringLiteral("HEIGHT=")))
                size.setHeight(line.mid(7).toInt());
        }
        return size;
    }
    bool isRunningFor(int milliseconds)
    {
        return !waitUntil([&] { return app.state() == QProcess::NotRunning; }, milliseconds);
    }
    bool terminate()
    {
        ::kill(pid_t(app.processId()), SIGTERM);
        return waitUntil([&] { return app.state() == QProcess::NotRunning; }, 5000);
    }

    QTemporaryDir root;
    QProcessEnvironment environment;
    QProcess app;
    QProcess trayHost;
};

TEST_F(ZorvanProcessTest, RunsOnceAndOutlivesItsWindow)
{
    launch(app);
    QString window;
    ASSERT_TRUE(waitUntil([&] { return !(window = visibleMainWindow()).isEmpty(); }));
    const QSize size = geometry(window);
    EXPECT_GE(size.width(), 760);
    EXPECT_GE(size.height(), 540);

    // Whatever set-up sheet the first launch shows is dismissed first; it
    // holds the window while it is open.
    QString sheet;
    if (waitUntil([&] { return !(sheet = visibleSheet()).isEmpty(); }, 3000)) {
        ASSERT_TRUE(sendKeys(sheet, QStringLiteral("Escape")));
        ASSERT_TRUE(waitUntil([&] { return visibleSheet().isEmpty(); }));
    }

    ASSERT_TRUE(sendKeys(window, QStringLiteral("alt+F4")));
    ASSERT_TRUE(waitUntil([&] { return visibleMainWindow().isEmpty(); }));
    EXPECT_TRUE(isRunningFor(500)) << "closing the window quit the application";

    // A second launch hands over and leaves; the first one shows its window again.
    QProcess second;
    launch(second);
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return !visibleMainWindow().isEmpty(); }));
    EXPECT_EQ(app.state(), QProcess::Running);

    EXPECT_TRUE(terminate());
}

TEST_F(ZorvanProcessTest, ShowsATrayIconWhenTheSettingIsOn)
{
    QFile settings(path("config/zorvan/defaults.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"showMenuBarIcon": true})");
    settings.close();

    trayHost.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                    QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                    QStringLiteral("24")});
    // trayer's panel window holds the icons it embeds.
    QString panel;
    ASSERT_TRUE(waitUntil([&] {
        const ToolRun search =
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                     QString::number(trayHost.processId()), QStringLiteral("--classname"), QStringLiteral("^panel$")});
        panel = QString::fromUtf8(search.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        return !panel.isEmpty();
    }));

    launch(app);
    const auto embeddedIcons = [&] {
        return QString::fromUtf8(
            runTool(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), panel}).output);
    };
    EXPECT_TRUE(waitUntil([&] { return embeddedIcons().contains(QStringLiteral("(\"zorvan\" \"Zorvan\")")); }))
        << embeddedIcons().toStdString();
    EXPECT_FALSE(visibleMainWindow().isEmpty());

    EXPECT_TRUE(terminate());
    EXPECT_TRUE(waitUntil([&] { return !embeddedIcons().contains(QStringLiteral("Zorvan")); }));
}

} // namespace
