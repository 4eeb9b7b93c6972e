/*
 * Runs the KWin adapters against a live Plasma compositor. KWin gives its window list and fake
 * input to executables named in a .desktop entry, so the suite first writes one for this binary,
 * and each test then opens its own connection. The ungranted case needs a binary KWin does not
 * know, so one test starts a copy of this program and reads its output. Clipboard and layout steps
 * use outside tools such as wl-copy, wl-paste and gdbus, so that the adapters face another
 * process. The last test installs the product into a temporary prefix and checks that its own
 * entry obtains the same interfaces.
 */
#include "Desktop/DesktopStack.h"
#include "Platform/Linux/DataControlPasteboard.h"
#include "Platform/Linux/KdeKeyboardLayoutInputSourceProvider.h"
#include "Platform/Linux/KdeWindowManagementWorkspace.h"
#include "Platform/Linux/KwinFakeInputKeyEventPoster.h"
#include "Platform/Linux/WaylandConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Used for the entry written here and to check the installed one, so both must ask for the same
// list in the same order.
const char *const grantedInterfaces = "org_kde_kwin_fake_input,org_kde_plasma_window_management";

QString applicationsDir()
{
    return QDir::home().filePath(QStringLiteral(".local/share/applications"));
}

// KWin grants its privileged interfaces to the executable a .desktop entry names.
bool grant(const QString &executable, const QString &entryName)
{
    // The directory may not exist in a fresh home, and opening the file does not create it.
    QDir().mkpath(applicationsDir());
    // Truncating replaces an entry left by an earlier run, which may name a different path.
    QFile entry(QDir(applicationsDir()).filePath(entryName));
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    entry.write("[Desktop Entry]\nType=Application\nName=Zorvan test\nExec=" + executable.toUtf8() +
                "\nX-KDE-Wayland-Interfaces=" + grantedInterfaces + "\n");
    return true;
}

// Reads one type of the clipboard through a separate process. It polls for the end of that process
// because the owner asked for the data may be this very program. A failed read gives "<no
// selection>", which cannot be taken for empty content.
QByteArray wlPaste(const QString &type)
{
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
    waitUntil([&] { return paste.state() == QProcess::NotRunning; }, 5000);
    return paste.exitCode() == 0 ? paste.readAllStandardOutput() : QByteArray("<no selection>");
}

// Calls a method of Plasma's layout service with gdbus. The reply is not read: true means the call
// itself succeeded.
bool keyboardLayouts(const QString &method, const QStringList &arguments = {})
{
    return QProcess::execute(QStringLiteral("gdbus"),
                             QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                         QStringLiteral("org.kde.keyboard"), QStringLiteral("--object-path"),
                                         QStringLiteral("/Layouts"), QStringLiteral("--method"),
                                         QStringLiteral("org.kde.KeyboardLayouts.") + method} +
                                 arguments) == 0;
}

// Fixture for tests run by the granted binary. The grant is shared by the suite, while each test
// gets a new Wayland connection.
class KdeAdaptersTest : public ::testing::Test {
protected:
    // KWin looks entries up through a cache that may miss quick changes: the grant is written once, first.
    static void SetUpTestSuite()
    {
        // Nothing is written to the home directory when there is no KWin to test with.
        if (!waylandStackUnavailable("kwin"))
            granted = grant(QCoreApplication::applicationFilePath(), QStringLiteral("zorvan-kde-tests.desktop"));
    }

    void SetUp() override
    {
        ZORVAN_REQUIRE_COMPOSITOR("kwin");
        ASSERT_TRUE(granted);
        // Opened after the grant is in place, as the interfaces offered depend on it.
        connection = WaylandConnection::open();
        ASSERT_TRUE(connection);
    }

    static inline bool granted = false;

    // Gives 0 for an unknown application, which matches no window's process.
    qint64 frontmostPid(KdeWindowManagementWorkspace &workspace)
    {
        const auto application = workspace.frontmostApplication();
        return application ? application->processIdentifier() : 0;
    }

    std::shared_ptr<WaylandConnection> connection;
};

// Run by the next test from a copy of this binary that no entry names.
TEST(KdeUngrantedChild, DISABLED_WindowListAndFakeInputReportThemselvesUnavailable)
{
    // The DISABLED_ prefix keeps this out of ordinary runs, and the variable also guards a run
    // that asks for disabled tests. It does not use the fixture, whose suite setup would grant the
    // running executable, here the copy.
    if (qEnvironmentVariableIsEmpty("ZORVAN_UNGRANTED_CHILD"))
        GTEST_SKIP();
    const auto ungranted = WaylandConnection::open();
    ASSERT_TRUE(ungranted);
    KdeWindowManagementWorkspace workspace(ungranted);
    KwinFakeInputKeyEventPoster poster(ungranted);
    EXPECT_FALSE(workspace.isAvailable());
    EXPECT_FALSE(poster.isAvailable());
    // A window is active for certain, so the null below means that the list is unavailable and not
    // that nothing is open.
    WaylandWindow window(QStringLiteral("entry"), QStringLiteral("Zorvan ungranted"));
    ASSERT_TRUE(window.waitUntilActive());
    EXPECT_EQ(workspace.frontmostApplication(), nullptr) << "unknown, never a guess";
    EXPECT_FALSE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
}

TEST_F(KdeAdaptersTest, WithoutTheGrantTheWindowListAndFakeInputReportThemselvesUnavailable)
{
    QTemporaryDir directory;
    // The same code at another path: no entry names it, so KWin offers it none of its privileged
    // interfaces.
    const QString copy = directory.filePath(QStringLiteral("zorvan_kde_tests_ungranted"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QProcess child;
    // Starts from the current environment so that the child reaches the same compositor and
    // session bus.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZORVAN_UNGRANTED_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Test results and warnings may go to different streams; merging them lets one buffer be
    // searched for both.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=KdeUngrantedChild.*")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    // The exit code is not enough: a child that skipped its test, or matched none, also ends with
    // 0. The line counting one passed test rules that out.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // The user is told why, once per facility.
    EXPECT_TRUE(output.contains("KWin does not grant its window list")) << output.toStdString();
    EXPECT_TRUE(output.contains("KWin does not grant its fake input"));
}

TEST_F(KdeAdaptersTest, WorkspaceFollowsTheActiveWindowAndBringsItBack)
{
    KdeWindowManagementWorkspace workspace(connection);
    ASSERT_TRUE(workspace.isAvailable());
    WaylandWindow first(QStringLiteral("entry"), QStringLiteral("Zorvan first"));
    ASSERT_TRUE(first.waitUntilActive()) << first.lines().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return frontmostPid(workspace) == first.pid(); }, 5000)) << frontmostPid(workspace);
    // Captured while the first window is in front and used again after the second has taken over.
    const auto captured = workspace.frontmostApplication();
    ASSERT_TRUE(captured);
    EXPECT_FALSE(captured->localizedName().value_or(QString()).isEmpty());

    WaylandWindow second(QStringLiteral("entry"), QStringLiteral("Zorvan second"));
    ASSERT_TRUE(second.waitUntilActive());
    ASSERT_TRUE(waitUntil([&] { return frontmostPid(workspace) == second.pid(); }, 5000));

    // Unlike on GNOME, a window that has lost the focus can be brought back from the captured
    // application.
    ASSERT_TRUE(captured->activate());
    EXPECT_TRUE(waitUntil([&] { return frontmostPid(workspace) == first.pid(); }, 5000));
    // The window reported "active" once before, so it is the last line that counts. This confirms
    // from the window's side what the workspace says.
    EXPECT_TRUE(waitUntil([&] { return first.lines().endsWith(QStringLiteral("active")); }, 5000));
}

TEST_F(KdeAdaptersTest, FakeInputPastesAndDeletesInANativeGtkEntry)
{
    // Delete takes off the x and the paste lands after "Draft: ", so the final text proves both
    // keys arrived in order.
    WaylandWindow entry(QStringLiteral("entry"), QStringLiteral("Zorvan paste target"), QStringLiteral("Draft: x"));
    ASSERT_TRUE(entry.waitUntilActive());
    // The pasteboard and the poster work over the same connection.
    DataControlPasteboard pasteboard(connection);
    KwinFakeInputKeyEventPoster poster(connection);
    ASSERT_TRUE(poster.isAvailable());
    // The clipboard must hold the text before the paste shortcut is sent.
    ASSERT_TRUE(pasteboard.writeString(QStringLiteral("pasted words")));
    ASSERT_TRUE(poster.postKeyPress(KeyEventPoster::deleteKeyCode, 0));
    ASSERT_TRUE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    EXPECT_TRUE(entry.waitForLine(QStringLiteral("text:Draft: pasted words"), 5000))
        << entry.lines().join('\n').toStdString();
}

TEST_F(KdeAdaptersTest, ClipboardSnapshotIsRestoredWithoutFocus)
{
    DataControlPasteboard pasteboard(connection);
    ASSERT_TRUE(pasteboard.isAvailable());
    QProcess copy;
    // wl-copy leaves a background process serving the data, so the command ends while its
    // selection lives on.
    copy.start(QStringLiteral("wl-copy"),
               {QStringLiteral("--type"), QStringLiteral("text/html"), QStringLiteral("<b>before</b>")});
    ASSERT_TRUE(copy.waitForFinished(5000));
    // Makes sure the HTML is on the clipboard before the snapshot; an earlier snapshot would hold
    // older content.
    ASSERT_TRUE(waitUntil([] { return wlPaste(QStringLiteral("text/html")) == "<b>before</b>"; }));

    const QList<Pasteboard::Item> snapshot = pasteboard.items();
    ASSERT_TRUE(pasteboard.writeString(QStringLiteral("transcript")));
    // Proves that the selection was really replaced, so the HTML seen at the end must have come
    // from the snapshot.
    EXPECT_EQ(wlPaste(QStringLiteral("text/plain")), "transcript");
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeItems(snapshot));
    EXPECT_EQ(wlPaste(QStringLiteral("text/html")), "<b>before</b>");
}

TEST_F(KdeAdaptersTest, LayoutSourceAppearsWithASecondLayoutAndFollowsSwitches)
{
    KdeKeyboardLayoutInputSourceProvider provider;
    QSignalSpy changes(&provider, &InputSourceProvider::selectedInputSourceChanged);
    // The session is expected to start with one layout, where there is nothing to switch between
    // and so nothing to report.
    EXPECT_EQ(provider.currentInputSource(), std::nullopt) << "a single layout is no source";

    // The file goes into the configuration directory that the session's keyboard service reads.
    QFile config(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("kxkbrc")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The variants match the layouts by position: the empty first place belongs to us and
    // nodeadkeys to de.
    config.write("[Layout]\nLayoutList=us,de\nVariantList=,nodeadkeys\nUse=true\n");
    // Closing flushes the text to disk. The signal below makes the service read the file, so it
    // must be complete by then.
    config.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral("dbus-send"),
                                {QStringLiteral("--session"), QStringLiteral("--type=signal"),
                                 QStringLiteral("/Layouts"), QStringLiteral("org.kde.keyboard.reloadConfig")}),
              0);
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }, 5000));
    ASSERT_TRUE(provider.currentInputSource());
    EXPECT_EQ(provider.currentInputSource()->sourceID, QStringLiteral("us"));

    // Layouts are numbered from 0, so 1 selects de, the second in the list.
    ASSERT_TRUE(keyboardLayouts(QStringLiteral("setLayout"), {QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }, 5000));
    const auto german = provider.currentInputSource();
    ASSERT_TRUE(german);
    EXPECT_EQ(german->sourceID, QStringLiteral("de(nodeadkeys)"));
    EXPECT_EQ(german->languages, QStringList{QStringLiteral("de")});
}

TEST_F(KdeAdaptersTest, TheInstalledEntryGrantsTheInstalledBinaryAndNothingElseIsGranted)
{
    // A temporary prefix gives a path no earlier entry can have named, and it is removed with the
    // object.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_EQ(QProcess::execute(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(ZORVAN_BUILD_DIR),
                                                          QStringLiteral("--prefix"), prefix.path()}),
              0);
    QFile installed(prefix.filePath(QStringLiteral("share/applications/zorvan.desktop")));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(installed.readAll());
    const QString binary = prefix.filePath(QStringLiteral("bin/zorvan"));
    // The line breaks on both sides force a whole line: Exec must hold this absolute path and
    // nothing more.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + binary + QLatin1Char('\n'))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nX-KDE-Wayland-Interfaces=") + QLatin1String(grantedInterfaces)));

    // KWin reads the entry where the desktop finds applications: the binary it names gets the
    // interfaces. wayland-info stands in for the installed binary to list what it is offered.
    ASSERT_TRUE(QFile::copy(installed.fileName(), QDir(applicationsDir()).filePath(QStringLiteral("zorvan.desktop"))));
    // QFile::copy does not overwrite, so the installed binary has to go before another program can
    // take its path.
    ASSERT_TRUE(QFile::remove(binary));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/wayland-info"), binary));
    // Runs a program and returns what it prints. One that fails to start gives an empty array,
    // which contains no interface name.
    const auto offered = [](const QString &program) {
        QProcess info;
        info.start(program, {});
        info.waitForFinished(10000);
        return info.readAllStandardOutput();
    };
    // KWin's look-up cache notices a new entry after a moment.
    QByteArray granted;
    EXPECT_TRUE(waitUntil(
        [&] {
            granted = offered(binary);
            return granted.contains("'org_kde_plasma_window_management'");
        },
        10000))
        << granted.toStdString();
    EXPECT_TRUE(granted.contains("'org_kde_kwin_fake_input'"));
    const QByteArray plain = offered(QStringLiteral("/usr/bin/wayland-info"));
    // Checked first to show that the list was really read; the two absences below would also hold
    // for empty output.
    EXPECT_TRUE(plain.contains("'zwlr_data_control_manager_v1'"));
    EXPECT_FALSE(plain.contains("'org_kde_plasma_window_management'"));
    EXPECT_FALSE(plain.contains("'org_kde_kwin_fake_input'"));
    // The entry names a binary inside the temporary prefix, so it must not outlive this test.
    QFile::remove(QDir(applicationsDir()).filePath(QStringLiteral("zorvan.desktop")));
}

} // namespace
