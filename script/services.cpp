#include "script/services.h"

bool KEL_IsRunning() { return false; }
void KEL_TurnBookkeeping() {}
void KEL_Step() {}
bool KEL_FireEvent(const char*) { return false; }
bool KEL_HasHandler(const char*) { return false; }
int KEL_HandleError() { return 0; }
void KEL_StopScript() {}
void KEL_RunPrivateBlock(const char*, const char*) {}
void KEL_StartScript(const char*, const char*) {}
const char* KEL_GetScriptDirectory() { return ""; }
std::uint32_t KEL_TimeEventDeadline() { return 0; }
void KEL_Reset() {}
