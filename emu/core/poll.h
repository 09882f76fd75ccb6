// The target state poll (message code 2), the power and reset handling, the background results
// of the Refresh thread, the command-end routines and the device-error routines through which a
// failed TargetStatus becomes a message or a command error.
#pragma once

#include <cstdint>

class CPackageTreeWriter;
struct PackageTreeReaderLevel;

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

// The message identifier or text that shows a target status ("!!target error <code>" for a code
// that is neither fatal nor has one).
const char *EMU_DeviceErrorText(int code);

// The Refresh thread's side of a handed-over poll: sends the bare request under the link lock and
// stores the reply for the main thread.
void EMU_RefreshThreadPoll();
// A background result is waiting to be applied.
bool EMU_RefreshResultPending();

// The layers that take part in the pipelined poll register here; a null entry means the layer is
// not there and its part of the reply is skipped.
struct EmuPollLayers {
    // Writes what the shared-resource client has for the module (its root's changes and its
    // broadcast messages) into the writer's current list; how many items it wrote.
    std::uint32_t (*writeChanges)(CPackageTreeWriter &writer) = nullptr;
    // The module packages (9, 21, 22, 23, 25, 27, 28, 29, 30, 32), the reader on the package's data.
    void (*modulePackage)(std::uint32_t id, PackageTreeReaderLevel *level, int thread) = nullptr;
    // Package 5: the stop cause of the current thread for the instruction-set simulator.
    void (*simulatorStopCause)(std::uint8_t cause) = nullptr;
    // Package 10: the trace layer's byte.
    void (*traceByte)(std::uint8_t value) = nullptr;
    // Packages 12 and 35: the state byte of analyzer 0 or 1, the reader on the rest (its package list).
    void (*analyzerState)(int analyzer, std::uint8_t state, PackageTreeReaderLevel *level) = nullptr;
    // Re-verifies (after status 48 or lost breakpoints) and refreshes the breakpoints; the refresh
    // result (null: 1).
    void (*reverifyBreakpoints)() = nullptr;
    int (*refreshBreakpoints)() = nullptr;
    // Hands a bare poll to the Refresh thread, which then calls EMU_RefreshThreadPoll; false when
    // it cannot take it (null: polls are never handed over).
    bool (*handToRefreshThread)() = nullptr;
};
EmuPollLayers &EMU_PollLayers();
