#include "Platform/Linux/EvdevKeyboardEventSource.h"

#include "Platform/PlatformError.h"
#include "Services/GlobalPushToTalkMonitor.h"
#include "Support/FakeWorkspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <linux/input.h>

#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using KeyEvent = KeyboardEventSource::KeyEvent;
using Verdict = KeyboardEventSource::Verdict;

struct Record {
    quint16 type;
    quint16 code;
    qint32 value;
    bool operator==(const Record &) const = default;
};

void PrintTo(const Record &r, std::ostream *os)
{
    *os << "{" << r.type << "," << r.code << "," << r.value << "}";
}

constexpr quint16 keyA = KEY_A;
const Record synReport{EV_SYN, SYN_REPORT, 0};

Record key(quint16 code, qint32 value)
{
    return {EV_KEY, code, value};
}

// Two fake keyboards and the re-emitting output, over pipes.
class EvdevKeyboardEventSourceTest : public ::testing::Test {
protected:
    EvdevKeyboardEventSourceTest()
    {
        for (int *fds : {keyboardPipe, fnKeyboardPipe, outputPipe})
            EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::fcntl(outputPipe[0], F_SETFL, O_NONBLOCK);
    }
    ~EvdevKeyboardEventSourceTest() override
    {
        source.reset();
        for (int *fds : {keyboardPipe, fnKeyboardPipe, outputPipe}) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i] >= 0)
                    ::close(fds[i]);
            }
        }
    }

    void makeSource(std::chrono::milliseconds timeLimit = EvdevKeyboardEventSource::defaultVerdictTimeLimit)
    {
        source = std::make_unique<EvdevKeyboardEventSource>(
            [this] {
                ++openCount;
                if (refusesToOpen)
                    throw PlatformError(QStringLiteral("Permission denied"));
                EvdevKeyboardEventSource::Devices devices;
                devices.inputFds = {keyboardPipe[0], fnKeyboardPipe[0]};
                devices.outputFd = outputPipe[1];
                devices.close = [this] { ++closeCount; };
                return devices;
            },
            [this] { return isApplicationActive; }, timeLimit);
    }

    static void send(int fd, const std::vector<Record> &records)
    {
        std::vector<input_event> events;
        for (const Record &r : records) {
            input_event event{};
            event.type = r.type;
            event.code = r.code;
            event.value = r.value;
            events.push_back(event);
        }
        ASSERT_EQ(::write(fd, events.data(), events.size() * sizeof(input_event)),
                  ssize_t(events.size() * sizeof(input_event)));
    }

    // Reads the output until `count` records came or the time ran out; answers
    // the reader's questions meanwhile unless told not to.
    std::vector<Record> receive(std::size_t count, bool processesEvents = true, int timeoutMs = 2000)
    {
        QElapsedTimer timer;
        timer.start();
        while (received.size() < count && timer.elapsed() < timeoutMs) {
            if (processesEvents)
                QCoreApplication::processEvents();
            pollfd in{outputPipe[0], POLLIN, 0};
            if (::poll(&in, 1, 5) > 0) {
                input_event event;
                while (::read(outputPipe[0], &event, sizeof event) == ssize_t(sizeof event))
                    received.push_back({event.type, event.code, event.value});
            }
        }
        std::vector<Record> result = received;
        received.clear();
        return result;
    }

    void processEventsFor(std::chrono::milliseconds duration)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < duration.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    int keyboardPipe[2] = {-1, -1};
    int fnKeyboardPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    bool refusesToOpen = false;
    bool isApplicationActive = false;
    int openCount = 0;
    int closeCount = 0;
    std::vector<Record> received;
    std::unique_ptr<EvdevKeyboardEventSource> source;
};

TEST_F(EvdevKeyboardEventSourceTest, EverythingIsReemittedWhileNoTapIsEnabled)
{
    makeSource();
    ASSERT_TRUE(source->addGlobalFlagsMonitor([](const auto &) {}));
    const std::vector<Record> typed = {
        {EV_MSC, MSC_SCAN, 30}, key(keyA, 1), synReport,    key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 2), synReport,
        key(KEY_SPACE, 0),      synReport,    key(keyA, 0), synReport,
    };
    send(keyboardPipe[1], typed);
    EXPECT_EQ(receive(typed.size()), typed);

    // A tap that exists but is not enabled is not asked.
    int asked = 0;
    ASSERT_TRUE(source->createKeyTap([&](const KeyEvent &) {
        ++asked;
        return Verdict::swallow;
    }));
    send(keyboardPipe[1], {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(receive(4).size(), 4u);
    EXPECT_EQ(asked, 0);
}

TEST_F(EvdevKeyboardEventSourceTest, FnChangesReachTheMonitorsOfTheActiveSide)
{
    makeSource();
    std::vector<quint64> global, local;
    ASSERT_TRUE(source->addGlobalFlagsMonitor([&](const auto &event) { global.push_back(event.modifierFlags); }));
    ASSERT_TRUE(source->addLocalFlagsMonitor([&](const auto &event) { local.push_back(event.modifierFlags); }));

    const std::vector<Record> fnHeld = {key(KEY_FN, 1), synReport,      key(KEY_FN, 2),
                                        synReport,      key(KEY_FN, 0), synReport};
    send(fnKeyboardPipe[1], fnHeld);
    EXPECT_EQ(receive(fnHeld.size()), fnHeld);
    processEventsFor(20ms);
    EXPECT_EQ(global, (std::vector<quint64>{KeyboardEventSource::functionKeyFlag, 0}));
    EXPECT_TRUE(local.empty());

    global.clear();
    isApplicationActive = true;
    send(fnKeyboardPipe[1], {key(KEY_FN, 1), synReport});
    receive(2);
    processEventsFor(20ms);
    EXPECT_TRUE(global.empty());
    EXPECT_EQ(local, std::vector<quint64>{KeyboardEventSource::functionKeyFlag});
}

TEST_F(EvdevKeyboardEventSourceTest, TapIsAskedAboutSpaceOnlyAndItsVerdictHolds)
{
    makeSource();
    std::vector<KeyEvent> asked;
    const auto tap = source->createKeyTap([&](const KeyEvent &event) {
        asked.push_back(event);
        return event.autorepeat ? Verdict::passOn : Verdict::swallow;
    });
    ASSERT_TRUE(tap);
    source->enableKeyTap(*tap, true);

    send(fnKeyboardPipe[1], {key(KEY_FN, 1), synReport});
    send(keyboardPipe[1], {key(keyA, 1), synReport, key(keyA, 0), synReport});
    EXPECT_EQ(receive(6).size(), 6u);
    send(keyboardPipe[1], {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 2), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(receive(4), (std::vector<Record>{synReport, key(KEY_SPACE, 2), synReport, synReport}));

    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].type, KeyEvent::Type::keyDown);
    EXPECT_EQ(asked[0].keyCode, KeyboardEventSource::spaceKeyCode);
    EXPECT_EQ(asked[0].autorepeat, 0);
    EXPECT_EQ(asked[0].flags, KeyboardEventSource::functionKeyFlag);
    EXPECT_EQ(asked[1].type, KeyEvent::Type::keyDown);
    EXPECT_NE(asked[1].autorepeat, 0);
    EXPECT_EQ(asked[2].type, KeyEvent::Type::keyUp);
}

TEST_F(EvdevKeyboardEventSourceTest, ReleaseOfAPassedOnPressIsNeverSwallowed)
{
    makeSource();
    const auto tap = source->createKeyTap(
        [](const KeyEvent &event) { return event.type == KeyEvent::Type::keyUp ? Verdict::swallow : Verdict::passOn; });
    ASSERT_TRUE(tap);
    source->enableKeyTap(*tap, true);
    const std::vector<Record> space = {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport};
    send(keyboardPipe[1], space);
    EXPECT_EQ(receive(space.size()), space);
}

TEST_F(EvdevKeyboardEventSourceTest, SlowMainThreadGetsSpacePassedOnAndTheTapDisabled)
{
    makeSource(50ms);
    std::vector<KeyEvent::Type> asked;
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
    send(keyboardPipe[1], {key(KEY_SPACE, 1), synReport});
    EXPECT_EQ(receive(2, false), (std::vector<Record>{key(KEY_SPACE, 1), synReport}));
    send(keyboardPipe[1], {key(keyA, 1), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(receive(4, false), (std::vector<Record>{key(keyA, 1), synReport, key(KEY_SPACE, 0), synReport}));
    EXPECT_TRUE(asked.empty());

    // The late question is still seen, then the notice; the tap is on again afterwards.
    processEventsFor(20ms);
    EXPECT_EQ(asked, (std::vector<KeyEvent::Type>{KeyEvent::Type::keyDown, KeyEvent::Type::tapDisabledByTimeout}));
    send(keyboardPipe[1], {key(KEY_SPACE, 1), synReport});
    EXPECT_EQ(receive(1), std::vector<Record>{synReport});
}

TEST_F(EvdevKeyboardEventSourceTest, UnopenableDevicesGiveNoSourcesUntilTheyOpen)
{
    makeSource();
    refusesToOpen = true;
    EXPECT_FALSE(source->addGlobalFlagsMonitor([](const auto &) {}));
    EXPECT_FALSE(source->addLocalFlagsMonitor([](const auto &) {}));
    EXPECT_FALSE(source->createKeyTap([](const KeyEvent &) { return Verdict::passOn; }));
    EXPECT_EQ(openCount, 3);

    refusesToOpen = false;
    const auto global = source->addGlobalFlagsMonitor([](const auto &) {});
    const auto tap = source->createKeyTap([](const KeyEvent &) { return Verdict::passOn; });
    ASSERT_TRUE(global && tap);
    EXPECT_EQ(openCount, 4);

    // Released only once nothing is installed any more.
    source->invalidateKeyTap(*tap);
    EXPECT_EQ(closeCount, 0);
    source->removeMonitor(*global);
    EXPECT_EQ(closeCount, 1);
}

TEST_F(EvdevKeyboardEventSourceTest, MonitorSwallowsTheTriggerSpaceOnly)
{
    makeSource();
    FakeWorkspace workspace;
    GlobalPushToTalkMonitor monitor(GlobalPushToTalkMonitor::Shortcut::holdFn, *source, workspace);
    QStringList calls;
    monitor.toggleStartedHandler = [&] { calls.append("toggleStarted"); };
    monitor.toggleEndedHandler = [&] { calls.append("toggleEnded"); };
    monitor.start();

    // Fn + Space, Space held with repeats, then Fn released.
    send(fnKeyboardPipe[1], {key(KEY_FN, 1), synReport});
    EXPECT_EQ(receive(2).size(), 2u);
    send(keyboardPipe[1], {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 2), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(receive(4), (std::vector<Record>{synReport, key(KEY_SPACE, 2), synReport, synReport}));
    send(fnKeyboardPipe[1], {key(KEY_FN, 0), synReport});
    EXPECT_EQ(receive(2).size(), 2u);
    EXPECT_EQ(calls, QStringList{"toggleStarted"});

    // The next Space ends the toggle and is swallowed; one after that is the user's.
    send(keyboardPipe[1], {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport});
    EXPECT_EQ(receive(2), (std::vector<Record>{synReport, synReport}));
    EXPECT_EQ(calls, (QStringList{"toggleStarted", "toggleEnded"}));
    const std::vector<Record> space = {key(KEY_SPACE, 1), synReport, key(KEY_SPACE, 0), synReport};
    send(keyboardPipe[1], space);
    EXPECT_EQ(receive(space.size()), space);
}

} // namespace
