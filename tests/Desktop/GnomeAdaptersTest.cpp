/*
 * Runs the Mutter, AT-SPI and GSettings adapters against a live GNOME compositor and checks the
 * effects from the other side. Clipboard tests set a ClipboardOwner against a remote desktop
 * session and read back through clipboardSeenByAnotherClient(), so the data has to cross the
 * compositor to count. Key and window tests open WaylandWindow helpers and wait for what those
 * report. The desktop changes asynchronously, so a step that later ones depend on is polled with
 * waitUntil. The tests act on one shared session, its clipboard, focus and input settings, which
 * is why each sets its own starting state.
 */
#include "Desktop/DesktopStack.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/AtspiWorkspace.h"
#include "Platform/Linux/GSettingsInputSourceProvider.h"
#include "Platform/Linux/MutterRemoteDesktopKeyEventPoster.h"
#include "Platform/Linux/MutterRemoteDesktopPasteboard.h"
#include "Platform/Linux/MutterRemoteDesktopSession.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Item = Pasteboard::Item;

// Base fixture for the adapters. The compositor requirement can end SetUp with a skip or a fatal
// failure, and a derived SetUp has to test for both before it goes on.
class GnomeAdaptersTest : public ::testing::Test {
protected:
    void SetUp() override { ZORVAN_REQUIRE_COMPOSITOR(gnomeCompositor()); }

    // A pasteboard on a remote desktop session of its own, as another client would hold one.
    struct Client {
        // Declared before the pasteboard, whose initializer uses it. Each Client makes a new
        // session, so two Clients can stand on opposite sides of one clipboard.
        std::shared_ptr<MutterRemoteDesktopSession> session = std::make_shared<MutterRemoteDesktopSession>();
        MutterRemoteDesktopPasteboard pasteboard{session};
    };

    // Searches the items in order and returns the first match. A missing type gives an empty
    // array, the same as a type that is present with no data.
    static QByteArray dataFor(const QList<Item> &items, const QString &type)
    {
        for (const Item &item : items)
            for (const auto &[itemType, data] : item)
                if (itemType == type)
                    return data;
        return {};
    }
};

TEST_F(GnomeAdaptersTest, ClipboardRoundTripsEveryTypeAndRestoresWithoutFocus)
{
    // The PNG bytes need the explicit length of 10: they contain a NUL, and without the length the
    // array would end before it, after 8 bytes. A transfer that treats data as text would lose the
    // tail in the same way.
    const Item prior{{QStringLiteral("text/plain;charset=utf-8"), QByteArray("prior text")},
                     {QStringLiteral("text/html"), QByteArray("<b>prior</b>")},
                     {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n\0\1", 10)}};
    // Held by pointer so that the test can end this owner at a chosen moment.
    auto owner = std::make_unique<ClipboardOwner>(prior);
    ASSERT_TRUE(owner->owning);

    // Snapshot, own, restore, as an insertion does, with no window of ours in front.
    Client inserter;
    // The snapshot must be taken before clearContents(), which gives up what the clipboard held.
    const QList<Item> snapshot = inserter.pasteboard.items();
    EXPECT_EQ(snapshot, QList<Item>{prior});
    inserter.pasteboard.clearContents();
    ASSERT_TRUE(inserter.pasteboard.writeString(QStringLiteral("dictated café")));
    const auto pasted = clipboardSeenByAnotherClient();
    ASSERT_TRUE(pasted);
    // The é takes two bytes in UTF-8, so a wrong encoding would show here.
    EXPECT_EQ(dataFor({*pasted}, QStringLiteral("text/plain;charset=utf-8")), QStringLiteral("dictated café").toUtf8());
    EXPECT_EQ(inserter.pasteboard.items().value(0), *pasted) << "what it owns reads back without a transfer";
    // From here the prior content exists only in the snapshot, so the restoration below cannot
    // lean on its first owner.
    owner.reset();

    inserter.pasteboard.clearContents();
    ASSERT_TRUE(inserter.pasteboard.writeItems(snapshot));
    EXPECT_EQ(clipboardSeenByAnotherClient(), prior);

    // Idle, the session stays only while it serves what it owns.
    QTest::qWait(MutterRemoteDesktopSession::idleCloseMs + 300);
    EXPECT_TRUE(inserter.session->isOpen());
    EXPECT_EQ(clipboardSeenByAnotherClient(), prior);
    // A new owner takes the clipboard, which leaves the session nothing to serve, so the same idle
    // limit now closes it.
    ClipboardOwner next({{QStringLiteral("text/plain;charset=utf-8"), QByteArray("taken over")}});
    ASSERT_TRUE(next.owning);
    EXPECT_TRUE(waitUntil([&] { return !inserter.session->isOpen(); }, 3000));
    // Read after the session has closed: items() must still deliver what the new owner offers.
    EXPECT_EQ(dataFor(inserter.pasteboard.items(), QStringLiteral("text/plain;charset=utf-8")), "taken over");
}

TEST_F(GnomeAdaptersTest, AClearedClipboardReadsEmptyEvenAfterMutterKeptACopy)
{
    {
        // The inner scope destroys the owner, so a later reader can no longer get the text from
        // it.
        ClipboardOwner gone({{QStringLiteral("text/plain;charset=utf-8"), QByteArray("kept by mutter")}});
        ASSERT_TRUE(gone.owning);
    }
    // Waits until the text is readable with its owner gone. Without that, the clear below would
    // have nothing to remove and the test would prove nothing.
    ASSERT_TRUE(waitUntil([] {
        const auto seen = clipboardSeenByAnotherClient();
        return seen && dataFor({*seen}, QStringLiteral("text/plain;charset=utf-8")) == "kept by mutter";
    }));
    Client inserter;
    inserter.pasteboard.clearContents();
    EXPECT_TRUE(inserter.pasteboard.items().isEmpty());
    // A second session is needed because the first could answer from what it knows of its own
    // clear.
    Client reader;
    EXPECT_TRUE(reader.pasteboard.items().isEmpty()) << "nothing is left that an application could paste";
}

TEST_F(GnomeAdaptersTest, KeyPosterPastesIntoANativeGtkEntry)
{
    // The trailing x gives Delete something to remove: "Draft: x" becomes "Draft: ", and the paste
    // makes it "Draft: pasted words".
    WaylandWindow entry(QStringLiteral("entry"), QStringLiteral("Zorvan paste target"), QStringLiteral("Draft: x"));
    ASSERT_TRUE(entry.waitUntilActive());
    // Pasteboard and poster share one session, as the idle check at the end looks at both uses
    // together.
    auto session = std::make_shared<MutterRemoteDesktopSession>();
    MutterRemoteDesktopPasteboard pasteboard(session);
    MutterRemoteDesktopKeyEventPoster poster(session);
    // The text must be on the clipboard before the shortcut is posted, or the entry would paste
    // older content.
    ASSERT_TRUE(pasteboard.writeString(QStringLiteral("pasted words")));

    ASSERT_TRUE(poster.postKeyPress(KeyEventPoster::deleteKeyCode, 0));
    ASSERT_TRUE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    EXPECT_TRUE(entry.waitForLine(QStringLiteral("text:Draft: pasted words"), 5000))
        << entry.lines().join('\n').toStdString();
    EXPECT_FALSE(poster.postKeyPress(49, 0)) << "only Delete and the paste shortcut are posted";

    // A session started for keys shows as remote control: it closes once idle, owner or not.
    EXPECT_TRUE(waitUntil([&] { return !session->isOpen(); }, 3000));
}

// Writes one key of the input source settings and waits for the tool to end. The value is GVariant
// text. A tool that cannot start or exits with an error gives false.
bool setInputSources(const char *key, const QString &value)
{
    return QProcess::execute(QStringLiteral("gsettings"),
                             {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.input-sources"),
                              QString::fromLatin1(key), value}) == 0;
}

TEST_F(GnomeAdaptersTest, InputSourceFollowsTheMostRecentlyUsedSource)
{
    // Both lists get a known value before the provider exists, so the signal counts below start
    // from this state.
    ASSERT_TRUE(setInputSources("sources", QStringLiteral("[('xkb', 'us'), ('xkb', 'de+nodeadkeys')]")));
    ASSERT_TRUE(setInputSources("mru-sources", QStringLiteral("[('xkb', 'us'), ('xkb', 'de+nodeadkeys')]")));
    GSettingsInputSourceProvider provider;
    // The spy counts from here to the end of the test: the three real changes bring it to 1, 2 and
    // 3.
    QSignalSpy changes(&provider, &InputSourceProvider::selectedInputSourceChanged);
    ASSERT_TRUE(provider.currentInputSource());
    EXPECT_EQ(provider.currentInputSource()->sourceID, QStringLiteral("us"));
    EXPECT_TRUE(provider.currentInputSource()->languages.contains(QStringLiteral("en")));

    // GNOME Shell moves the source it switches to to the front.
    ASSERT_TRUE(setInputSources("mru-sources", QStringLiteral("[('xkb', 'de+nodeadkeys'), ('xkb', 'us')]")));
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }, 5000));
    const auto german = provider.currentInputSource();
    ASSERT_TRUE(german);
    // The setting joins layout and variant with a plus, "de+nodeadkeys", while the source ID puts
    // the variant in parentheses.
    EXPECT_EQ(german->sourceID, QStringLiteral("de(nodeadkeys)"));
    EXPECT_EQ(german->languages, QStringList{QStringLiteral("de")});

    // Without a recent list the first configured source is in use; an input method is named by its engine.
    ASSERT_TRUE(setInputSources("mru-sources", QStringLiteral("@a(ss) []")));
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }, 5000));
    EXPECT_EQ(provider.currentInputSource()->sourceID, QStringLiteral("us"));
    ASSERT_TRUE(setInputSources("mru-sources", QStringLiteral("[('ibus', 'hangul'), ('xkb', 'us')]")));
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 3; }, 5000));
    EXPECT_EQ(provider.currentInputSource()->inputModeID, QStringLiteral("hangul"));

    // Rewritten with the same source first: no change.
    ASSERT_TRUE(setInputSources("mru-sources", QStringLiteral("[('ibus', 'hangul')]")));
    // A signal that must not come cannot be polled for, so the test waits a fixed time and checks
    // that the count is still 3.
    QTest::qWait(500);
    EXPECT_EQ(changes.size(), 3);
}

// Adds an accessibility connection and the workspace that reads the active application through it.
class GnomeWorkspaceTest : public GnomeAdaptersTest {
protected:
    void SetUp() override
    {
        GnomeAdaptersTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked again here.
        if (IsSkipped() || HasFatalFailure())
            return;
        accessibility = std::make_shared<AtspiAccessibility>();
        ASSERT_TRUE(accessibility->isProcessTrusted(true)) << "the accessibility bus did not start";
        // The callback reads the accessibility member through this, so the fixture must outlive
        // the workspace.
        workspace = std::make_unique<AtspiWorkspace>([this] { return accessibility->isProcessTrusted(false); });
        workspace->frontmostApplication();
    }

    // Gives 0 when the workspace knows no application. No window's process has that ID, so 0 can
    // be compared as "unknown".
    qint64 frontmostPid()
    {
        const auto application = workspace->frontmostApplication();
        return application ? application->processIdentifier() : 0;
    }

    // The order matters: members are destroyed in reverse, so the workspace goes before the
    // accessibility object its callback uses.
    std::shared_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<AtspiWorkspace> workspace;
};

TEST_F(GnomeWorkspaceTest, FollowsTheActiveWindowAndActivatesOnlyTheOneStillInFront)
{
    WaylandWindow first(QStringLiteral("entry"), QStringLiteral("Zorvan first"));
    ASSERT_TRUE(first.waitUntilActive()) << first.lines().join('\n').toStdString();
    // The window knows it is active before the workspace need have heard of it, so the two are
    // awaited one after the other.
    ASSERT_TRUE(waitUntil([&] { return frontmostPid() == first.pid(); }, 5000)) << frontmostPid();
    // Kept across the change of window below, as an insertion target is kept while the user moves
    // on.
    const auto captured = workspace->frontmostApplication();
    ASSERT_TRUE(captured);
    EXPECT_FALSE(captured->isTerminated());
    EXPECT_TRUE(captured->activate());

    WaylandWindow second(QStringLiteral("entry"), QStringLiteral("Zorvan second"));
    ASSERT_TRUE(second.waitUntilActive());
    ASSERT_TRUE(waitUntil([&] { return frontmostPid() == second.pid(); }, 5000)) << frontmostPid();
    EXPECT_FALSE(captured->activate()) << "nothing can bring a window back on GNOME";

    // An application without accessibility reads as unknown, not as the one before it.
    WaylandWindow hidden(QStringLiteral("entry"), QStringLiteral("Zorvan hidden"), QString(), false);
    ASSERT_TRUE(hidden.waitUntilActive());
    EXPECT_TRUE(waitUntil([&] { return frontmostPid() == 0; }, 5000)) << frontmostPid();
}

} // namespace
