/*
 * Reads and sets the clipboard through Wayland objects whose callbacks and public calls share one
 * object's state. For reading, the compositor introduces an offer, names its types one by one and
 * then makes it the selection; items() later pulls each type's bytes through a pipe. For writing,
 * setSelection() announces a source with its types and keeps the bytes, and sendRequested() hands
 * them out when a client pastes. The callbacks run while the connection dispatches events, so
 * state they need must be in place before a roundtrip.
 */
#include "Platform/Linux/DataControlPasteboard.h"

#include "Platform/Linux/DescriptorTransfer.h"
#include "Platform/Linux/SelectionContents.h"
#include "Platform/Linux/WaylandConnection.h"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

namespace {

// A clipboard owner that does not answer in time gives nothing for the types
// still unread: a stuck owner must not hold the main thread for long.
constexpr std::chrono::milliseconds readTimeout{1500};
// A paste is served on the thread that dispatches the events, so a reader that stops taking data
// can hold that thread for this long per request.
constexpr std::chrono::milliseconds writeTimeout{1000};

// Clients ask for text under different names, MIME types or the older X11 targets, so
// writeString() offers the same UTF-8 bytes under each of these.
const QStringList &plainTextTypes()
{
    static const QStringList types{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                   QStringLiteral("UTF8_STRING"), QStringLiteral("TEXT"), QStringLiteral("STRING")};
    return types;
}

DataControlPasteboard *self(void *data)
{
    return static_cast<DataControlPasteboard *>(data);
}

const zwlr_data_control_offer_v1_listener offerListener{
    [](void *data, zwlr_data_control_offer_v1 *offer, const char *type) { self(data)->typeOffered(offer, type); },
};

// Entries are matched to the protocol's events by position: data_offer, selection, finished,
// primary_selection.
const zwlr_data_control_device_v1_listener deviceListener{
    [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        self(data)->offerIntroduced(offer);
    },
    [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        self(data)->selectionChanged(offer);
    },
    [](void *data, zwlr_data_control_device_v1 *) { self(data)->deviceFinished(); },
    // The primary selection is not the clipboard.
    [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
        // Null means the primary selection was cleared. Otherwise the offer was introduced like
        // any other and sits in `offers`, so it has to be destroyed here.
        if (offer)
            self(data)->discardOffer(offer);
    },
};

const zwlr_data_control_source_v1_listener sourceListener{
    [](void *data, zwlr_data_control_source_v1 *source, const char *type, int32_t fd) {
        self(data)->sendRequested(source, type, fd);
    },
    [](void *data, zwlr_data_control_source_v1 *source) { self(data)->sourceCancelled(source); },
};

} // namespace

DataControlPasteboard::DataControlPasteboard(std::shared_ptr<WaylandConnection> waylandConnection)
    : connection(std::move(waylandConnection))
{
    // An early return leaves device null, which isAvailable() reports and the public calls check
    // first.
    if (!connection || !connection->seat())
        return;
    // Version 2 added the primary-selection event, the fourth entry of deviceListener.
    manager = static_cast<zwlr_data_control_manager_v1 *>(connection->bind(&zwlr_data_control_manager_v1_interface, 2));
    if (!manager)
        return;
    device = zwlr_data_control_manager_v1_get_data_device(manager, connection->seat());
    // Attached before the roundtrip, or the events it dispatches would find no handler.
    zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
    // The current selection arrives right after binding.
    connection->roundtrip();
}

DataControlPasteboard::~DataControlPasteboard()
{
    dropOwnSource();
    for (const Offer &offer : offers)
        zwlr_data_control_offer_v1_destroy(offer.offer);
    if (device)
        zwlr_data_control_device_v1_destroy(device);
    if (manager)
        zwlr_data_control_manager_v1_destroy(manager);
    // The destroy requests above are only buffered; the flush sends them.
    if (connection)
        connection->flush();
}

void DataControlPasteboard::offerIntroduced(zwlr_data_control_offer_v1 *offer)
{
    offers.append(Offer{offer, {}});
    // The type events follow the introduction directly, so the listener cannot wait until the
    // offer becomes the selection.
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, this);
}

void DataControlPasteboard::typeOffered(zwlr_data_control_offer_v1 *offer, const char *type)
{
    // A type named twice is kept once, so items() does not fetch it again.
    for (Offer &known : offers) {
        if (known.offer == offer && !known.types.contains(QString::fromUtf8(type)))
            known.types.append(QString::fromUtf8(type));
    }
}

void DataControlPasteboard::selectionChanged(zwlr_data_control_offer_v1 *offer)
{
    // The offer being replaced is ours to destroy. A null offer means the clipboard is now empty.
    if (selection && selection != offer)
        discardOffer(selection);
    selection = offer;
}

void DataControlPasteboard::discardOffer(zwlr_data_control_offer_v1 *offer)
{
    // The entry goes before the proxy, so that no entry keeps a pointer to a destroyed offer.
    offers.removeIf([offer](const Offer &known) { return known.offer == offer; });
    if (selection == offer)
        selection = nullptr;
    zwlr_data_control_offer_v1_destroy(offer);
}

void DataControlPasteboard::deviceFinished()
{
    // The seat went away: the device is of no further use.
    if (selection)
        discardOffer(selection);
    zwlr_data_control_device_v1_destroy(device);
    device = nullptr;
}

void DataControlPasteboard::sendRequested(zwlr_data_control_source_v1 *source, const char *type, int fd)
{
    const QString wanted = QString::fromUtf8(type);
    QByteArray data;
    if (source == ownSource) {
        for (const auto &[offered, bytes] : ownContents) {
            if (offered == wanted) {
                data = bytes;
                break;
            }
        }
    }
    // A source that is not the current one, or a type it does not hold, leaves data empty: the
    // reader then sees an immediate end instead of waiting.
    DescriptorTransfer::writeAll(fd, data, std::chrono::steady_clock::now() + writeTimeout);
    close(fd);
}

void DataControlPasteboard::sourceCancelled(zwlr_data_control_source_v1 *source)
{
    // Another client took the selection. Forgetting our source makes items() read the compositor's
    // offer again.
    if (source == ownSource) {
        dropOwnSource();
        return;
    }
    zwlr_data_control_source_v1_destroy(source);
}

void DataControlPasteboard::dropOwnSource()
{
    if (ownSource)
        zwlr_data_control_source_v1_destroy(ownSource);
    ownSource = nullptr;
    ownContents.clear();
}

QList<Pasteboard::Item> DataControlPasteboard::items() const
{
    if (!device)
        return {};
    // A selection another client set a moment ago is known once the compositor answered.
    connection->roundtrip();
    // While we hold the selection its data is ours: reading it through the
    // compositor would wait for this very thread to write it.
    if (ownSource)
        return ownContents.isEmpty() ? QList<Item>{} : QList<Item>{ownContents};
    if (!selection)
        return {};
    QStringList types;
    for (const Offer &offer : offers) {
        if (offer.offer == selection)
            types = offer.types;
    }
    Item item;
    // One deadline covers the types together: if the first takes 1400 ms, the others share the
    // remaining 100 ms.
    const auto deadline = std::chrono::steady_clock::now() + readTimeout;
    for (const QString &type : types) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            continue;
        zwlr_data_control_offer_v1_receive(selection, type.toUtf8().constData(), fds[1]);
        // The receive request must leave the buffer before we wait for its answer. Our copy of the
        // write end is closed next, since the read ends only when no writer is left.
        connection->flush();
        close(fds[1]);
        const auto data = DescriptorTransfer::readUntilClosed(fds[0], deadline);
        close(fds[0]);
        // A type that came empty, late or with an error is left out; the others still count.
        if (data && !data->isEmpty())
            item.append({type, *data});
    }
    if (item.isEmpty())
        return {};
    return {item};
}

void DataControlPasteboard::clearContents()
{
    if (!device)
        return;
    zwlr_data_control_device_v1_set_selection(device, nullptr);
    dropOwnSource();
    connection->roundtrip();
}

bool DataControlPasteboard::writeString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    Item item;
    for (const QString &type : plainTextTypes())
        item.append({type, utf8});
    return setSelection(item);
}

bool DataControlPasteboard::writeItems(const QList<Item> &items)
{
    const Item merged = SelectionContents::merged(items);
    // With nothing to offer, the clipboard is emptied instead, which counts as success as long as
    // there is a device.
    if (merged.isEmpty()) {
        clearContents();
        return device != nullptr;
    }
    return setSelection(merged);
}

bool DataControlPasteboard::setSelection(const Item &contents)
{
    if (!device)
        return false;
    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
    // The types must be announced before set_selection; the protocol treats a later offer as an
    // error.
    for (const auto &[type, data] : contents)
        zwlr_data_control_source_v1_offer(source, type.toUtf8().constData());
    zwlr_data_control_device_v1_set_selection(device, source);
    // Destroyed after the new selection is set, so the clipboard never goes empty in between.
    if (ownSource)
        zwlr_data_control_source_v1_destroy(ownSource);
    // Both fields are set before the roundtrip, which may already dispatch a paste request for
    // them. It may also dispatch a cancellation, which clears ownSource; the comparison below then
    // reports that the selection was lost.
    ownSource = source;
    ownContents = contents;
    // Once this returns the compositor has the new selection, so a paste right after gets it.
    return connection->roundtrip() && ownSource == source;
}
