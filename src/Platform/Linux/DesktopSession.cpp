#include "Platform/Linux/DesktopSession.h"

#include <QStringList>

namespace {

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME"); the two older
// variables name one desktop each.
QStringList desktopNames(const QProcessEnvironment &environment)
{
    QStringList names = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).toLower().split(QLatin1Char(':'));
    names.append(environment.value(QStringLiteral("XDG_SESSION_DESKTOP")).toLower());
    names.append(environment.value(QStringLiteral("DESKTOP_SESSION")).toLower());
    return names;
}

bool namesDesktop(const QStringList &names, QLatin1StringView desktop)
{
    for (const QString &name : names) {
        // Variants carry a suffix: "gnome-classic", "plasmawayland".
        if (name.startsWith(desktop))
            return true;
    }
    return false;
}

} // namespace

DesktopSession::Family DesktopSession::detect(const QProcessEnvironment &environment)
{
    const QString sessionType = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    const bool wayland =
        sessionType == QLatin1String("wayland") ||
        (sessionType != QLatin1String("x11") && !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty());
    if (!wayland)
        return Family::x11;

    // sway's IPC socket is the surest sign, also when sway runs nested in another desktop.
    if (!environment.value(QStringLiteral("SWAYSOCK")).isEmpty())
        return Family::wlroots;
    const QStringList names = desktopNames(environment);
    if (namesDesktop(names, QLatin1String("kde")) || namesDesktop(names, QLatin1String("plasma")) ||
        !environment.value(QStringLiteral("KDE_FULL_SESSION")).isEmpty())
        return Family::kde;
    if (namesDesktop(names, QLatin1String("gnome")))
        return Family::gnome;
    return Family::unknownWayland;
}
