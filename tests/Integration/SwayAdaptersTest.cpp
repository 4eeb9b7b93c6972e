/*
 * Runs the clipboard, key, window and layout adapters against a live sway and checks them from
 * outside. Clipboard writes are compared with what wl-paste sees, key presses with the text a GTK
 * window prints, and window and layout reports with changes made through real windows and swaymsg.
 * Clipboard and keys use the fixture's connection. Other clients may need an answer from this
 * process, so waits for them poll instead of blocking.
 */
#include "Integration/WaylandStack.h"
#include "Platform/Linux/DataControlPasteboard.h"
#include "Platform/Linux/SwayInputSourceProvider.h"
#include "Platform/Linux/SwayWorkspace.h"
#include "Platform/Linux/VirtualKeyboardKeyEventPoster.h"
#include "Platform/Linux/WaylandConnection.h"
#include "Services/InputSourceLanguageDetector.h"
#include "Support/WaitUntil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A native Wayland GTK window with one entry (gtk_entry_window.py).
class WaylandEntryWindow {
public:
    // A text, when given, is passed to the script, and the window then owns the clipboard with it.
    // GDK_BACKEND keeps the window from coming up through Xwayland.
    explicit WaylandEntryWindow(const QString &clipboardText = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral(ZORVAN_TEST_DATA_DIR "/Integration/gtk_entry_window.py")};
        if (!clipboardText.isEmpty())
            arguments.append(clipboardText);
        process.start(QStringLiteral("/usr/bin/python3"), arguments);
    }
    ~WaylandEntryWindow()
    {
        process.kill();
        process.waitForFinished(3000);
    }

    // Compares whole lines with everything printed so far, so a line that came before the call
    // counts as well. Lines are not used up: waiting again for the same one succeeds at once.
    bool waitForLine(const QString &line)
    {
        return waitUntil([&] {
            output += QString::fromUtf8(process.readAllStandardOutput());
            return output.split(QLatin1Char('\n')).contains(line);
        });
    }
    qint64 pid() const { return process.processId(); }
    std::string outputSoFar() const { return output.toStdString(); }

private:
    QProcess process;
    QString output;
};

// Another client's view of the clipboard, through wl-paste.
QByteArray wlPaste(const QStringList &arguments)
{
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), arguments);
    // This process serves its own selection meanwhile.
    waitUntil([&] { return paste.state() == QProcess::NotRunning; }, 5000);
    // The marker keeps a failed paste apart from a selection whose data is empty.
    return paste.exitCode() == 0 ? paste.readAllStandardOutput() : QByteArray("<no selection>");
}

// wl-paste would otherwise end text with a newline, and "first" would not compare equal. Without a
// type it picks one itself.
QByteArray pasted(const QString &type = {})
{
    QStringList arguments{QStringLiteral("--no-newline")};
    if (!type.isEmpty())
        arguments << QStringLiteral("--type") << type;
    return wlPaste(arguments);
}

// A failed paste gives a list with the marker as its one entry, not an empty list.
QStringList offeredTypes()
{
    return QString::fromUtf8(wlPaste({QStringLiteral("--list-types")})).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The command is a single argument, so its spaces and quotes reach swaymsg as written. A swaymsg
// that cannot start also gives false, as execute then returns a negative number.
bool swaymsg(const QString &command)
{
    return QProcess::execute(QStringLiteral("swaymsg"), {command}) == 0;
}

class SwayAdaptersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZORVAN_REQUIRE_COMPOSITOR("sway");
        connection = WaylandConnection::open();
        ASSERT_TRUE(connection);
    }

    std::shared_ptr<WaylandConnection> connection;
};

TEST_F(SwayAdaptersTest, PasteboardWritesEveryTypeAndReadsAnotherOwnersSelectionWithoutFocus)
{
    DataControlPasteboard pasteboard(connection);
    ASSERT_TRUE(pasteboard.isAvailable());

    // Both items end up in one offer, and the first to bring a type wins: text/plain is "first",
    // and "ignored" is not seen.
    ASSERT_TRUE(pasteboard.writeItems({{{QStringLiteral("text/plain"), "first"},
                                        {QStringLiteral("application/x-zorvan-test"), QByteArray("\x01\x02", 2)}},
                                       {{QStringLiteral("text/plain"), "ignored"}}}));
    EXPECT_EQ(pasted(QStringLiteral("text/plain")), "first");
    EXPECT_EQ(pasted(QStringLiteral("application/x-zorvan-test")), QByteArray("\x01\x02", 2));
    EXPECT_EQ(offeredTypes(), (QStringList{QStringLiteral("text/plain"), QStringLiteral("application/x-zorvan-test")}));

    // Another owner, with focus, replaces ours; all its types are read without focus.
    WaylandEntryWindow owner(QStringLiteral("Grüße"));
    ASSERT_TRUE(owner.waitForLine(QStringLiteral("ready"))) << owner.outputSoFar();
    // Polls through wl-paste until the new selection is visible to other clients; before that,
    // items might still read our own.
    ASSERT_TRUE(waitUntil([&] { return pasted() == QStringLiteral("Grüße").toUtf8(); }));
    const QList<Pasteboard::Item> items = pasteboard.items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_GE(items[0].size(), 2);
    EXPECT_TRUE(items[0].contains({QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("Grüße").toUtf8()}));
    for (const auto &[type, data] : items[0])
        EXPECT_FALSE(data.isEmpty()) << type.toStdString();
}

TEST_F(SwayAdaptersTest, SnapshotOfAnotherOwnerIsRestoredAfterTheTranscriptAndAnEmptyClipboardStaysEmpty)
{
    DataControlPasteboard pasteboard(connection);
    ASSERT_TRUE(pasteboard.isAvailable());
    // The user's clipboard belongs to another program.
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"),
               {QStringLiteral("--type"), QStringLiteral("text/html"), QStringLiteral("<b>before</b>")});
    // wl-copy leaves a background process to serve the selection, so its exit here does not end
    // the ownership.
    ASSERT_TRUE(copy.waitForFinished(5000));
    ASSERT_TRUE(waitUntil([&] { return pasted(QStringLiteral("text/html")) == "<b>before</b>"; }));

    const QList<Pasteboard::Item> snapshot = pasteboard.items();
    ASSERT_EQ(snapshot.size(), 1);
    EXPECT_TRUE(snapshot[0].contains({QStringLiteral("text/html"), "<b>before</b>"}));

    ASSERT_TRUE(pasteboard.writeString(QStringLiteral("transcript")));
    EXPECT_EQ(pasted(), "transcript");
    // The snapshot holds the data itself, so it can be written back although wl-copy lost the
    // selection to the transcript.
    ASSERT_TRUE(pasteboard.writeItems(snapshot));
    EXPECT_EQ(pasted(QStringLiteral("text/html")), "<b>before</b>");

    pasteboard.clearContents();
    EXPECT_EQ(pasted(), "<no selection>");
    EXPECT_TRUE(pasteboard.items().isEmpty());
    const QList<Pasteboard::Item> empty = pasteboard.items();
    ASSERT_TRUE(pasteboard.writeString(QStringLiteral("transcript")));
    // Writing an empty list must succeed and clear the clipboard; otherwise the transcript would
    // stay behind.
    EXPECT_TRUE(pasteboard.writeItems(empty));
    EXPECT_EQ(pasted(), "<no selection>");
}

TEST_F(SwayAdaptersTest, AnOwnerThatNeverWritesCostsTheReaderAtMostItsTimeLimit)
{
    // The owner lives on this very thread, so it cannot answer while the reader waits.
    DataControlPasteboard owner(connection);
    // Three types, so that a wait for each in turn would add up against the single bound below.
    ASSERT_TRUE(owner.writeItems({{{QStringLiteral("text/plain"), "a"},
                                   {QStringLiteral("text/html"), "b"},
                                   {QStringLiteral("image/png"), "c"}}}));
    // A connection of its own makes the reader a separate client to the owner.
    DataControlPasteboard reader(WaylandConnection::open());
    QElapsedTimer timer;
    timer.start();
    // No type delivers data, so there is no item at all rather than one with empty entries.
    EXPECT_TRUE(reader.items().isEmpty());
    EXPECT_LT(timer.elapsed(), 2500);
}

TEST_F(SwayAdaptersTest, WorkspaceReportsTheFocusedNativeWindowAndBringsItBack)
{
    SwayWorkspace workspace;
    WaylandEntryWindow first;
    ASSERT_TRUE(first.waitForLine(QStringLiteral("ready"))) << first.outputSoFar();
    // The window may print "ready" before it has focus, so this polls until its process is in
    // front.
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier() == first.pid();
    }));
    // Kept while the second window takes the focus, to show that it still refers to the first.
    const auto application = workspace.frontmostApplication();
    EXPECT_EQ(application->localizedName(), QStringLiteral("gtk_entry_window.py"));
    EXPECT_FALSE(application->isTerminated());

    WaylandEntryWindow second;
    ASSERT_TRUE(second.waitForLine(QStringLiteral("ready")));
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier() == second.pid();
    }));

    EXPECT_TRUE(application->activate());
    // A true result from activate is not enough: the focus must really come back.
    EXPECT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier() == first.pid();
    }));
}

TEST_F(SwayAdaptersTest, InputSourceFollowsSwaysLayoutSwitch)
{
    // Fixes the indexes used below: 0 is us, 1 is de.
    ASSERT_TRUE(swaymsg(QStringLiteral("input type:keyboard xkb_layout \"us,de\"")));
    SwayInputSourceProvider provider;
    // Created after the layout is set, so counting starts from us: the switch to de makes 1, the
    // switch back 2.
    QSignalSpy changed(&provider, &InputSourceProvider::selectedInputSourceChanged);
    auto source = provider.currentInputSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->sourceID, QStringLiteral("us"));
    // A missing hint becomes an empty one, which fails the comparison instead of being
    // dereferenced.
    EXPECT_EQ(InputSourceLanguageDetector(&provider).currentLanguageHint().value_or(InputLanguageHint{}).code,
              QStringLiteral("en"));

    ASSERT_TRUE(swaymsg(QStringLiteral("input type:keyboard xkb_switch_layout 1")));
    EXPECT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    source = provider.currentInputSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->sourceID, QStringLiteral("de"));
    EXPECT_TRUE(source->languages.contains(QStringLiteral("de")));
    EXPECT_EQ(InputSourceLanguageDetector(&provider).currentLanguageHint().value_or(InputLanguageHint{}).code,
              QStringLiteral("de"));

    ASSERT_TRUE(swaymsg(QStringLiteral("input type:keyboard xkb_switch_layout 0")));
    EXPECT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    EXPECT_EQ(provider.currentInputSource().value_or(InputSourceProvider::InputSource{}).sourceID,
              QStringLiteral("us"));

    // The same keymap again keeps English in front: no change.
    ASSERT_TRUE(swaymsg(QStringLiteral("input type:keyboard xkb_layout \"us,de\"")));
    // A signal that should not come cannot be waited for, so the event loop gets 300 ms in which a
    // stray one would arrive.
    QTest::qWait(300);
    EXPECT_EQ(changed.count(), 2);
    // Leaves sway with the us layout alone for whatever runs next in this session.
    swaymsg(QStringLiteral("input type:keyboard xkb_layout us"));
}

TEST_F(SwayAdaptersTest, VirtualKeyboardPastesAndDeletesInANativeGtkEntry)
{
    DataControlPasteboard pasteboard(connection);
    // The layout is fixed to us, so the poster does not depend on what sway reports.
    VirtualKeyboardKeyEventPoster poster(connection, [] { return std::optional<QString>(QStringLiteral("us")); });
    ASSERT_TRUE(poster.isAvailable());
    WaylandEntryWindow window;
    // Keys go to the window with focus, so it must be up before the first is posted.
    ASSERT_TRUE(window.waitForLine(QStringLiteral("ready"))) << window.outputSoFar();

    ASSERT_TRUE(pasteboard.writeString(QStringLiteral("pasted words")));
    ASSERT_TRUE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    EXPECT_TRUE(window.waitForLine(QStringLiteral("text:pasted words"))) << window.outputSoFar();

    // Takes away the character before the cursor: "pasted words" becomes "pasted word". The longer
    // line printed earlier cannot satisfy the wait, as whole lines are compared.
    ASSERT_TRUE(poster.postKeyPress(KeyEventPoster::deleteKeyCode, 0));
    EXPECT_TRUE(window.waitForLine(QStringLiteral("text:pasted word"))) << window.outputSoFar();
    // A key code the poster does not handle is refused with false.
    EXPECT_FALSE(poster.postKeyPress(12, 0));
}

} // namespace
