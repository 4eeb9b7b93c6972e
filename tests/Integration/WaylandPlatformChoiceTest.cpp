#include "App/ZorvanApp.h"
#include "Integration/WaylandStack.h"
#include "Platform/InputSourceProvider.h"
#include "Platform/KeyEventPoster.h"
#include "Platform/Pasteboard.h"
#include "Platform/Workspace.h"
#include "Support/ScopedEnvironmentVariable.h"
#include "Support/WaitUntil.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// On a Wayland desktop without adapters of its own, the composition root hands
// out ones that answer "unknown" rather than the X server's stale view, even
// while a native window has focus and XWayland would report none or an old one.
TEST(WaylandPlatformChoiceTest, DesktopsWithoutTheirOwnAdaptersReportUnavailableNotStale)
{
    ZORVAN_REQUIRE_COMPOSITOR("sway");
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZORVAN_TEST_DATA_DIR "/Integration/gtk_entry_window.py"), QStringLiteral("copied")});
    ASSERT_TRUE(waitUntil([&] { return window.readAllStandardOutput().contains("ready"); }));

    // KDE and GNOME have adapters of their own, checked on their compositors.
    for (const char *desktop : {"Hyprland"}) {
        // An empty socket path is no sway.
        const ScopedEnvironmentVariable swaySocket("SWAYSOCK", QByteArray());
        const ScopedEnvironmentVariable currentDesktop("XDG_CURRENT_DESKTOP", desktop);
        const ScopedEnvironmentVariable display("DISPLAY", ":0");
        const ZorvanApp::Platform platform = ZorvanApp::linuxPlatform();
        EXPECT_EQ(platform.workspace->frontmostApplication(), nullptr) << desktop;
        EXPECT_EQ(platform.inputSourceProvider->currentInputSource().has_value(), false) << desktop;
        EXPECT_TRUE(platform.pasteboard->items().isEmpty()) << desktop;
        EXPECT_FALSE(platform.pasteboard->writeString(QStringLiteral("transcript"))) << desktop;
        EXPECT_FALSE(platform.keyEventPoster->postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag))
            << desktop;
    }
    window.kill();
    window.waitForFinished(3000);
}

} // namespace
