#include "emu/core/runstate.h"

#include "emu/core/corestate.h"

// Placeholders until the run state texts are built.
bool EMU_BuildStateText(char *text, int *classOut) {
    if (text)
        text[0] = 0;
    if (classOut)
        *classOut = 0;
    return EMU_CurrentCoreState().xrunning != 0;
}
void EMU_UpdateMainTitle() {}
void EMU_UpdateTitleAndClients() {}
void EMU_SetCpuFamilyNios() {}
void EMU_StartErrorText(const char *) {}
void EMU_SetStartErrorBuffer(char *, std::size_t) {}
void EMU_StateLineLocationReset() {}
int EMU_SelectCurrentCoreContext(bool) {
    return 0;
}
void EMU_RefreshCoreContext(int) {}
void EMU_ReadCoreContext(int, int) {}
void EMU_ResetCoreStates() {
    for (EmuCoreState &core : EMU_Run().cores)
        core.known = false;
}
int EMU_SetAllCoresRunning(bool running) {
    for (int i = 0; i < EMU_CoreCount(); ++i)
        EMU_Run().cores[i].xrunning = running ? 1 : 0;
    EMU_Run().someCoreRunning = running;
    return 0;
}
int EMU_SetCoreRunning(int core, bool running, int) {
    if (core >= 0 && core < EMU_MAX_CORES)
        EMU_Run().cores[core].xrunning = running ? 1 : 0;
    return 0;
}
KelFunctionRecord *EMU_StateFunctionTable() {
    return nullptr;
}
