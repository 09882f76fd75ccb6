#include "emu/break/runctl.h"

#include "emu/runcontrol.h"

// Placeholder: stores the mode where the code views read it.
void EMU_SetDebugMode(int kind) {
    if (kind >= EMU_DEBUG_ASM && kind <= EMU_DEBUG_HLL)
        EMU_RunControlSeam().debugModeWord = static_cast<unsigned>(kind);
}
