#pragma once

#include "Platform/KeyEventPoster.h"

#include <memory>

// Posts through the primary poster and, when that cannot, through the fallback.
// Either may be absent.
class FallbackKeyEventPoster : public KeyEventPoster {
public:
    FallbackKeyEventPoster(std::shared_ptr<KeyEventPoster> primary, std::shared_ptr<KeyEventPoster> fallback)
        : primary(std::move(primary)), fallback(std::move(fallback))
    {
    }

    bool postKeyPress(quint16 keyCode, quint64 flags) override
    {
        if (primary && primary->postKeyPress(keyCode, flags))
            return true;
        return fallback && fallback->postKeyPress(keyCode, flags);
    }

private:
    std::shared_ptr<KeyEventPoster> primary;
    std::shared_ptr<KeyEventPoster> fallback;
};
