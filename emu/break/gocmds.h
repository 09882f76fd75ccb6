// The Go, Step and Mode command groups: the user's access to run control.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

int EMU_CmdGo(std::intptr_t flags);
int EMU_CmdStep(std::intptr_t kind);
int EMU_CmdMode(std::intptr_t kind);

// The root table entries of the three groups.
CBF_entry *EMU_RunCommandTable();
