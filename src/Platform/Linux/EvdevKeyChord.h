#pragma once

#include "Platform/KeyEventPoster.h"

#include <functional>
#include <linux/input-event-codes.h>
#include <optional>

// A key press a desktop takes as evdev key codes (layout-proof for the paste
// shortcut): Delete is BackSpace, V is the V key, the command flag is Control.
struct EvdevKeyChord {
    quint32 key = 0;
    bool control = false;

    // Nothing for keys that are not posted.
    static std::optional<EvdevKeyChord> of(quint16 keyCode, quint64 flags)
    {
        if (keyCode != KeyEventPoster::deleteKeyCode && keyCode != KeyEventPoster::vKeyCode)
            return std::nullopt;
        return EvdevKeyChord{keyCode == KeyEventPoster::deleteKeyCode ? quint32(KEY_BACKSPACE) : quint32(KEY_V),
                             (flags & KeyEventPoster::commandFlag) != 0};
    }

    // Presses and releases the chord through send(key, pressed); false when a press could not be sent.
    bool post(const std::function<bool(quint32, bool)> &send) const
    {
        if (control && !send(KEY_LEFTCTRL, true))
            return false;
        const bool sent = send(key, true) && send(key, false);
        if (control)
            send(KEY_LEFTCTRL, false);
        return sent;
    }
};
