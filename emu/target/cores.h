// Core selection and assignment: which core the debugger looks at, which physical core each
// logical core is, big.LITTLE pairs, and the CORE commands and functions.
#pragma once

#include <cstdint>

struct RegisterBlock;

// What a caller keeps to look at another core and switch back.
struct CoreSelectionSave {
    int saved = 0;
    int core = 0;
    RegisterBlock *context = nullptr;
};

int EMU_SwitchCore(int index, int flags);
int EMU_SwitchToCore(int index);
int EMU_SaveAndSelectCore(int index, CoreSelectionSave &save);
int EMU_SaveAndSelectCoreEx(int index, CoreSelectionSave &save, int flags);
void EMU_RestoreSelectedCore(CoreSelectionSave &save);
void EMU_RestoreSelectedCoreEx(CoreSelectionSave &save, int flags);
// Records 65 ("cannot determine big/little core") and returns it.
int EMU_ErrorUnknownCoreType();
