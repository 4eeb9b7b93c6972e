#pragma once

#include <QList>
#include <memory>

// The application object as the delegate and the tray menu see it: its
// activation policy, its windows in order, activation and termination.
class ApplicationShell {
public:
    // Regular: the main window and the application's menus are offered.
    // Accessory: no window; the process runs on with its tray icon, if any.
    enum class ActivationPolicy { regular, accessory };

    class Window {
    public:
        virtual ~Window() = default;
        virtual bool canBecomeMain() const = 0;
        virtual bool isVisible() const = 0;
        virtual bool isMiniaturized() const = 0;
        virtual void deminiaturize() = 0;
        virtual void makeKeyAndOrderFront() = 0;
    };

    virtual ~ApplicationShell() = default;

    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // The application's windows, front to back as far as the platform knows.
    virtual QList<std::shared_ptr<Window>> windows() const = 0;
    // Brings the application in front of the others.
    virtual void activate() = 0;
    virtual void terminate() = 0;
};
