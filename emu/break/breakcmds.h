// The Break commands that act on breakpoints already set: delete, enable and disable by address and
// kind, and re-initialising the store.
#pragma once

#include <cstdint>

// Break.Delete.
int BREAK_CmdDelete(std::intptr_t value);
// Break.ENable (value 0) and Break.DISable (value 1).
int BREAK_CmdEnable(std::intptr_t value);
// Break.Init.
int BREAK_CmdInit(std::intptr_t value);
