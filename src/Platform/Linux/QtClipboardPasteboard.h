#pragma once

#include "Platform/Pasteboard.h"

// The CLIPBOARD selection through QClipboard. An X11 clipboard holds one item:
// items() answers it with every format the owner offers, and writeItems()
// writes one item holding the first item's formats plus those of later items
// whose types are not yet there (the first item's data wins for a type).
class QtClipboardPasteboard : public Pasteboard {
public:
    QList<Item> items() const override;
    void clearContents() override;
    bool writeString(const QString &text) override;
    bool writeItems(const QList<Item> &items) override;
};
