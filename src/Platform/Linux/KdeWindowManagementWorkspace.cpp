/*
 * Keeps a live copy of KWin's window list from Wayland events and answers from it which
 * application is in front. The constructor binds the management object and listens; each announced
 * window becomes a Window whose own listener fills its fields until KWin unmaps it.
 * frontmostApplication first does a roundtrip, so that pending events are applied, then looks for
 * the active window. The application it returns shares the connection but holds the window only
 * weakly, so it may outlive the window.
 */
#include "Platform/Linux/KdeWindowManagementWorkspace.h"

#include "Platform/Linux/ProcessStatus.h"
#include "Platform/Linux/WaylandConnection.h"

#include <QDesktopServices>
#include <plasma-window-management-client-protocol.h>
#include <wayland-client.h>

namespace {

// pid_changed and every event up to resource_name_changed are known here.
constexpr quint32 managementVersion = 16;
constexpr quint32 uuidVersion = 13;

} // namespace

// One window of KWin's list, until KWin unmaps it.
struct KdeWindowManagementWorkspace::Window {
    // Not owned. The workspace clears its list in its destructor, which ends the events that use
    // this pointer.
    KdeWindowManagementWorkspace *owner = nullptr;
    org_kde_plasma_window *proxy = nullptr;
    QString appID;
    QString title;
    // Stays 0 until pid_changed arrives; frontmostApplication passes over such a window.
    qint64 pid = 0;
    quint32 state = 0;

    // Destroying the proxy also ends its events, whose data pointer is this very object.
    ~Window()
    {
        if (proxy)
            org_kde_plasma_window_destroy(proxy);
    }

    static Window *of(void *data) { return static_cast<Window *>(data); }
    static void titleChanged(void *data, org_kde_plasma_window *, const char *title)
    {
        of(data)->title = QString::fromUtf8(title);
    }
    static void appIDChanged(void *data, org_kde_plasma_window *, const char *appID)
    {
        of(data)->appID = QString::fromUtf8(appID);
    }
    // The event carries the whole set of flags, so the old value is replaced, not merged.
    static void stateChanged(void *data, org_kde_plasma_window *, uint32_t flags) { of(data)->state = flags; }
    static void pidChanged(void *data, org_kde_plasma_window *, uint32_t pid) { of(data)->pid = pid; }
    static void unmapped(void *data, org_kde_plasma_window *)
    {
        Window *window = of(data);
        // Dropping the list's reference usually destroys the window and its proxy right here,
        // inside the proxy's own event, so nothing may use the window after this line.
        window->owner->windows.removeIf([window](const auto &each) { return each.get() == window; });
    }
};

namespace {

// Fills the slots of events that are not needed. They can't be left null, because libwayland
// aborts when an event arrives for a null handler.
template <typename... Args> void ignore(void *, org_kde_plasma_window *, Args...) {}

// The slots are matched to the protocol's events by position, so their order is fixed. Raising
// managementVersion to one with further events requires further entries here.
const org_kde_plasma_window_listener windowListener{
    &KdeWindowManagementWorkspace::Window::titleChanged,
    &KdeWindowManagementWorkspace::Window::appIDChanged,
    &KdeWindowManagementWorkspace::Window::stateChanged,
    &ignore<int32_t>,      // virtual_desktop_changed
    &ignore<const char *>, // themed_icon_name_changed
    &KdeWindowManagementWorkspace::Window::unmapped,
    &ignore<>,                                     // initial_state
    &ignore<org_kde_plasma_window *>,              // parent_window
    &ignore<int32_t, int32_t, uint32_t, uint32_t>, // geometry
    &ignore<>,                                     // icon_changed
    &KdeWindowManagementWorkspace::Window::pidChanged,
    &ignore<const char *>,               // virtual_desktop_entered
    &ignore<const char *>,               // virtual_desktop_left
    &ignore<const char *, const char *>, // application_menu
    &ignore<const char *>,               // activity_entered
    &ignore<const char *>,               // activity_left
    &ignore<const char *>,               // resource_name_changed
};

// A snapshot: process and name are those of the moment the window was found in front, and later
// changes to the window don't reach it.
class KdeRunningApplication : public RunningApplication {
public:
    KdeRunningApplication(std::shared_ptr<WaylandConnection> connection,
                          std::weak_ptr<KdeWindowManagementWorkspace::Window> window, qint64 pid,
                          std::optional<QString> name)
        : connection(std::move(connection)), window(std::move(window)), pid(pid), name(std::move(name))
    {
    }

    qint64 processIdentifier() const override { return pid; }
    std::optional<QString> localizedName() const override { return name; }
    bool activate() override
    {
        // The lock keeps the proxy alive to the end of the method, even if the roundtrip below
        // delivers the window's unmapped event.
        const auto target = window.lock();
        if (!target || isTerminated())
            return false;
        // The first flag argument selects the bits to change and the second gives their values, so
        // only the active bit is touched.
        org_kde_plasma_window_set_state(target->proxy, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
        // Reports that the exchange with KWin worked, not that the window really came to the
        // front.
        return connection->roundtrip();
    }
    bool isTerminated() const override { return ProcessStatus::hasExited(pid); }

private:
    std::shared_ptr<WaylandConnection> connection;
    std::weak_ptr<KdeWindowManagementWorkspace::Window> window;
    qint64 pid;
    std::optional<QString> name;
};

} // namespace

KdeWindowManagementWorkspace::KdeWindowManagementWorkspace(std::shared_ptr<WaylandConnection> connection)
    : connection(std::move(connection))
{
    if (this->connection)
        management = static_cast<org_kde_plasma_window_management *>(
            this->connection->bind(&org_kde_plasma_window_management_interface, managementVersion));
    if (!management) {
        qWarning("Zorvan: KWin does not grant its window list to this program (install Zorvan with `make install` "
                 "for KWin's .desktop grant), so the application in front is unknown.");
        return;
    }
    // Static because libwayland keeps the pointer to the listener instead of copying the table.
    static const org_kde_plasma_window_management_listener listener{
        [](void *, org_kde_plasma_window_management *, uint32_t) {}, // show_desktop_changed
        [](void *data, org_kde_plasma_window_management *management, uint32_t id) {
            // Since version 13 windows are known by their uuid; the id is gone.
            if (org_kde_plasma_window_management_get_version(management) < uuidVersion)
                static_cast<KdeWindowManagementWorkspace *>(data)->addWindow(
                    org_kde_plasma_window_management_get_window(management, id));
        },
        [](void *, org_kde_plasma_window_management *, wl_array *) {},   // stacking_order_changed
        [](void *, org_kde_plasma_window_management *, const char *) {}, // stacking_order_uuid_changed
        [](void *data, org_kde_plasma_window_management *management, uint32_t, const char *uuid) {
            static_cast<KdeWindowManagementWorkspace *>(data)->addWindow(
                org_kde_plasma_window_management_get_window_by_uuid(management, uuid));
        },
    };
    org_kde_plasma_window_management_add_listener(management, &listener, this);
    // The windows, then their first state.
    this->connection->roundtrip();
    // The first roundtrip delivers the announcements, and their handlers send the requests for the
    // windows. The events of those new objects can arrive only after that, hence the second
    // roundtrip.
    this->connection->roundtrip();
}

KdeWindowManagementWorkspace::~KdeWindowManagementWorkspace()
{
    // The windows go first, so that their destroy requests are queued before the management
    // object's and leave with the same flush. A set management implies a connection, so the flush
    // needs no check.
    windows.clear();
    if (management) {
        org_kde_plasma_window_management_destroy(management);
        connection->flush();
    }
}

// Takes ownership of the proxy. The listener receives the object's bare address, which stays the
// same when the list grows because the list holds shared pointers.
void KdeWindowManagementWorkspace::addWindow(org_kde_plasma_window *proxy)
{
    auto window = std::make_shared<Window>();
    window->owner = this;
    window->proxy = proxy;
    org_kde_plasma_window_add_listener(proxy, &windowListener, window.get());
    windows.append(window);
}

std::shared_ptr<RunningApplication> KdeWindowManagementWorkspace::frontmostApplication()
{
    if (!management || !connection->roundtrip())
        return nullptr;
    for (const auto &window : windows) {
        // Only the active bit is tested, whatever other flags are set. A window without a known
        // process is skipped, since the application is identified by its process.
        if (!(window->state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) || window->pid <= 0)
            continue;
        // The app id is preferred and the title is the fallback; with both empty the name stays
        // unset.
        std::optional<QString> name;
        if (!window->appID.isEmpty())
            name = window->appID;
        else if (!window->title.isEmpty())
            name = window->title;
        return std::make_shared<KdeRunningApplication>(connection, window, window->pid, std::move(name));
    }
    return nullptr;
}

bool KdeWindowManagementWorkspace::openURL(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
