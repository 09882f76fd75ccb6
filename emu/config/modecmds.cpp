#include "emu/config/modecmds.h"

int SYS_ModeCommand(int) {
    return 1;
}
int SYS_ForceSystemDown(int) {
    return 1;
}
void SYS_UpdateModeLocks(int) {}
int SYS_UnsecureErase() {
    return 1;
}
int SYS_ResetTargetRemote() {
    return 1;
}
const char *SYS_ModeStatusCode(int) {
    return "  ";
}
void EMU_FillExceptionControlBytes(std::uint32_t) {}
void EMU_FillModeBackendPayload(std::uint32_t) {}
