/*
 * Builds the GNOME clipboard and key poster on one shared session while nobody on the bus owns
 * mutter's remote desktop name. Each call must fail softly: reads come back empty, writes and key
 * presses return false, and the session can give a reason.
 */
#include "Platform/Linux/MutterRemoteDesktopKeyEventPoster.h"
#include "Platform/Linux/MutterRemoteDesktopPasteboard.h"
#include "Platform/Linux/MutterRemoteDesktopSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

namespace {

// On a session bus without mutter (the X11 test stack), the GNOME clipboard and
// keys say why they are unavailable, read empty and refuse every write.
TEST(MutterRemoteDesktopRefusedTest, WithoutMutterTheClipboardAndKeysReportThemselvesUnavailable)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus; run inside scripts/with-test-stack.sh";
    // Where mutter does own the name, the expected refusals would not hold, so the test steps
    // aside.
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.gnome.Mutter.RemoteDesktop")))
        GTEST_SKIP() << "mutter runs on this bus";

    auto session = std::make_shared<MutterRemoteDesktopSession>();
    MutterRemoteDesktopPasteboard pasteboard(session);
    MutterRemoteDesktopKeyEventPoster poster(session);
    EXPECT_TRUE(pasteboard.items().isEmpty());
    EXPECT_FALSE(pasteboard.writeString(QStringLiteral("transcript")));
    EXPECT_FALSE(pasteboard.writeItems({{{QStringLiteral("text/plain"), "prior"}}}));
    EXPECT_FALSE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    // Asked after the calls above, so it also shows that none of them left the session open.
    EXPECT_FALSE(session->isOpen());
    EXPECT_TRUE(
        session->unavailableReason().startsWith(QStringLiteral("GNOME's remote desktop interface is unavailable")))
        << session->unavailableReason().toStdString();
}

} // namespace
