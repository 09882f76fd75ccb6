// Placeholder bodies; the host-command stand-in replaces them.
#include "hostcmd/services.h"

namespace {
int g_state = 0, g_code = 0;
}
void COM_Quit(int exitCode, const char*) {
    if (g_state < 10) {
        g_state = 10;
        g_code = exitCode;
    }
}
int COM_GetExitState() { return g_state; }
int COM_GetExitCode() { return g_code; }
const char* COM_GetClosingMessage() { return nullptr; }
void COM_Shutdown() {}
void COM_RegisterExitCleanup(const char*, void (*)()) {}
void COM_RunExitCleanups() {}
void HELP_Init() {}
void HELP_ResolveMessage(int) {}
const char* COM_AutostartLogName() { return ""; }
bool COM_AutostartLogOpen(const char*) { return false; }
void COM_AutostartLogLine(const char*) {}
void COM_AutostartLogClose() {}
void COM_Reset() { g_state = g_code = 0; }
