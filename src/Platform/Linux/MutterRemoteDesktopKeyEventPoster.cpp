#include "Platform/Linux/MutterRemoteDesktopKeyEventPoster.h"

#include "Platform/Linux/EvdevKeyChord.h"
#include "Platform/Linux/MutterRemoteDesktopSession.h"

#include <unistd.h>

namespace {

constexpr useconds_t modifierSettleUs = 20000;

} // namespace

MutterRemoteDesktopKeyEventPoster::MutterRemoteDesktopKeyEventPoster(
    std::shared_ptr<MutterRemoteDesktopSession> session)
    : session(std::move(session))
{
}

bool MutterRemoteDesktopKeyEventPoster::postKeyPress(quint16 keyCode, quint64 flags)
{
    const auto chord = EvdevKeyChord::of(keyCode, flags);
    return chord && chord->post([this](quint32 key, bool pressed) {
        const bool sent = session->notifyKeycode(key, pressed);
        // GNOME Shell may take a key that follows a modifier at once before the modifier itself.
        if (sent && pressed && key == KEY_LEFTCTRL)
            ::usleep(modifierSettleUs);
        return sent;
    });
}
