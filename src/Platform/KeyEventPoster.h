#pragma once

#include <QtGlobal>

// Synthesized key presses sent to the application in front.
class KeyEventPoster {
public:
    // Key codes and flags in the keyboard's own numbering; adapters map them
    // (Delete is BackSpace, Command+V is the paste shortcut: Control+V, or the
    // one a terminal in front pastes with on X11).
    static constexpr quint16 deleteKeyCode = 51;
    static constexpr quint16 vKeyCode = 9;
    static constexpr quint64 commandFlag = 0x100000;

    virtual ~KeyEventPoster() = default;
    // Posts a key-down then a key-up with the given flags. False, with nothing
    // posted, when the events cannot be made.
    virtual bool postKeyPress(quint16 keyCode, quint64 flags) = 0;
};
