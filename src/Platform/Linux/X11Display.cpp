/*
 * Owns an Xlib connection from open until destruction and can empty its event queue.
 */
#include "Platform/Linux/X11Display.h"

#include <X11/Xlib.h>

namespace {

int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

std::shared_ptr<X11Display> X11Display::open()
{
    // The handler is process-wide and replaces Xlib's default one, which exits on an error.
    XSetErrorHandler(ignoreXError);
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    return std::make_shared<X11Display>(display);
}

X11Display::X11Display(Display *display) : display(display) {}

X11Display::~X11Display()
{
    XCloseDisplay(display);
}

void X11Display::discardPendingEvents()
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}
