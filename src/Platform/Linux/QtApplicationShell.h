#pragma once

#include "Platform/ApplicationShell.h"

#include <QObject>

class QWidget;

// The application shell over Qt Widgets. Main-capable windows are the
// top-level QMainWindows; the accessory policy means no window is shown, only
// the tray icon when there is one. The process never quits on its own when
// its last window closes.
class QtApplicationShell : public QObject, public ApplicationShell {
    Q_OBJECT
public:
    explicit QtApplicationShell(QObject *parent = nullptr);

    ActivationPolicy activationPolicy() const override { return policy; }
    void setActivationPolicy(ActivationPolicy value) override;
    QList<std::shared_ptr<Window>> windows() const override;
    void activate() override;
    void terminate() override;

    // Shows, raises and activates a top-level window, and then the sheet open on it.
    static void bringForward(QWidget *window);

Q_SIGNALS:
    // The last visible window has been closed.
    void lastWindowClosed();

private:
    ActivationPolicy policy = ActivationPolicy::accessory;
};
