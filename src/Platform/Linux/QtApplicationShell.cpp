/*
 * Presents the application's Qt top-level widgets as shell windows and brings them forward, hides
 * them or quits on request. windows() wraps the widgets afresh at each call, and activate() picks
 * from that list, so the list's order decides which window comes up.
 */
#include "Platform/Linux/QtApplicationShell.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>

namespace {

// A handle may outlive its widget: the QPointer then turns null, the queries answer false and the
// actions do nothing.
class QtWindow : public ApplicationShell::Window {
public:
    explicit QtWindow(QWidget *widget) : widget(widget) {}

    bool canBecomeMain() const override { return widget && qobject_cast<QMainWindow *>(widget.data()) != nullptr; }
    bool isVisible() const override { return widget && widget->isVisible(); }
    bool isMiniaturized() const override { return widget && widget->isMinimized(); }
    void deminiaturize() override
    {
        // Clears the minimized bit alone, so a maximized window comes back maximized.
        if (widget)
            widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
    }
    void makeKeyAndOrderFront() override
    {
        if (widget)
            QtApplicationShell::bringForward(widget);
    }

private:
    QPointer<QWidget> widget;
};

// Menus, tool tips and windows the window manager never sees (the tray
// icon's own window among them) are no windows of the application's.
bool isApplicationWindow(const QWidget *widget)
{
    return widget->isWindow() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip &&
           !widget->windowFlags().testFlag(Qt::BypassWindowManagerHint) &&
           !widget->testAttribute(Qt::WA_DontShowOnScreen);
}

} // namespace

// The window is raised before its modal children; the other way round it would cover them and take
// the focus.
void QtApplicationShell::bringForward(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
    // A sheet open on the window stays above it and keeps the focus.
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() && child->isVisible() && child->isModal()) {
            child->raise();
            child->activateWindow();
        }
    }
}

QtApplicationShell::QtApplicationShell(QObject *parent) : QObject(parent)
{
    // Closing the last window must not end the application, which goes on in the tray; the event
    // is only passed on as a signal.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &QtApplicationShell::lastWindowClosed);
}

void QtApplicationShell::setActivationPolicy(ActivationPolicy value)
{
    // Only the accessory policy acts on windows, and it hides just the main ones. Leaving it shows
    // nothing again by itself.
    policy = value;
    if (value == ActivationPolicy::accessory) {
        // Running in the background: nothing stays on screen but the tray icon.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow *>(widget) && widget->isVisible())
                widget->hide();
    }
}

QList<std::shared_ptr<ApplicationShell::Window>> QtApplicationShell::windows() const
{
    QList<std::shared_ptr<Window>> list;
    // The active window goes first so that activate() prefers it, and the loop skips it to avoid
    // listing it twice.
    QWidget *active = QApplication::activeWindow();
    if (active && isApplicationWindow(active))
        list.append(std::make_shared<QtWindow>(active));
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget == active || !isApplicationWindow(widget))
            continue;
        list.append(std::make_shared<QtWindow>(widget));
    }
    return list;
}

void QtApplicationShell::activate()
{
    for (const auto &window : windows()) {
        // An active dialog heads the list but is no main window, so the search moves on to the
        // first visible main window. With none visible, nothing happens.
        if (window->canBecomeMain() && window->isVisible()) {
            window->makeKeyAndOrderFront();
            return;
        }
    }
}

void QtApplicationShell::terminate()
{
    QCoreApplication::quit();
}
