#pragma once

#include "Platform/KeyboardEventSource.h"
#include "Platform/Workspace.h"
#include "Services/PushToTalkTriggerStateMachine.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Connects the trigger state machine to the whole system's keyboard: feeds it
// Fn changes and Space presses, runs the hold delay, captures the frontmost
// application and calls the model's handlers. Swallows the Space presses that
// belong to the trigger. Main thread only.
class GlobalPushToTalkMonitor : public QObject {
    Q_OBJECT

public:
    struct Shortcut {
        QString displayString;
        std::chrono::milliseconds holdDelay;

        static const Shortcut holdFn;

        bool operator==(const Shortcut &) const = default;
    };

    using Handler = std::function<void()>;

    // The event source and workspace must outlive the monitor.
    GlobalPushToTalkMonitor(Shortcut shortcut, KeyboardEventSource &eventSource, Workspace &workspace,
                            QObject *parent = nullptr);

    const Shortcut &shortcut() const { return m_shortcut; }
    // The application that was in front when the current gesture began.
    const std::shared_ptr<RunningApplication> &capturedTargetApplication() const { return m_capturedTargetApplication; }

    // Each only schedules the model's work and returns.
    Handler holdStartedHandler;
    Handler holdEndedHandler;
    Handler toggleStartedHandler;
    Handler toggleEndedHandler;

    // Installs the flags monitors and the key tap, all or nothing; throws
    // ZorvanError::hotkeyRegistrationFailed. Does nothing once installed.
    void start();

private:
    void installMonitors();
    void installKeyEventTap();
    KeyboardEventSource::Verdict handleKeyTapEvent(const KeyboardEventSource::KeyEvent &event);
    // After the tap was switched off: the key state as the keyboard has it.
    void resynchronizeSpace();
    std::vector<PushToTalkTriggerAction> apply(const PushToTalkTriggerInput &input);
    void scheduleHoldStart();
    void cancelHold();
    void stop();

    Shortcut m_shortcut;
    KeyboardEventSource &m_eventSource;
    Workspace &m_workspace;
    std::shared_ptr<RunningApplication> m_capturedTargetApplication;
    std::optional<KeyboardEventSource::Token> m_globalMonitor;
    std::optional<KeyboardEventSource::Token> m_localMonitor;
    std::optional<KeyboardEventSource::Token> m_keyEventTap;
    QTimer m_holdTimer; // the pending hold delay while active
    bool m_suppressSpaceKeyUp = false;
    PushToTalkTriggerStateMachine m_triggerState;
};

inline const GlobalPushToTalkMonitor::Shortcut GlobalPushToTalkMonitor::Shortcut::holdFn{QStringLiteral("Fn"),
                                                                                         std::chrono::milliseconds(80)};
