#pragma once

#include "Platform/InputSourceProvider.h"

// A desktop whose keyboard layout cannot be read: there is no current source.
class UnavailableInputSourceProvider : public InputSourceProvider {
    Q_OBJECT
public:
    using InputSourceProvider::InputSourceProvider;
    std::optional<InputSource> currentInputSource() const override { return std::nullopt; }
};
