/*
 * Starts the real binary under X and checks its windows, tray icon and single-instance behaviour
 * from outside. Command line tools do the looking and the input: xdotool finds windows and sends
 * keys and clicks, xprop and xwininfo describe them, and trayer plays the tray. The helpers turn
 * tool output into window ids, and the tests poll them because windows change asynchronously.
 * Settings and the tray host have to be in place before the launch, and an open sheet has to be
 * dismissed before the main window can be closed.
 */
#include "E2E/EndToEndSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

// The whole line as xprop prints it. It is compared for equality, so a window that lists further
// types, or has none, does not match.
const QString mainWindowType = QStringLiteral("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL");

// The application binary, started with a home, configuration and runtime
// directory of its own, and looked at from outside through the X server.
class ZorvanProcessTest : public AppLaunchFixture {
protected:
    void SetUp() override
    {
        AppLaunchFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!hasTools({"xdotool", "xprop", "xwininfo", "trayer"}))
            GTEST_SKIP() << "xdotool, xprop, xwininfo and trayer are needed";
        // Gives each test default settings; a test that needs others writes the file again before
        // it launches.
        writeSettings({});
    }

    // The settings file of the launches to come. The update feed is always a
    // closed port on this machine, so no launch reaches the built-in feed host.
    void writeSettings(QJsonObject settings)
    {
        // This replaces a feed address that the caller may have passed.
        settings.insert(QStringLiteral("latestReleaseURL"),
                        QStringLiteral("http://127.0.0.1:%1/latest.json").arg(closedPort()));
        QFile file(path("config/zorvan/defaults.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
    }
    static quint16 closedPort()
    {
        // With no port named, the system picks a free one. The server closes when it goes out of
        // scope, after the number has been read, so nothing listens there any more.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return server.serverPort();
    }

    void TearDown() override
    {
        // Either process may not have been started in a given test, or may have ended already.
        for (QProcess *process : {&app, &trayHost}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->kill();
            process->waitForFinished(3000);
        }
    }

    void launch(QProcess &process)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(ZORVAN_APP_PATH), QStringList());
    }

    // Windows of the process whose title matches the pattern.
    QStringList windowsOf(qint64 pid, bool onlyVisible, const QString &titlePattern = QStringLiteral("Zorvan$")) const
    {
        // With --all a window has to match both the process id and the title; without it, either
        // would do. The ids come back in decimal, one per line.
        QStringList arguments{QStringLiteral("search"), QStringLiteral("--all"),  QStringLiteral("--pid"),
                              QString::number(pid),     QStringLiteral("--name"), titlePattern};
        // Options have to follow the word "search", hence position 1.
        if (onlyVisible)
            arguments.insert(1, QStringLiteral("--onlyvisible"));
        return QString::fromUtf8(runTool(QStringLiteral("xdotool"), arguments).output)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString windowProperty(const QString &window, const QString &property) const
    {
        // A set property reads like "WM_TRANSIENT_FOR(WINDOW): window id # 0x1a00007", an absent
        // one like "WM_TRANSIENT_FOR:  not found." The callers search for these words.
        return QString::fromUtf8(runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, property}).output)
            .trimmed();
    }
    // The visible main window (a plain top-level window, not a sheet or a tray icon).
    QString visibleMainWindow() const
    {
        for (const QString &window : windowsOf(app.processId(), true)) {
            // A sheet names the window it belongs to in WM_TRANSIENT_FOR, so its absence tells the
            // main window from a sheet with a matching title.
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
        // Activation waits until the window has the focus, so the keys do not land in another one.
        // Modifiers that are held down are lifted while the keys are sent.
        const ToolRun run =
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                                                QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
        return run.finished && run.exitCode == 0;
    }
    // The window's area on screen, without the window manager's frame.
    QRect geometry(const QString &window) const
    {
        const QString info =
            QString::fromUtf8(runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).output);
        // From "Absolute upper-left X:  120" the part after the colon gives 120. A field that is
        // not found gives 0, so a window that has gone yields an empty rectangle.
        const auto field = [&](const QString &name) {
            for (const QString &line : info.split(QLatin1Char('\n')))
                if (line.trimmed().startsWith(name))
                    return line.section(QLatin1Char(':'), 1).trimmed().toInt();
            return 0;
        };
        return QRect(field(QStringLiteral("Absolute upper-left X")), field(QStringLiteral("Absolute upper-left Y")),
                     field(QStringLiteral("Width")), field(QStringLiteral("Height")));
    }
    // Managed windows bottom to top, as the window manager stacks them.
    QList<qulonglong> stackingOrder() const
    {
        const QString line = QString::fromUtf8(
            runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})
                .output);
        QList<qulonglong> order;
        // The ids follow the '#' in hexadecimal: 0x1a00007 becomes 27262983, the number xdotool
        // prints for the same window. Base 16 accepts the 0x prefix.
        for (const QString &id : line.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            order.append(id.trimmed().toULongLong(nullptr, 16));
        return order;
    }
    bool isMinimised(const QString &window) const
    {
        // Window managers set this state on minimised windows.
        return windowProperty(window, QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
    }
    bool click(const QPoint &point) const
    {
        // The point is in screen coordinates, so the click goes to whatever window is on top
        // there.
        const ToolRun run = runTool(QStringLiteral("xdotool"),
                                    {QStringLiteral("mousemove"), QString::number(point.x()),
                                     QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
        return run.finished && run.exitCode == 0;
    }

    // The first-run sheet over the visible main window: stacked above it,
    // centred over it, and taking a click on its Close button.
    void expectSheetAboveItsWindowAndClosedByAClick(const char *when)
    {
        SCOPED_TRACE(when);
        QString window;
        QString sheet;
        // The lambda assigns as it polls, so after success `window` holds the id that ended the
        // wait; the same goes for the sheet.
        ASSERT_TRUE(waitUntil([&] { return !(window = visibleMainWindow()).isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return !(sheet = visibleSheet()).isEmpty(); }));
        // Let the window manager settle the stacking and the placement.
        QTest::qWait(300);
        const QList<qulonglong> order = stackingOrder();
        // xdotool's ids are decimal, so these conversions use base 10. A missing window gives -1:
        // the main window is checked for that, and a missing sheet then fails the comparison
        // because -1 is not above it.
        const qsizetype windowLevel = order.indexOf(window.toULongLong());
        const qsizetype sheetLevel = order.indexOf(sheet.toULongLong());
        ASSERT_GE(windowLevel, 0);
        EXPECT_GT(sheetLevel, windowLevel) << "the sheet is stacked below its window";

        const QRect windowArea = geometry(window);
        const QRect sheetArea = geometry(sheet);
        // Comparing centres makes the two sizes irrelevant. A window at x 100, 760 wide, and a
        // sheet at x 180, 600 wide, both have their centre at 479, so the offset is 0; up to 12
        // pixels either way pass.
        const QPoint offset = sheetArea.center() - windowArea.center();
        EXPECT_LE(std::abs(offset.x()), 12) << "sheet at x " << sheetArea.x() << ", window at x " << windowArea.x();
        EXPECT_LE(std::abs(offset.y()), 12) << "sheet at y " << sheetArea.y() << ", window at y " << windowArea.y();

        // Close stands at the top right of the sheet, inside its 34-point margin.
        ASSERT_TRUE(click(sheetArea.topLeft() + QPoint(sheetArea.width() - 34 - 34, 28 + 14)));
        EXPECT_TRUE(waitUntil([&] { return visibleSheet().isEmpty(); }, 3000)) << "the click did not reach the sheet";
    }

    void startTrayHost()
    {
        trayHost.start(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                        QStringLiteral("--height"), QStringLiteral("24")});
        // trayer's panel window holds the icons it embeds.
        ASSERT_TRUE(waitUntil([&] {
            // The process id keeps a panel of some other program out of the result. While nothing
            // is found value(0) is an empty string, so the wait goes on.
            const ToolRun search =
                runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                    QStringLiteral("--pid"), QString::number(trayHost.processId()),
                                                    QStringLiteral("--classname"), QStringLiteral("^panel$")});
            panel = QString::fromUtf8(search.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
            return !panel.isEmpty();
        }));
    }
    // The application's icon window inside the tray panel.
    QString embeddedTrayIcon() const
    {
        const QString tree = QString::fromUtf8(
            runTool(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), panel}).output);
        for (const QString &line : tree.split(QLatin1Char('\n'))) {
            // xwininfo lists each child as id, title and then class. From a line starting
            // "0x1e00003 ..." the first word is the id, left in hexadecimal, which xdotool takes
            // as well.
            if (line.contains(QStringLiteral("(\"zorvan\" \"Zorvan\")")))
                return line.trimmed().section(QLatin1Char(' '), 0, 0);
        }
        return {};
    }
    // Chooses "Open Zorvan" in the tray icon's menu.
    bool openFromTray() const
    {
        // This looks once without waiting, so callers first wait until the icon is embedded.
        const QString icon = embeddedTrayIcon();
        if (icon.isEmpty())
            return false;
        // With --window the position counts from the icon's own corner, so it holds wherever the
        // tray puts the icon.
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("6"),
                 QStringLiteral("6"), QStringLiteral("click"), QStringLiteral("1")});
        QString menu;
        // The keys below go to no named window; sent before the menu is open, they would reach
        // whatever has the focus.
        if (!waitUntil([&] { return !(menu = visiblePopup()).isEmpty(); }, 3000))
            return false;
        // The first item that can be chosen is "Open Zorvan"; "No recent dictations" is not one.
        const ToolRun keys = runTool(QStringLiteral("xdotool"),
                                     {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
        return keys.finished && keys.exitCode == 0;
    }
    QString visiblePopup() const
    {
        // This pattern also lets an empty title match, because a menu need not have one.
        for (const QString &window : windowsOf(app.processId(), true, QStringLiteral(".*"))) {
            // Qt marks its menus as override-redirect windows.
            const QString type = windowProperty(window, QStringLiteral("_NET_WM_WINDOW_TYPE"));
            if (type.contains(QStringLiteral("POPUP_MENU")) || type.contains(QStringLiteral("OVERRIDE")))
                return window;
        }
        return {};
    }
    // Launches a second instance, which hands a reopen request over and leaves.
    void launchAgain()
    {
        QProcess second;
        launch(second);
        // Leaving within five seconds with code 0 is the sign of a hand-over; an instance that
        // stayed would run into the timeout.
        ASSERT_TRUE(second.waitForFinished(5000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    }
    // Whatever set-up sheet the first launch shows is dismissed first; it
    // holds the window while it is open.
    void dismissSheetIfShown()
    {
        QString sheet;
        // No sheet within three seconds is accepted as well, so this can be called whether or not
        // one is due.
        if (waitUntil([&] { return !(sheet = visibleSheet()).isEmpty(); }, 3000)) {
            ASSERT_TRUE(sendKeys(sheet, QStringLiteral("Escape")));
            ASSERT_TRUE(waitUntil([&] { return visibleSheet().isEmpty(); }));
        }
    }
    void closeMainWindow()
    {
        const QString window = visibleMainWindow();
        ASSERT_FALSE(window.isEmpty());
        // Right after a sheet closes the window manager may still be handing the focus back.
        bool closed = false;
        // Each try waits two seconds for the window to go, and a further try is made only while it
        // is still there, so the keys go to a window that exists.
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            ASSERT_TRUE(sendKeys(window, QStringLiteral("alt+F4")));
            closed = waitUntil([&] { return visibleMainWindow().isEmpty(); }, 2000);
        }
        ASSERT_TRUE(closed);
    }

    bool isRunningFor(int milliseconds)
    {
        // The wait is for the exit, so running into its timeout is the good result.
        return !waitUntil([&] { return app.state() == QProcess::NotRunning; }, milliseconds);
    }
    bool terminate()
    {
        ::kill(pid_t(app.processId()), SIGTERM);
        // True means that the process has ended within five seconds, not how it ended.
        return waitUntil([&] { return app.state() == QProcess::NotRunning; }, 5000);
    }

    QProcess app;
    QProcess trayHost;
    // Empty until startTrayHost has found the panel; the icon lookups need it as the window to
    // search in.
    QString panel;
};

TEST_F(ZorvanProcessTest, RunsOnceAndOutlivesItsWindow)
{
    launch(app);
    QString window;
    ASSERT_TRUE(waitUntil([&] { return !(window = visibleMainWindow()).isEmpty(); }));
    // The window must open at 760 by 540 or larger, measured without the frame.
    const QSize size = geometry(window).size();
    EXPECT_GE(size.width(), 760);
    EXPECT_GE(size.height(), 540);

    // An open sheet holds the main window, which would then not follow the close key below.
    dismissSheetIfShown();

    ASSERT_TRUE(sendKeys(window, QStringLiteral("alt+F4")));
    ASSERT_TRUE(waitUntil([&] { return visibleMainWindow().isEmpty(); }));
    EXPECT_TRUE(isRunningFor(500)) << "closing the window quit the application";

    // A second launch hands over and leaves; the first one shows its window again.
    QProcess second;
    launch(second);
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The search is limited to the process id of `app`, so a window opened by the second process
    // would not count.
    EXPECT_TRUE(waitUntil([&] { return !visibleMainWindow().isEmpty(); }));
    EXPECT_EQ(app.state(), QProcess::Running);

    EXPECT_TRUE(terminate());
}

TEST_F(ZorvanProcessTest, ShowsATrayIconWhenTheSettingIsOn)
{
    writeSettings({{QStringLiteral("showMenuBarIcon"), true}});
    // The tray is up before the application starts, so there is a place for the icon from the
    // beginning.
    startTrayHost();

    launch(app);
    const auto embeddedIcons = [&] {
        return QString::fromUtf8(
            runTool(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), panel}).output);
    };
    EXPECT_TRUE(waitUntil([&] { return embeddedIcons().contains(QStringLiteral("(\"zorvan\" \"Zorvan\")")); }))
        << embeddedIcons().toStdString();
    EXPECT_FALSE(visibleMainWindow().isEmpty());

    EXPECT_TRUE(terminate());
    // The icon has to leave the panel when its process ends.
    EXPECT_TRUE(waitUntil([&] { return !embeddedIcons().contains(QStringLiteral("Zorvan")); }));
}

TEST_F(ZorvanProcessTest, TheFirstRunSheetComesUpAboveItsWindowOnEveryWayIn)
{
    writeSettings({{QStringLiteral("showMenuBarIcon"), true}});
    startTrayHost();
    launch(app);
    expectSheetAboveItsWindowAndClosedByAClick("first launch");

    // The click has just closed the sheet, so the main window can be closed now. It has to be gone
    // for the next way in to open it again.
    closeMainWindow();
    ASSERT_TRUE(waitUntil([&] { return !embeddedTrayIcon().isEmpty(); }));
    ASSERT_TRUE(openFromTray());
    expectSheetAboveItsWindowAndClosedByAClick("reopened from the tray");

    closeMainWindow();
    // The sheet was closed twice by now and is still expected again, so closing it with a click
    // must not count as finishing the set-up.
    launchAgain();
    expectSheetAboveItsWindowAndClosedByAClick("second launch");

    EXPECT_TRUE(terminate());
}

// One row of the table at the end: its name becomes part of the test name, and the two flags
// choose the state before the second launch.
struct ReopenCase {
    const char *name;
    bool trayIcon;
    bool minimise; // else the window is closed
};

// Each case gets a fixture of its own, with fresh directories and a fresh process.
class ZorvanReopenTest : public ZorvanProcessTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(ZorvanReopenTest, ASecondLaunchBringsTheWindowBack)
{
    const ReopenCase reopen = GetParam();
    writeSettings({{QStringLiteral("showMenuBarIcon"), reopen.trayIcon}});
    if (reopen.trayIcon)
        startTrayHost();
    launch(app);
    QString window;
    ASSERT_TRUE(waitUntil([&] { return !(window = visibleMainWindow()).isEmpty(); }));
    dismissSheetIfShown();
    // The icon must be present before the window goes, so that the case really covers an
    // application with a tray icon.
    if (reopen.trayIcon) {
        ASSERT_TRUE(waitUntil([&] { return !embeddedTrayIcon().isEmpty(); }));
    }

    if (reopen.minimise) {
        // The result of the tool is not used; the wait below checks the state itself.
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
        ASSERT_TRUE(waitUntil([&] { return isMinimised(window); }));
    } else {
        closeMainWindow();
    }
    launchAgain();

    QString shown;
    // The visible search alone does not settle it, so the minimised state is asked for too.
    EXPECT_TRUE(waitUntil([&] { return !(shown = visibleMainWindow()).isEmpty() && !isMinimised(shown); }));
    // A minimised window still exists and must come back under the same id. A closed one may be
    // created anew, so its id is not compared.
    if (reopen.minimise) {
        EXPECT_EQ(shown, window) << "a second window was opened instead of restoring the first";
    }
    // Exactly one window with a title ending in "Zorvan" may be visible, which rules out a
    // duplicate beside the restored one.
    EXPECT_EQ(windowsOf(app.processId(), true).size(), 1);
    EXPECT_TRUE(terminate());
}

// The four rows cover both tray settings with both window states. The last argument takes the
// row's name for the test, as in ASecondLaunchBringsTheWindowBack/ClosedWithTrayIcon, so names
// have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(TrayIconAndWindowState, ZorvanReopenTest,
                         ::testing::Values(ReopenCase{"ClosedWithTrayIcon", true, false},
                                           ReopenCase{"ClosedWithoutTrayIcon", false, false},
                                           ReopenCase{"MinimisedWithTrayIcon", true, true},
                                           ReopenCase{"MinimisedWithoutTrayIcon", false, true}),
                         [](const ::testing::TestParamInfo<ReopenCase> &info) { return info.param.name; });

} // namespace
