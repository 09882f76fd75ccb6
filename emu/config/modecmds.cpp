#include "emu/config/modecmds.h"
#include "cmd/cmdtable.h"
#include "emu/config/syscmds.h"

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

// PLACEHOLDER: the rows of this module's SYStem commands.
namespace {
CBF_entry SYS_ModeCommandsRows[] = {
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
} // namespace
CBF_entry *SYS_ModeCommands() {
    return SYS_ModeCommandsRows;
}

// Needed by cpu: SYS_ModeKeywordTable of the system-mode commands.
namespace {
CBF_entry SYS_ModeKeywordRows[] = {
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
} // namespace
CBF_entry *SYS_ModeKeywordTable() {
    return SYS_ModeKeywordRows;
}
