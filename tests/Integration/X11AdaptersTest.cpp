/*
 * Runs the X11 adapters on a live display, with GTK, Tk and xterm windows in processes of their
 * own. The layout test changes the server's keymap and reads it back through the input source
 * provider; the window tests wait until a child is ready and in front, then act on it and watch
 * what it reports. Layout and focus belong to the whole display, so the fixture puts the us layout
 * back after each test and skips where DISPLAY is empty. The window class table and the check
 * without a display need neither and stand outside the fixture.
 */
#include "E2E/EndToEndSupport.h"
#include "Platform/Linux/X11PasteShortcut.h"
#include "Platform/Linux/X11Workspace.h"
#include "Platform/Linux/XTestKeyEventPoster.h"
#include "Platform/Linux/XkbInputSourceProvider.h"
#include "Services/InputSourceLanguageDetector.h"
#include "Support/WaitUntil.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

// True when setxkbmap ran and exited with 0; a tool that cannot be started gives a negative code
// and so false. The wait keeps the event loop running for 200 ms, which lets adapters in this
// process take in the new keymap before the caller goes on.
bool setLayout(const QStringList &arguments)
{
    const bool done = QProcess::execute(QStringLiteral("setxkbmap"), arguments) == 0;
    QTest::qWait(200);
    return done;
}

// The GTK entry window of gtk_entry_window.py, run as its own process.
class EntryWindow {
public:
    explicit EntryWindow(const QString &clipboardText = {})
    {
        // Errors of the script go to the test's own log, while standard output stays readable for
        // waitForOutput.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral(ZORVAN_TEST_DATA_DIR "/Integration/gtk_entry_window.py")};
        if (!clipboardText.isEmpty())
            arguments.append(clipboardText);
        process.start(QStringLiteral("/usr/bin/python3"), arguments);
    }
    ~EntryWindow() { stop(); }

    // Output is gathered over all calls, so a line printed before the call counts too. Whole lines
    // are compared: "text:zorva" is not found in "text:zorvan".
    bool waitForOutput(const QString &line)
    {
        return waitUntil([&] {
            output += QString::fromUtf8(process.readAllStandardOutput());
            return output.split(QLatin1Char('\n')).contains(line);
        });
    }
    // QProcess gives 0 once the process has ended, so this has to be read while the window runs.
    qint64 pid() const { return process.processId(); }
    std::string outputSoFar() const { return output.toStdString(); }
    // A test may call this before the destructor does; the second call finds the process ended and
    // returns. It waits for the exit, so the caller can check for termination straight away.
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(3000);
    }

private:
    QProcess process;
    QString output;
};

// Focus moves some time after a window is ready or activated, so this polls; no frontmost
// application counts as not yet.
bool frontmostIs(X11Workspace &workspace, qint64 pid)
{
    return waitUntil([&] {
        const auto application = workspace.frontmostApplication();
        return application && application->processIdentifier() == pid;
    });
}

class X11AdaptersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp has skipped the test, so the display is checked again
        // before setxkbmap is called.
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            setLayout({QStringLiteral("-layout"), QStringLiteral("us")});
    }
};

TEST_F(X11AdaptersTest, GroupSwitchChangesTheLanguageHintOnce)
{
    // Both layouts sit in one keymap, us as group 0 and de as group 1, so the switch below changes
    // the group without loading a new keymap.
    ASSERT_TRUE(setLayout({QStringLiteral("-layout"), QStringLiteral("us,de")}));
    // A connection of its own, so that the provider sees a change made by another client.
    std::unique_ptr<Display, int (*)(Display *)> control(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(control);
    // Starts from group 0 whatever was locked before. XSync returns once the server has handled
    // the request.
    XkbLockGroup(control.get(), XkbUseCoreKbd, 0);
    XSync(control.get(), False);

    XkbInputSourceProvider provider;
    InputSourceLanguageDetector detector(&provider, [] { return QStringLiteral("en"); });
    QTest::qWait(200);
    // Created after the wait, so that changes from the setup above are not counted.
    QSignalSpy changes(&provider, &InputSourceProvider::selectedInputSourceChanged);

    const auto us = provider.currentInputSource();
    ASSERT_TRUE(us);
    EXPECT_EQ(us->sourceID, QStringLiteral("us"));
    EXPECT_EQ(us->inputModeID, QStringLiteral("us"));
    EXPECT_EQ(us->languages, QStringList{QStringLiteral("en")});
    EXPECT_EQ(detector.currentLanguageHint(), (InputLanguageHint{QStringLiteral("en"), QStringLiteral("English")}));

    XkbLockGroup(control.get(), XkbUseCoreKbd, 1);
    XSync(control.get(), False);
    ASSERT_TRUE(changes.wait(3000));
    // Leaves time for a second signal; without it a count of 1 would not rule out a duplicate that
    // is still on its way.
    QTest::qWait(300);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(provider.currentInputSource()->localizedName, QStringLiteral("German"));
    EXPECT_EQ(detector.currentLanguageHint(), (InputLanguageHint{QStringLiteral("de"), QStringLiteral("German")}));

    // A new keymap that puts another layout in front is a change too; its variant is part of the id.
    ASSERT_TRUE(setLayout(
        {QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-variant"), QStringLiteral("intl")}));
    // The count runs on from the group switch: one signal from there and one for the new keymap.
    EXPECT_TRUE(waitUntil([&] { return changes.count() == 2; }));
    EXPECT_EQ(provider.currentInputSource()->sourceID, QStringLiteral("us(intl)"));
    EXPECT_EQ(detector.currentLanguageHint()->code, QStringLiteral("en"));
}

TEST_F(X11AdaptersTest, WorkspaceReportsAndActivatesTheFrontmostWindow)
{
    X11Workspace workspace;
    EntryWindow first;
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("ready")));
    ASSERT_TRUE(frontmostIs(workspace, first.pid()));
    // Keeps hold of the first application while the second window takes the front, so the calls
    // below act on a window that is not in front.
    const auto firstApplication = workspace.frontmostApplication();
    EXPECT_TRUE(firstApplication->localizedName().has_value());

    EntryWindow second;
    ASSERT_TRUE(second.waitForOutput(QStringLiteral("ready")));
    ASSERT_TRUE(frontmostIs(workspace, second.pid()));

    EXPECT_FALSE(firstApplication->isTerminated());
    EXPECT_TRUE(firstApplication->activate());
    // Asks the workspace as well, as the result of activate alone does not show which window is in
    // front.
    EXPECT_TRUE(frontmostIs(workspace, first.pid()));

    first.stop();
    // Needs no polling, as stop has already waited for the process to end.
    EXPECT_TRUE(firstApplication->isTerminated());
    EXPECT_FALSE(firstApplication->activate());
}

TEST_F(X11AdaptersTest, AWindowWithoutProcessIdIsAnApplicationUntilItCloses)
{
    X11Workspace workspace;
    QProcess tk;
    tk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tk.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(ZORVAN_TEST_DATA_DIR "/E2E/tk_entry_window.py"), QStringLiteral("Zorvan Tk window")});
    ASSERT_TRUE(waitUntil([&] { return tk.readAllStandardOutput().contains("ready"); }));
    std::shared_ptr<RunningApplication> application;
    ASSERT_TRUE(waitUntil([&] {
        // With no process id to compare, the name tells the Tk window apart. When the wait
        // succeeds, `application` holds that window for the rest of the test.
        application = workspace.frontmostApplication();
        return application && application->localizedName() == QStringLiteral("Zorvantk");
    }));
    // 0 stands for an unknown process, so whether this application has ended can only be told from
    // its window.
    EXPECT_EQ(application->processIdentifier(), 0);
    EXPECT_FALSE(application->isTerminated());

    // Takes the front away from the Tk window, so that activating it has something to change.
    EntryWindow other;
    ASSERT_TRUE(other.waitForOutput(QStringLiteral("ready")));
    ASSERT_TRUE(frontmostIs(workspace, other.pid()));
    EXPECT_TRUE(application->activate());
    EXPECT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->localizedName() == QStringLiteral("Zorvantk");
    }));

    tk.kill();
    tk.waitForFinished(3000);
    // Polled, unlike the GTK case: the process is gone by now, but the server may drop its window
    // a little later.
    EXPECT_TRUE(waitUntil([&] { return application->isTerminated(); }));
    EXPECT_FALSE(application->activate());
}

TEST(X11PasteShortcutsTest, TerminalsByWindowClass)
{
    // Each row gives the two parts of a window class and the shortcut expected for it. The xterm
    // and urxvt rows want Shift+Insert, the other terminals Control+Shift+V, and a window of
    // another or an empty class plain Control+V.
    const struct {
        const char *instance;
        const char *className;
        X11PasteShortcut shortcut;
    } cases[] = {
        {"gedit", "Gedit", X11PasteShortcut::controlV},
        {"", "", X11PasteShortcut::controlV},
        {"xterm", "XTerm", X11PasteShortcut::shiftInsert},
        {"xterm", "UXTerm", X11PasteShortcut::shiftInsert},
        {"urxvt", "URxvt", X11PasteShortcut::shiftInsert},
        {"gnome-terminal-server", "Gnome-terminal", X11PasteShortcut::controlShiftV},
        {"konsole", "konsole", X11PasteShortcut::controlShiftV},
        {"xfce4-terminal", "Xfce4-terminal", X11PasteShortcut::controlShiftV},
        {"tilix", "Tilix", X11PasteShortcut::controlShiftV},
        {"terminator", "Terminator", X11PasteShortcut::controlShiftV},
        {"kitty", "kitty", X11PasteShortcut::controlShiftV},
        {"Alacritty", "Alacritty", X11PasteShortcut::controlShiftV},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", X11PasteShortcut::controlShiftV},
        {"foot", "foot", X11PasteShortcut::controlShiftV},
        {"lxterminal", "Lxterminal", X11PasteShortcut::controlShiftV},
        // A name that merely contains a terminal's is not one.
        {"xterminal-notes", "Notes", X11PasteShortcut::controlV},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(X11PasteShortcuts::forWindowClass(QString::fromLatin1(testCase.instance),
                                                    QString::fromLatin1(testCase.className)),
                  testCase.shortcut)
            << testCase.instance << " / " << testCase.className;
    }
}

TEST_F(X11AdaptersTest, PastesAndDeletesInAGtkEntry)
{
    X11Workspace workspace;
    // The poster calls this before a paste that takes its text from PRIMARY. A GTK entry gets
    // Control+V, so any call is a failure.
    XTestKeyEventPoster poster([] {
        ADD_FAILURE() << "a GTK entry pastes CLIPBOARD";
        return false;
    });
    EntryWindow window(QStringLiteral("zorvan"));
    ASSERT_TRUE(window.waitForOutput(QStringLiteral("ready")));
    ASSERT_TRUE(frontmostIs(workspace, window.pid()));

    EXPECT_TRUE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    EXPECT_TRUE(window.waitForOutput(QStringLiteral("text:zorvan")));
    // Removes the last letter: "zorvan" becomes "zorva", and the paste further down makes it
    // "zorvazorvan".
    EXPECT_TRUE(poster.postKeyPress(KeyEventPoster::deleteKeyCode, 0));
    EXPECT_TRUE(window.waitForOutput(QStringLiteral("text:zorva")));

    // A layout without V still pastes.
    ASSERT_TRUE(setLayout({QStringLiteral("-layout"), QStringLiteral("ru")}));
    // No key of the ru layout gives a Latin v, so looking the key up by its symbol alone would
    // find nothing to press.
    EXPECT_TRUE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    EXPECT_TRUE(window.waitForOutput(QStringLiteral("text:zorvazorvan"))) << window.outputSoFar();
}

TEST_F(X11AdaptersTest, APasteIntoXtermFillsPrimaryBeforeTheKeysAndNotAtAllWhenThatFails)
{
    if (!hasTools({"xterm", "xclip", "xdotool"}))
        GTEST_SKIP() << "xterm, xclip and xdotool are needed";
    // Turns the callback from refusing to filling between the two pastes, so that one poster goes
    // through both outcomes.
    bool fills = false;
    int asked = 0;
    // What the pasteboard does here, from another client, so that xterm asks it.
    XTestKeyEventPoster poster([&] {
        ++asked;
        // While `fills` is false PRIMARY is left alone and still holds "selected before", which
        // would turn up in the terminal if the keys were sent all the same.
        return fills && ownSelectionElsewhere(QStringLiteral("primary"), "transcript");
    });
    ASSERT_TRUE(ownSelectionElsewhere(QStringLiteral("primary"), "selected before"));
    const QString title = QStringLiteral("Zorvan xterm paste");
    TerminalWindow terminal(title, QStringLiteral("xterm"), {QStringLiteral("-T"), title});
    ASSERT_TRUE(terminal.bringToFront());

    EXPECT_FALSE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    fills = true;
    EXPECT_TRUE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    // Exactly the new text: the refused paste sent nothing.
    EXPECT_TRUE(waitUntil([&] { return terminal.received() == "transcript"; }, 3000))
        << terminal.received().toStdString();
    EXPECT_TRUE(poster.postKeyPress(KeyEventPoster::deleteKeyCode, 0));
    // Once for each paste, the refused one included; the delete does not ask.
    EXPECT_EQ(asked, 2);
}

TEST(X11AdaptersWithoutDisplayTest, ReportNothingAndPostNothing)
{
    // The variable belongs to the whole process, so it has to be put back for the tests that run
    // later.
    const QByteArray saved = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    {
        // The block ends the adapters' lives before DISPLAY is set again, so they never see a
        // display.
        XkbInputSourceProvider provider;
        EXPECT_EQ(provider.currentInputSource(), std::nullopt);
        X11Workspace workspace;
        EXPECT_EQ(workspace.frontmostApplication(), nullptr);
        XTestKeyEventPoster poster;
        EXPECT_FALSE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    }
    // An unset and an empty variable both read as empty here; in either case DISPLAY stays unset.
    if (!saved.isEmpty())
        qputenv("DISPLAY", saved);
}

} // namespace
