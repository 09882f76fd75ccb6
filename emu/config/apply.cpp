#include "emu/config/apply.h"

void SYS_ApplySystemMode(std::uint32_t) {}
int SYS_CommitSystemConfig() {
    return 1;
}
int SYS_BuildConfigBlock(EmuMessage *, int, int *replyMode) {
    if (replyMode)
        *replyMode = 24;
    return SYS_CONFIG_BLOCK_SIZE;
}
void SYS_SendSystemOptions() {}
void SYS_SetSystemOptionBits(std::uint32_t, bool) {}
void SYS_ApplyConfigChange(int) {}
int SYS_BindTargetSystemComponents(bool, std::uint32_t, std::uint32_t) {
    return 1;
}
void SYS_NotifyTargetSystemBinding(bool, std::uint32_t, std::uint32_t) {}
int SYS_PublishCoreSelection(int, int) {
    return 1;
}
std::int32_t SYS_CheckBreakpointConfig() {
    return 0;
}
void SYS_GdbMonitorDiag(int, int) {}
