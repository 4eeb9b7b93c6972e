/*
 * Checks how AppDelegate reacts to launch, to the closing of the last window and to a reopen
 * request, using a fake shell that holds windows and an activation policy and logs calls by name.
 * Most expectations compare that log as a whole, so they fix the order of the calls as well as
 * their presence.
 */
#include "App/AppDelegate.h"
#include "Support/FakeApplicationShell.h"

#include <QTest>
#include <gtest/gtest.h>

using Policy = ApplicationShell::ActivationPolicy;

namespace {

struct AppDelegateTest : ::testing::Test {
    FakeApplicationShell shell;
    // Declared after shell, because members are initialized in this order and the delegate is
    // built from the shell.
    AppDelegate delegate{shell};
    int opened = 0;

    void SetUp() override
    {
        delegate.openMainWindow = [this] {
            ++opened;
            // Logged beside the shell's own calls, so its place among them can be checked.
            shell.calls << QStringLiteral("openMainWindow");
        };
    }
};

} // namespace

TEST_F(AppDelegateTest, LaunchPromotesBringsTheMainWindowForwardAndActivates)
{
    // The sheet comes first and is visible but cannot become main, so it must be passed over for
    // the main window, which is miniaturized and has to be restored before it is ordered front.
    shell.addWindow(QStringLiteral("sheet"), false, true);
    shell.addWindow(QStringLiteral("main"), true, false, true);
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(shell.calls, (QStringList{"setActivationPolicy:regular", "deminiaturize:main",
                                        "makeKeyAndOrderFront:main", "activate"}));
    EXPECT_EQ(opened, 0);
}

TEST_F(AppDelegateTest, WithoutAMainWindowTheActionOpensOneAndNothingWhenNoneWasHandedOver)
{
    // Already regular, so no policy change is expected in the log.
    shell.policy = Policy::regular;
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(shell.calls, (QStringList{"openMainWindow", "activate"}));

    // This delegate has no openMainWindow action; it must skip the call and still activate.
    AppDelegate withoutAction(shell);
    shell.calls.clear();
    withoutAction.applicationDidFinishLaunching();
    EXPECT_EQ(shell.calls, QStringList{"activate"});
}

TEST_F(AppDelegateTest, ClosingTheLastWindowDemotesOnTheNextTurnOnlyWhenNeeded)
{
    struct Case {
        const char *name;
        Policy policy;
        bool mainVisible;
        QStringList expected;
    };
    const Case cases[] = {
        {"regular, window hidden", Policy::regular, false, {"setActivationPolicy:accessory"}},
        {"regular, window still visible", Policy::regular, true, {}},
        {"already accessory", Policy::accessory, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeApplicationShell caseShell;
        caseShell.policy = c.policy;
        auto window = caseShell.addWindow(QStringLiteral("main"), true, true);
        AppDelegate caseDelegate(caseShell);
        EXPECT_FALSE(caseDelegate.applicationShouldTerminateAfterLastWindowClosed());
        // Set after the callback, so a delegate that looked at the windows during the callback
        // would see a visible one in all three cases.
        window->visible = c.mainVisible; // the close completes after the callback
        EXPECT_TRUE(caseShell.calls.isEmpty());
        // Lets the postponed check run; the log was still empty just before.
        QTest::qWait(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(caseShell.calls, c.expected);
    }
}

TEST_F(AppDelegateTest, AVisibleWindowThatCannotBecomeMainDoesNotKeepTheApplicationRegular)
{
    shell.policy = Policy::regular;
    // The visible panel must not count, and the main window is hidden, so demotion is expected.
    shell.addWindow(QStringLiteral("panel"), false, true);
    shell.addWindow(QStringLiteral("main"), true, false);
    delegate.applicationShouldTerminateAfterLastWindowClosed();
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.calls, QStringList{"setActivationPolicy:accessory"});
}

TEST_F(AppDelegateTest, ReopenShowsTheWindowOnlyWithoutVisibleWindowsAndAnswersTrue)
{
    shell.policy = Policy::accessory;
    shell.addWindow(QStringLiteral("main"), true, false, true);
    // The argument says that windows are visible: nothing is called, even though the policy is
    // accessory.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_TRUE(shell.calls.isEmpty());

    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(shell.calls, (QStringList{"setActivationPolicy:regular", "deminiaturize:main",
                                        "makeKeyAndOrderFront:main", "activate"}));
    EXPECT_EQ(opened, 0);

    // The first reopen left the application regular and the window restored, so two of the four
    // calls drop out.
    shell.calls.clear();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(shell.calls, (QStringList{"makeKeyAndOrderFront:main", "activate"}));
}
