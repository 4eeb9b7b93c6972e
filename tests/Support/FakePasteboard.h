/*
 * Keeps clipboard items in a list and, after each successful change, stores a timed copy of the
 * whole list in the history. Tests can thus see the intermediate states of a sequence such as
 * clear, write, restore, and not only its end. Either kind of write can be made to fail.
 */
#pragma once

#include "Platform/Pasteboard.h"

#include <chrono>
#include <optional>

// An in-memory clipboard that keeps a timed history of every change.
class FakePasteboard : public Pasteboard {
public:
    static inline const QString plainTextType = QStringLiteral("text/plain");

    enum class Operation { clear, writeString, writeItems };
    struct Change {
        Operation operation;
        std::chrono::steady_clock::time_point at;
        QList<Item> contentsAfter;
    };

    QList<Item> items() const override { return contents; }
    void clearContents() override
    {
        contents.clear();
        record(Operation::clear);
    }
    bool writeString(const QString &text) override
    {
        // A refused write changes neither the contents nor the history.
        if (!writeStringSucceeds)
            return false;
        // Adds to what is there; replacing the contents takes a clearContents() first.
        contents.append(Item{{plainTextType, text.toUtf8()}});
        record(Operation::writeString);
        return true;
    }
    bool writeItems(const QList<Item> &newItems) override
    {
        if (!writeItemsSucceeds)
            return false;
        contents.append(newItems);
        record(Operation::writeItems);
        return true;
    }

    // The plain text of the first item that has one.
    std::optional<QString> string() const
    {
        for (const Item &item : contents)
            for (const auto &[type, data] : item)
                if (type == plainTextType)
                    return QString::fromUtf8(data);
        return std::nullopt;
    }

    QList<Item> contents;
    bool writeStringSucceeds = true;
    bool writeItemsSucceeds = true;
    QList<Change> changes;

private:
    // Must run after the change, since it copies the contents as they are now.
    void record(Operation operation) { changes.append({operation, std::chrono::steady_clock::now(), contents}); }
};
