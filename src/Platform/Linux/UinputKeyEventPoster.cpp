#include "Platform/Linux/UinputKeyEventPoster.h"

#include "Platform/Linux/EvdevKeyboardEventSource.h"

#include <linux/input-event-codes.h>

UinputKeyEventPoster::UinputKeyEventPoster(std::shared_ptr<EvdevKeyboardEventSource> keyboard)
    : m_keyboard(std::move(keyboard))
{
}

bool UinputKeyEventPoster::postKeyPress(quint16 keyCode, quint64 flags)
{
    quint16 evdevKeyCode = 0;
    switch (keyCode) {
    case deleteKeyCode:
        evdevKeyCode = KEY_BACKSPACE;
        break;
    case vKeyCode:
        evdevKeyCode = KEY_V;
        break;
    default:
        return false;
    }
    if (flags & ~commandFlag)
        return false;
    std::vector<quint16> modifiers;
    if (flags & commandFlag)
        modifiers.push_back(KEY_LEFTCTRL);
    return m_keyboard->postKeyStroke(evdevKeyCode, modifiers);
}
