// The mode requests as the configuration's apply step and the debugger core's switch answer them
// together: from the mode before, the request word and the back end's interface flags to the mode
// code sent to the debug module, the new mode and the down flag the mode locks follow.
#pragma once

#include <cstdint>

#include "emu/sysconfig.h"
#include "emu/transport.h"

struct ModeRequestCase {
    int old;
    std::uint32_t request;
    std::uint32_t interfaceFlags;
    int codeSent; // the last mode code of the exchange; kModeNothingSent: none
    int mode;
    bool down; // the settings that only change while Down are unlocked
};
inline constexpr int kModeNothingSent = -1;
// Requests as the commands make them (synchronisation bit set) unless they say otherwise.
inline constexpr std::uint32_t kModeSync = 0x200;
inline constexpr std::uint32_t kModeSwitchOnly = 0x20000;

inline constexpr ModeRequestCase kModeRequestCases[] = {
    {0, 11 | kModeSync, 0, 8, 11, false},
    {11, 0 | kModeSync, 0, 0, 0, true},
    {4, 0 | kModeSync, 0, 0, 0, true},
    {0, 2 | kModeSync, 0, 1, 2, true},
    {0, 4 | kModeSync, 0, 16, 4, false},
    {0, 4 | kModeSync, EMU_IF_SIMULATOR, 16, 11, false},
    {0, 4 | kModeSync, EMU_IF_NO_HARDWARE, 16, 11, false},
    {0, 17 | kModeSync, 0, 2, 11, false},
    {0, 18 | kModeSync, 0, 4, 11, false},
    {0, 1 | kModeSync, 0, 3, 1, false},
    // Up on a remote back end is an attach.
    {0, 11 | kModeSync, EMU_IF_REMOTE, 4, 11, false},
    // The standby forms: from Prepare-standby Up keeps the marker; a standby request while up
    // changes only the mode and sends nothing.
    {13, 11 | kModeSync, 0, 8, 12, false},
    {11, 1 | kModeSync, 0, kModeNothingSent, 12, false},
    {4, 1 | kModeSync, 0, kModeNothingSent, 13, false},
    {13, 1 | kModeSync, 0, kModeNothingSent, 13, false},
    // From Up-standby a full request first goes Down; the switch alone keeps the standby form.
    {12, 4 | kModeSync, 0, 16, 4, false},
    {12, 4 | kModeSwitchOnly, 0, 16, 13, false},
    {12, 17 | kModeSwitchOnly, 0, 2, 12, false},
    // Attach and NoDebug do not go Down first; Attach from Up-standby stays in the standby form.
    {12, 18 | kModeSync, 0, 4, 12, false},
    // The Down variant of a CPU change.
    {11, 0x100, EMU_IF_PIPELINED, 0x100, 0, true},
    // Bit 12 adds 0x400 to the code.
    {0, 11 | 0x1000 | 0x4000 | 0x8000, EMU_IF_PIPELINED, 0x408, 11, false},
    // A mode nobody knows is a Down.
    {0, 99 | kModeSync, 0, 0, 0, true},
};

// The debugger core's switch on its own, for the tests of the core: the configuration's apply
// step, commit and mode locks, which the program's subsystems put into the seam, taken out.
inline void QVX_DetachModeConfiguration() {
    SysConfigSeam &config = SYS_ConfigSeam();
    config.applySystemMode = nullptr;
    config.commitSystemConfig = nullptr;
    config.systemDown = nullptr;
    config.modeSwitched = nullptr;
}
