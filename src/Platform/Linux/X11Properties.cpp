/*
 * Reads window properties and finds the window in front, turning Xlib's output buffers into
 * optionals and freeing them on the way. cardinal serves activeWindow, and frontWindow tries
 * activeWindow before it climbs from the input focus with windowClass as its test. The calls may
 * name windows that have just vanished, so an X error handler that returns must be installed
 * first; X11Display::open does that.
 */
#include "Platform/Linux/X11Properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace X11Properties {

std::optional<unsigned long> cardinal(Display *display, unsigned long window, const char *name, unsigned long type)
{
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    // The length counts 32-bit units, so 1 asks for a single item. A property that is not set
    // still returns Success, but with no data.
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &actualFormat, &count, &remaining,
                           &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<unsigned long> value;
    // Xlib hands out 32-bit items as longs, 8 bytes each on 64-bit systems, hence the cast to
    // unsigned long rather than to a 32-bit type.
    if (actualType == type && actualFormat == 32 && count == 1)
        value = reinterpret_cast<unsigned long *>(data)[0];
    XFree(data);
    return value;
}

std::optional<QString> utf8(Display *display, unsigned long window, const char *name)
{
    const Atom property = XInternAtom(display, name, False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    // 1024 units of 4 bytes: text beyond 4096 bytes is cut off.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8String, &actualType, &actualFormat, &count,
                           &remaining, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<QString> value;
    if (actualType == utf8String && actualFormat == 8 && count > 0)
        value = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
    XFree(data);
    return value;
}

std::optional<WindowClass> windowClass(Display *display, unsigned long window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    WindowClass result;
    if (hint.res_name)
        result.instance = QString::fromLocal8Bit(hint.res_name);
    if (hint.res_class)
        result.className = QString::fromLocal8Bit(hint.res_class);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return result;
}

std::optional<unsigned long> activeWindow(Display *display)
{
    const auto active = cardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // The property can exist and hold 0, which means that no window is active.
    if (!active || *active == 0)
        return std::nullopt;
    return active;
}

std::optional<unsigned long> frontWindow(Display *display)
{
    if (const auto active = activeWindow(display))
        return active;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const Window root = DefaultRootWindow(display);
    // The focus may sit on a child of the client window; WM_CLASS is on the client.
    while (focus != 0 && focus != PointerRoot && focus != root) {
        // The starting window is tested too, so a client that holds the focus itself is returned
        // without climbing.
        if (windowClass(display, focus))
            return focus;
        Window parent = 0, rootReturn = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, focus, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        // Each round moves one level up, and the loop ends at the root at the latest.
        focus = parent;
    }
    return std::nullopt;
}

bool windowExists(Display *display, unsigned long window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0;
}

} // namespace X11Properties
