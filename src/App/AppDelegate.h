#pragma once

#include "Platform/ApplicationShell.h"

#include <QObject>
#include <functional>
#include <memory>

// Decides how the application presents itself: a regular application with
// its main window, or, once no main window is visible, a background one that
// keeps running with its tray icon. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(ApplicationShell &shell, QObject *parent = nullptr);

    // Opens the main window; handed over by the application on every
    // rebuild of its scenes. Never cleared.
    std::function<void()> openMainWindow;

    void applicationDidFinishLaunching();
    // Always false: closing the last window never ends the process.
    bool applicationShouldTerminateAfterLastWindowClosed();
    // Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

private:
    std::shared_ptr<ApplicationShell::Window> mainWindow() const;
    void showOrOpenMainWindow();
    void demoteToBackgroundAppIfNeeded();

    ApplicationShell &shell;
};
