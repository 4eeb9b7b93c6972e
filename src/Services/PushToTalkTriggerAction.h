#pragma once

// What the trigger's owner must do after an input, in the order returned.
enum class PushToTalkTriggerAction {
    captureTargetApplication,
    clearTargetApplication,
    scheduleHold,
    cancelHold,
    notifyHoldStarted,
    notifyHoldEnded,
    notifyToggleStarted,
    notifyToggleEnded,
};
