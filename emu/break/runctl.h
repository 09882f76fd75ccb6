// Run control: the debug mode of run control and the code views. Placeholder until run control
// lands here with Go and Break.
#pragma once

// The debug mode: 0 ASM, 1 MIX, 2 HLL.
enum EmuDebugModeKind : int {
    EMU_DEBUG_ASM = 0,
    EMU_DEBUG_MIX = 1,
    EMU_DEBUG_HLL = 2,
};

// Sets the mode (0, 1 or 2), shows "debugmode : <mode>" and marks the windows for redrawing.
void EMU_SetDebugMode(int kind);
