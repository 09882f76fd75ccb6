// The script engine as the host level needs it: a thin stand-in until the KELPHORN engine
// replaces it. It runs a script file line by line through the command stand-in, one line a step.
#pragma once

#include <cstdint>

bool KEL_IsRunning();
void KEL_TurnBookkeeping();
void KEL_Step();
// Fires "ALWAYS", "TIME" or "ERROR"; true when a handler ran.
bool KEL_FireEvent(const char* eventName);
bool KEL_HasHandler(const char* eventName);
// The running script's error handling; without a handler the script stops. Returns the event result.
int KEL_HandleError();
void KEL_StopScript();
// Runs a block of lines (separated by newlines) with the given parameter line.
void KEL_RunPrivateBlock(const char* block, const char* parameterLine);
// Starts a script file with its parameter text (the stand-in's DO).
void KEL_StartScript(const char* file, const char* parameters);
const char* KEL_GetScriptDirectory();
// Deadline of the "TIME" event in milliseconds since start, 0 = none.
std::uint32_t KEL_TimeEventDeadline();
void KEL_Reset();
