#include "Platform/Linux/X11Workspace.h"

#include "Platform/Linux/X11Display.h"

#include <QDesktopServices>
#include <cerrno>
#include <csignal>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The first item of a window property in its own format, or nothing.
std::optional<unsigned long> cardinalProperty(Display *display, Window window, const char *name, Atom type)
{
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &actualFormat, &count, &remaining,
                           &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<unsigned long> value;
    if (actualType == type && actualFormat == 32 && count == 1)
        value = reinterpret_cast<unsigned long *>(data)[0];
    XFree(data);
    return value;
}

std::optional<QString> utf8Property(Display *display, Window window, const char *name)
{
    const Atom property = XInternAtom(display, name, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &actualType, &actualFormat, &count,
                           &remaining, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<QString> value;
    if (actualType == utf8 && actualFormat == 8 && count > 0)
        value = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
    XFree(data);
    return value;
}

std::optional<QString> className(Display *display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    std::optional<QString> name;
    if (hint.res_class && *hint.res_class)
        name = QString::fromLocal8Bit(hint.res_class);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return name;
}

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
        XWindowAttributes attributes;
        if (isTerminated() || !XGetWindowAttributes(dpy, window, &attributes))
            return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager-like tool, so focus-stealing rules do not refuse it
        event.xclient.data.l[1] = CurrentTime;
        const Status sent =
            XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(dpy, False);
        return sent != 0;
    }

    bool isTerminated() const override { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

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
    display->discardPendingEvents();
    Display *dpy = display->handle();
    const auto active = cardinalProperty(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == 0)
        return nullptr;
    const Window window = *active;
    const auto pid = cardinalProperty(dpy, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid || *pid == 0)
        return nullptr;
    auto name = className(dpy, window);
    if (!name)
        name = utf8Property(dpy, window, "_NET_WM_NAME");
    return std::make_shared<X11RunningApplication>(display, window, static_cast<qint64>(*pid), std::move(name));
}

bool X11Workspace::openURL(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
