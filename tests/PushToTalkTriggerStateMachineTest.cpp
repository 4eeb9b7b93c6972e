/*
 * Checks a state machine that turns Fn, Space and timer inputs into a phase change and an ordered
 * list of actions. One test feeds single inputs to machines set to a chosen state, so that unusual
 * combinations are reached directly. The other runs whole gestures from a fresh machine, where the
 * state left by one input decides the outcome of the next. Both compare the returned actions as
 * well as the resulting phase and key flags.
 */
#include "Services/PushToTalkTriggerStateMachine.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using A = PushToTalkTriggerAction;
using In = PushToTalkTriggerInput;
using P = PushToTalkTriggerPhase;
using Actions = std::vector<A>;

// Sets the three fields directly, so a test can start from combinations that inputs alone might
// not produce, such as pendingHold with Fn up.
PushToTalkTriggerStateMachine state(P phase, bool fn, bool space)
{
    PushToTalkTriggerStateMachine machine;
    machine.phase = phase;
    machine.isFnPressed = fn;
    machine.isSpacePressed = space;
    return machine;
}

// One row of the table: a single input applied to start has to give expected and return actions in
// exactly this order. An empty list means that the input asks for nothing, though it may still
// change a key flag.
struct Transition {
    const char *name;
    PushToTalkTriggerStateMachine start;
    In input;
    PushToTalkTriggerStateMachine expected;
    Actions actions;
};

// The rows fix these rules. A repeated Fn press or release changes nothing. Fn pressed in idle
// schedules a hold unless Space is down; released, it ends a hold but leaves a toggle running.
// Space starts a toggle if either its own flag or the stored isFnPressed says that Fn is down, and
// a true flag also sets isFnPressed. During a toggle, a new press of Fn or Space ends it instead.
// The target is captured on leaving idle, so a toggle that grows out of a hold doesn't capture
// again. The delay matters in pendingHold alone.
TEST(PushToTalkTriggerStateMachineTest, TransitionTable)
{
    // clang-format off
    const Transition table[] = {
        // fnDown
        {"fnDown, Fn already down, idle", state(P::idle, true, false), In::fnDown(), state(P::idle, true, false), {}},
        {"fnDown, Fn already down, hold", state(P::holdActive, true, false), In::fnDown(),
         state(P::holdActive, true, false), {}},
        {"fnDown, Fn already down, toggle", state(P::toggleActive, true, true), In::fnDown(),
         state(P::toggleActive, true, true), {}},
        {"fnDown from idle", state(P::idle, false, false), In::fnDown(), state(P::pendingHold, true, false),
         {A::captureTargetApplication, A::scheduleHold}},
        {"fnDown while Space is held", state(P::idle, false, true), In::fnDown(), state(P::idle, true, true), {}},
        {"fnDown in pendingHold", state(P::pendingHold, false, false), In::fnDown(),
         state(P::pendingHold, true, false), {}},
        {"fnDown in holdActive", state(P::holdActive, false, true), In::fnDown(), state(P::holdActive, true, true),
         {}},
        {"fnDown ends toggle", state(P::toggleActive, false, false), In::fnDown(), state(P::idle, true, false),
         {A::notifyToggleEnded, A::clearTargetApplication}},
        {"fnDown ends toggle, Space held", state(P::toggleActive, false, true), In::fnDown(),
         state(P::idle, true, true), {A::notifyToggleEnded, A::clearTargetApplication}},
        // fnUp
        {"fnUp, Fn already up, idle", state(P::idle, false, true), In::fnUp(), state(P::idle, false, true), {}},
        {"fnUp, Fn already up, hold", state(P::holdActive, false, false), In::fnUp(),
         state(P::holdActive, false, false), {}},
        {"fnUp in idle", state(P::idle, true, false), In::fnUp(), state(P::idle, false, false),
         {A::clearTargetApplication}},
        {"fnUp in pendingHold", state(P::pendingHold, true, false), In::fnUp(), state(P::idle, false, false),
         {A::cancelHold, A::clearTargetApplication}},
        {"fnUp in holdActive", state(P::holdActive, true, false), In::fnUp(), state(P::idle, false, false),
         {A::notifyHoldEnded, A::clearTargetApplication}},
        {"fnUp in toggleActive", state(P::toggleActive, true, true), In::fnUp(), state(P::toggleActive, false, true),
         {}},
        // spaceDown
        {"spaceDown ends toggle", state(P::toggleActive, false, false), In::spaceDown(false),
         state(P::idle, false, true), {A::notifyToggleEnded, A::clearTargetApplication}},
        {"spaceDown with Fn ends toggle", state(P::toggleActive, true, false), In::spaceDown(true),
         state(P::idle, true, true), {A::notifyToggleEnded, A::clearTargetApplication}},
        {"spaceDown alone in idle", state(P::idle, false, false), In::spaceDown(false), state(P::idle, false, true),
         {}},
        {"spaceDown alone in holdActive", state(P::holdActive, false, false), In::spaceDown(false),
         state(P::holdActive, false, true), {}},
        {"spaceDown with flag in idle", state(P::idle, false, false), In::spaceDown(true),
         state(P::toggleActive, true, true), {A::captureTargetApplication, A::notifyToggleStarted}},
        {"spaceDown with Fn held in idle", state(P::idle, true, false), In::spaceDown(false),
         state(P::toggleActive, true, true), {A::captureTargetApplication, A::notifyToggleStarted}},
        {"spaceDown with flag in pendingHold", state(P::pendingHold, true, false), In::spaceDown(true),
         state(P::toggleActive, true, true), {A::cancelHold, A::notifyToggleStarted}},
        {"spaceDown with Fn held in pendingHold", state(P::pendingHold, true, false), In::spaceDown(false),
         state(P::toggleActive, true, true), {A::cancelHold, A::notifyToggleStarted}},
        {"spaceDown with flag in holdActive", state(P::holdActive, true, false), In::spaceDown(true),
         state(P::toggleActive, true, true), {A::notifyToggleStarted}},
        // spaceUp
        {"spaceUp in toggle", state(P::toggleActive, true, true), In::spaceUp(), state(P::toggleActive, true, false),
         {}},
        {"spaceUp with Space up", state(P::pendingHold, true, false), In::spaceUp(),
         state(P::pendingHold, true, false), {}},
        // holdDelayElapsed
        {"delay in pendingHold", state(P::pendingHold, true, false), In::holdDelayElapsed(),
         state(P::holdActive, true, false), {A::notifyHoldStarted}},
        {"delay in idle", state(P::idle, false, false), In::holdDelayElapsed(), state(P::idle, false, false), {}},
        {"delay in holdActive", state(P::holdActive, true, false), In::holdDelayElapsed(),
         state(P::holdActive, true, false), {}},
        {"delay in toggleActive", state(P::toggleActive, true, true), In::holdDelayElapsed(),
         state(P::toggleActive, true, true), {}},
    };
    // clang-format on

    for (const Transition &row : table) {
        // Names the row in failure messages, since the checks below are shared by the whole table.
        SCOPED_TRACE(row.name);
        // Works on a copy because the table is const and handle() changes the machine.
        PushToTalkTriggerStateMachine machine = row.start;
        EXPECT_EQ(machine.handle(row.input), row.actions);
        // Comparing field by field shows which part of the state is wrong.
        EXPECT_EQ(machine.phase, row.expected.phase);
        EXPECT_EQ(machine.isFnPressed, row.expected.isFnPressed);
        EXPECT_EQ(machine.isSpacePressed, row.expected.isSpacePressed);
    }
}

// A gesture as a list of inputs, each paired with the actions it has to return, and the state that
// is left after the last one.
struct Sequence {
    const char *name;
    std::vector<std::pair<In, Actions>> steps;
    PushToTalkTriggerStateMachine end;
};

// Follows the state across several inputs, which the single-step table can't show. A timer that
// fires late is one case: after a quick tap the phase is idle again, so holdDelayElapsed returns
// nothing even though a hold had been scheduled.
TEST(PushToTalkTriggerStateMachineTest, GestureSequencesFromAFreshMachine)
{
    // Some results are easy to misread. When a toggle is ended by Fn, that key is still down in
    // idle, so its release returns clearTargetApplication a second time. A hold turned into a
    // toggle reports notifyToggleStarted without notifyHoldEnded, and the later release of Fn
    // doesn't stop it. Pressing Fn while Space is held stays in idle, so a delay that elapses then
    // has no effect. A toggle ended by Space finishes with isSpacePressed still true, as no
    // spaceUp follows.
    const Sequence sequences[] = {
        {"hold",
         {{In::fnDown(), {A::captureTargetApplication, A::scheduleHold}},
          {In::holdDelayElapsed(), {A::notifyHoldStarted}},
          {In::fnUp(), {A::notifyHoldEnded, A::clearTargetApplication}}},
         state(P::idle, false, false)},
        {"quick tap, late delay ignored",
         {{In::fnDown(), {A::captureTargetApplication, A::scheduleHold}},
          {In::fnUp(), {A::cancelHold, A::clearTargetApplication}},
          {In::holdDelayElapsed(), {}}},
         state(P::idle, false, false)},
        {"Fn + Space toggle ended by Space",
         {{In::fnDown(), {A::captureTargetApplication, A::scheduleHold}},
          {In::spaceDown(true), {A::cancelHold, A::notifyToggleStarted}},
          {In::spaceUp(), {}},
          {In::fnUp(), {}},
          {In::spaceDown(false), {A::notifyToggleEnded, A::clearTargetApplication}}},
         state(P::idle, false, true)},
        {"toggle ended by Fn",
         {{In::spaceDown(true), {A::captureTargetApplication, A::notifyToggleStarted}},
          {In::spaceUp(), {}},
          {In::fnUp(), {}},
          {In::fnDown(), {A::notifyToggleEnded, A::clearTargetApplication}},
          {In::fnUp(), {A::clearTargetApplication}}},
         state(P::idle, false, false)},
        {"Space alone", {{In::spaceDown(false), {}}, {In::spaceUp(), {}}}, state(P::idle, false, false)},
        {"hold turned into toggle",
         {{In::fnDown(), {A::captureTargetApplication, A::scheduleHold}},
          {In::holdDelayElapsed(), {A::notifyHoldStarted}},
          {In::spaceDown(true), {A::notifyToggleStarted}},
          {In::fnUp(), {}}},
         state(P::toggleActive, false, true)},
        {"repeated flags changes",
         {{In::fnUp(), {}},
          {In::fnDown(), {A::captureTargetApplication, A::scheduleHold}},
          {In::fnDown(), {}},
          {In::fnUp(), {A::cancelHold, A::clearTargetApplication}},
          {In::fnUp(), {}}},
         state(P::idle, false, false)},
        {"Fn while Space held starts no hold",
         {{In::spaceDown(false), {}},
          {In::fnDown(), {}},
          {In::holdDelayElapsed(), {}},
          {In::fnUp(), {A::clearTargetApplication}}},
         state(P::idle, false, true)},
    };

    for (const Sequence &sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        PushToTalkTriggerStateMachine machine;
        // Pins the default state, idle with both keys up, on which the first step of each sequence
        // relies.
        EXPECT_EQ(machine, state(P::idle, false, false));
        // The machine is kept from step to step, so one wrong transition can make later steps fail
        // too; the first failing index is the one to look at.
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(machine.handle(sequence.steps[i].first), sequence.steps[i].second);
        }
        // Compares the end state as a whole, which catches a key flag left wrong even when the
        // returned actions all matched.
        EXPECT_EQ(machine, sequence.end);
    }
}

} // namespace
