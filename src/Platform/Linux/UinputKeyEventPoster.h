#pragma once

#include "Platform/KeyEventPoster.h"

#include <memory>

class EvdevKeyboardEventSource;

// Posts Delete (BackSpace) and the paste shortcut (Control+V) as key codes on
// the trigger's virtual keyboard, so they mean the same under every layout and
// on every desktop that takes uinput input. Posts nothing, and answers false,
// while that keyboard is not open (the trigger is not running).
class UinputKeyEventPoster : public KeyEventPoster {
public:
    explicit UinputKeyEventPoster(std::shared_ptr<EvdevKeyboardEventSource> keyboard);

    bool postKeyPress(quint16 keyCode, quint64 flags) override;

private:
    std::shared_ptr<EvdevKeyboardEventSource> m_keyboard;
};
