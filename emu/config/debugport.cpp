#include "emu/config/debugport.h"
#include "cmd/cmdtable.h"
#include "emu/config/syscmds.h"

bool SYS_IsDebugPortTypeUsable(int type) {
    return type == 1;
}
void SYS_BuildDebugPortList() {}
void SYS_SetRuntimeLocks() {}
void SYS_SetKeywordVisibility() {}
void SYS_PublishCoreNames() {}
bool SYS_IsFamilyC150() {
    return false;
}

int CModuleInterfaceDebugPort::Apply() {
    return 1;
}
int CModuleInterfaceDebugPort::OnTargetSystemBinding(bool, std::uint32_t, std::uint32_t) {
    return 1;
}

CModuleInterfaceDebugPort *SYS_CreateDebugPortModule() {
    return nullptr;
}
int SYS_BindDebugPortComponent(bool, bool, std::uint32_t, std::uint32_t) {
    return 1;
}
bool SYS_IsDebugPortTypeLocked() {
    return false;
}
int SYS_SendCjtagSettings() {
    return 1;
}
void SYS_UpdateDebugPortKindCommands() {}

// PLACEHOLDER: the rows of this module's SYStem commands.
namespace {
CBF_entry SYS_DebugPortCommandsRows[] = {
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
} // namespace
CBF_entry *SYS_DebugPortCommands() {
    return SYS_DebugPortCommandsRows;
}

// Needed by mode
const char *SYS_DebugPortTypeKeyword(int) {
    return nullptr;
}
