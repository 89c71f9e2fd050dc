/*
 * Locks and releases the window by walking lists the caller passes, so which controls change, and
 * in what order, is decided by those tables.
 */
#include "BusyState.h"

void EnterBusy(WindowOps& window, std::span<const Control> controls)
{
    window.setCursor(CursorShape::HourGlass);
    window.setTag(1);
    for (const Control control : controls)
        window.setEnabled(control, false);
}

void LeaveBusy(WindowOps& window, std::span<const HandBackStep> steps)
{
    // Order matters: kMD5HandBack clears the tag before AlgBox is enabled, kRC4HandBack only after
    // it.
    for (const HandBackStep& step : steps) {
        switch (step.kind) {
        case HandBackStep::Kind::Enable:
            window.setEnabled(step.control, true);
            break;
        case HandBackStep::Kind::ResetProgress:
            window.setProgressPosition(0);
            break;
        case HandBackStep::Kind::Idle:
            window.setCursor(CursorShape::Default);
            window.setTag(0);
            break;
        }
    }
}
