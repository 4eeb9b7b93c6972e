#pragma once

#include "Platform/Pasteboard.h"

#include <memory>

class MutterRemoteDesktopSession;

// GNOME's clipboard through a mutter remote desktop session: read, owned and
// restored without focus. Wayland keeps one item, so items() answers one item
// with every type the owner offers, and writeItems() owns one item holding the
// first item's types plus those of later items not yet there. Cleared, it is
// owned with a placeholder type no application pastes, since mutter would offer
// its copy of the last text again. When GNOME refuses the session the clipboard
// reads empty and writes fail.
class MutterRemoteDesktopPasteboard : public Pasteboard {
public:
    explicit MutterRemoteDesktopPasteboard(std::shared_ptr<MutterRemoteDesktopSession> session);

    QList<Item> items() const override;
    void clearContents() override;
    bool writeString(const QString &text) override;
    bool writeItems(const QList<Item> &items) override;

private:
    std::shared_ptr<MutterRemoteDesktopSession> session;
};
