// The script commands as entries of the command tables: the statements of the script language
// (script/commands/flow.h), output (print.h), file channels (channels.h) and waiting (wait.h).
#pragma once

#include "cmd/cmdtable.h"

// The table of the script commands; the root command table includes it.
CBF_entry *KEL_CommandTable();

// DO, ENDDO and the other statements of the script language: script/commands/flow.h.
