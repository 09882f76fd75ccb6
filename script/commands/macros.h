// Macros, the variables of the script language: named texts in scope chains that follow the
// script stack, the commands that declare and assign them, and the expansion of every script line
// before it runs. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/cmdtable.h"
#include "script/stack.h"

inline constexpr int KEL_MACRO_NAME_SIZE = 127;
inline constexpr int KEL_MACRO_VALUE_SIZE = 4200;
inline constexpr int KEL_MACRO_MAX_NAMES = 30;
inline constexpr int KEL_LINE_BUFFER_SIZE = 4200;

// One macro, allocated from its frame's pool and never freed singly. The first two fields are
// those of every scope-chain entry; nameless scope objects stop after `name`.
struct KelMacro {
    KelScopeEntry entry;
    void (*print)(const KelMacro *macro);
    std::uint8_t privateFlag;
    const char *name; // null for a nameless scope object
    char nameText[KEL_MACRO_NAME_SIZE];
    char value[KEL_MACRO_VALUE_SIZE];
    std::int32_t capacity;
    std::int32_t length; // text length plus the terminator; 0 when empty
};

// The head of a nameless scope object; its data follows.
struct KelScopeObject {
    KelScopeEntry entry;
    void (*print)(const KelMacro *macro);
    std::uint8_t privateFlag;
    const char *name;
};

void KEL_ReleaseNothing(KelScopeEntry *entry);
void KEL_PrintMacro(const KelMacro *macro);

// Names: the text after the '&'.
void KEL_CheckMacroName(const char *name);
// Modes: 0 every level, 1 global scope, 2 top frame, 3 current script level.
KelMacro *KEL_FindMacro(const char *name, int mode);
KelStackFrame *KEL_GetMacroOwnerFrame();
KelMacro *KEL_NewMacro(KelStackFrame *frame, const char *name);
void *KEL_FrameAlloc(KelStackFrame *frame, std::size_t size);
void *KEL_NewScopeObject(std::size_t size, bool global);
void KEL_SetMacroText(const char *name, const char *text);
// Read: a copy of the value (the caller frees it with HOST_Free) or null; write: creates the
// macro in the block scope.
char *KEL_DialogMacroAccess(const char *name, bool read, const char *text);
int KEL_FormatResultText(char *buffer, int capacity);
int KEL_QuoteMacroValue(char *buffer, int capacity, const KelMacro *macro);

// Expansion.
int KEL_ExpandMacros(char *text, int capacity, int maximum);
int KEL_ExpandLine(char *text, int capacity);
// The executor plugged into the run loop: joins, expands and runs the top frame's current line.
void KEL_ExecuteMacroLine();
// Installs KEL_ExecuteMacroLine as the run loop's line executor.
void KEL_InstallMacroExecutor();

// Splitting a text into the macros named on the command line (ENTRY, READ, ENTER, INKEY).
void KEL_SplitIntoMacros(const char *text, int maximumNames, bool checkOnly, bool noOptions);
// The LINE option ("%LINE" in front of a macro name): that macro receives the whole rest of the
// line, unchanged, instead of the next word.
int KEL_MacroLineOption(std::intptr_t value);
void KEL_StoreGlobalMacros();
void KEL_ResetFrameMacros();

// Commands.
int KEL_CmdMacroAssign(std::intptr_t value);
int KEL_CmdDeclareMacros(std::intptr_t value); // 0 LOCAL, 1 GLOBAL, 2 PRIVATE
int KEL_CmdEntry(std::intptr_t value);
int KEL_CmdParameters(std::intptr_t value); // 1 PARAMETERS, 0 RETURNVALUES
// The PMACRO group: list, LOCK, UNLOCK, EXPLICIT, IMPLICIT, IMPLICITPRIVATE, RESet.
CBF_entry *KEL_PmacroTable();

void KEL_ResetMacros();

// The hidden command word under which the executor hands an assignment line to the interpreter.
const char *KEL_AssignCommandWord();
