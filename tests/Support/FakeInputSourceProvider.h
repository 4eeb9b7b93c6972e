#pragma once

#include "Platform/InputSourceProvider.h"

// A keyboard input source set by the test; `select` also announces the change.
class FakeInputSourceProvider : public InputSourceProvider {
public:
    using InputSourceProvider::InputSourceProvider;

    std::optional<InputSource> currentInputSource() const override { return source; }

    void select(std::optional<InputSource> newSource)
    {
        source = std::move(newSource);
        Q_EMIT selectedInputSourceChanged();
    }

    std::optional<InputSource> source;
};
