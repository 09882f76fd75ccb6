#include "emu/core/corestate.h"

#include <algorithm>
#include <cstring>

#include "emu/sysconfig.h"
#include "host/zrtl/resetreg.h"

namespace {
EmuRunState g_run;
} // namespace

EmuRunState &EMU_Run() {
    return g_run;
}

int EMU_CoreCount() {
    const int configured = std::clamp(static_cast<int>(SYS_ConfigSeam().coreNames.size()), 1, EMU_MAX_CORES);
    return g_run.logicalCoreCount > 0 ? std::min(g_run.logicalCoreCount, configured) : configured;
}

bool EMU_AnyCoreRunning() {
    for (int i = 0; i < EMU_CoreCount(); ++i)
        if (g_run.cores[i].xrunning == 1)
            return true;
    return false;
}

EmuCoreState &EMU_CurrentCoreState() {
    return g_run.cores[std::clamp(g_run.currentCore, 0, EMU_MAX_CORES - 1)];
}

int EMU_SystemMode() {
    return g_run.systemMode;
}

void EMU_SetSystemMode(int mode) {
    g_run.systemMode = mode;
    SYS_ConfigSeam().systemMode = mode;
}

bool EMU_ConnectionUp(int mode) {
    return mode > EMU_MODE_PREPARE && mode != EMU_MODE_PREPARE_STANDBY;
}

void EMU_SetCoreStateText(EmuCoreState &core, const char *text, std::size_t available) {
    const std::size_t n = text ? std::min(strnlen(text, available), sizeof core.textBuffer - 1) : 0;
    if (n)
        std::memcpy(core.textBuffer, text, n);
    core.textBuffer[n] = 0;
    core.stateText = n ? core.textBuffer : nullptr;
}

void EMU_ResetCoreState() {
    g_run = EmuRunState{};
}

QVX_REGISTER_RESET(EMU_ResetCoreState, QVX_RESET_SUBSYSTEM)
