#pragma once

#include <QString>

typedef struct _XDisplay Display;

// How an X application takes a paste. Most use Control+V from CLIPBOARD.
// Terminal emulators keep Control+V for the program they run (it is byte
// 0x16 there): the newer ones paste CLIPBOARD with Control+Shift+V, xterm
// and rxvt paste PRIMARY with Shift+Insert.
enum class X11PasteShortcut { controlV, controlShiftV, shiftInsert };

namespace X11PasteShortcuts {

// By WM_CLASS, instance or class name, compared without case:
//   Control+Shift+V: gnome-terminal, konsole, xfce4-terminal, tilix,
//     terminator, kitty, alacritty, wezterm, foot, lxterminal, mate-terminal,
//     qterminal, sakura, terminology, st
//   Shift+Insert (PRIMARY): xterm, uxterm, urxvt, rxvt
//   anything else: Control+V
X11PasteShortcut forWindowClass(const QString &instance, const QString &className);

// For the window in front (the active window, else the one with the input
// focus); Control+V when there is none or it has no WM_CLASS.
X11PasteShortcut forFrontWindow(Display *display);

// Whether the shortcut pastes PRIMARY rather than CLIPBOARD.
inline bool readsPrimary(X11PasteShortcut shortcut)
{
    return shortcut == X11PasteShortcut::shiftInsert;
}

} // namespace X11PasteShortcuts
