/*
 * Turns system-wide keyboard events into push-to-talk gestures. Two flags monitors report Fn and a
 * key tap reports Space; both paths, and the hold timer, end in apply(), which feeds the state
 * machine and carries out the actions it returns. Whether a Space press is swallowed follows from
 * whether it produced an action. start() installs the three event sources together, and stop()
 * releases them and drops the current gesture.
 */
#include "Services/GlobalPushToTalkMonitor.h"

#include "Support/ZorvanError.h"

#include <QPointer>

namespace {

const QString missingSourceText = QStringLiteral(
    "Zorvan needs keyboard monitoring permission to use Fn and Fn + Space outside this window. Give your user access "
    "to the keyboard devices and to uinput, then reopen Zorvan.");
const QString missingTapText = QStringLiteral(
    "Zorvan needs keyboard monitoring permission to capture Space for Fn + Space. Give your user access to the "
    "keyboard devices and to uinput, then reopen Zorvan.");

} // namespace

using KeyEvent = KeyboardEventSource::KeyEvent;
using Verdict = KeyboardEventSource::Verdict;

GlobalPushToTalkMonitor::GlobalPushToTalkMonitor(Shortcut shortcut, KeyboardEventSource &eventSource,
                                                 Workspace &workspace, QObject *parent)
    : QObject(parent), m_shortcut(std::move(shortcut)), m_eventSource(eventSource), m_workspace(workspace)
{
    // One hold must give one holdDelayElapsed(); a repeating timer would feed it again after every
    // further delay.
    m_holdTimer.setSingleShot(true);
    // The hold threshold is felt by the user; keep it from firing early.
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_holdTimer, &QTimer::timeout, this, [this] { apply(PushToTalkTriggerInput::holdDelayElapsed()); });
}

void GlobalPushToTalkMonitor::start()
{
    // A refused monitor or tap ends in stop(), which clears the tokens, so a token found here
    // means the installation succeeded and a failed start() can be tried again.
    if (m_globalMonitor || m_localMonitor)
        return;
    installMonitors();
}

void GlobalPushToTalkMonitor::installMonitors()
{
    // The sources may outlive the monitor; once it is gone they do nothing.
    const QPointer<GlobalPushToTalkMonitor> weakSelf(this);
    // Every flags event is reduced to the state of Fn, whichever modifier caused it, so the state
    // machine can receive fnDown or fnUp several times in a row.
    const auto flagsHandler = [weakSelf](const KeyboardEventSource::FlagsEvent &event) {
        if (!weakSelf)
            return;
        weakSelf->apply((event.modifierFlags & KeyboardEventSource::functionKeyFlag) ? PushToTalkTriggerInput::fnDown()
                                                                                     : PushToTalkTriggerInput::fnUp());
    };
    m_globalMonitor = m_eventSource.addGlobalFlagsMonitor(flagsHandler);
    m_localMonitor = m_eventSource.addLocalFlagsMonitor(flagsHandler);

    try {
        installKeyEventTap();
    } catch (...) {
        // The flags monitors are already registered when the tap fails. Without this they would
        // keep feeding the trigger, and the next start() would return early.
        stop();
        throw;
    }

    // A refused tap has already thrown with its own message, so this text is for a refused flags
    // monitor.
    if (!m_globalMonitor || !m_localMonitor || !m_keyEventTap) {
        stop();
        throw ZorvanError::hotkeyRegistrationFailed(missingSourceText);
    }
}

void GlobalPushToTalkMonitor::installKeyEventTap()
{
    const QPointer<GlobalPushToTalkMonitor> weakSelf(this);
    const std::optional<KeyboardEventSource::Token> tap = m_eventSource.createKeyTap([weakSelf](const KeyEvent &event) {
        if (!weakSelf)
            return Verdict::passOn;
        return weakSelf->handleKeyTapEvent(event);
    });
    if (!tap)
        throw ZorvanError::hotkeyRegistrationFailed(missingTapText);
    m_eventSource.enableKeyTap(*tap, true);
    m_keyEventTap = tap;
}

KeyboardEventSource::Verdict GlobalPushToTalkMonitor::handleKeyTapEvent(const KeyEvent &event)
{
    switch (event.type) {
    case KeyEvent::Type::tapDisabledByTimeout:
    case KeyEvent::Type::tapDisabledByUserInput:
        // The tap is switched on again before the key state is read, so that a release in between
        // is either seen in that state or delivered as an event.
        if (m_keyEventTap)
            m_eventSource.enableKeyTap(*m_keyEventTap, true);
        resynchronizeSpace();
        return Verdict::passOn;
    case KeyEvent::Type::keyDown:
    case KeyEvent::Type::keyUp:
        break;
    default:
        return Verdict::passOn;
    }

    // No other key is ever fed to the trigger or swallowed.
    if (event.keyCode != KeyboardEventSource::spaceKeyCode)
        return Verdict::passOn;

    if (event.type == KeyEvent::Type::keyUp) {
        // The flag is used up by this release, so one swallowed press accounts for one swallowed
        // release. The trigger hears of the release either way, because it tracks whether Space is
        // held.
        const bool swallow = m_suppressSpaceKeyUp;
        m_suppressSpaceKeyUp = false;
        apply(PushToTalkTriggerInput::spaceUp());
        return swallow ? Verdict::swallow : Verdict::passOn;
    }

    if (event.autorepeat != 0)
        return Verdict::passOn;

    // The Fn state comes from the press itself, so it does not depend on a flags event having been
    // delivered first.
    const bool fnFlag = (event.flags & KeyboardEventSource::functionKeyFlag) != 0;
    // Only the latest press decides about the next release: one that reaches the
    // desktop must be followed there by its release.
    m_suppressSpaceKeyUp = !apply(PushToTalkTriggerInput::spaceDown(fnFlag)).empty();
    // A press that yields no action leaves the flag false: it goes to the desktop, and so does its
    // release.
    return m_suppressSpaceKeyUp ? Verdict::swallow : Verdict::passOn;
}

void GlobalPushToTalkMonitor::resynchronizeSpace()
{
    // The last verdict may not have been followed, so the press it swallowed may
    // have reached the desktop: its release must reach it too.
    m_suppressSpaceKeyUp = false;
    // A release that went by while the tap was off would leave the trigger
    // believing Space is held, and every Fn hold would stay idle.
    if (m_triggerState.isSpacePressed && !m_eventSource.isSpaceKeyDown())
        apply(PushToTalkTriggerInput::spaceUp());
}

// The state machine has already moved on when the first action runs, and the actions run in the
// order it gave. The list is also returned, because handleKeyTapEvent() needs to know whether it
// was empty.
std::vector<PushToTalkTriggerAction> GlobalPushToTalkMonitor::apply(const PushToTalkTriggerInput &input)
{
    const std::vector<PushToTalkTriggerAction> actions = m_triggerState.handle(input);
    for (const PushToTalkTriggerAction action : actions) {
        switch (action) {
        case PushToTalkTriggerAction::captureTargetApplication:
            // Read at once, since the handlers only schedule their work and another application
            // may be in front by the time it runs.
            m_capturedTargetApplication = m_workspace.frontmostApplication();
            break;
        case PushToTalkTriggerAction::clearTargetApplication:
            m_capturedTargetApplication.reset();
            break;
        case PushToTalkTriggerAction::scheduleHold:
            scheduleHoldStart();
            break;
        case PushToTalkTriggerAction::cancelHold:
            cancelHold();
            break;
        case PushToTalkTriggerAction::notifyHoldStarted:
            if (holdStartedHandler)
                holdStartedHandler();
            break;
        case PushToTalkTriggerAction::notifyHoldEnded:
            if (holdEndedHandler)
                holdEndedHandler();
            break;
        case PushToTalkTriggerAction::notifyToggleStarted:
            if (toggleStartedHandler)
                toggleStartedHandler();
            break;
        case PushToTalkTriggerAction::notifyToggleEnded:
            if (toggleEndedHandler)
                toggleEndedHandler();
            break;
        }
    }
    return actions;
}

void GlobalPushToTalkMonitor::scheduleHoldStart()
{
    cancelHold();
    // With Shortcut::holdFn the timer fires after 80 ms, unless cancelHold() stops it first.
    m_holdTimer.start(m_shortcut.holdDelay);
}

void GlobalPushToTalkMonitor::cancelHold()
{
    m_holdTimer.stop();
}

// Works after a partial installation too: each token is released only if present and then cleared,
// so a second call finds nothing to release.
void GlobalPushToTalkMonitor::stop()
{
    cancelHold();
    // A fresh state machine forgets held keys and a running gesture without calling the ended
    // handlers.
    m_triggerState = PushToTalkTriggerStateMachine();
    m_capturedTargetApplication.reset();
    if (m_globalMonitor)
        m_eventSource.removeMonitor(*m_globalMonitor);
    m_globalMonitor.reset();
    if (m_localMonitor)
        m_eventSource.removeMonitor(*m_localMonitor);
    m_localMonitor.reset();
    if (m_keyEventTap)
        m_eventSource.invalidateKeyTap(*m_keyEventTap);
    m_keyEventTap.reset();
}
