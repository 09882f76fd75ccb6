// The script commands that exist so far, as entries of the command tables: DO, ENDDO and PRINT.
#pragma once

#include "cmd/cmdtable.h"

// The table of the script commands; the root command table includes it.
CBF_entry *KEL_CommandTable();

// DO <script> [parameters]: starts the script with its parameter text.
int KEL_CmdDo(std::intptr_t value);
// ENDDO [return values]: ends the running script.
int KEL_CmdEndDo(std::intptr_t value);
// PRINT <items>: writes the items, joined, as one line into AREA 0. An item is a string in
// double quotes ("" inside stands for one quote), KELPHORN.ARG(n), KELPHORN.ARG.SIZE() or a word
// taken as it stands.
int KEL_CmdPrint(std::intptr_t value);
