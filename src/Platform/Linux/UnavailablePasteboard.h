#pragma once

#include "Platform/Pasteboard.h"

// Stands in where the clipboard cannot be reached: empty, and writes fail.
class UnavailablePasteboard : public Pasteboard {
public:
    QList<Item> items() const override { return {}; }
    void clearContents() override {}
    bool writeString(const QString &) override { return false; }
    bool writeItems(const QList<Item> &) override { return false; }
};
