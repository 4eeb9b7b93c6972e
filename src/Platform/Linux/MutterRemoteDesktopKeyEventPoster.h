#pragma once

#include "Platform/KeyEventPoster.h"

#include <memory>

class MutterRemoteDesktopSession;

// Keys pressed through a mutter remote desktop session (GNOME without uinput):
// evdev key codes, so the paste shortcut does not depend on the layout. Delete
// is BackSpace and Command+V is Control+V; other keys are not posted.
class MutterRemoteDesktopKeyEventPoster : public KeyEventPoster {
public:
    explicit MutterRemoteDesktopKeyEventPoster(std::shared_ptr<MutterRemoteDesktopSession> session);

    bool postKeyPress(quint16 keyCode, quint64 flags) override;

private:
    std::shared_ptr<MutterRemoteDesktopSession> session;
};
