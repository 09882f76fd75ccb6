#include "emu/core/poll.h"

// Placeholders until the state poll is built.
int EMU_PollState(std::uint32_t) {
    return 0;
}
int EMU_PollStateAfterStop() {
    return EMU_PollState(EMU_POLL_REFRESH_BREAKPOINTS);
}
void EMU_ArmFastPoll() {}
void EMU_PeriodicStatePoll() {}
void EMU_ApplyRefreshResult() {}
void EMU_ProcessRefreshResults() {}
void EMU_CmdEnd() {}
void EMU_CmdEndAndUpdate() {}
void EMU_CmdEndAndUpdate2() {}
int EMU_CheckDeviceError() {
    return 1;
}
bool EMU_TestDeviceError() {
    return true;
}
int EMU_RaiseDeviceError() {
    return 1;
}
void EMU_ResetCoresOnTarget() {}
void EMU_RefreshAfterTargetReset() {}
void EMU_PowerStateChanged() {}
