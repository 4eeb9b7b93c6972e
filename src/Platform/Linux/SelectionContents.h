#pragma once

#include "Platform/Pasteboard.h"

#include <algorithm>

// What a desktop with one selection (no items) is given for several items.
struct SelectionContents {
    // Every type once, from the first item that offers it, in item order.
    static Pasteboard::Item merged(const QList<Pasteboard::Item> &items)
    {
        Pasteboard::Item merged;
        for (const Pasteboard::Item &item : items) {
            for (const auto &typeAndData : item) {
                const bool present = std::any_of(merged.cbegin(), merged.cend(), [&](const auto &existing) {
                    return existing.first == typeAndData.first;
                });
                if (!present)
                    merged.append(typeAndData);
            }
        }
        return merged;
    }
};
