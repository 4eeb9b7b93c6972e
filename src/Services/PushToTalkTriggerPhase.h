#pragma once

// Where the trigger gesture stands.
enum class PushToTalkTriggerPhase {
    idle,
    pendingHold,
    holdActive,
    toggleActive,
};
