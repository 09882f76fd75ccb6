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
    // The processor module has data-breakpoint hooks (Read, Write, ReadWrite; Spot in go-till).
    bool (*dataBreakpoints)() = nullptr;
    // The core's capability word: bit 23 forbids read breakpoints; bits 25-30, 14 and 15 offer
    // WATCH, TraceEnable, TraceData, TraceON, TraceOFF, TraceTrigger, BusTrigger and BusCount.
    std::uint32_t (*coreCapabilities)() = nullptr;
    // Program pass and fail breakpoints are available.
    bool (*passFailBreakpoints)() = nullptr;
    // The name of a source file of the symbol database ("" unknown).
    std::string (*sourceFileName)(int file) = nullptr;
    // Opens the source-path resolution for the file.
    void (*resolveSourcePath)(int file) = nullptr;
    // The double-click kind setting (0-9; 9 a program breakpoint).
    int doubleClickKind = 9;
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
// The breakpoint sub-menus: for program addresses, for addresses of open class, for data
// addresses, and the go-till and go-back-till menus.
CBF_entry *EMU_ProgramBreakpointMenu();
CBF_entry *EMU_OpenBreakpointMenu();
CBF_entry *EMU_DataBreakpointMenu();
CBF_entry *EMU_GoTillMenu();
CBF_entry *EMU_GoBackTillMenu();
CBF_entry *EMU_DisplayMemoryMenu();
CBF_entry *EMU_CopyAddressMenu();
// Checks, greys and hides the entries of a breakpoint sub-menu for the flag word of the address;
// goTill is the go-till menu that goes with it (null: none).
void EMU_PrepareBreakpointMenu(std::uint64_t flagWord, CBF_entry *menu, CBF_entry *goTill);
// The core the menu was opened for (-1 the current one); a window bound to a core sets it.
void EMU_SetMenuCore(int core);
int EMU_MenuCore();
// " /CORE " and the core number when the menu belongs to another core than the current one.
std::string EMU_MenuCoreSuffix();

// Display Memory: value bits 0-1 List, View, Dump; 0x10 indirect; 0x20 tracked.
int EMU_MenuDisplayMemory(std::intptr_t value);
// The pointer at the menu address as the command's argument.
int EMU_MenuIndirect(const char *command, const char *suffix);
std::string EMU_MenuIndirectText(const char *command, const char *suffix);
// Copy Address: bit 4 range, bits 0-3 kind 0 numeric, 1 symbolic, 2 full symbol path.
int EMU_MenuCopyAddress(std::intptr_t value);
std::string EMU_MenuCopyAddressText(std::intptr_t value);
// Edit Source and Resolve Path for the source line at the menu address.
int EMU_MenuEditSource(std::intptr_t = 0);
int EMU_MenuResolvePath(std::intptr_t = 0);
// Toggles a breakpoint of the double-click kind at the menu address. The text is the command and
// its option separated by a newline ("" nothing to do).
int EMU_DoubleClickBreakpoint(std::intptr_t = 0);
std::string EMU_DoubleClickBreakpointText();
