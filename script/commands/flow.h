// Flow-control statements of the script language and the command table of its statements.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

// The statements of the script language (the root command table includes it).
CBF_entry *KEL_FlowCommandTable();

int KEL_CmdDo(std::intptr_t value); // 0 DO, 1 RUN, 2 DODECRYPT
int KEL_CmdStop(std::intptr_t value);
int KEL_CmdContinue(std::intptr_t value);
int KEL_CmdGoto(std::intptr_t value);   // 0 GOTO, 1 GOTONE
int KEL_CmdJumpTo(std::intptr_t value); // 0 JUMPTO, 1 JUMPTONE
int KEL_CmdGosub(std::intptr_t value);
int KEL_CmdReturn(std::intptr_t value);
int KEL_CmdEndDo(std::intptr_t value);
int KEL_CmdEnd(std::intptr_t value);
int KEL_CmdSubroutine(std::intptr_t value);
int KEL_CmdIf(std::intptr_t value);
int KEL_CmdElse(std::intptr_t value);
int KEL_CmdWhile(std::intptr_t value);
int KEL_CmdRepeat(std::intptr_t value);

// IF and WHILE with the condition already evaluated (V.IF, V.WHILE).
void KEL_ConditionIf(bool truth);
void KEL_ConditionWhile(bool truth);

// Shared operations.
void KEL_StopAllScripts(bool closeWindows);
// Reads the rest of the line as argument text; in the execute pass copies it expanded into the
// destination (KEL_ARG_TEXT_SIZE bytes).
void KEL_ScanArgumentText(char *destination);
