#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>

// The whole system's keyboard as the trigger needs it: modifier-flag changes
// through global and local monitors, and a key-down/key-up tap that may
// swallow events. Everything is delivered on the main thread.
class KeyboardEventSource {
public:
    // Identifies an installed monitor or tap.
    using Token = quint64;

    // The function-key (Fn) bit, in both flags events and key events.
    static constexpr quint64 functionKeyFlag = 0x800000;
    static constexpr quint16 spaceKeyCode = 49;

    // A change of the modifier flags.
    struct FlagsEvent {
        quint64 modifierFlags = 0;
    };

    // What a key tap is handed.
    struct KeyEvent {
        enum class Type : quint32 {
            keyDown = 10,
            keyUp = 11,
            // The system switched the tap off: its callback was too slow, or
            // user input demanded it. The tap stays off until enabled again.
            tapDisabledByTimeout = 0xFFFFFFFE,
            tapDisabledByUserInput = 0xFFFFFFFF,
            other = 0,
        };

        Type type = Type::other;
        quint16 keyCode = 0;
        // Non-zero for a key-down the keyboard's auto-repeat produced.
        qint64 autorepeat = 0;
        quint64 flags = 0;
    };

    enum class Verdict {
        passOn,
        swallow,
    };

    using FlagsHandler = std::function<void(const FlagsEvent &)>;
    using KeyTapCallback = std::function<Verdict(const KeyEvent &)>;

    virtual ~KeyboardEventSource() = default;

    // Monitors modifier-flag changes sent to other applications. None when the
    // platform gives no monitor.
    virtual std::optional<Token> addGlobalFlagsMonitor(FlagsHandler handler) = 0;
    // Monitors modifier-flag changes sent to this application; the events are
    // always delivered on to it. None when the platform gives no monitor.
    virtual std::optional<Token> addLocalFlagsMonitor(FlagsHandler handler) = 0;
    virtual void removeMonitor(Token monitor) = 0;

    // Creates a tap in front of every application for key-down and key-up
    // events (and the tap-disabled notifications). It delivers nothing until
    // enabled. None when it cannot be created (no permission to read and
    // re-emit the keyboard).
    virtual std::optional<Token> createKeyTap(KeyTapCallback callback) = 0;
    virtual void enableKeyTap(Token tap, bool enabled) = 0;
    // Removes the tap for good; its callback is never called again.
    virtual void invalidateKeyTap(Token tap) = 0;

    // Whether Space is down on the keyboard right now, whether or not a tap saw
    // its events (a tap switched off misses them).
    virtual bool isSpaceKeyDown() const = 0;
};
