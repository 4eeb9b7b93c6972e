/*
 * Reports the active X window as a running application and lets the caller activate it later.
 * frontmostApplication reads the window's id, process and name once and stores them in an
 * X11RunningApplication, whose activate and isTerminated ask again about that same window. Both
 * classes share one X11Display, so the connection stays open as long as either needs it.
 */
#include "Platform/Linux/X11Workspace.h"

#include "Platform/Linux/ProcessStatus.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11Properties.h"

#include <QDesktopServices>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// An application known by its top-level window, and by its process when the
// window names one (_NET_WM_PID; many X clients leave it out).
class X11RunningApplication : public RunningApplication {
public:
    X11RunningApplication(std::shared_ptr<X11Display> display, Window window, qint64 pid, std::optional<QString> name)
        : display(std::move(display)), window(window), pid(pid), name(std::move(name))
    {
    }

    qint64 processIdentifier() const override { return pid; }
    std::optional<QString> localizedName() const override { return name; }

    bool activate() override
    {
        Display *dpy = display->handle();
        if (isTerminated())
            return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager-like tool, so focus-stealing rules do not refuse it
        event.xclient.data.l[1] = CurrentTime;
        // EWMH wants this message sent to the root window with these two masks, which is how it
        // reaches the window manager.
        const Status sent =
            XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(dpy, False);
        // True means the message went out, not that the window manager followed it.
        return sent != 0;
    }

    // Gone once its window is: a process that quit takes its windows along.
    bool isTerminated() const override
    {
        // A pid of 0 stands for an unknown process, so then the window alone decides.
        if (pid > 0 && ProcessStatus::hasExited(pid))
            return true;
        return !X11Properties::windowExists(display->handle(), window);
    }

private:
    std::shared_ptr<X11Display> display;
    Window window;
    qint64 pid;
    std::optional<QString> name;
};

} // namespace

X11Workspace::X11Workspace() : display(X11Display::open()) {}

X11Workspace::~X11Workspace() = default;

std::shared_ptr<RunningApplication> X11Workspace::frontmostApplication()
{
    if (!display)
        return nullptr;
    // Nothing else in this class reads events, so without this they would pile up in Xlib's queue.
    display->discardPendingEvents();
    Display *dpy = display->handle();
    const auto window = X11Properties::activeWindow(dpy);
    if (!window)
        return nullptr;
    const qint64 pid = qint64(X11Properties::cardinal(dpy, *window, "_NET_WM_PID", XA_CARDINAL).value_or(0));
    std::optional<QString> name;
    // The class name stays the same while a title changes with the content, so the title is used
    // just when the class is missing or empty.
    if (const auto windowClass = X11Properties::windowClass(dpy, *window);
        windowClass && !windowClass->className.isEmpty())
        name = windowClass->className;
    else
        name = X11Properties::utf8(dpy, *window, "_NET_WM_NAME");
    return std::make_shared<X11RunningApplication>(display, *window, pid, std::move(name));
}

bool X11Workspace::openURL(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
