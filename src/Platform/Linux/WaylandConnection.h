#pragma once

#include <QList>
#include <QObject>
#include <memory>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;
class QSocketNotifier;

// A Wayland connection of our own, dispatched from the Qt event loop through
// its socket: it works whatever display platform Qt itself runs on.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    // None when no compositor answers ($WAYLAND_DISPLAY, or an explicit name or path).
    static std::shared_ptr<WaylandConnection> open(const char *name = nullptr);
    ~WaylandConnection() override;

    wl_display *display() const { return connection; }
    // The first seat, or none.
    wl_seat *seat() const { return firstSeat; }
    // Binds the global of this interface at most at maxVersion; none when the
    // compositor does not offer it.
    void *bind(const wl_interface *interface, quint32 maxVersion) const;
    // Sends what is queued and waits until the compositor has handled it,
    // dispatching every event that came meanwhile. False once the connection broke.
    bool roundtrip();
    // Sends what is queued without waiting; false once the connection broke.
    bool flush();

private:
    // Reads and dispatches whatever the compositor sent, without waiting.
    void dispatchPending();

    struct Global {
        quint32 name;
        QByteArray interface;
        quint32 version;
    };

    explicit WaylandConnection(wl_display *display);
    static void handleGlobal(void *data, wl_registry *registry, quint32 name, const char *interface, quint32 version);
    static void handleGlobalRemove(void *data, wl_registry *registry, quint32 name);

    wl_display *connection;
    wl_registry *registry = nullptr;
    wl_seat *firstSeat = nullptr;
    QList<Global> globals;
    QSocketNotifier *notifier = nullptr;
};
