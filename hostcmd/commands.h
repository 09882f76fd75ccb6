// The general host commands that exist so far, as entries of the command tables: QUIT.
#pragma once

#include "cmd/cmdtable.h"

// The table of the general host commands; the root command table includes it.
CBF_entry *COM_CommandTable();

// QUIT [exit code]: ends the program with the exit code (0 when none is given).
int COM_CmdQuit(std::intptr_t value);
