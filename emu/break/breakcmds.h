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

// Break.PASS belongs to the variable display and Break.CLEAR empties the trigger program; those
// subsystems lend their handlers here.
struct BreakLentHandlers {
    // Break.PASS, called with the argument 0.
    int (*pass)(std::intptr_t) = nullptr;
    // Empties the loaded trigger program and commits the breakpoints again.
    void (*clearProgram)() = nullptr;
};
BreakLentHandlers &BREAK_LentHandlers();
// Break.PASS: refuses with "#emu_errncmd" while the variable display lends no handler.
int BREAK_CmdPass(std::intptr_t value);
// Break.CLEAR: takes no argument; without a trigger program loader there is no program to empty,
// so only the breakpoints are committed again.
int BREAK_CmdClear(std::intptr_t value);
