#pragma once

#include <QString>
#include <optional>

typedef struct _XDisplay Display;

// Reading EWMH and ICCCM properties of X windows. Window ids are XIDs.
namespace X11Properties {

// The first item of a 32-bit property of the given type, or nothing.
std::optional<unsigned long> cardinal(Display *display, unsigned long window, const char *name, unsigned long type);
std::optional<QString> utf8(Display *display, unsigned long window, const char *name);

// WM_CLASS: the instance and the class name.
struct WindowClass {
    QString instance;
    QString className;
};
std::optional<WindowClass> windowClass(Display *display, unsigned long window);

// The window manager's _NET_ACTIVE_WINDOW; nothing without a window manager
// that keeps it, or when no window is active.
std::optional<unsigned long> activeWindow(Display *display);

// The window in front for typing: the active window, else the top-level
// window around the X input focus.
std::optional<unsigned long> frontWindow(Display *display);

bool windowExists(Display *display, unsigned long window);

} // namespace X11Properties
