// The target state poll (message code 2), the power and reset handling, the background results
// of the Refresh thread, the command-end routines and the device-error routines through which a
// failed TargetStatus becomes a message or a command error.
#pragma once

#include <cstdint>

// Poll flags.
enum EmuPollFlags : std::uint32_t {
    EMU_POLL_NO_STOP_PROCESSING = 0x1,
    EMU_POLL_NO_LOG_REGISTERS = 0x4,
    EMU_POLL_NO_RESTORE_BREAKPOINTS = 0x8,
    EMU_POLL_PERIODIC = 0x40,
    EMU_POLL_ACCEPT_STOP = 0x100,
    EMU_POLL_SKIP_STOP_CONDITIONS = 0x200,
    EMU_POLL_BACKGROUND_OK = 0x800,
    EMU_POLL_APPLY_BACKGROUND = 0x1000,
    EMU_POLL_REFRESH_BREAKPOINTS = 0x2000,
};

int EMU_PollState(std::uint32_t pollFlags);
int EMU_PollStateAfterStop();
void EMU_ArmFastPoll();
void EMU_PeriodicStatePoll();
void EMU_ApplyRefreshResult();
void EMU_ProcessRefreshResults();
void EMU_CmdEnd();
void EMU_CmdEndAndUpdate();
void EMU_CmdEndAndUpdate2();
int EMU_CheckDeviceError();
bool EMU_TestDeviceError();
int EMU_RaiseDeviceError();
void EMU_ResetCoresOnTarget();
void EMU_RefreshAfterTargetReset();
void EMU_PowerStateChanged();
