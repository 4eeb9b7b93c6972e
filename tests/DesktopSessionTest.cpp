/*
 * Checks two pieces of decision logic without a desktop: how environment variables lead to a
 * session family, and when a second key poster takes over from the first. The family cases are a
 * table fed to DesktopSession::detect() through a made-up environment. The poster test switches
 * its two fakes from working to failing in turn and looks at which one recorded the press.
 */
#include "Platform/Linux/DesktopSession.h"
#include "Platform/Linux/FallbackKeyEventPoster.h"
#include "Support/FakeKeyEventPoster.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>

namespace {

using Family = DesktopSession::Family;
using Variables = std::initializer_list<std::pair<const char *, const char *>>;

// Starts from an empty environment, so the variables of the machine running the tests cannot
// change a result.
QProcessEnvironment environment(Variables variables)
{
    QProcessEnvironment result;
    for (const auto &[name, value] : variables)
        result.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return result;
}

// One row of the table. An initializer_list refers to its pairs without owning them, so rows are
// written in place and not copied to somewhere that lives longer.
struct SessionCase {
    const char *name;
    Variables variables;
    Family family;
};

TEST(DesktopSessionTest, FamilyFollowsTheSessionNotTheDisplayVariablesAlone)
{
    // The rows fix what wins in a conflict. A session type of x11 beats a Wayland socket, and
    // SWAYSOCK beats a desktop name of GNOME. With type tty, the sockets decide. Desktop names are
    // a colon-separated list, so "ubuntu:GNOME" counts as GNOME, and "Wayland" with a capital is
    // accepted as a type. With no variables at all the answer is x11.
    const SessionCase cases[] = {
        {"bare X server", {{"DISPLAY", ":0"}}, Family::x11},
        {"nothing at all", {}, Family::x11},
        {"X11 session with a stray Wayland socket",
         {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         Family::x11},
        {"GNOME on Xorg", {{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, Family::x11},
        {"sway", {{"XDG_SESSION_TYPE", "wayland"}, {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}}, Family::wlroots},
        {"sway started from a tty",
         {{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/s"}},
         Family::wlroots},
        {"sway nested in GNOME",
         {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "GNOME"}, {"SWAYSOCK", "/s"}},
         Family::wlroots},
        {"Plasma", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, Family::kde},
        {"Plasma by session name",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DESKTOP_SESSION", "plasmawayland"}},
         Family::kde},
        {"KDE_FULL_SESSION only", {{"XDG_SESSION_TYPE", "wayland"}, {"KDE_FULL_SESSION", "true"}}, Family::kde},
        {"Ubuntu's GNOME", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, Family::gnome},
        {"GNOME Classic",
         {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "GNOME-Classic:GNOME"}},
         Family::gnome},
        {"unnamed compositor", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, Family::unknownWayland},
        {"Wayland session without a desktop name", {{"XDG_SESSION_TYPE", "Wayland"}}, Family::unknownWayland},
    };
    for (const SessionCase &session : cases)
        EXPECT_EQ(DesktopSession::detect(environment(session.variables)), session.family) << session.name;
}

TEST(FallbackKeyEventPosterTest, FallbackPostsOnlyWhenThePrimaryCannot)
{
    // The test keeps its own pointers to the fakes so that it can make them fail and read their
    // records later.
    auto primary = std::make_shared<FakeKeyEventPoster>();
    auto fallback = std::make_shared<FakeKeyEventPoster>();
    FallbackKeyEventPoster poster(primary, fallback);

    EXPECT_TRUE(poster.postKeyPress(KeyEventPoster::vKeyCode, KeyEventPoster::commandFlag));
    EXPECT_EQ(primary->postedKeyCodes(), QList<quint16>{KeyEventPoster::vKeyCode});
    // A press the primary accepted must not be posted twice, or the text would be pasted twice.
    EXPECT_TRUE(fallback->posts.isEmpty());

    primary->failsAll = true;
    EXPECT_TRUE(poster.postKeyPress(KeyEventPoster::deleteKeyCode, 0));
    // The list holds exactly this one key, which also shows that the first press never reached the
    // fallback.
    EXPECT_EQ(fallback->postedKeyCodes(), QList<quint16>{KeyEventPoster::deleteKeyCode});

    fallback->failsAll = true;
    EXPECT_FALSE(poster.postKeyPress(KeyEventPoster::vKeyCode, 0));
    // Either poster may be null. With both missing the result is false; with a null primary the
    // fallback alone decides.
    EXPECT_FALSE(FallbackKeyEventPoster(nullptr, nullptr).postKeyPress(KeyEventPoster::vKeyCode, 0));
    EXPECT_TRUE(FallbackKeyEventPoster(nullptr, std::make_shared<FakeKeyEventPoster>()).postKeyPress(9, 0));
}

} // namespace
