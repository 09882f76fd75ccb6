// The script engine as the host level calls it: the main loop's step, the error hand-over and the
// start-up helpers, on top of the script stack (script/stack.h) and loader (script/loader.h).
#pragma once

#include <cstdint>
#include <string>

#include "script/stack.h"

// Every main-loop turn: runs the posted script commands.
void KEL_TurnBookkeeping();
// The main loop's script step: the run loop, while the script runs.
void KEL_Step();
// Fires "ALWAYS", "TIME" or "ERROR"; true when a handler ran (no events exist yet).
bool KEL_FireEvent(const char *eventName);
bool KEL_HasHandler(const char *eventName);
// The running script's error handling; 0 when the script was stopped, 1 when a handler took it.
int KEL_HandleError();
// Runs a block of lines (separated by newlines) with the given parameter line. Until macros
// exist, PRIVATE and ENTRY lines are dropped and "&param" is replaced by the parameter line.
void KEL_RunPrivateBlock(const char *block, const char *parameterLine);
// Starts a script file with its parameter text; a file that cannot be read unwinds.
void KEL_StartScript(const char *file, const char *parameters);
// ENDDO: ends the current script level.
void KEL_EndDo();
std::string KEL_Argument(int n);
int KEL_ArgumentCount();
// Deadline of the "TIME" event in milliseconds since start, 0 = none.
std::uint32_t KEL_TimeEventDeadline();
void KEL_Reset();
