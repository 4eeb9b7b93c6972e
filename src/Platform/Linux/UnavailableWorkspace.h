#pragma once

#include "Platform/Workspace.h"

#include <QDesktopServices>

// A desktop that tells no one which application is in front: there is never a
// frontmost application, so nothing stale is reported. Addresses still open.
class UnavailableWorkspace : public Workspace {
public:
    std::shared_ptr<RunningApplication> frontmostApplication() override { return nullptr; }
    bool openURL(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};
