/*
 * Moves the shell between the regular and accessory activation policies as main-capable windows
 * come and go. Launch, and a reopen with nothing visible, lead to showOrOpenMainWindow(); closing
 * the last window leads to a demotion check on a later event loop turn.
 */
#include "App/AppDelegate.h"

#include <QTimer>

AppDelegate::AppDelegate(ApplicationShell &shell, QObject *parent) : QObject(parent), shell(shell) {}

void AppDelegate::applicationDidFinishLaunching()
{
    showOrOpenMainWindow();
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed()
{
    // Deferred so the window list no longer holds the window being closed.
    QTimer::singleShot(0, this, [this] { demoteToBackgroundAppIfNeeded(); });
    return false;
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        showOrOpenMainWindow();
    return true;
}

std::shared_ptr<ApplicationShell::Window> AppDelegate::mainWindow() const
{
    // The first match in the shell's order wins, whether or not it is visible, so a hidden window
    // is reused before a new one is opened.
    for (const auto &window : shell.windows())
        if (window->canBecomeMain())
            return window;
    return nullptr;
}

void AppDelegate::showOrOpenMainWindow()
{
    if (shell.activationPolicy() != ApplicationShell::ActivationPolicy::regular)
        shell.setActivationPolicy(ApplicationShell::ActivationPolicy::regular);
    if (auto window = mainWindow()) {
        if (window->isMiniaturized())
            window->deminiaturize();
        window->makeKeyAndOrderFront();
    } else if (openMainWindow) {
        openMainWindow();
    }
    shell.activate();
}

void AppDelegate::demoteToBackgroundAppIfNeeded()
{
    // One visible main-capable window keeps the policy regular, so a window opened before the
    // deferred check runs prevents the demotion.
    for (const auto &window : shell.windows())
        if (window->canBecomeMain() && window->isVisible())
            return;
    if (shell.activationPolicy() != ApplicationShell::ActivationPolicy::accessory)
        shell.setActivationPolicy(ApplicationShell::ActivationPolicy::accessory);
}
