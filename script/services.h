// The script engine as the host level needs it: a thin stand-in until the KELPHORN engine
// replaces it. It runs a script file line by line through the command stand-in, one line a step;
// empty lines and lines that begin with ";" or "//" are skipped. It has no macros and no events:
// a script reads its parameters with KELPHORN.ARG(n), and an error stops it.
#pragma once

#include <cstdint>
#include <string>

bool KEL_IsRunning();
void KEL_TurnBookkeeping();
void KEL_Step();
// Fires "ALWAYS", "TIME" or "ERROR"; true when a handler ran.
bool KEL_FireEvent(const char *eventName);
bool KEL_HasHandler(const char *eventName);
// The running script's error handling; without a handler the script stops. Returns the event result.
int KEL_HandleError();
void KEL_StopScript();
// Runs a block of lines (separated by newlines) with the given parameter line.
void KEL_RunPrivateBlock(const char *block, const char *parameterLine);
// Starts a script file with its parameter text (the stand-in's DO); a file that cannot be read is
// reported and unwinds. Called while a script runs, the new script runs first and the caller
// goes on after it.
void KEL_StartScript(const char *file, const char *parameters);
// ENDDO: ends the running script (the innermost one when scripts called each other).
void KEL_EndDo();
// KELPHORN.ARG(n): word n (from 0) of the running script's parameter text; blanks and tabs
// separate words, a word in double quotes is given without them ("" inside stands for one quote).
// Empty past the last word or when no script runs. KELPHORN.ARG.SIZE(): the number of words.
std::string KEL_Argument(int n);
int KEL_ArgumentCount();
const char *KEL_GetScriptDirectory();
// Deadline of the "TIME" event in milliseconds since start, 0 = none.
std::uint32_t KEL_TimeEventDeadline();
void KEL_Reset();
