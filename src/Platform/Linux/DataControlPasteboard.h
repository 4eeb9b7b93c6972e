#pragma once

#include "Platform/Pasteboard.h"

#include <QStringList>
#include <memory>

class WaylandConnection;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

// The Wayland clipboard through wlroots' data-control protocol, which reads and
// sets the selection without keyboard focus. Without the protocol the clipboard
// reads empty and writes fail.
class DataControlPasteboard : public Pasteboard {
public:
    explicit DataControlPasteboard(std::shared_ptr<WaylandConnection> connection);
    ~DataControlPasteboard() override;

    bool isAvailable() const { return device != nullptr; }

    // One item with every type the selection offers and delivers data for.
    QList<Item> items() const override;
    void clearContents() override;
    bool writeString(const QString &text) override;
    // All items become one selection (the first item offering a type gives its data).
    bool writeItems(const QList<Item> &items) override;

    // Wire callbacks.
    struct Offer {
        zwlr_data_control_offer_v1 *offer;
        QStringList types;
    };
    void offerIntroduced(zwlr_data_control_offer_v1 *offer);
    void typeOffered(zwlr_data_control_offer_v1 *offer, const char *type);
    void selectionChanged(zwlr_data_control_offer_v1 *offer);
    void discardOffer(zwlr_data_control_offer_v1 *offer);
    void deviceFinished();
    void sendRequested(zwlr_data_control_source_v1 *source, const char *type, int fd);
    void sourceCancelled(zwlr_data_control_source_v1 *source);

private:
    bool setSelection(const Item &contents);
    void dropOwnSource();

    std::shared_ptr<WaylandConnection> connection;
    zwlr_data_control_manager_v1 *manager = nullptr;
    zwlr_data_control_device_v1 *device = nullptr;
    QList<Offer> offers;                             // introduced, their types arriving
    zwlr_data_control_offer_v1 *selection = nullptr; // the clipboard's current offer
    zwlr_data_control_source_v1 *ownSource = nullptr;
    Item ownContents; // what ownSource serves while it holds the selection
};
