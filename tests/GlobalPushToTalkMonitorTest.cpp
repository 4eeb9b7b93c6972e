/*
 * Drives the monitor with a fake keyboard and a fake workspace and checks which handlers run,
 * which key events are swallowed and which application is captured as target. Fn changes arrive
 * through the global or local monitor and Space through the key tap; together they decide between
 * a hold, which begins after a delay, and a toggle, which begins at once. Handlers append their
 * names to one list, so a single comparison covers both order and count. Events have an effect
 * after start() has installed the sources. Tests of the hold delay wait in real time, with the Qt
 * event loop running.
 */
#include "Services/GlobalPushToTalkMonitor.h"

#include "Support/FakeKeyboardEventSource.h"
#include "Support/FakeWorkspace.h"
#include "Support/WaitUntil.h"
#include "Support/ZorvanError.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Verdict = KeyboardEventSource::Verdict;
using KeyEvent = KeyboardEventSource::KeyEvent;

// A key other than Space, for checking that the tap passes it on.
constexpr quint16 letterAKeyCode = 0;

// Expected when the global or the local monitor is refused while the tap is granted.
const QString missingSourceText = QStringLiteral(
    "Zorvan needs keyboard monitoring permission to use Fn and Fn + Space outside this window. Give your user access "
    "to the keyboard devices and to uinput, then reopen Zorvan.");
// Expected when the tap is refused. It takes precedence: with all three sources refused, this is
// still the text reported.
const QString missingTapText = QStringLiteral(
    "Zorvan needs keyboard monitoring permission to capture Space for Fn + Space. Give your user access to the "
    "keyboard devices and to uinput, then reopen Zorvan.");

class GlobalPushToTalkMonitorTest : public ::testing::Test {
protected:
    // The monitor is wired up but not started. Each test calls start() itself, so tests that build
    // their own monitor on the same keyboard get no events handled by this one.
    GlobalPushToTalkMonitorTest()
    {
        workspace.frontmost = editor;
        monitor.holdStartedHandler = [this] { calls.append("holdStarted"); };
        monitor.holdEndedHandler = [this] { calls.append("holdEnded"); };
        monitor.toggleStartedHandler = [this] { calls.append("toggleStarted"); };
        monitor.toggleEndedHandler = [this] { calls.append("toggleEnded"); };
    }

    // Declared before monitor because its constructor takes both fakes, and members are
    // constructed in order of declaration.
    FakeKeyboardEventSource keyboard;
    FakeWorkspace workspace;
    std::shared_ptr<FakeRunningApplication> editor = std::make_shared<FakeRunningApplication>(1, "Editor");
    std::shared_ptr<FakeRunningApplication> terminal = std::make_shared<FakeRunningApplication>(2, "Terminal");
    GlobalPushToTalkMonitor monitor{GlobalPushToTalkMonitor::Shortcut::holdFn, keyboard, workspace};
    // Handler names in the order they ran; an unexpected or repeated call shows up as an extra
    // entry.
    QStringList calls;
};

TEST_F(GlobalPushToTalkMonitorTest, ShortcutHoldFn)
{
    EXPECT_EQ(GlobalPushToTalkMonitor::Shortcut::holdFn.displayString, "Fn");
    // The waits in the other tests depend on this value: 30 ms stays below it, 120 and 150 ms go
    // past it.
    EXPECT_EQ(GlobalPushToTalkMonitor::Shortcut::holdFn.holdDelay, std::chrono::milliseconds(80));
    EXPECT_EQ(monitor.shortcut(), GlobalPushToTalkMonitor::Shortcut::holdFn);
}

TEST_F(GlobalPushToTalkMonitorTest, HoldStartsAfterTheDelayAndKeepsTheTargetCapturedAtFnDown)
{
    monitor.start();
    QElapsedTimer sinceFnDown;
    sinceFnDown.start();
    qint64 startedAfter = -1;
    // Replaces the fixture's handler after start(), so the monitor has to use the handler that is
    // set when the delay ends.
    monitor.holdStartedHandler = [&] {
        calls.append("holdStarted");
        startedAfter = sinceFnDown.elapsed();
    };

    keyboard.sendGlobalFn(true);
    // Another application comes to the front while the delay is still running. The target must
    // stay the one that was in front when Fn went down.
    workspace.frontmost = terminal;
    EXPECT_EQ(monitor.capturedTargetApplication(), editor);
    EXPECT_TRUE(calls.isEmpty());

    ASSERT_TRUE(waitUntil([&] { return calls.size() >= 1; }, 1000));
    EXPECT_EQ(calls, QStringList{"holdStarted"});
    // The clock was started just before Fn went down, so about 80 ms must have passed; one
    // millisecond is allowed for counting in whole milliseconds.
    EXPECT_GE(startedAfter, 79);
    EXPECT_EQ(monitor.capturedTargetApplication(), editor);

    // Fn stays down for longer than a second delay, to show that one press starts one hold.
    QTest::qWait(120);
    keyboard.sendGlobalFn(false);
    EXPECT_EQ(calls, (QStringList{"holdStarted", "holdEnded"}));
    // The target belongs to the recording and is dropped when the hold ends.
    EXPECT_EQ(monitor.capturedTargetApplication(), nullptr);
}

TEST_F(GlobalPushToTalkMonitorTest, QuickTapOfFnStartsNothing)
{
    monitor.start();
    keyboard.sendGlobalFn(true);
    // 30 ms is less than the 80 ms delay, so the release has to cancel the pending start.
    QTest::qWait(30);
    keyboard.sendGlobalFn(false);
    // By now 180 ms have passed since Fn went down, well after a delay left running would have
    // fired.
    QTest::qWait(150);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(monitor.capturedTargetApplication(), nullptr);
}

TEST_F(GlobalPushToTalkMonitorTest, FnAndSpaceToggleSwallowsItsSpacePresses)
{
    monitor.start();
    keyboard.sendGlobalFn(true);
    // The toggle starts on the key-down itself, without waiting for the hold delay.
    EXPECT_EQ(keyboard.sendSpaceDown(true), Verdict::swallow);
    EXPECT_EQ(calls, QStringList{"toggleStarted"});
    EXPECT_EQ(monitor.capturedTargetApplication(), editor);
    EXPECT_EQ(keyboard.sendSpaceUp(true), Verdict::swallow);
    // Releasing Fn ends a hold but not a toggle, which runs on until the next press.
    keyboard.sendGlobalFn(false);

    // The cancelled hold delay never fires.
    QTest::qWait(150);
    EXPECT_EQ(calls, QStringList{"toggleStarted"});

    // Other keys are never swallowed, even mid-toggle.
    EXPECT_EQ(keyboard.sendKeyDown(letterAKeyCode), Verdict::passOn);
    EXPECT_EQ(keyboard.sendKeyUp(letterAKeyCode), Verdict::passOn);

    // During a toggle, Space ends it without Fn, and that press is swallowed too, so no space is
    // typed into the target.
    EXPECT_EQ(keyboard.sendSpaceDown(), Verdict::swallow);
    EXPECT_EQ(calls, (QStringList{"toggleStarted", "toggleEnded"}));
    EXPECT_EQ(monitor.capturedTargetApplication(), nullptr);
    // The toggle is already over, but a release follows the verdict on its own press; passed on,
    // it would be a key-up without a key-down.
    EXPECT_EQ(keyboard.sendSpaceUp(), Verdict::swallow);

    // Space alone afterwards is the user's.
    EXPECT_EQ(keyboard.sendSpaceDown(), Verdict::passOn);
    EXPECT_EQ(keyboard.sendSpaceUp(), Verdict::passOn);
    EXPECT_EQ(calls.size(), 2);
}

// No Fn change is sent here: the Fn flag on the Space event is enough to start the toggle.
TEST_F(GlobalPushToTalkMonitorTest, HeldSpacePassesItsAutoRepeatsAndSwallowsItsKeyUp)
{
    monitor.start();
    EXPECT_EQ(keyboard.sendSpaceDown(true), Verdict::swallow);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(keyboard.sendSpaceDown(true, true), Verdict::passOn);
    // Fn is no longer down at the release. The swallowed first press decides, not the modifier
    // state or the repeats that passed in between.
    EXPECT_EQ(keyboard.sendSpaceUp(), Verdict::swallow);
    // The auto-repeats did not end the toggle.
    EXPECT_EQ(calls, QStringList{"toggleStarted"});
    EXPECT_EQ(monitor.capturedTargetApplication(), editor);
}

// The reverse pairing: the press was passed on, so its release must be as well, even though Fn is
// down by then. Swallowing it would leave Space stuck down for the desktop.
TEST_F(GlobalPushToTalkMonitorTest, SpaceKeyUpAfterAnUnswallowedKeyDownIsPassedOn)
{
    monitor.start();
    EXPECT_EQ(keyboard.sendSpaceDown(), Verdict::passOn);
    keyboard.sendGlobalFn(true); // Fn while Space is held starts nothing
    EXPECT_EQ(keyboard.sendSpaceUp(), Verdict::passOn);
    keyboard.sendGlobalFn(false);
    // Longer than the hold delay, so a start wrongly scheduled by the Fn press would show up in
    // the list.
    QTest::qWait(120);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(GlobalPushToTalkMonitorTest, ReleaseOfAPressThatPassedIsPassedAfterASwallowedPress)
{
    // Two presses without a release between (a release missed while the tap was off, or two keyboards).
    monitor.start();
    EXPECT_EQ(keyboard.sendSpaceDown(true), Verdict::swallow);
    keyboard.sendGlobalFn(false);
    EXPECT_EQ(keyboard.sendSpaceDown(), Verdict::swallow); // ends the toggle
    // The toggle has ended, so this press is an ordinary one. It replaces the swallowed press
    // before it as the one the next release is matched with.
    EXPECT_EQ(keyboard.sendSpaceDown(), Verdict::passOn);
    EXPECT_EQ(keyboard.sendSpaceUp(), Verdict::passOn);
    EXPECT_EQ(calls, (QStringList{"toggleStarted", "toggleEnded"}));
}

TEST_F(GlobalPushToTalkMonitorTest, AfterATapTimeOutTheKeyStateIsTheKeyboardsAndTheNextHoldWorks)
{
    monitor.start();
    // The late verdict on Fn + Space starts a toggle, but the press already reached the desktop.
    keyboard.sendGlobalFn(true);
    EXPECT_EQ(keyboard.sendSpaceDown(true), Verdict::swallow);
    // The second argument holds back the notice, so that the keys can be released before the
    // monitor learns that its tap was off; notifyTapsDisabled() delivers it afterwards.
    keyboard.disableTaps(KeyEvent::Type::tapDisabledByTimeout, false);
    // Released while the tap is off: the monitor never sees it.
    keyboard.sendSpaceUp(true);
    keyboard.sendGlobalFn(false);
    keyboard.notifyTapsDisabled(KeyEvent::Type::tapDisabledByTimeout);
    // The monitor reacts to the notice by switching its tap on again.
    EXPECT_TRUE(keyboard.taps.begin()->second.isEnabled);
    EXPECT_EQ(calls, QStringList{"toggleStarted"});

    // Fn ends the toggle; the hold after it records.
    keyboard.sendGlobalFn(true);
    // The press that ended the toggle must not also begin a hold, so the hold needs a press of its
    // own.
    keyboard.sendGlobalFn(false);
    keyboard.sendGlobalFn(true);
    // The third entry is holdStarted, after toggleStarted and toggleEnded. If the monitor still
    // believed Space to be down, Fn would start nothing and this wait would run out.
    ASSERT_TRUE(waitUntil([&] { return calls.size() >= 3; }, 1000));
    keyboard.sendGlobalFn(false);
    EXPECT_EQ(calls, (QStringList{"toggleStarted", "toggleEnded", "holdStarted", "holdEnded"}));
}

TEST_F(GlobalPushToTalkMonitorTest, SpaceStillHeldAfterATapTimeOutPassesItsRelease)
{
    monitor.start();
    EXPECT_EQ(keyboard.sendSpaceDown(true), Verdict::swallow);
    // The notice is delivered at once here, while Space is still down. Without the time-out the
    // same release would be swallowed, as its press was.
    keyboard.disableTaps(KeyEvent::Type::tapDisabledByTimeout);
    // The swallowing verdict came too late, so the press reached the desktop: its release must too.
    EXPECT_EQ(keyboard.sendSpaceUp(), Verdict::passOn);
    EXPECT_EQ(calls, QStringList{"toggleStarted"});
}

// Both monitors may report the same physical change. The first report of a new Fn state acts and
// the second, which changes nothing, is ignored, whichever monitor comes first.
TEST_F(GlobalPushToTalkMonitorTest, FlagsChangeSeenByBothMonitorsCountsOnce)
{
    monitor.start();
    keyboard.sendGlobalFn(true);
    keyboard.sendLocalFn(true);
    ASSERT_TRUE(waitUntil([&] { return calls.size() >= 1; }, 1000));
    keyboard.sendLocalFn(false);
    keyboard.sendGlobalFn(false);
    // Leaves time for a second hold to start, had the late reports been taken for another press.
    QTest::qWait(120);
    EXPECT_EQ(calls, (QStringList{"holdStarted", "holdEnded"}));
}

TEST_F(GlobalPushToTalkMonitorTest, StartWhileListeningInstallsNothingMore)
{
    monitor.start();
    // One global monitor, one local monitor and one key tap.
    EXPECT_EQ(keyboard.installedSourceCount(), 3);
    EXPECT_EQ(keyboard.taps.begin()->second.isEnabled, true);
    monitor.start();
    EXPECT_EQ(keyboard.installedSourceCount(), 3);
    // The count alone would also be 3 if start() had removed the sources and installed them again;
    // the unchanged token counter rules that out.
    EXPECT_EQ(keyboard.nextToken, 4u);
}

TEST_F(GlobalPushToTalkMonitorTest, FailedInstallationLeavesNothingAndALaterStartSucceeds)
{
    struct Case {
        const char *name;
        bool refusesGlobal, refusesLocal, refusesTap;
        QString text;
    };
    // Each source is refused on its own, and once all together, to cover a failure at each step of
    // the installation.
    const Case cases[] = {
        {"no tap", false, false, true, missingTapText},
        {"nothing at all", true, true, true, missingTapText},
        {"no global monitor", true, false, false, missingSourceText},
        {"no local monitor", false, true, false, missingSourceText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A source and monitor of their own for each case, so that nothing installed or refused
        // carries over to the next.
        FakeKeyboardEventSource source;
        GlobalPushToTalkMonitor fresh(GlobalPushToTalkMonitor::Shortcut::holdFn, source, workspace);
        QStringList started;
        fresh.toggleStartedHandler = [&] { started.append("toggleStarted"); };
        source.refusesGlobalMonitor = c.refusesGlobal;
        source.refusesLocalMonitor = c.refusesLocal;
        source.refusesKeyTap = c.refusesTap;

        try {
            fresh.start();
            ADD_FAILURE() << "start() succeeded";
        } catch (const ZorvanError &error) {
            EXPECT_EQ(error.errorCase(), ZorvanError::Case::hotkeyRegistrationFailed);
            EXPECT_EQ(error.errorDescription(), c.text);
        }
        // Whatever was installed before the refusal has to be removed again; a leftover source
        // would be doubled by the next start().
        EXPECT_EQ(source.installedSourceCount(), 0);

        // Now everything is granted and the same monitor object is started again, so a failed
        // start must leave it able to start.
        source.refusesGlobalMonitor = source.refusesLocalMonitor = source.refusesKeyTap = false;
        fresh.start();
        EXPECT_EQ(source.globalMonitors.size(), 1u);
        EXPECT_EQ(source.localMonitors.size(), 1u);
        EXPECT_EQ(source.taps.size(), 1u);
        // The handlers set before the failure are still in place.
        EXPECT_EQ(source.sendSpaceDown(true), Verdict::swallow);
        EXPECT_EQ(started, QStringList{"toggleStarted"});
    }
}

TEST_F(GlobalPushToTalkMonitorTest, TapSwitchedOffBySystemIsEnabledAgain)
{
    for (const KeyEvent::Type reason : {KeyEvent::Type::tapDisabledByTimeout, KeyEvent::Type::tapDisabledByUserInput}) {
        FakeKeyboardEventSource source;
        GlobalPushToTalkMonitor fresh(GlobalPushToTalkMonitor::Shortcut::holdFn, source, workspace);
        int toggles = 0;
        fresh.toggleStartedHandler = [&] { ++toggles; };
        fresh.start();

        // The tap goes off while no key is down, so the monitor has no press to forget and the
        // next Fn + Space is handled as usual.
        source.disableTaps(reason);
        EXPECT_TRUE(source.taps.begin()->second.isEnabled);
        EXPECT_EQ(source.installedSourceCount(), 3);
        EXPECT_EQ(source.sendSpaceDown(true), Verdict::swallow);
        EXPECT_EQ(source.sendSpaceUp(), Verdict::swallow);
        EXPECT_EQ(toggles, 1);
    }
}

TEST_F(GlobalPushToTalkMonitorTest, UnsetHandlersAreSkipped)
{
    // Shares the fixture's keyboard, whose own monitor is not started. With no handlers to report,
    // the captured target shows that the toggle started and ended.
    GlobalPushToTalkMonitor bare(GlobalPushToTalkMonitor::Shortcut::holdFn, keyboard, workspace);
    bare.start();
    EXPECT_EQ(keyboard.sendSpaceDown(true), Verdict::swallow);
    EXPECT_EQ(bare.capturedTargetApplication(), editor);
    EXPECT_EQ(keyboard.sendSpaceDown(), Verdict::swallow);
    EXPECT_EQ(bare.capturedTargetApplication(), nullptr);
}

TEST_F(GlobalPushToTalkMonitorTest, SourcesOutlivingTheMonitorDoNothing)
{
    {
        // Destroyed at the end of this block, before the events are sent. The events must neither
        // reach it nor be swallowed.
        GlobalPushToTalkMonitor shortLived(GlobalPushToTalkMonitor::Shortcut::holdFn, keyboard, workspace);
        shortLived.start();
    }
    keyboard.sendGlobalFn(true);
    EXPECT_EQ(keyboard.sendSpaceDown(true), Verdict::passOn);
}

} // namespace
