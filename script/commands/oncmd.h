// The ON and GLOBALON commands: their event and action keywords, the checks of a declaration
// and what it records in the event records of the script engine (script/events.h).
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

// The table with ON and GLOBALON (and the user commands of "CMD" events behind them); the root
// command table includes it.
CBF_entry *KEL_OnCommandTable();
// The event keywords of the script language (ERROR, STOP, ALWAYS, CMD, TIME).
CBF_entry *KEL_OnEventTable();
// A debugger hands ON and GLOBALON its own event table (which includes the script's); null gives
// the script's back.
void KEL_SetOnEventTableSource(CBF_entry *(*source)());

// ON (value 0) and GLOBALON (value 1).
int KEL_CmdOn(std::intptr_t global);
// The same with the caller's event table.
int KEL_OnWithTable(CBF_entry *eventTable, int global);
// Handler of the event keywords (value: the event code).
int KEL_OnEvent(std::intptr_t code);
// For keyword handlers of their own: records the event under the name, then reads the action.
int KEL_OnRecordEvent(const char *name);
// Handler of the action keywords (value: the action kind).
int KEL_OnAction(std::intptr_t kind);
// Forgets the declaration being read.
void KEL_OnResetState();
[[noreturn]] void KEL_ErrorMissingTimeValue();
