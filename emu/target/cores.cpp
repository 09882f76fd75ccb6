#include "emu/target/cores.h"

#include "emu/core/corestate.h"
#include "emu/targetstatus.h"

// PLACEHOLDER: the cores helper replaces every body in this file.

int EMU_SwitchCore(int index, int) {
    if (index >= 0 && index < EMU_CoreCount())
        EMU_Run().currentCore = index;
    return 1;
}
int EMU_SwitchToCore(int index) { return EMU_SwitchCore(index, 1); }
int EMU_SaveAndSelectCore(int index, CoreSelectionSave &save) { return EMU_SaveAndSelectCoreEx(index, save, 0); }
int EMU_SaveAndSelectCoreEx(int index, CoreSelectionSave &save, int flags) {
    save.saved = 0;
    if (index == -1 || index != EMU_Run().currentCore) {
        save.saved = 1;
        save.core = EMU_Run().currentCore;
    }
    if (index >= 0 && index != EMU_Run().currentCore)
        EMU_SwitchCore(index, flags | 4);
    return 1;
}
void EMU_RestoreSelectedCore(CoreSelectionSave &save) { EMU_RestoreSelectedCoreEx(save, 0); }
void EMU_RestoreSelectedCoreEx(CoreSelectionSave &save, int) {
    if (save.saved)
        EMU_Run().currentCore = save.core;
}
int EMU_ErrorUnknownCoreType() {
    EMU_SetError(65);
    return 65;
}
