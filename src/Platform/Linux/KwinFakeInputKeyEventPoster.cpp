/*
 * Presses key chords through KWin's fake input protocol. The constructor binds the object and
 * authenticates; postKeyPress turns a key code and flags into a chord and sends its key events. A
 * set fakeInput implies a connection, which the destructor and postKeyPress rely on.
 */
#include "Platform/Linux/KwinFakeInputKeyEventPoster.h"

#include "Platform/Linux/EvdevKeyChord.h"
#include "Platform/Linux/WaylandConnection.h"

#include <fake-input-client-protocol.h>
#include <wayland-client.h>

namespace {

// keyboard_key came with version 4.
constexpr quint32 keyboardVersion = 4;

} // namespace

KwinFakeInputKeyEventPoster::KwinFakeInputKeyEventPoster(std::shared_ptr<WaylandConnection> connection)
    : connection(std::move(connection))
{
    if (!this->connection)
        return;
    fakeInput = static_cast<org_kde_kwin_fake_input *>(
        this->connection->bind(&org_kde_kwin_fake_input_interface, keyboardVersion));
    // An object bound at version 3, say, has no keyboard_key request, so it is given up and
    // treated like a missing grant.
    if (fakeInput && wl_proxy_get_version(reinterpret_cast<wl_proxy *>(fakeInput)) < keyboardVersion) {
        org_kde_kwin_fake_input_destroy(fakeInput);
        fakeInput = nullptr;
    }
    if (!fakeInput) {
        qWarning("Zorvan: KWin does not grant its fake input to this program (install Zorvan with `make install` "
                 "for KWin's .desktop grant), so without uinput the paste keys cannot be pressed.");
        return;
    }
    // Must precede the first key. The flush sends it now, as nothing here waits for an answer.
    org_kde_kwin_fake_input_authenticate(fakeInput, "Zorvan", "Paste dictated text");
    this->connection->flush();
}

KwinFakeInputKeyEventPoster::~KwinFakeInputKeyEventPoster()
{
    if (fakeInput) {
        org_kde_kwin_fake_input_destroy(fakeInput);
        connection->flush();
    }
}

bool KwinFakeInputKeyEventPoster::postKeyPress(quint16 keyCode, quint64 flags)
{
    const auto chord = EvdevKeyChord::of(keyCode, flags);
    if (!fakeInput || !chord)
        return false;
    const bool sent = chord->post([this](quint32 key, bool pressed) {
        org_kde_kwin_fake_input_keyboard_key(fakeInput, key,
                                             pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        return true;
    });
    // The key requests are only queued until the roundtrip sends them and waits for KWin to handle
    // them.
    return sent && connection->roundtrip();
}
