// The busy state a run keeps the window in while it works, and the order in
// which each run gives the window back. Entering is the same for both runs:
// the hourglass, MainForm.Tag 1, then their controls off in the order listed.
// Leaving follows each run's own order, so it is a list of steps.
#pragma once

#include "WindowOps.h"

#include <span>

// The controls each run locks. The RC4 run locks AlgBox too: no other run, and
// no mode switch, may start while it pumps events.
inline constexpr Control kRC4RunControls[] = {Control::FileEdit, Control::OpnBtn,    Control::CheckBox1,
                                              Control::KeyEdit,  Control::RC4Button, Control::AlgBox};
inline constexpr Control kMD5RunControls[] = {Control::FileEdit, Control::OpnBtn, Control::AlgBox,
                                              Control::MD5Button};

// One step of giving the window back.
struct HandBackStep {
    enum class Kind {
        Enable,        // enable the control
        ResetProgress, // ProgressBar.Position 0
        Idle,          // the default cursor, then MainForm.Tag 0
    };
    Kind kind;
    Control control = Control::FileEdit;
};
constexpr HandBackStep Enable(Control control)
{
    return {HandBackStep::Kind::Enable, control};
}
inline constexpr HandBackStep kResetProgress{HandBackStep::Kind::ResetProgress};
inline constexpr HandBackStep kIdle{HandBackStep::Kind::Idle};

// The RC4 run's Completion after its texts are emptied, for both directions and
// after a failure.
inline constexpr HandBackStep kRC4HandBack[] = {
    Enable(Control::KeyEdit),   Enable(Control::FileEdit),  Enable(Control::OpnBtn), kResetProgress,
    Enable(Control::CheckBox1), Enable(Control::RC4Button), Enable(Control::AlgBox), kIdle};

// The MD5 run leaves the busy state first, then its Completion enables the
// controls. Its refusal comes before the busy state and takes only the
// Completion: kMD5Completion.
inline constexpr HandBackStep kMD5HandBack[] = {kIdle, Enable(Control::AlgBox), Enable(Control::MD5Button),
                                                Enable(Control::FileEdit), Enable(Control::OpnBtn)};
inline constexpr std::span<const HandBackStep> kMD5Completion = std::span(kMD5HandBack).subspan<1>();
static_assert(kMD5HandBack[0].kind == HandBackStep::Kind::Idle);

// After a run stopped where nothing expected it to (out of memory, say):
// whichever run it was, everything either run locks comes back.
inline constexpr HandBackStep kAnyRunHandBack[] = {Enable(Control::FileEdit),
                                                   Enable(Control::OpnBtn),
                                                   Enable(Control::CheckBox1),
                                                   Enable(Control::KeyEdit),
                                                   Enable(Control::RC4Button),
                                                   Enable(Control::AlgBox),
                                                   Enable(Control::MD5Button),
                                                   kResetProgress,
                                                   kIdle};

// Whether steps enable every one of controls: no run leaves a control locked.
constexpr bool EnablesAll(std::span<const HandBackStep> steps, std::span<const Control> controls)
{
    for (const Control control : controls) {
        bool enabled = false;
        for (const HandBackStep& step : steps)
            enabled = enabled || (step.kind == HandBackStep::Kind::Enable && step.control == control);
        if (!enabled)
            return false;
    }
    return true;
}
static_assert(EnablesAll(kRC4HandBack, kRC4RunControls));
static_assert(EnablesAll(kMD5Completion, kMD5RunControls));
static_assert(EnablesAll(kAnyRunHandBack, kRC4RunControls) && EnablesAll(kAnyRunHandBack, kMD5RunControls));

void EnterBusy(WindowOps& window, std::span<const Control> controls);
void LeaveBusy(WindowOps& window, std::span<const HandBackStep> steps);
