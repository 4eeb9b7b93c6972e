#pragma once

// One key observation (or the end of the hold delay) fed to the trigger.
struct PushToTalkTriggerInput {
    enum class Kind {
        spaceDown,
        fnDown,
        fnUp,
        spaceUp,
        holdDelayElapsed,
    };

    Kind kind = Kind::fnDown;
    // Only for spaceDown: whether the key event's flags carry the function-key flag.
    bool fnFlag = false;

    static PushToTalkTriggerInput spaceDown(bool fnFlag) { return {Kind::spaceDown, fnFlag}; }
    static PushToTalkTriggerInput fnDown() { return {Kind::fnDown}; }
    static PushToTalkTriggerInput fnUp() { return {Kind::fnUp}; }
    static PushToTalkTriggerInput spaceUp() { return {Kind::spaceUp}; }
    static PushToTalkTriggerInput holdDelayElapsed() { return {Kind::holdDelayElapsed}; }

    bool operator==(const PushToTalkTriggerInput &) const = default;
};
