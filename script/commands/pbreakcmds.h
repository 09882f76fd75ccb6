// The PBREAK command group: how users and scripts set, change, delete, enable, list and store
// script breakpoints (the list itself is script/pbreak.h), switch them off for a script level,
// set the four global switches, and halt or resume a running script at its next line.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

// The table holding the PBREAK group; the script command table includes it.
CBF_entry *KEL_PbreakCommandTable();

int KEL_CmdPbreak(std::intptr_t table);
int KEL_CmdPbreakSet(std::intptr_t value); // 0 "at", 1 "Set"
int KEL_CmdPbreakDelete(std::intptr_t value);
int KEL_CmdPbreakEnable(std::intptr_t enable);
int KEL_CmdPbreakList(std::intptr_t value);
int KEL_CmdPbreakReset(std::intptr_t value);
int KEL_CmdPbreakOnOff(std::intptr_t on);
int KEL_CmdPbreakSetup(std::intptr_t value);
int KEL_CmdPbreakEdit(std::intptr_t value);
int KEL_CmdPbreakHalt(std::intptr_t resume);
int KEL_PbreakOption(std::intptr_t value);
int KEL_PbreakSetupSwitch(std::intptr_t which);
int KEL_PbreakSetupInit(std::intptr_t value);

// The optional "<line>" and "<file>" arguments as PBREAK reads them (also used by CONTinue): a
// line from 1 to 2147483647 (0 when left out) and a script file name (empty when left out);
// each returns true when the argument was given. file holds 1044 bytes.
bool KEL_ScanBreakpointLine(std::int32_t *line);
bool KEL_ScanBreakpointFile(char *file);
