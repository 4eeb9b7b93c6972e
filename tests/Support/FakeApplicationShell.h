/*
 * Stands in for the desktop application object so that a test can script windows and then read
 * back what was done to them. Windows added through addWindow are kept in the shell and handed out
 * through windows(), and each window logs into the shell's one call list, so window and shell
 * actions appear there in the order they happened. Queries leave no trace in that list.
 */
#pragma once

#include "Platform/ApplicationShell.h"

#include <QString>
#include <QStringList>

// Records every call in order; windows are scripted.
class FakeApplicationShell : public ApplicationShell {
public:
    class FakeWindow : public Window {
    public:
        FakeWindow(FakeApplicationShell &shell, QString name, bool canBecomeMain, bool visible, bool miniaturized)
            : shell(shell), name(std::move(name)), mainCapable(canBecomeMain), visible(visible),
              miniaturized(miniaturized)
        {
        }
        bool canBecomeMain() const override { return mainCapable; }
        bool isVisible() const override { return visible; }
        bool isMiniaturized() const override { return miniaturized; }
        // Logs the call and then changes the flag, so later isMiniaturized() reads agree with what
        // was asked.
        void deminiaturize() override
        {
            shell.calls << QStringLiteral("deminiaturize:") + name;
            miniaturized = false;
        }
        void makeKeyAndOrderFront() override
        {
            shell.calls << QStringLiteral("makeKeyAndOrderFront:") + name;
            visible = true;
        }

        // A plain reference, so the shell must outlive any window pointer a test still holds when
        // it calls the window.
        FakeApplicationShell &shell;
        QString name;
        bool mainCapable;
        bool visible;
        bool miniaturized;
    };

    std::shared_ptr<FakeWindow> addWindow(const QString &name, bool canBecomeMain, bool visible,
                                          bool miniaturized = false)
    {
        auto window = std::make_shared<FakeWindow>(*this, name, canBecomeMain, visible, miniaturized);
        scriptedWindows.append(window);
        return window;
    }

    ActivationPolicy activationPolicy() const override { return policy; }
    void setActivationPolicy(ActivationPolicy value) override
    {
        // Any value other than regular is logged as accessory.
        calls << (value == ActivationPolicy::regular ? QStringLiteral("setActivationPolicy:regular")
                                                     : QStringLiteral("setActivationPolicy:accessory"));
        policy = value;
    }
    QList<std::shared_ptr<Window>> windows() const override
    {
        // Copied one by one because a list of derived pointers does not convert to a list of base
        // pointers.
        QList<std::shared_ptr<Window>> list;
        for (const auto &window : scriptedWindows)
            list.append(window);
        return list;
    }
    void activate() override { calls << QStringLiteral("activate"); }
    void terminate() override { calls << QStringLiteral("terminate"); }

    ActivationPolicy policy = ActivationPolicy::accessory;
    QList<std::shared_ptr<FakeWindow>> scriptedWindows;
    QStringList calls;
};
