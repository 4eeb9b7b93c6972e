#pragma once

#include "Platform/Workspace.h"

class X11Display;

// The X desktop through EWMH: the active window's process is the application
// in front; activation asks the window manager to activate that window.
class X11Workspace : public Workspace {
public:
    X11Workspace();
    ~X11Workspace() override;

    // None without an X display, an active window or its process id.
    std::shared_ptr<RunningApplication> frontmostApplication() override;
    bool openURL(const QUrl &url) override;

private:
    std::shared_ptr<X11Display> display;
};
