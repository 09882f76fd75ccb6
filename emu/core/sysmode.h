// System mode switching: the mode message to the back end, the wait for a target reset, the
// re-initialisation of the layers that depend on the connection and the SYSUP/SYSDOWN events;
// the per-core state query of an attach and the JTAG chain detection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Request flags beside the mode in the low byte.
enum EmuModeRequestFlags : std::uint32_t {
    EMU_MODE_KEEP_POWER = 0x100,
    EMU_MODE_PARAM_0x400 = 0x1000,
    EMU_MODE_NO_EVALUATION = 0x2000,
    EMU_MODE_RESET_VIEW = 0x4000,
    EMU_MODE_REINIT_LAYERS = 0x8000,
};

// The flag the mode parameter carries when a message is repeated after a target reset.
inline constexpr std::uint32_t EMU_MODE_PARAM_RESET_WAIT = 0x200;
// How long a switch waits while the back end reports the target held in reset.
inline constexpr std::uint32_t EMU_MODE_RESET_WAIT_MS = 30000;

void EMU_SwitchSystemMode(std::uint32_t modeAndFlags);
// A mode request as the SYStem.Mode command makes it: through the system configuration's checks
// when it provides them, else straight to the switch.
void EMU_ApplySystemMode(std::uint32_t request);
// Pipelined group only. The request holds per core a package 1 (core index, 32 bits) and a
// package 17 (the value byte); the reply a package 1 per core: core index (32 bits), flags (bit 0
// running), state byte, state text. Returns the exchange's status (1 when nothing was asked).
int EMU_QueryAttachCoreStates(int requireAll, int value);
void EMU_DetectJtagChain(int kind, int b, int c, int d);

// One TAP of the chain as the detection reported it.
struct EmuJtagTap {
    std::uint32_t idcode = 0;
    std::uint32_t words[5] = {};
    std::uint8_t flags[2] = {};
    std::string texts[3];
    std::uint32_t lastWord = 0;
};
inline constexpr int EMU_JTAG_MAX_IDCODES = 1024;
inline constexpr int EMU_JTAG_MAX_TAPS = 1023;
// The IDCODEs of the last detection, in chain order, and the detailed records kept of it.
const std::vector<std::uint32_t> &EMU_DetectedIdcodes();
const std::vector<EmuJtagTap> &EMU_DetectedTaps();
// The chain scan of the system configuration fills the same records: it empties them before it
// asks and hands the reply's TAP tree here (false when the tree is damaged).
void EMU_ClearDetectedTaps();
bool EMU_ReadDetectedTapTree(const std::vector<std::uint8_t> &tree);

// The layers the mode switch reaches that are not built yet; each null entry means the layer is
// not there (nothing to correlate, log, switch off or reset).
struct EmuModeSwitchSeam {
    // A fresh host/box time measurement for the time-base correlation.
    void (*correlateTimebase)() = nullptr;
    // An access-log entry of the given kind with the status of the exchange.
    void (*accessLog)(int kind, int status) = nullptr;
    // Tells the remote API that the recorded status is an error.
    void (*notifyRemoteError)() = nullptr;
    // Switches task detection off; true when it was on.
    bool (*disableTaskDetection)() = nullptr;
    // The trace analyzer's view of the target and its arming.
    void (*resetTraceView)() = nullptr;
    void (*resetTraceArming)() = nullptr;
    // The start hooks of the other cores of a multicore system.
    void (*multicoreStart)() = nullptr;
    // The routines that fire "SYSUP" and "SYSDOWN"; set to the events module's at every reset, and
    // replaceable so that a caller can watch the transitions.
    void (*fireSysUp)() = nullptr;
    void (*fireSysDown)() = nullptr;
};
EmuModeSwitchSeam &EMU_ModeSwitchSeam();

// The system-down handling: switches the system mode to Down through the SYStem.Mode operation
// with the flags in bits 16 and up, unless it is already under way. The system configuration
// takes it over through its seam (systemDown) when it is built.
void SYS_SystemDown(int flags);
