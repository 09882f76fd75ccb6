#include "emu/core/notify.h"

#include "emu/core/corestate.h"

// Placeholders until the reset and notifications are built.
void EMU_GlobalReset(int) {}
void EMU_ClearStopReasons() {
    EmuRunState &run = EMU_Run();
    for (std::uint32_t &word : run.stopReasonFlags)
        word = 0;
    run.stopFlag = 0;
    run.stopWord = 0;
    run.stopCause = 0;
    run.stopMessage[0] = 0;
}
void EMU_MarkViewsChanged() {}
void EMU_MarkRunStateChanged() {}
void EMU_ArmStopHooks(int) {}
void EMU_NotifyTargetRunning(std::uint32_t) {}
void EMU_NotifyGoStarted(std::uint32_t) {}
void EMU_RunStopHooks() {}
void EMU_RunStopHooksTrace() {}
void EMU_RunIndicatorUpdate() {}
CBF_entry *EMU_ResetCommandTable() {
    return nullptr;
}
