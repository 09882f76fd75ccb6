// The script debug configuration: the parameter text handed to a script started under the script
// debugger and six option switches that decide how debugging starts, with the SETUP.PDEBUG
// commands that change them and the dialog that shows them. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/cmdtable.h"

inline constexpr int CFG_PDEBUG_OPTIONS = 6;
inline constexpr std::size_t CFG_PDEBUG_PARAMS_MAX = 256;

// Option indices (the dialog's check boxes use the same numbers).
enum : int {
    CFG_PDEBUG_TERM_SCRIPTS = 0,    // remove pending scripts before debugging (default on)
    CFG_PDEBUG_BLOCK_POSITION = 1,  // the debugged script may not move windows
    CFG_PDEBUG_BLOCK_CLOSE = 2,     // the debugged script may not close windows
    CFG_PDEBUG_WINDOW_EXTERNAL = 3, // open the script window with the prefix WR.WE. (default on)
    CFG_PDEBUG_WINDOW_ON_TOP = 4,   // open the script window with option 16
    CFG_PDEBUG_MACRO_RESET = 5,     // release the base-level macros after removing the scripts
};

// The option n (false for unknown n).
bool CFG_ScriptDebugOption(int n);
// The byte behind option n, for the dialog's check boxes; null for unknown n.
std::uint8_t *CFG_ScriptDebugOptionByte(int n);
// The parameter text ("" when none) and its setter (cut to CFG_PDEBUG_PARAMS_MAX characters).
const char *CFG_ScriptDebugParams();
void CFG_SetScriptDebugParams(const char *text);
// Every option and the parameter text back to their defaults (SETUP.PDEBUG.RESet).
void CFG_ResetScriptDebugDefaults();

// Opens the configuration dialog; with a title the window carries that title and the command
// "SETUP.PDEBUG" (the script debugger's toolbar uses "KELPHORN debug configuration").
void CFG_OpenScriptDebugConfig(const char *title);

// The SETUP.PDEBUG group: state (the default: opens the dialog), RESet, ScriptParams.
CBF_entry *CFG_ScriptDebugCommandTable();
int CFG_CmdPdebugState(std::intptr_t value);
int CFG_CmdPdebugReset(std::intptr_t value);
int CFG_CmdPdebugScriptParams(std::intptr_t value);

// Start-up and tests.
void CFG_ResetScriptDebugConfig();
