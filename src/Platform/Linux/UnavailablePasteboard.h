#pragma once

#include "Platform/Pasteboard.h"

// A desktop whose clipboard cannot be reached without focus: it reads empty and
// every write fails, so a paste never goes out with the wrong contents.
class UnavailablePasteboard : public Pasteboard {
public:
    QList<Item> items() const override { return {}; }
    void clearContents() override {}
    bool writeString(const QString &) override { return false; }
    bool writeItems(const QList<Item> &) override { return false; }
};
