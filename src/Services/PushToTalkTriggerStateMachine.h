#pragma once

#include "Services/PushToTalkTriggerAction.h"
#include "Services/PushToTalkTriggerInput.h"
#include "Services/PushToTalkTriggerPhase.h"

#include <vector>

// Turns Fn and Space observations into hold and toggle gestures. A pure value:
// no clock, no timer, no system object; the owner performs the returned actions.
class PushToTalkTriggerStateMachine {
public:
    PushToTalkTriggerPhase phase = PushToTalkTriggerPhase::idle;
    bool isFnPressed = false;
    bool isSpacePressed = false;

    // Applies one input; the actions to perform, in order (empty when nothing is to be done).
    std::vector<PushToTalkTriggerAction> handle(const PushToTalkTriggerInput &input);

    bool operator==(const PushToTalkTriggerStateMachine &) const = default;
};
