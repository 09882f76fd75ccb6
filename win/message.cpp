// Placeholder bodies; the message-line and AREA stand-in replaces them.
#include "win/message.h"

#include "host/error.h"

namespace {
WinMessageState g_state{};
}
WinMessageState& WIN_MessageState() { return g_state; }
void WIN_ThrowError(const char* idOrText) { HOST_Unwind(idOrText ? idOrText : ""); }
void WIN_ShowFatalError(const char*) {}
void WIN_Beep() {}
int WIN_ShowMessageLine(void (*)(), int, const char*) { return 1; }
void WIN_ClearMessageState(int) {}
void WIN_PrintInfoNoArea(const char*) {}
void WIN_PrintNote(const char*) {}
void AREA_WriteLine(int, const char*, std::size_t) {}
void AREA_Print(int, const char*) {}
void AREA_Printf(int, const char*, ...) {}
void AREA_ShowWindow(int) {}
bool AREA_IsShown(int) { return false; }
void AREA_WriteConsole(const char*, int) {}
std::size_t AREA_LineCount(int) { return 0; }
const char* AREA_Line(int, std::size_t) { return ""; }
void AREA_Clear(int) {}
void WIN_ResetMessages() {}
