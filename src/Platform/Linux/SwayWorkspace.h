#pragma once

#include "Platform/Workspace.h"

class SwayIpc;

// The sway desktop through its IPC: the focused window's process is the
// application in front; activation focuses that process's window.
class SwayWorkspace : public Workspace {
public:
    // An empty path reads $SWAYSOCK.
    explicit SwayWorkspace(const QString &socketPath = {});
    ~SwayWorkspace() override;

    // None when sway cannot be reached or no window (or one without a process) has focus.
    std::shared_ptr<RunningApplication> frontmostApplication() override;
    bool openURL(const QUrl &url) override;

private:
    std::shared_ptr<SwayIpc> ipc;
};
