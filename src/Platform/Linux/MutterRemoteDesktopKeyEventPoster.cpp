#include "Platform/Linux/MutterRemoteDesktopKeyEventPoster.h"

#include "Platform/Linux/MutterRemoteDesktopSession.h"

#include <linux/input-event-codes.h>

MutterRemoteDesktopKeyEventPoster::MutterRemoteDesktopKeyEventPoster(
    std::shared_ptr<MutterRemoteDesktopSession> session)
    : session(std::move(session))
{
}

bool MutterRemoteDesktopKeyEventPoster::postKeyPress(quint16 keyCode, quint64 flags)
{
    quint32 key = 0;
    if (keyCode == deleteKeyCode)
        key = KEY_BACKSPACE;
    else if (keyCode == vKeyCode)
        key = KEY_V;
    else
        return false;
    const bool control = (flags & commandFlag) != 0;
    if (control && !session->notifyKeycode(KEY_LEFTCTRL, true))
        return false;
    const bool sent = session->notifyKeycode(key, true) && session->notifyKeycode(key, false);
    if (control)
        session->notifyKeycode(KEY_LEFTCTRL, false);
    return sent;
}
