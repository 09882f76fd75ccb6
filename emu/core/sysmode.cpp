#include "emu/core/sysmode.h"

#include "emu/core/corestate.h"

// Placeholders until the mode switch is built.
void EMU_SwitchSystemMode(std::uint32_t modeAndFlags) {
    EMU_SetSystemMode(static_cast<int>(modeAndFlags & 0xFF));
}
int EMU_QueryAttachCoreStates(int, int) {
    return 1;
}
void EMU_DetectJtagChain(int, int, int, int) {}
