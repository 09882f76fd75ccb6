#include "emu/config/jtagchain.h"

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
