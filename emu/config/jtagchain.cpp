#include "emu/config/jtagchain.h"
#include "cmd/cmdtable.h"
#include "emu/config/syscmds.h"

bool CMultitap::IsLocked() {
    return selected != 0;
}
bool CMultitapNone::IsSelected() {
    return true;
}
CMultitap *SYS_MultitapSlot(int) {
    return nullptr;
}

void SYS_SetChainPrePost(int, const JtagScanDevice &) {}
void JtagChainEntry_SetRelative(JtagChainEntry &, std::int32_t) {}
bool JtagChainEntry_IsSet(const JtagChainEntry &) {
    return false;
}
void SYS_ShowChain() {}

// PLACEHOLDER: the rows of this module's SYStem commands.
namespace {
CBF_entry SYS_JtagCommandsRows[] = {
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
} // namespace
CBF_entry *SYS_JtagCommands() {
    return SYS_JtagCommandsRows;
}
