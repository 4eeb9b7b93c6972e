#include "Platform/Linux/MutterRemoteDesktopKeyEventPoster.h"

#include "Platform/Linux/EvdevKeyChord.h"
#include "Platform/Linux/MutterRemoteDesktopSession.h"

MutterRemoteDesktopKeyEventPoster::MutterRemoteDesktopKeyEventPoster(
    std::shared_ptr<MutterRemoteDesktopSession> session)
    : session(std::move(session))
{
}

bool MutterRemoteDesktopKeyEventPoster::postKeyPress(quint16 keyCode, quint64 flags)
{
    const auto chord = EvdevKeyChord::of(keyCode, flags);
    return chord && chord->post([this](quint32 key, bool pressed) { return session->notifyKeycode(key, pressed); });
}
