// System mode switching: the mode message to the back end, the wait for a target reset, the
// re-initialisation of the layers that depend on the connection and the SYSUP/SYSDOWN events;
// the per-core state query of an attach and the JTAG chain detection.
#pragma once

#include <cstdint>

// Request flags beside the mode in the low byte.
enum EmuModeRequestFlags : std::uint32_t {
    EMU_MODE_KEEP_POWER = 0x100,
    EMU_MODE_PARAM_0x400 = 0x1000,
    EMU_MODE_NO_EVALUATION = 0x2000,
    EMU_MODE_RESET_VIEW = 0x4000,
    EMU_MODE_REINIT_LAYERS = 0x8000,
};

void EMU_SwitchSystemMode(std::uint32_t modeAndFlags);
int EMU_QueryAttachCoreStates(int requireAll, int value);
void EMU_DetectJtagChain(int kind, int b, int c, int d);
