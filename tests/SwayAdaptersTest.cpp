/*
 * Runs the sway adapters against a fake server that gives canned JSON replies and can push events
 * over a socket. The workspace tests set a window tree, ask for the frontmost application, then
 * activate it and look at the command the server received. The input source tests set a list of
 * keyboards, read the current layout, and push events that may or may not change it. Every adapter
 * takes its socket path from the server, so the server is created first.
 */
#include "Platform/Linux/SwayInputSourceProvider.h"
#include "Platform/Linux/SwayIpc.h"
#include "Platform/Linux/SwayWorkspace.h"
#include "Support/FakeSwayServer.h"
#include "Support/WaitUntil.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr quint32 runCommand = 0, getTree = 4, getInputs = 100;

// Puts the given window among the floating nodes, beside an unfocused tiled window with pid 11. A
// search that walks only "nodes" would miss it.
QByteArray tree(const QByteArray &focusedWindow)
{
    return R"({"type": "root", "focused": false, "nodes": [{"type": "output", "focused": false, "nodes": [
               {"type": "workspace", "focused": false, "nodes": [
                 {"type": "con", "focused": false, "pid": 11, "app_id": "other", "nodes": []}],
                "floating_nodes": [)" +
           focusedWindow + "]}]}]}";
}

TEST(SwayWorkspaceTest, FrontmostIsTheFocusedWindowsProcessNamedByAppIdOrClass)
{
    FakeSwayServer sway;
    SwayWorkspace workspace(sway.socketPath());
    // The test's own pid belongs to a live process, which the isTerminated check below relies on.
    const qint64 self = getpid();
    const QByteArray pid = QByteArray::number(self);

    sway.reply(getTree, tree(R"({"type": "floating_con", "focused": true, "pid": )" + pid +
                             R"(, "app_id": "org.gnome.TextEditor", "name": "Notes"})"));
    auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier(), self);
    EXPECT_EQ(front->localizedName(), QStringLiteral("org.gnome.TextEditor"));
    EXPECT_FALSE(front->isTerminated());

    // An XWayland window has no app id but a class.
    sway.reply(getTree, tree(R"({"type": "con", "focused": true, "pid": )" + pid +
                             R"(, "app_id": null, "window_properties": {"class": "Gimp"}, "name": "GIMP"})"));
    EXPECT_EQ(workspace.frontmostApplication()->localizedName(), QStringLiteral("Gimp"));

    // sway refuses the focus: activation fails; it accepts: activation succeeds.
    sway.reply(runCommand, R"([{"success": false, "error": "No matching node."}])");
    // front still comes from the first reply. Activating it sends a command built from its pid, so
    // the newer tree does not matter here.
    EXPECT_FALSE(front->activate());
    sway.reply(runCommand, R"([{"success": true}])");
    EXPECT_TRUE(front->activate());
    EXPECT_EQ(sway.received(runCommand).value(0), "[pid=" + pid + "] focus");
}

TEST(SwayWorkspaceTest, NoFrontmostWithoutAFocusedWindowWithAProcessOrWithoutSway)
{
    FakeSwayServer sway;
    SwayWorkspace workspace(sway.socketPath());
    // In turn: a window without focus, a focused workspace that is not a window although it has a
    // pid, a focused window with pid 0, and a reply that is not JSON.
    for (const QByteArray &reply :
         {tree(R"({"type": "con", "focused": false, "pid": 12, "app_id": "x"})"),
          QByteArray(R"({"type": "workspace", "focused": true, "pid": 12, "nodes": []})"),
          tree(R"({"type": "con", "focused": true, "pid": 0, "app_id": "x"})"), QByteArray("not json")}) {
        sway.reply(getTree, reply);
        EXPECT_FALSE(workspace.frontmostApplication()) << reply.toStdString();
    }
    EXPECT_FALSE(SwayWorkspace(sway.socketPath() + QStringLiteral(".missing")).frontmostApplication());
}

// The layouts go into the JSON array as they are, so callers supply the quotes and commas, and may
// pass an active index outside the list.
QByteArray keyboard(const char *identifier, const char *name, const char *layouts, int active)
{
    return QByteArray(R"({"identifier": ")") + identifier + R"(", "name": ")" + name +
           R"(", "type": "keyboard", "xkb_layout_names": [)" + layouts + R"(], "xkb_active_layout_index": )" +
           QByteArray::number(active) + "}";
}

TEST(SwayInputSourceProviderTest, ReadsTheKeyboardInUseAndAnnouncesOnlyRealChanges)
{
    FakeSwayServer sway;
    // The j delimiter is needed because the layout name contains )" which would end a plain raw
    // string after "US".
    const QByteArray virtualKeyboard = keyboard("0:0:virtual", "virtual keyboard", R"j("English (US)", "German")j", 1);
    // The virtual keyboard comes first and stays on German; realActive picks English (0) or French
    // (1) for the real one. The switch between them has no layout fields at all.
    const auto inputs = [&](int realActive) {
        return "[" + virtualKeyboard + R"(, {"identifier": "1:1:power", "type": "switch"}, )" +
               keyboard("1:1:AT", "AT Translated Set 2 keyboard", R"j("English (US)", "French")j", realActive) + "]";
    };
    sway.reply(getInputs, inputs(1));
    SwayInputSourceProvider provider(sway.socketPath());
    QSignalSpy changed(&provider, &InputSourceProvider::selectedInputSourceChanged);

    // A real keyboard before virtual ones.
    auto source = provider.currentInputSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->sourceID, QStringLiteral("fr"));
    EXPECT_TRUE(source->languages.contains(QStringLiteral("fr")));

    // A keymap event that leaves French in front is no change.
    sway.pushEvent(SwayIpc::inputEvent, R"({"change": "xkb_keymap", "input": {"identifier": "1:1:AT"}})");
    // Runs the event loop long enough for a wrong signal to arrive; checking the count at once
    // would prove nothing.
    QTest::qWait(200);
    EXPECT_EQ(changed.count(), 0);

    // The keyboard that switched last is the one in use.
    sway.pushEvent(SwayIpc::inputEvent, R"({"change": "xkb_layout", "input": {"identifier": "0:0:virtual"}})");
    EXPECT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    // The inputs reply is unchanged, so only the event moves the answer from "fr" to "de". The
    // empty fallback makes a missing source fail the comparison instead of dereferencing nothing.
    EXPECT_EQ(provider.currentInputSource().value_or(InputSourceProvider::InputSource{}).sourceID,
              QStringLiteral("de"));
}

TEST(SwayInputSourceProviderTest, UnknownLayoutKeepsItsNameAndBrokenRepliesGiveNoSource)
{
    FakeSwayServer sway;
    SwayInputSourceProvider provider(sway.socketPath());
    sway.reply(getInputs, "[" + keyboard("1:1:kb", "kb", R"j("Klingon (pIqaD)")j", 0) + "]");
    auto source = provider.currentInputSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->sourceID, std::nullopt);
    EXPECT_EQ(source->localizedName, QStringLiteral("Klingon (pIqaD)"));

    // An active index of 3 with one layout, a keyboard with no layouts, and no inputs at all.
    for (const QByteArray &reply : {"[" + keyboard("1:1:kb", "kb", R"("German")", 3) + "]",
                                    "[" + keyboard("1:1:kb", "kb", "", 0) + "]", QByteArray("[]")}) {
        sway.reply(getInputs, reply);
        EXPECT_EQ(provider.currentInputSource().has_value(), false) << reply.toStdString();
    }
    EXPECT_FALSE(SwayInputSourceProvider(sway.socketPath() + QStringLiteral(".missing")).currentInputSource());
}

} // namespace
