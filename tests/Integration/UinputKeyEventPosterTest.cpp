/*
 * Sends keys through a scripted keyboard and a key poster, and compares the records that come out
 * of the virtual keyboard with exact sequences. The poster is built on the event source, so typed
 * and posted keys leave through the same virtual keyboard, and it can post only once the source
 * has been started with startTrigger. A test feeds keys with devices.send and reads the result
 * with devices.receive; each read takes up where the last one ended, so a test has to read records
 * in the order it caused them.
 */
#include "Platform/Linux/UinputKeyEventPoster.h"

#include "Integration/ScriptedEvdevDevices.h"
#include "Platform/Linux/EvdevKeyboardEventSource.h"

#include <gtest/gtest.h>

#include <bitset>

namespace {

using Records = std::vector<EvdevRecord>;

// The keys a device sent this way holds at the end, filtered as the kernel does.
std::bitset<KEY_CNT> keysLeftDown(const Records &records)
{
    std::bitset<KEY_CNT> down;
    for (const EvdevRecord &r : records) {
        // Value 1 is a press, 0 a release and 2 an autorepeat, which changes no state: press,
        // repeat, release ends with the bit clear.
        if (r.type == EV_KEY && r.value != 2)
            down[r.code] = r.value != 0;
    }
    return down;
}

class UinputKeyEventPosterTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so event0 is plugged in once the source exists
    // but before startTrigger starts it.
    UinputKeyEventPosterTest() { devices.plug("event0"); }

    // The trigger is running, so the virtual keyboard is open.
    void startTrigger()
    {
        ASSERT_TRUE(source->addGlobalFlagsMonitor([](const auto &) {}));
    }

    // Members are built in this order and each needs the one before: the source takes its devices
    // from here and the poster takes the source.
    ScriptedEvdevDevices devices;
    std::shared_ptr<EvdevKeyboardEventSource> source =
        std::make_shared<EvdevKeyboardEventSource>(devices.devices(), [] { return false; });
    UinputKeyEventPoster poster{source};
};

TEST_F(UinputKeyEventPosterTest, PostsNothingWhileTheVirtualKeyboardIsClosed)
{
    // Without startTrigger both posts are refused, and the count of opens shows that a post does
    // not open the virtual keyboard by itself.
    EXPECT_FALSE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    EXPECT_FALSE(poster.postKeyPress(KeyEventPoster::deleteKeyCode, 0));
    EXPECT_EQ(devices.virtualKeyboardOpens, 0);
}

TEST_F(UinputKeyEventPosterTest, DeleteAndPasteAreKeyCodesWithReports)
{
    startTrigger();
    struct Case {
        const char *name;
        quint16 keyCode;
        quint64 flags;
        bool posts;
        Records records;
    };
    // The cases share one poster and one stream of records, so a key left down or a stray record
    // in one case would show up in the next.
    const Case cases[] = {
        {"delete",
         KeyEventPoster::deleteKeyCode,
         0,
         true,
         {key(KEY_BACKSPACE, 1), synReport, key(KEY_BACKSPACE, 0), synReport}},
        {"paste",
         KeyEventPoster::vKeyCode,
         KeyEventPoster::commandFlag,
         true,
         {key(KEY_LEFTCTRL, 1), synReport, key(KEY_V, 1), synReport, key(KEY_V, 0), synReport, key(KEY_LEFTCTRL, 0),
          synReport}},
        {"a key it does not know", 0, 0, false, {}},
        {"a flag it does not know", KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag | 0x20000, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(poster.postKeyPress(c.keyCode, c.flags), c.posts);
        // A refused case expects an empty list and waits with the short limit of 50; a posting
        // case gets 2000 for its records to arrive.
        EXPECT_EQ(devices.receive(c.records.size(), true, c.posts ? 2000 : 50), c.records);
    }
}

TEST_F(UinputKeyEventPosterTest, KeysHeldOnTheKeyboardsStayAsTheyAre)
{
    startTrigger();
    // Control and Fn held by the user: the paste neither presses nor releases Control.
    devices.send("event0", {key(KEY_FN, 1), synReport, key(KEY_LEFTCTRL, 1), synReport});
    // Reading the four forwarded records first shows that the source has handled the held keys
    // before the paste is posted, and keeps them out of the next comparison.
    EXPECT_EQ(devices.receive(4).size(), 4u);
    ASSERT_TRUE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    // Four records instead of the eight of a full paste, as the held Control already serves as the
    // modifier.
    EXPECT_EQ(devices.receive(4), (Records{key(KEY_V, 1), synReport, key(KEY_V, 0), synReport}));

    // BackSpace held: it is released first, so the press is a press, and left up.
    devices.send("event0", {key(KEY_BACKSPACE, 1), synReport});
    // Kept for the replay at the end, which needs the press of BackSpace as well as its releases.
    Records all = devices.receive(2);
    ASSERT_TRUE(poster.postKeyPress(KeyEventPoster::deleteKeyCode, 0));
    const Records deleted = devices.receive(6);
    EXPECT_EQ(deleted, (Records{key(KEY_BACKSPACE, 0), synReport, key(KEY_BACKSPACE, 1), synReport,
                                key(KEY_BACKSPACE, 0), synReport}));

    // The user lets go: nothing is left down.
    devices.send("event0",
                 {key(KEY_BACKSPACE, 0), synReport, key(KEY_LEFTCTRL, 0), synReport, key(KEY_FN, 0), synReport});
    // The user's own release of BackSpace is passed on although the poster has already released
    // the key, so all six records arrive.
    const Records released = devices.receive(6);
    EXPECT_EQ(released.size(), 6u);
    all.insert(all.end(), deleted.begin(), deleted.end());
    all.insert(all.end(), released.begin(), released.end());
    EXPECT_TRUE(keysLeftDown(all).none());
}

TEST_F(UinputKeyEventPosterTest, PastesWhileTheUserTypesStayWhole)
{
    startTrigger();
    constexpr int keystrokes = 400;
    constexpr int pastes = 100;
    const Records paste = {key(KEY_LEFTCTRL, 1), synReport, key(KEY_V, 1),        synReport,
                           key(KEY_V, 0),        synReport, key(KEY_LEFTCTRL, 0), synReport};
    // The desktop reads all along, as uinput takes everything at once.
    Records all;
    // Expects 400 * 4 + 100 * 8 = 2400 records, with 10000 as the limit if some never come.
    std::thread desktop(
        [&] { all = devices.receive(std::size_t(keystrokes) * 4 + pastes * paste.size(), false, 10000); });
    std::thread typist([&] {
        for (int i = 0; i < keystrokes; ++i)
            devices.send("event0", {key(KEY_A, 1), synReport, key(KEY_A, 0), synReport});
    });
    for (int i = 0; i < pastes; ++i)
        EXPECT_TRUE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    // The desktop thread writes `all`, so it may be read only after both joins.
    typist.join();
    desktop.join();

    int pastesSeen = 0;
    int typedSeen = 0;
    for (std::size_t i = 0; i < all.size();) {
        // Only a paste contains Control, so its press marks the start of one. The eight records
        // from there must be the whole paste: a typed A in between would break the comparison.
        if (all[i] == paste.front()) {
            // Keeps the range below inside `all` when the last paste is cut short.
            ASSERT_LE(i + paste.size(), all.size());
            EXPECT_EQ(Records(all.begin() + long(i), all.begin() + long(i + paste.size())), paste) << "at " << i;
            ++pastesSeen;
            i += paste.size();
        } else {
            // Counts presses only; the releases and reports of typed keys add nothing.
            typedSeen += all[i] == key(KEY_A, 1);
            ++i;
        }
    }
    EXPECT_EQ(pastesSeen, pastes);
    EXPECT_EQ(typedSeen, keystrokes);
    EXPECT_TRUE(keysLeftDown(all).none());
}

} // namespace
