/*
 * Tracks the window in front by listening to AT-SPI window events, and answers from a stored copy
 * of the result. The first frontmostApplication() call connects, registers the listener and
 * searches the desktop once for a window that is active already. After that, events on the AT-SPI
 * thread lead to ActiveWindow::set(), which asks for the process and name and stores them under a
 * mutex, where callers on other threads read them. The state is shared with the application
 * objects handed out and with the destructor's cleanup job, so it can outlive the workspace.
 */
#include "Platform/Linux/AtspiWorkspace.h"

#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/AtspiThread.h"
#include "Platform/Linux/ProcessStatus.h"

#include <QDesktopServices>
#include <atspi/atspi.h>
#include <mutex>
#include <optional>

// The frame in front, touched only on the AT-SPI thread, and a snapshot of its
// process and name for the main thread; pid 0 while no accessible window is active.
struct AtspiWorkspace::ActiveWindow {
    // An owned reference, or null; set() replaces and releases it.
    AtspiAccessible *frame = nullptr;
    AtspiEventListener *listener = nullptr;

    // Guards the process and name below, not the two pointers above.
    std::mutex mutex;
    qint64 processIdentifier = 0;
    std::optional<QString> name;

    void set(AtspiAccessible *newFrame);
    std::pair<qint64, std::optional<QString>> snapshot()
    {
        std::lock_guard lock(mutex);
        return {processIdentifier, name};
    }
    qint64 activeProcess()
    {
        std::lock_guard lock(mutex);
        return processIdentifier;
    }
};

namespace {

// Bounds the search for the active frame, since each question may wait for another application to
// answer.
constexpr int walkLimit = 400;

bool isActiveFrame(AtspiAccessible *object)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    if (!states)
        return false;
    const bool active = atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
    g_object_unref(states);
    return active;
}

// The desktop's active top-level window, for a start that missed its activation; a new reference or null.
AtspiAccessible *findActiveFrame()
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    AtspiAccessible *found = nullptr;
    int budget = walkLimit;
    GError *error = nullptr;
    const gint applications = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    for (gint i = 0; i < applications && !found && budget > 0; ++i) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, &error);
        g_clear_error(&error);
        if (!application)
            continue;
        const gint windows = atspi_accessible_get_child_count(application, &error);
        g_clear_error(&error);
        // The budget is shared by all applications and each window costs one, so at most 399
        // windows are asked. An application without windows costs nothing, and a count of -1 after
        // a failure skips the loop.
        for (gint j = 0; j < windows && !found && --budget > 0; ++j) {
            AtspiAccessible *window = atspi_accessible_get_child_at_index(application, j, &error);
            g_clear_error(&error);
            // The reference to the active window passes to the caller; that of any other window is
            // dropped here.
            if (window && isActiveFrame(window))
                found = window;
            else if (window)
                g_object_unref(window);
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
}

void onWindowEvent(AtspiEvent *event, void *data)
{
    auto *active = static_cast<AtspiWorkspace::ActiveWindow *>(data);
    // A deactivation counts only when it comes from the stored frame. If window B activates before
    // the deactivation of window A arrives, the late event leaves B in place.
    const bool activated = g_str_equal(event->type, "window:activate");
    if (activated)
        active->set(event->source);
    else if (event->source == active->frame)
        active->set(nullptr);
    // The callback owns the event it is given, so it must free it on both paths.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

std::optional<QString> applicationName(AtspiAccessible *frame)
{
    GError *error = nullptr;
    AtspiAccessible *application = atspi_accessible_get_application(frame, &error);
    g_clear_error(&error);
    if (!application)
        return std::nullopt;
    gchar *name = atspi_accessible_get_name(application, &error);
    g_clear_error(&error);
    g_object_unref(application);
    std::optional<QString> result;
    // An empty name is treated like a missing one.
    if (name && *name)
        result = QString::fromUtf8(name);
    g_free(name);
    return result;
}

} // namespace

void AtspiWorkspace::ActiveWindow::set(AtspiAccessible *newFrame)
{
    // Taken before the old reference is dropped, since both may be the same frame.
    if (newFrame)
        g_object_ref(newFrame);
    if (frame)
        g_object_unref(frame);
    frame = newFrame;
    qint64 pid = 0;
    std::optional<QString> frameName;
    if (frame) {
        GError *error = nullptr;
        pid = atspi_accessible_get_process_id(frame, &error);
        g_clear_error(&error);
        frameName = applicationName(frame);
    }
    // The questions above wait for the application to answer, so the lock is taken after them; a
    // reader then waits for no more than two assignments.
    std::lock_guard lock(mutex);
    processIdentifier = pid;
    name = std::move(frameName);
}

namespace {

class AtspiRunningApplication : public RunningApplication {
public:
    AtspiRunningApplication(std::shared_ptr<AtspiWorkspace::ActiveWindow> active, qint64 pid,
                            std::optional<QString> name)
        : active(std::move(active)), pid(pid), name(std::move(name))
    {
    }

    qint64 processIdentifier() const override { return pid; }
    std::optional<QString> localizedName() const override { return name; }
    // Raises nothing; it tells whether this process is in front at the moment. Once the
    // workspace's cleanup job has run, the stored process is 0 and the answer is false.
    bool activate() override { return !isTerminated() && active->activeProcess() == pid; }
    bool isTerminated() const override { return ProcessStatus::hasExited(pid); }

private:
    std::shared_ptr<AtspiWorkspace::ActiveWindow> active;
    qint64 pid;
    std::optional<QString> name;
};

} // namespace

AtspiWorkspace::AtspiWorkspace(std::function<bool()> connect)
    : connect(std::move(connect)), active(std::make_shared<ActiveWindow>())
{
}

AtspiWorkspace::~AtspiWorkspace()
{
    // Without a successful connect() no listener was made, and AT-SPI must not be called.
    if (!isListening)
        return;
    // The job keeps the state alive until the listener that points at it is gone.
    AtspiAccessibility::atspiThread()->post([active = active] {
        if (active->listener) {
            for (const char *type : {"window:activate", "window:deactivate"})
                atspi_event_listener_deregister(active->listener, type, nullptr);
            g_object_unref(active->listener);
            active->listener = nullptr;
        }
        active->set(nullptr);
    });
}

bool AtspiWorkspace::ensureListening()
{
    if (isListening)
        return true;
    if (!connect || !connect())
        return false;
    isListening = true;
    // Events are handled on the AT-SPI thread, so the listener lives there too. The
    // first look for the active frame may take long; it goes on there after the wait.
    AtspiAccessibility::atspiThread()->runAndWait(
        [active = active] {
            // The listener holds the state, which outlives it (see the destructor).
            active->listener = atspi_event_listener_new(&onWindowEvent, active.get(), nullptr);
            // Registered before the search: in the other order, an activation between the two
            // would go unnoticed.
            for (const char *type : {"window:activate", "window:deactivate"}) {
                GError *error = nullptr;
                atspi_event_listener_register(active->listener, type, &error);
                g_clear_error(&error);
            }
            AtspiAccessible *frame = findActiveFrame();
            active->set(frame);
            // set() took a reference of its own, so the one from the search is released.
            if (frame)
                g_object_unref(frame);
        },
        startTimeLimit);
    return true;
}

std::shared_ptr<RunningApplication> AtspiWorkspace::frontmostApplication()
{
    if (!ensureListening())
        return nullptr;
    auto [pid, name] = active->snapshot();
    // Covers both no active window (0) and a process query that failed (-1).
    if (pid <= 0)
        return nullptr;
    return std::make_shared<AtspiRunningApplication>(active, pid, std::move(name));
}

bool AtspiWorkspace::openURL(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
