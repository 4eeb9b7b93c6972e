/*
 * Maps each key observation to a new phase and an ordered list of actions. `handle` picks the
 * input kind first and then the phase, and it keeps the two key flags up to date even when no
 * action results. Holding Fn leads from idle through pendingHold to holdActive, Space together
 * with Fn leads to toggleActive, and the next press of either key ends the toggle.
 */
#include "Services/PushToTalkTriggerStateMachine.h"

using Action = PushToTalkTriggerAction;
using Phase = PushToTalkTriggerPhase;

std::vector<PushToTalkTriggerAction> PushToTalkTriggerStateMachine::handle(const PushToTalkTriggerInput &input)
{
    switch (input.kind) {
    case PushToTalkTriggerInput::Kind::fnDown:
        // Repeated presses without a release between them change nothing.
        if (isFnPressed)
            return {};
        isFnPressed = true;
        switch (phase) {
        case Phase::idle:
            // Fn pressed while Space is held does not start a hold.
            if (isSpacePressed)
                return {};
            phase = Phase::pendingHold;
            return {Action::captureTargetApplication, Action::scheduleHold};
        case Phase::pendingHold:
        case Phase::holdActive:
            return {};
        case Phase::toggleActive:
            phase = Phase::idle;
            return {Action::notifyToggleEnded, Action::clearTargetApplication};
        }
        return {};

    case PushToTalkTriggerInput::Kind::fnUp:
        if (!isFnPressed)
            return {};
        isFnPressed = false;
        switch (phase) {
        case Phase::idle:
            // Reached when Fn or Space ended a toggle with Fn still down, or when Fn went down
            // while Space was held. The clear may therefore repeat an earlier one.
            return {Action::clearTargetApplication};
        case Phase::pendingHold:
            phase = Phase::idle;
            return {Action::cancelHold, Action::clearTargetApplication};
        case Phase::holdActive:
            phase = Phase::idle;
            return {Action::notifyHoldEnded, Action::clearTargetApplication};
        case Phase::toggleActive:
            // The Fn that started the toggle does not end it when released.
            return {};
        }
        return {};

    case PushToTalkTriggerInput::Kind::spaceDown: {
        const bool wasFnPressed = isFnPressed;
        isSpacePressed = true;
        // Tested before the Fn check, so Space alone is enough to end a toggle.
        if (phase == Phase::toggleActive) {
            phase = Phase::idle;
            return {Action::notifyToggleEnded, Action::clearTargetApplication};
        }
        if (!input.fnFlag && !wasFnPressed)
            return {};
        switch (phase) {
        case Phase::idle:
            // The flag may arrive without a seen Fn press; its release is then an ordinary fnUp.
            isFnPressed = true;
            phase = Phase::toggleActive;
            return {Action::captureTargetApplication, Action::notifyToggleStarted};
        case Phase::pendingHold:
            phase = Phase::toggleActive;
            // The target captured when Fn went down is kept, so no second capture is returned.
            return {Action::cancelHold, Action::notifyToggleStarted};
        case Phase::holdActive:
            phase = Phase::toggleActive;
            // The hold turns into a toggle without notifyHoldEnded.
            return {Action::notifyToggleStarted};
        case Phase::toggleActive:
            break;
        }
        return {};
    }

    case PushToTalkTriggerInput::Kind::spaceUp:
        isSpacePressed = false;
        return {};

    case PushToTalkTriggerInput::Kind::holdDelayElapsed:
        // A delay that fires after Fn was released or the toggle began is stale and must not start
        // a hold.
        if (phase != Phase::pendingHold)
            return {};
        phase = Phase::holdActive;
        return {Action::notifyHoldStarted};
    }
    return {};
}
