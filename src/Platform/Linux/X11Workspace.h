#pragma once

#include "Platform/Workspace.h"

class X11Display;

// The X desktop through EWMH: the active window is the application in front,
// with its process when the window names one (else process id 0); activation
// asks the window manager to activate that window, and the application is
// gone once the window is.
class X11Workspace : public Workspace {
public:
    X11Workspace();
    ~X11Workspace() override;

    // None without an X display or an active window.
    std::shared_ptr<RunningApplication> frontmostApplication() override;
    bool openURL(const QUrl &url) override;

private:
    std::shared_ptr<X11Display> display;
};
