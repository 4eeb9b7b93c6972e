#pragma once

#include <memory>

typedef struct _XDisplay Display;

// One connection to the X server named by $DISPLAY. X errors on it (a window
// that went away, a refused request) are ignored instead of ending the process.
class X11Display {
public:
    // Nothing when there is no X display to connect to.
    static std::shared_ptr<X11Display> open();

    explicit X11Display(Display *display);
    ~X11Display();
    X11Display(const X11Display &) = delete;
    X11Display &operator=(const X11Display &) = delete;

    Display *handle() const { return display; }

    // Reads and drops whatever the server sent unasked (MappingNotify goes to
    // every client), which also lets Xlib refresh its cached keyboard map.
    void discardPendingEvents();

private:
    Display *display;
};
