/*
 * Translates a key code and flags into an evdev chord and passes it to the shared keyboard as one
 * stroke, adding left Control when the chord asks for it.
 */
#include "Platform/Linux/UinputKeyEventPoster.h"

#include "Platform/Linux/EvdevKeyChord.h"
#include "Platform/Linux/EvdevKeyboardEventSource.h"

#include <linux/input-event-codes.h>

UinputKeyEventPoster::UinputKeyEventPoster(std::shared_ptr<EvdevKeyboardEventSource> keyboard)
    : m_keyboard(std::move(keyboard))
{
}

bool UinputKeyEventPoster::postKeyPress(quint16 keyCode, quint64 flags)
{
    const std::optional<EvdevKeyChord> chord = EvdevKeyChord::of(keyCode, flags);
    // Flags other than commandFlag refuse the press instead of being ignored.
    if (!chord || (flags & ~commandFlag))
        return false;
    std::vector<quint16> modifiers;
    if (chord->control)
        modifiers.push_back(KEY_LEFTCTRL);
    return m_keyboard->postKeyStroke(quint16(chord->key), modifiers);
}
