#pragma once

#include "Platform/KeyEventPoster.h"

#include <memory>

class WaylandConnection;
struct org_kde_kwin_fake_input;

// Keys through KWin's fake input (KDE without uinput), as evdev key codes.
// KWin offers it only to a client its installed .desktop entry grants it to;
// without the grant nothing is posted.
class KwinFakeInputKeyEventPoster : public KeyEventPoster {
public:
    explicit KwinFakeInputKeyEventPoster(std::shared_ptr<WaylandConnection> connection);
    ~KwinFakeInputKeyEventPoster() override;
    KwinFakeInputKeyEventPoster(const KwinFakeInputKeyEventPoster &) = delete;
    KwinFakeInputKeyEventPoster &operator=(const KwinFakeInputKeyEventPoster &) = delete;

    bool isAvailable() const { return fakeInput != nullptr; }
    bool postKeyPress(quint16 keyCode, quint64 flags) override;

private:
    std::shared_ptr<WaylandConnection> connection;
    org_kde_kwin_fake_input *fakeInput = nullptr;
};
