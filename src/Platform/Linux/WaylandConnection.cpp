/*
 * Opens a private Wayland connection, records the globals the compositor announces and binds the
 * first seat among them. Registry events reach the static handlers with the object as their data,
 * either during a roundtrip or when the socket notifier calls dispatchPending.
 */
#include "Platform/Linux/WaylandConnection.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

std::shared_ptr<WaylandConnection> WaylandConnection::open(const char *name)
{
    wl_display *display = wl_display_connect(name);
    if (!display)
        return nullptr;
    std::shared_ptr<WaylandConnection> connection(new WaylandConnection(display));
    // The globals, then the seat's first events.
    if (!connection->roundtrip() || !connection->roundtrip())
        return nullptr;
    return connection;
}

WaylandConnection::WaylandConnection(wl_display *display) : connection(display)
{
    // Static because libwayland keeps the pointer to the listener, not a copy.
    static const wl_registry_listener listener{&WaylandConnection::handleGlobal,
                                               &WaylandConnection::handleGlobalRemove};
    registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &listener, this);
    notifier = new QSocketNotifier(wl_display_get_fd(connection), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &WaylandConnection::dispatchPending);
}

WaylandConnection::~WaylandConnection()
{
    // As a child it would otherwise be deleted after this body, still watching a descriptor that
    // the disconnect has closed.
    delete notifier;
    if (firstSeat)
        wl_seat_destroy(firstSeat);
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
}

void WaylandConnection::handleGlobal(void *data, wl_registry *registry, quint32 name, const char *interface,
                                     quint32 version)
{
    auto *self = static_cast<WaylandConnection *>(data);
    self->globals.append({name, QByteArray(interface), version});
    // Later seats are ignored. A compositor offering version 7 still gets a version 1 bind, so no
    // newer seat events arrive.
    if (!self->firstSeat && std::strcmp(interface, wl_seat_interface.name) == 0)
        self->firstSeat =
            static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 1u)));
}

void WaylandConnection::handleGlobalRemove(void *data, wl_registry *, quint32 name)
{
    auto *self = static_cast<WaylandConnection *>(data);
    self->globals.removeIf([name](const Global &global) { return global.name == name; });
}

void *WaylandConnection::bind(const wl_interface *interface, quint32 maxVersion) const
{
    for (const Global &global : globals) {
        // Binding above the advertised version is a protocol error: 4 offered with a maximum of 1
        // binds 1, and 1 offered with a maximum of 3 binds 1.
        if (global.interface == interface->name)
            return wl_registry_bind(registry, global.name, interface, std::min(global.version, maxVersion));
    }
    return nullptr;
}

bool WaylandConnection::roundtrip()
{
    return wl_display_roundtrip(connection) >= 0;
}

bool WaylandConnection::flush()
{
    // A full socket buffer also makes the flush fail, but sets no display error; the rest stays
    // queued and the connection still counts as working.
    return wl_display_flush(connection) >= 0 || wl_display_get_error(connection) == 0;
}

void WaylandConnection::dispatchPending()
{
    if (wl_display_get_error(connection) != 0) {
        // A broken socket stays readable, so the notifier would fire without end.
        notifier->setEnabled(false);
        return;
    }
    // Preparing a read fails while events are queued, so those are dispatched first. Once it
    // succeeds, it must be paired with a read or a cancel.
    while (wl_display_prepare_read(connection) != 0)
        wl_display_dispatch_pending(connection);
    wl_display_flush(connection);
    // The zero timeout keeps the event loop from waiting if a roundtrip has already taken the
    // data.
    pollfd readable{wl_display_get_fd(connection), POLLIN, 0};
    if (poll(&readable, 1, 0) > 0)
        wl_display_read_events(connection);
    else
        wl_display_cancel_read(connection);
    // Reading merely queues the events; this runs their listeners.
    wl_display_dispatch_pending(connection);
}
