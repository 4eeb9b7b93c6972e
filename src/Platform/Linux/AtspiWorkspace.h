#pragma once

#include "Platform/Workspace.h"

#include <chrono>
#include <functional>

// The application in front as accessibility reports it, for desktops that tell
// no one else (GNOME on Wayland): the process of the frame that last sent
// window:activate, until that frame sends window:deactivate. An application
// without accessibility sends nothing, so while it is in front the answer is
// none, never the application before it. Nothing can bring a window back, so
// activation succeeds only while its application is still the active one.
class AtspiWorkspace : public Workspace {
public:
    // How long the first call waits for the listener and the first look for the active frame.
    static constexpr std::chrono::milliseconds startTimeLimit{1000};

    // connect: whether AT-SPI is up (the accessibility adapter connects it);
    // asked until it answers yes, since AT-SPI may be called only once it is.
    explicit AtspiWorkspace(std::function<bool()> connect);
    ~AtspiWorkspace() override;
    AtspiWorkspace(const AtspiWorkspace &) = delete;
    AtspiWorkspace &operator=(const AtspiWorkspace &) = delete;

    std::shared_ptr<RunningApplication> frontmostApplication() override;
    bool openURL(const QUrl &url) override;

    struct ActiveWindow;

private:
    bool ensureListening();

    std::function<bool()> connect;
    std::shared_ptr<ActiveWindow> active;
    bool isListening = false;
};
