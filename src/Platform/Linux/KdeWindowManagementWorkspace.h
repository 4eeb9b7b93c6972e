#pragma once

#include "Platform/Workspace.h"

#include <QList>

class WaylandConnection;
struct org_kde_plasma_window;
struct org_kde_plasma_window_management;

// The application in front on KDE: the window KWin's window list marks
// active, with its process and app id; activation asks KWin to make that
// window active again. KWin offers the list only to a client its installed
// .desktop entry grants it to; without it there is never an application in front.
class KdeWindowManagementWorkspace : public Workspace {
public:
    explicit KdeWindowManagementWorkspace(std::shared_ptr<WaylandConnection> connection);
    ~KdeWindowManagementWorkspace() override;
    KdeWindowManagementWorkspace(const KdeWindowManagementWorkspace &) = delete;
    KdeWindowManagementWorkspace &operator=(const KdeWindowManagementWorkspace &) = delete;

    bool isAvailable() const { return management != nullptr; }
    std::shared_ptr<RunningApplication> frontmostApplication() override;
    bool openURL(const QUrl &url) override;

    struct Window;

private:
    void addWindow(org_kde_plasma_window *proxy);

    std::shared_ptr<WaylandConnection> connection;
    org_kde_plasma_window_management *management = nullptr;
    QList<std::shared_ptr<Window>> windows;
};
