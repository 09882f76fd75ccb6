// Placeholder bodies; the debugger-core stand-in replaces them.
#include "emu/services.h"

bool EMU_ConnectAtStart(char*, std::size_t) { return true; }
int EMU_RefreshState(int mode) { return mode; }
void EMU_FinishRefresh(int) {}
void EMU_ReadScreenInput() {}
void EMU_WaitForEvents(int, int) {}
bool EMU_TimeReached(std::uint32_t) { return true; }
std::uint32_t EMU_TimeNowMs() { return 0; }
int EMU_DiagHandler(int, int, int, std::int64_t) { return 0; }
void EMU_SetDisconnectRequest() {}
bool EMU_DisconnectRequested() { return false; }
void EMU_EthCounters(std::int64_t out[6]) {
    for (int i = 0; i < 6; ++i)
        out[i] = 0;
}
std::size_t EMU_EventCount() { return 0; }
std::uint16_t EMU_PeekEvent() { return 0; }
void EMU_ConsumeEvent() {}
void SYS_RegisterModule(const char*, void (*)(int)) {}
void SYS_PrepareModules() {}
void SYS_CallModules(int) {}
void EMU_Reset() {}
