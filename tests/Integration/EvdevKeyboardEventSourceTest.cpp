/*
 * Drives EvdevKeyboardEventSource with scripted devices: records a test sends on a named keyboard
 * pass through the source, which re-emits them on a virtual keyboard, where receive reads them
 * back. On the way Fn changes go to the flags monitors and Space goes to the key tap, whose
 * verdict decides whether the key record is re-emitted. Some tests use the source directly; others
 * put the real GlobalPushToTalkMonitor on top with startMonitor and watch the recorded handler
 * calls. Callbacks run on the main thread, so a test has to let its event loop run to see them, or
 * keep it busy to provoke a time-out.
 */
#include "Platform/Linux/EvdevKeyboardEventSource.h"

#include "Integration/ScriptedEvdevDevices.h"
#include "Services/GlobalPushToTalkMonitor.h"
#include "Support/FakeWorkspace.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using KeyEvent = KeyboardEventSource::KeyEvent;
using Verdict = KeyboardEventSource::Verdict;
using Records = std::vector<EvdevRecord>;

constexpr quint16 keyA = KEY_A;

// Counts directory entries; under /proc/self these stand for open descriptors or threads. The
// listing may count a descriptor of its own, so only the difference between two calls has a
// meaning.
int entryCount(const char *directory)
{
    return int(QDir(QString::fromLatin1(directory)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Two keyboards at the start: "event0" types, "event1" has Fn as well.
class EvdevKeyboardEventSourceTest : public ::testing::Test {
protected:
    EvdevKeyboardEventSourceTest()
    {
        // Plugged in before any test makes the source, so both count as present at the start and
        // not as hot-plugged.
        devices.plug("event0");
        devices.plug("event1");
    }
    ~EvdevKeyboardEventSourceTest() override
    {
        // The monitor works on the source and the source on the devices, so they are taken down
        // from the top.
        monitor.reset();
        source.reset();
    }

    void makeSource(std::chrono::milliseconds timeLimit = EvdevKeyboardEventSource::defaultVerdictTimeLimit)
    {
        // The callback reads the member at each call, so a test can switch the application between
        // active and inactive while the source exists. The time limit bounds the wait for a tap's
        // verdict.
        source = std::make_unique<EvdevKeyboardEventSource>(
            devices.devices(), [this] { return isApplicationActive; }, timeLimit);
    }

    // The real monitor on top, recording the handlers it calls.
    void startMonitor(std::chrono::milliseconds timeLimit = EvdevKeyboardEventSource::defaultVerdictTimeLimit)
    {
        makeSource(timeLimit);
        monitor =
            std::make_unique<GlobalPushToTalkMonitor>(GlobalPushToTalkMonitor::Shortcut::holdFn, *source, workspace);
        // Handlers are set before start, so no call goes unrecorded.
        monitor->holdStartedHandler = [this] { calls.append("holdStarted"); };
        monitor->holdEndedHandler = [this] { calls.append("holdEnded"); };
        monitor->toggleStartedHandler = [this] { calls.append("toggleStarted"); };
        monitor->toggleEndedHandler = [this] { calls.append("toggleEnded"); };
        monitor->start();
    }

    // A whole Fn hold on the keyboard: it starts a dictation and ends it.
    void expectFnHoldRecords(const std::string &keyboard)
    {
        // Cleared so that only this hold counts. Press and release are checked one after the
        // other, because the start has to be reported while Fn is still down. The handlers get up
        // to a second, as they are called apart from the re-emission, and Fn itself is passed on
        // both times. Needs startMonitor first.
        calls.clear();
        devices.send(keyboard, {key(KEY_FN, 1), synReport});
        EXPECT_EQ(devices.receive(2), (Records{key(KEY_FN, 1), synReport}));
        EXPECT_TRUE(waitFor([&] { return calls == QStringList{"holdStarted"}; }, 1000))
            << calls.join(',').toStdString();
        devices.send(keyboard, {key(KEY_FN, 0), synReport});
        EXPECT_EQ(devices.receive(2), (Records{key(KEY_FN, 0), synReport}));
        EXPECT_TRUE(waitFor(
            [&] {
                return calls == QStringList({"holdStarted", "holdEnded"});
            },
            1000))
            << calls.join(',').toStdString();
    }

    // Declared first and so destroyed last, after everything that uses the devices.
    ScriptedEvdevDevices devices;
    bool isApplicationActive = false;
    FakeWorkspace workspace;
    QStringList calls;
    std::unique_ptr<EvdevKeyboardEventSource> source;
    std::unique_ptr<GlobalPushToTalkMonitor> monitor;
};

TEST_F(EvdevKeyboardEventSourceTest, EverythingIsReemittedWhileNoTapIsEnabled)
{
    makeSource();
    // Installing a monitor is what makes the source open the devices; this one ignores what it
    // gets.
    ASSERT_TRUE(source->addGlobalFlagsMonitor([](const auto &) {}));
    // Includes a scan code and an autorepeat, since all records must come out unchanged and in
    // order, not just presses and releases.
    const Records typed = {
        {EV_MSC, MSC_SCAN, 30}, key(keyA, 1), synReport,    key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 2), synReport,
        key(KEY_SPACE, 0),      synReport,    key(keyA, 0), synReport,
    };
    devices.send("event0", typed);
    EXPECT_EQ(devices.receive(typed.size()), typed);

    // A tap that exists but is not enabled is not asked.
    int asked = 0;
    ASSERT_TRUE(source->createKeyTap([&](const KeyEvent &) {
        ++asked;
        return Verdict::swallow;
    }));
    devices.send("event0", {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(devices.receive(4).size(), 4u);
    EXPECT_EQ(asked, 0);
}

TEST_F(EvdevKeyboardEventSourceTest, FnChangesReachTheMonitorsOfTheActiveSide)
{
    makeSource();
    std::vector<quint64> global, local;
    ASSERT_TRUE(source->addGlobalFlagsMonitor([&](const auto &event) { global.push_back(event.modifierFlags); }));
    ASSERT_TRUE(source->addLocalFlagsMonitor([&](const auto &event) { local.push_back(event.modifierFlags); }));

    // Value 2 is an autorepeat and changes no flag, so three Fn records give just two events: the
    // flag set, then 0.
    const Records fnHeld = {key(KEY_FN, 1), synReport, key(KEY_FN, 2), synReport, key(KEY_FN, 0), synReport};
    devices.send("event1", fnHeld);
    EXPECT_EQ(devices.receive(fnHeld.size()), fnHeld);
    EXPECT_TRUE(waitFor([&] { return global.size() == 2; }));
    EXPECT_EQ(global, (std::vector<quint64>{KeyboardEventSource::functionKeyFlag, 0}));
    EXPECT_TRUE(local.empty());

    global.clear();
    // From here the same press goes to the local monitor alone.
    isApplicationActive = true;
    devices.send("event1", {key(KEY_FN, 1), synReport});
    devices.receive(2);
    EXPECT_TRUE(waitFor([&] { return local.size() == 1; }));
    EXPECT_TRUE(global.empty());
    EXPECT_EQ(local, std::vector<quint64>{KeyboardEventSource::functionKeyFlag});
}

TEST_F(EvdevKeyboardEventSourceTest, TapIsAskedAboutSpaceOnlyAndItsVerdictHolds)
{
    makeSource();
    std::vector<KeyEvent> asked;
    // Passes repeats on but swallows press and release, so the result below shows that each record
    // gets its own verdict.
    const auto tap = source->createKeyTap([&](const KeyEvent &event) {
        asked.push_back(event);
        return event.autorepeat ? Verdict::passOn : Verdict::swallow;
    });
    ASSERT_TRUE(tap);
    // A new tap starts disabled and is asked nothing before this call.
    source->enableKeyTap(*tap, true);

    // Fn is held on one keyboard while Space comes from the other. The tap must still see the Fn
    // flag, so modifiers are combined over all keyboards. The A is re-emitted without a question.
    devices.send("event1", {key(KEY_FN, 1), synReport});
    devices.send("event0", {key(keyA, 1), synReport, key(keyA, 0), synReport});
    EXPECT_EQ(devices.receive(6).size(), 6u);
    devices.send("event0", {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 2), synReport, key(KEY_SPACE, 0), synReport});
    // Swallowing removes the key record but not its synReport: of six records sent, the press and
    // the release are missing and four arrive.
    EXPECT_EQ(devices.receive(4), (Records{synReport, key(KEY_SPACE, 2), synReport, synReport}));

    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].type, KeyEvent::Type::keyDown);
    EXPECT_EQ(asked[0].keyCode, KeyboardEventSource::spaceKeyCode);
    EXPECT_EQ(asked[0].autorepeat, 0);
    EXPECT_EQ(asked[0].flags, KeyboardEventSource::functionKeyFlag);
    EXPECT_EQ(asked[1].type, KeyEvent::Type::keyDown);
    EXPECT_NE(asked[1].autorepeat, 0);
    EXPECT_EQ(asked[2].type, KeyEvent::Type::keyUp);
}

// The desktop has seen the press, so a swallowed release would leave Space held down there. The
// verdict for the release is therefore overruled.
TEST_F(EvdevKeyboardEventSourceTest, ReleaseOfAPassedOnPressIsNeverSwallowed)
{
    makeSource();
    const auto tap = source->createKeyTap(
        [](const KeyEvent &event) { return event.type == KeyEvent::Type::keyUp ? Verdict::swallow : Verdict::passOn; });
    ASSERT_TRUE(tap);
    source->enableKeyTap(*tap, true);
    const Records space = {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport};
    devices.send("event0", space);
    EXPECT_EQ(devices.receive(space.size()), space);
}

TEST_F(EvdevKeyboardEventSourceTest, SlowMainThreadGetsSpacePassedOnAndTheTapDisabled)
{
    makeSource(50ms);
    std::vector<KeyEvent::Type> asked;
    // Declared ahead of the callback, which needs the token to enable the tap again. It is read
    // only when an event arrives, after the assignment.
    std::optional<KeyboardEventSource::Token> tap;
    tap = source->createKeyTap([&](const KeyEvent &event) {
        asked.push_back(event.type);
        if (event.type == KeyEvent::Type::tapDisabledByTimeout)
            source->enableKeyTap(*tap, true);
        return Verdict::swallow;
    });
    ASSERT_TRUE(tap);
    source->enableKeyTap(*tap, true);

    // The main thread answers nothing: the keyboard still flows.
    devices.send("event0", {key(KEY_SPACE, 1), synReport});
    // With false, receive does not run the main event loop, so no verdict can come and the press
    // is passed on once the 50 ms are over.
    EXPECT_EQ(devices.receive(2, false), (Records{key(KEY_SPACE, 1), synReport}));
    // The tap is off after the time-out, so this Space release passes without a question.
    devices.send("event0", {key(keyA, 1), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(devices.receive(4, false), (Records{key(keyA, 1), synReport, key(KEY_SPACE, 0), synReport}));
    EXPECT_TRUE(asked.empty());
    // The state of the Space key is kept up to date without the main thread.
    EXPECT_FALSE(source->isSpaceKeyDown());

    // The late question is still seen, then the notice; the tap is on again afterwards.
    EXPECT_TRUE(waitFor([&] { return asked.size() == 2; }));
    // The swallow returned for the late keyDown has no effect, as that press is already out. The
    // release is absent because the tap was off by then.
    EXPECT_EQ(asked, (std::vector<KeyEvent::Type>{KeyEvent::Type::keyDown, KeyEvent::Type::tapDisabledByTimeout}));
    devices.send("event0", {key(KEY_SPACE, 1), synReport});
    // The callback has enabled the tap again, so the press is swallowed and just its synReport
    // arrives.
    EXPECT_EQ(devices.receive(1), Records{synReport});
    // Follows the physical key: Space counts as down although the desktop never got the press.
    EXPECT_TRUE(source->isSpaceKeyDown());
}

TEST_F(EvdevKeyboardEventSourceTest, AfterAVerdictTimeOutTheNextFnHoldRecords)
{
    startMonitor(50ms);
    // The main thread is busy while Space is pressed and released: both pass, the release unseen by the trigger.
    devices.send("event0", {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(devices.receive(4, false), (Records{key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport}));
    // The trigger heard of the press late and never of the release. A holdStarted from the next Fn
    // press shows that it does not go on taking Space for held.
    expectFnHoldRecords("event1");
}

TEST_F(EvdevKeyboardEventSourceTest, DevicesOpenWhenTheVirtualKeyboardCanBeMadeAndAKeyboardOpens)
{
    makeSource();
    // Each of the three ways to install something tries to open the devices anew and fails, hence
    // three attempts at the virtual keyboard.
    devices.refusesVirtualKeyboard = true;
    EXPECT_FALSE(source->addGlobalFlagsMonitor([](const auto &) {}));
    EXPECT_FALSE(source->addLocalFlagsMonitor([](const auto &) {}));
    EXPECT_FALSE(source->createKeyTap([](const KeyEvent &) { return Verdict::passOn; }));
    EXPECT_EQ(devices.virtualKeyboardOpens, 3);
    // Each failed attempt closed what it had opened.
    for (const char *name : {"event0", "event1"})
        EXPECT_EQ(devices.current(name).opens, devices.current(name).closes);

    // Keyboards that all refuse access mean no permission.
    devices.refusesVirtualKeyboard = false;
    devices.current("event0").refusesAccess = true;
    devices.current("event1").refusesAccess = true;
    // Fails before a virtual keyboard is tried, so the count below goes from 3 to 4 with the next,
    // successful attempt alone.
    EXPECT_FALSE(source->addGlobalFlagsMonitor([](const auto &) {}));

    // One keyboard is enough.
    devices.current("event1").refusesAccess = false;
    const auto global = source->addGlobalFlagsMonitor([](const auto &) {});
    const auto tap = source->createKeyTap([](const KeyEvent &) { return Verdict::passOn; });
    ASSERT_TRUE(global && tap);
    EXPECT_EQ(devices.virtualKeyboardOpens, 4);
    // One grab in all: the failed attempts got no further than opening, and the tap shares the
    // devices the monitor had opened.
    EXPECT_EQ(devices.current("event1").grabs, 1);

    // Released only once nothing is installed any more.
    source->invalidateKeyTap(*tap);
    EXPECT_EQ(devices.virtualKeyboardCloses, 0);
    source->removeMonitor(*global);
    EXPECT_EQ(devices.virtualKeyboardCloses, 1);
    EXPECT_EQ(devices.current("event1").closes, devices.current("event1").opens);
}

TEST_F(EvdevKeyboardEventSourceTest, NoKeyboardAtTheStartIsNoErrorAndOneThatComesIsUsed)
{
    // A device set of its own, because the fixture's already holds two keyboards. Finding no
    // keyboard still lets the monitor be installed, unlike finding keyboards that all refuse
    // access.
    ScriptedEvdevDevices empty;
    empty.addOtherDevice("event4"); // a mouse
    EvdevKeyboardEventSource noKeyboards(empty.devices(), [] { return false; });
    std::vector<quint64> flags;
    ASSERT_TRUE(noKeyboards.addGlobalFlagsMonitor([&](const auto &event) { flags.push_back(event.modifierFlags); }));
    empty.plug("event5");
    // Sending has to wait for the grab; before it, the source does not pass on what the keyboard
    // sends.
    ASSERT_TRUE(empty.waitUntilGrabbed("event5"));
    empty.send("event5", {key(KEY_FN, 1), synReport});
    EXPECT_EQ(empty.receive(2), (Records{key(KEY_FN, 1), synReport}));
    EXPECT_TRUE(waitFor([&] { return flags == std::vector<quint64>{KeyboardEventSource::functionKeyFlag}; }));
}

TEST_F(EvdevKeyboardEventSourceTest, MonitorSwallowsTheTriggerSpaceOnly)
{
    startMonitor();
    // Fn + Space, Space held with repeats, then Fn released.
    devices.send("event1", {key(KEY_FN, 1), synReport});
    EXPECT_EQ(devices.receive(2).size(), 2u);
    // The monitor swallows the press and the release of the trigger Space but lets the repeat
    // through.
    devices.send("event0", {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 2), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(devices.receive(4), (Records{synReport, key(KEY_SPACE, 2), synReport, synReport}));
    devices.send("event1", {key(KEY_FN, 0), synReport});
    EXPECT_EQ(devices.receive(2).size(), 2u);
    // No holdStarted, since Space came before a hold was reported, and no toggleEnded, since
    // releasing Fn does not end a toggle.
    EXPECT_EQ(calls, QStringList{"toggleStarted"});

    // The next Space ends the toggle and is swallowed; one after that is the user's.
    devices.send("event0", {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(devices.receive(2), (Records{synReport, synReport}));
    EXPECT_EQ(calls, (QStringList{"toggleStarted", "toggleEnded"}));
    const Records space = {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport};
    devices.send("event0", space);
    EXPECT_EQ(devices.receive(space.size()), space);
}

TEST_F(EvdevKeyboardEventSourceTest, KeyboardPluggedInAfterTheStartIsGrabbedAndItsFnDictates)
{
    startMonitor();
    devices.addOtherDevice("event4"); // a mouse stays the desktop's
    devices.plug("event5");
    // Plugging in is noticed while the source runs, so the test waits for the grab before it sends
    // records.
    ASSERT_TRUE(devices.waitUntilGrabbed("event5", 1000));
    expectFnHoldRecords("event5");
    // The keyboards there before still work.
    expectFnHoldRecords("event1");
}

TEST_F(EvdevKeyboardEventSourceTest, KeyboardPluggedInWithKeysDownIsGrabbedOnceTheyAreUp)
{
    startMonitor();
    // The keyboard starts with a key held. A grab at this point would hide the release from the
    // desktop, which would then take the key as held for good.
    ScriptedEvdevDevices::Keyboard &keyboard = devices.plug("event5", true);
    // Until then what it sends goes to the desktop by itself.
    devices.send("event5", {key(keyA, 0), synReport});
    EXPECT_TRUE(devices.receive(1, true, 150).empty());
    EXPECT_EQ(keyboard.grabs, 0);
    // No new plug event follows; the source has to find out by itself that the keys are up.
    keyboard.hasKeysDown = false;
    ASSERT_TRUE(devices.waitUntilGrabbed("event5"));
    devices.send("event5", {key(keyA, 1), synReport});
    EXPECT_EQ(devices.receive(2), (Records{key(keyA, 1), synReport}));
}

TEST_F(EvdevKeyboardEventSourceTest, KeyboardUnpluggedMidHoldReleasesItsKeysAndTheOthersKeepWorking)
{
    startMonitor();
    // Left Shift goes down on both keyboards, A and Fn on event1 alone. These six records and the
    // two from event0 make the eight received.
    devices.send("event1", {key(KEY_FN, 1), synReport, key(keyA, 1), synReport, key(KEY_LEFTSHIFT, 1), synReport});
    devices.send("event0", {key(KEY_LEFTSHIFT, 1), synReport});
    EXPECT_EQ(devices.receive(8).size(), 8u);
    ASSERT_TRUE(waitFor([&] { return calls == QStringList{"holdStarted"}; }));

    // Shift is still held on the other keyboard.
    devices.unplug("event1");
    // The source makes up releases for the keys that no other keyboard holds, in one report with a
    // single synReport.
    EXPECT_EQ(devices.receive(3), (Records{key(keyA, 0), key(KEY_FN, 0), synReport}));
    // The made-up Fn release also reaches the trigger; without it the dictation would go on with
    // no key left to end it.
    EXPECT_TRUE(waitFor([&] { return calls == QStringList({"holdStarted", "holdEnded"}); }));
    EXPECT_EQ(devices.current("event1").closes, 1);

    devices.send("event0", {key(KEY_LEFTSHIFT, 0), synReport});
    // Shift goes up for the desktop only now, with its release on the last keyboard that held it.
    EXPECT_EQ(devices.receive(2), (Records{key(KEY_LEFTSHIFT, 0), synReport}));
    expectFnHoldRecords("event0");
}

TEST_F(EvdevKeyboardEventSourceTest, SpaceHeldOnAnUnpluggedKeyboardIsReleasedAsItsPressWent)
{
    startMonitor();
    // A Space the desktop got is released there, and the trigger knows it is up.
    devices.send("event1", {key(KEY_SPACE, 1), synReport});
    EXPECT_EQ(devices.receive(2), (Records{key(KEY_SPACE, 1), synReport}));
    devices.unplug("event1");
    EXPECT_EQ(devices.receive(2), (Records{key(KEY_SPACE, 0), synReport}));
    EXPECT_FALSE(source->isSpaceKeyDown());
    expectFnHoldRecords("event0");

    // A swallowed trigger Space is not; the toggle it started goes on.
    calls.clear();
    devices.plug("event5");
    ASSERT_TRUE(devices.waitUntilGrabbed("event5"));
    devices.send("event5", {key(KEY_FN, 1), synReport, key(KEY_SPACE, 1), synReport});
    // Four records are sent and three arrive, as the trigger Space is swallowed.
    EXPECT_EQ(devices.receive(3), (Records{key(KEY_FN, 1), synReport, synReport}));
    devices.unplug("event5");
    // Only Fn is released. A Space release would be one for a press the desktop never got.
    EXPECT_EQ(devices.receive(2), (Records{key(KEY_FN, 0), synReport}));
    // Space on another keyboard ends the toggle and is swallowed whole, which shows that the
    // unplugging left the toggle running.
    devices.send("event0", {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(devices.receive(2), (Records{synReport, synReport}));
    EXPECT_EQ(calls, (QStringList{"toggleStarted", "toggleEnded"}));
}

TEST_F(EvdevKeyboardEventSourceTest, KeyboardMadeAnewAfterASuspendHasExactlyOneReader)
{
    // The cases differ in the order in which the device node goes, the old device ends and the new
    // node appears, because the source may learn of these in any order.
    struct Case {
        const char *name;
        std::function<void(ScriptedEvdevDevices &)> recreate;
    };
    const Case cases[] = {
        {"hung up, then made again",
         [](ScriptedEvdevDevices &d) {
             d.unplug("event1");
             d.plug("event1");
         }},
        {"node removed before the old device reports its end",
         [](ScriptedEvdevDevices &d) {
             d.unplug("event1", false, true);
             d.plug("event1");
         }},
        {"node replaced without a removal", [](ScriptedEvdevDevices &d) { d.replace("event1"); }},
    };
    startMonitor();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before recreate, since afterwards current("event1") names the new keyboard.
        ScriptedEvdevDevices::Keyboard &old = devices.current("event1");
        c.recreate(devices);
        ASSERT_TRUE(devices.waitUntilGrabbed("event1"));
        EXPECT_TRUE(waitFor([&] { return old.closes == 1; }));
        // Old device opened once and closed once, new one opened once and still open: together
        // this means a single reader. A second one would deliver each key twice.
        EXPECT_EQ(old.opens, 1);
        EXPECT_EQ(devices.current("event1").opens, 1);
        EXPECT_EQ(devices.current("event1").closes, 0);
        expectFnHoldRecords("event1");
        // Where the node went before the device ended, the old device reports its end only now,
        // when its replacement is already in use.
        ScriptedEvdevDevices::hangUp(old);
    }
}

TEST_F(EvdevKeyboardEventSourceTest, HundredsOfPlugCyclesLeakNoDescriptorAndNoThread)
{
    startMonitor();
    // Measured after startMonitor, so what the source needs for its two first keyboards is part of
    // the baseline.
    const int descriptors = entryCount("/proc/self/fd");
    const int threads = entryCount("/proc/self/task");
    for (int cycle = 0; cycle < 300; ++cycle) {
        ScriptedEvdevDevices::Keyboard &keyboard = devices.plug("event7");
        ASSERT_TRUE(devices.waitUntilGrabbed("event7")) << "cycle " << cycle;
        if (cycle % 2 == 0) {
            devices.unplug("event7");
        } else {
            // Odd cycles remove the node first and expect the close to follow from that alone; the
            // hang-up comes after it. Even cycles unplug in one step.
            devices.unplug("event7", false, true);
            ASSERT_TRUE(waitFor([&] { return keyboard.closes == 1; })) << "cycle " << cycle;
            devices.unplug("event7", true, false);
        }
        // Waiting for the close keeps cycles from overlapping, so the counts after the loop hold
        // no device still being shut down.
        ASSERT_TRUE(waitFor([&] { return keyboard.closes == 1; })) << "cycle " << cycle;
    }
    // An exact match is required: a leak of one descriptor or thread in each cycle would add 300.
    EXPECT_EQ(entryCount("/proc/self/fd"), descriptors);
    EXPECT_EQ(entryCount("/proc/self/task"), threads);
    expectFnHoldRecords("event1");
}

TEST_F(EvdevKeyboardEventSourceTest, LightsTheDesktopSetsReachEveryKeyboard)
{
    startMonitor();
    const Records capsLock = {{EV_LED, LED_CAPSL, 1}, synReport};
    // The desktop sets lights by writing to the virtual keyboard. Only the light record is sent
    // here, and the source adds the synReport for each keyboard.
    devices.sendToVirtualKeyboard({{EV_LED, LED_CAPSL, 1}});
    EXPECT_EQ(devices.receiveOn("event0", 2), capsLock);
    EXPECT_EQ(devices.receiveOn("event1", 2), capsLock);

    // A keyboard that comes later shows them from its grab on.
    devices.sendToVirtualKeyboard({{EV_LED, LED_NUML, 1}});
    EXPECT_EQ(devices.receiveOn("event0", 2), (Records{{EV_LED, LED_NUML, 1}, synReport}));
    devices.plug("event5");
    ASSERT_TRUE(devices.waitUntilGrabbed("event5"));
    // The source remembers the lights and sends them in one report. Num Lock comes first although
    // Caps Lock was set earlier, so the order is that of the codes, 0 and 1, not of time.
    EXPECT_EQ(devices.receiveOn("event5", 3), (Records{{EV_LED, LED_NUML, 1}, {EV_LED, LED_CAPSL, 1}, synReport}));

    // What a keyboard reports of its lights is not sent back to the desktop.
    devices.send("event0", {{EV_LED, LED_CAPSL, 1}, synReport});
    // Only the synReport gets through. Passing the light on could send the same change round
    // between desktop and keyboards.
    EXPECT_EQ(devices.receive(1), Records{synReport});
}

} // namespace
