/*
 * Chooses the paste shortcut for a window by looking up its WM_CLASS in two lists of terminal
 * emulators. forFrontWindow finds the window and reads its class, then leaves the choice to
 * forWindowClass; each step that finds nothing ends in Control+V.
 */
#include "Platform/Linux/X11PasteShortcut.h"

#include "Platform/Linux/X11Properties.h"

#include <QStringList>

namespace {

const QStringList controlShiftVClasses = {
    QStringLiteral("gnome-terminal"),
    QStringLiteral("gnome-terminal-server"),
    QStringLiteral("konsole"),
    QStringLiteral("xfce4-terminal"),
    QStringLiteral("tilix"),
    QStringLiteral("terminator"),
    QStringLiteral("kitty"),
    QStringLiteral("alacritty"),
    QStringLiteral("org.wezfurlong.wezterm"),
    QStringLiteral("wezterm"),
    QStringLiteral("foot"),
    QStringLiteral("footclient"),
    QStringLiteral("lxterminal"),
    QStringLiteral("mate-terminal"),
    QStringLiteral("qterminal"),
    QStringLiteral("sakura"),
    QStringLiteral("terminology"),
    QStringLiteral("st"),
    QStringLiteral("st-256color"),
};

const QStringList shiftInsertClasses = {
    QStringLiteral("xterm"),
    QStringLiteral("uxterm"),
    QStringLiteral("urxvt"),
    QStringLiteral("rxvt"),
};

bool listed(const QStringList &names, const QString &instance, const QString &className)
{
    // Whole names are compared, not parts: "XTerm" matches "xterm", but "xterm-dev" does not.
    // Either name is enough, as some programs set just one of them to a listed name.
    return names.contains(instance, Qt::CaseInsensitive) || names.contains(className, Qt::CaseInsensitive);
}

} // namespace

namespace X11PasteShortcuts {

X11PasteShortcut forWindowClass(const QString &instance, const QString &className)
{
    // This list goes first, so a window with instance "xterm" and class "kitty" gets Shift+Insert.
    if (listed(shiftInsertClasses, instance, className))
        return X11PasteShortcut::shiftInsert;
    if (listed(controlShiftVClasses, instance, className))
        return X11PasteShortcut::controlShiftV;
    return X11PasteShortcut::controlV;
}

X11PasteShortcut forFrontWindow(Display *display)
{
    const auto window = X11Properties::frontWindow(display);
    if (!window)
        return X11PasteShortcut::controlV;
    const auto windowClass = X11Properties::windowClass(display, *window);
    if (!windowClass)
        return X11PasteShortcut::controlV;
    return forWindowClass(windowClass->instance, windowClass->className);
}

} // namespace X11PasteShortcuts
