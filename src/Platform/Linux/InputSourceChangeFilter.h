#pragma once

#include "Platform/InputSourceProvider.h"

// Turns a desktop's notices into changes of the selected source: several
// notices for one switch, or a list rewritten with the same source in front,
// are one change at most. A source without an id is told apart by its name.
class InputSourceChangeFilter {
public:
    explicit InputSourceChangeFilter(const std::optional<InputSourceProvider::InputSource> &current)
        : announced(idOf(current))
    {
    }

    // Whether the source in front now differs from the one last announced.
    bool changed(const std::optional<InputSourceProvider::InputSource> &current)
    {
        const std::optional<QString> id = idOf(current);
        if (id == announced)
            return false;
        announced = id;
        return true;
    }

private:
    static std::optional<QString> idOf(const std::optional<InputSourceProvider::InputSource> &source)
    {
        if (!source)
            return std::nullopt;
        return source->sourceID ? source->sourceID : source->localizedName;
    }

    std::optional<QString> announced;
};
