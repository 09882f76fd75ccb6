#include "emu/core/init.h"

// Placeholders until the start-up and main-loop hooks are built.
int EMU_Init(char *errorText, std::size_t errorTextSize) {
    if (errorText && errorTextSize)
        errorText[0] = 0;
    return 1;
}
void EMU_Exit() {}
void EMU_AfterCommand(bool) {}
void EMU_PerTurn() {}
int EMU_DeviceEventHook(int) {
    return 0;
}
void EMU_SelectCore() {}
void EMU_SystemStart() {}
void EMU_InstallCallbacks() {}
void EMU_CommitConfigAllCores(int) {}
void EMU_LinkKeepAlive() {}
void EMU_BenchmarkAfterStop() {}
int EMU_InitPhase() {
    return 0;
}
