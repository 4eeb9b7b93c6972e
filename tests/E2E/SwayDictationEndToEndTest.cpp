/*
 * Runs dictations in a live sway session, one into an entry reached through accessibility and one
 * into a client that needs a paste, then starts the application binary to check its focus and tray
 * item. The dictation tests take the model and the dictation steps from the shared desktop
 * fixture. Set-up insists on the sway and data-control adapters, so a pass cannot come from
 * another back end. The clipboard is read by a separate program and thus seen as other clients see
 * it.
 */
#include "Desktop/DesktopDictation.h"
#include "Platform/Linux/DataControlPasteboard.h"
#include "Platform/Linux/SwayWorkspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The option keeps wl-paste from adding a line end, so the result can be compared exactly. The
// exit code is not looked at; callers poll for the content they expect.
QByteArray wlPaste()
{
    return runTool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}).output;
}

class SwayDictationEndToEndTest : public DesktopDictationTest {
protected:
    void SetUp() override
    {
        ZORVAN_REQUIRE_COMPOSITOR("sway");
        ASSERT_TRUE(hasTools({"wl-copy", "wl-paste"})) << "wl-clipboard is needed";
        setUpPlatform();
        // A fatal failure in setUpPlatform ends only that function, and the casts below need its
        // result.
        if (HasFatalFailure())
            return;
        // The cast gives null if `platform` holds another kind of adapter.
        ASSERT_TRUE(std::dynamic_pointer_cast<SwayWorkspace>(platform.workspace));
        ASSERT_TRUE(std::dynamic_pointer_cast<DataControlPasteboard>(platform.pasteboard));
    }
};

TEST_F(SwayDictationEndToEndTest, HeldFnTypesIntoANativeWaylandEntryThroughAccessibility)
{
    // Auto-copy puts the transcript on the Wayland clipboard.
    dictateIntoAnAccessibleEntry([] { return wlPaste(); });
    // sway names the application by its app id.
    EXPECT_EQ(model->statusMessage(),
              QStringLiteral("Transcript inserted into dictation_target_window.py and copied to the clipboard."));
}

TEST_F(SwayDictationEndToEndTest, AClientWithoutAccessibleTextGetsAPasteAndTheClipboardComesBack)
{
    // With auto-copy off the transcript has no reason to stay on the clipboard, which is why the
    // status message below does not mention a copy.
    model->setAutoCopyTranscript(false);
    // The user's clipboard, owned by another program.
    ASSERT_EQ(runTool(QStringLiteral("wl-copy"), {QStringLiteral("what the user copied")}).exitCode, 0);
    // The text has to be readable by others before the dictation starts, or there would be nothing
    // of the user's to bring back.
    ASSERT_TRUE(waitUntil([] { return wlPaste() == "what the user copied"; }));
    WaylandWindow target(QStringLiteral("entry"), QStringLiteral("Zorvan sway paste target"), QString(), false);
    QString name;
    ASSERT_TRUE(inFront(target, name));

    ASSERT_TRUE(dictate());

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Transcript inserted into dictation_target_window.py."));
    EXPECT_TRUE(target.waitForLine(QStringLiteral("text:") + transcript)) << target.lines().join('\n').toStdString();
    // The clipboard may be restored a little after the text has arrived, so this polls instead of
    // reading once.
    EXPECT_TRUE(waitUntil([] { return wlPaste() == "what the user copied"; }, 3000)) << wlPaste().toStdString();
}

// The application binary on sway: a native Wayland main window, and (with the
// setting on) its tray item registered with swaybar's watcher.
TEST(SwayZorvanProcessTest, StartsWithItsWindowAndTrayItem)
{
    ZORVAN_REQUIRE_COMPOSITOR("sway");
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char *name : {"home", "config/zorvan", "run"})
        ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(name)));
    QFile settings(root.filePath(QStringLiteral("config/zorvan/defaults.json")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"showMenuBarIcon": true})");
    settings.close();
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    // libwayland looks up a bare WAYLAND_DISPLAY name in this directory, so the private one works
    // with a display given as an absolute path.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    // Qt then picks its platform plugin from the session and not from a value meant for the tests.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(ZORVAN_APP_PATH), QStringList());
    ASSERT_TRUE(app.waitForStarted(5000));

    SwayWorkspace workspace;
    // The compositor is asked who has the focus, and the process id settles that it is this launch
    // and no other window.
    EXPECT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier() == app.processId();
    })) << "the main window never took focus";

    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus());
    // Items are named "<bus name>/<path>"; the bus name must be the application's.
    const auto registeredByApp = [&] {
        // The property is read again on each poll, so an item that registers late is still found.
        for (const QString &item : watcher.property("RegisteredStatusNotifierItems").toStringList()) {
            // For example ":1.42/StatusNotifierItem" gives ":1.42", whose owner's process id the
            // bus can tell.
            const QString service = item.section(QLatin1Char('/'), 0, 0);
            if (QDBusConnection::sessionBus().interface()->servicePid(service).value() == app.processId())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(registeredByApp))
        << watcher.property("RegisteredStatusNotifierItems").toStringList().join(QLatin1Char(' ')).toStdString();

    // The polite request comes first; the kill is for an application that has not left after five
    // seconds.
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished(3000);
    }
}

} // namespace
