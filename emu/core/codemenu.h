// The local-menu and mouse actions of code and data windows: every action builds an ordinary
// command line (Break.Set, Go, List, ...) for the context-menu address or selection and runs it
// through the command interpreter, so that it is logged and can be repeated.
#pragma once

#include <cstdint>
#include <string>

#include "cmd/cmdtable.h"
#include "cmd/par/address.h"

// Where the breakpoint flag words of an address come from (the breakpoint list answers through
// app/); null: no breakpoints anywhere. words[0] the active breakpoints' flags, words[1] those of
// disabled or suspended ones.
struct EmuCodeMenuServices {
    void (*breakpointFlags)(const ParAddress &address, std::uint64_t words[2]) = nullptr;
};
EmuCodeMenuServices &EMU_CodeMenuServices();

// True when the flag word shows a breakpoint of the kind; text (may be null) gets its option.
bool EMU_BreakpointKindAt(int kind, std::uint64_t flagWord, std::string *text);

// Builds the command for the menu address or the selection and runs it: with oneLine one line
// with every address, else one line per address. Returns the number of lines run.
int EMU_RunCommandOnSelection(const char *command, const char *suffix, bool oneLine, bool useRange,
                              bool symbolic);
// The command texts the actions run (exposed for the windows that show them).
std::string EMU_CodeBreakpointToggleText();
std::string EMU_CodeBreakpointCycleText();
std::string EMU_CodeBreakpointDisableText(std::uint32_t flags);

int EMU_CodeBreakpointToggle(std::intptr_t = 0);
int EMU_CodeBreakpointCycle(std::intptr_t = 0);
int EMU_CodeBreakpointDisable(std::intptr_t flags);
int EMU_CodeGoTillOrBreak(std::intptr_t = 0);
// Entry value: bits 0-7 kind, 0x100 go till, 0x200 (with 0x100) go back, 0x400 the single address.
int EMU_MenuBreakpointAction(std::intptr_t value);

// The "Address" menu and its preparation for the context-menu address; the breakpoint flag words
// of the address come back.
CBF_entry *EMU_AddressMenu();
std::uint64_t EMU_PrepareCodeContextMenu();
