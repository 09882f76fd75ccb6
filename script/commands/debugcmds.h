// Script debugging: the commands PSTEP, PSTEPOVER, PSTEPOUT, PSKIP, PLIST and PEDIT, the script
// window (the source with the current line, breakpoints and block structure) and the macro window
// (PMACRO.list, the script stack with its macros) with their pointer actions, the toolbar actions
// of the script debug page, and the stack functions __FILE__, __LINE__, KELPHORN.CALLER.FILE,
// KELPHORN.CALLER.LINE and KELPHORN.StackDepth. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "cmd/cmdtable.h"

struct WinRecord;
struct KelFunctionRecord;

inline constexpr std::uint32_t KEL_PLIST_WINDOW_TAG = 0x504C5354;  // "PLST"
inline constexpr std::uint32_t KEL_PSTEP_WINDOW_TAG = 0x50535450;  // "PSTP"
inline constexpr std::uint32_t KEL_PMACRO_WINDOW_TAG = 0x504D4143; // "PMAC"

// Commands.
int KEL_CmdPstep(std::intptr_t value);
int KEL_CmdPstepOver(std::intptr_t value); // 2 PSTEPOVER, 3 PSTEPOUT
int KEL_CmdPskip(std::intptr_t value);
int KEL_CmdPlist(std::intptr_t value);
int KEL_CmdPedit(std::intptr_t value);
CBF_entry *KEL_DebugCommandTable();

// The stack functions; linked into the general function chain once.
KelFunctionRecord *KEL_DebugFunctionTable();
void KEL_InstallDebugFunctionTable();

// Windows. Both return null when an equal window already exists (it comes to the front) or the
// window cannot be made.
WinRecord *KEL_OpenScriptWindow(int firstLine, bool plist);
WinRecord *KEL_OpenMacroWindow();
int KEL_ScriptWindowUpdate(WinRecord *window);
int KEL_ScriptWindowScroll(WinRecord *window);
int KEL_ScriptWindowEvent(WinRecord *window, int code);
void KEL_ScriptWindowMarkText(WinRecord *window);
int KEL_MacroWindowUpdate(WinRecord *window);
int KEL_MacroWindowEvent(WinRecord *window, int code);

// The picked line of the script window (0-based, -1 none) as the pointer actions leave it.
int KEL_ScriptWindowPickedLine(WinRecord *window);
void KEL_ScriptWindowPickLine(WinRecord *window, int line);

// Local-menu and toolbar actions.
int KEL_ScriptMenuAction(std::intptr_t entry);
int KEL_BreakpointMenuAction(std::intptr_t entry);
void KEL_ToolbarDo();
void KEL_ToolbarDebug();
void KEL_ToolbarConfig();
void KEL_ToolbarEdit();

// Builds the command line for the picked line of the current script window (flags: 1-3 the
// line forms, 4 append the line, 8 set or delete, 0x10 enable or disable, 0x20 the edit dialog,
// 0x100 enable, 0x200 disable). The text it built; empty when nothing was executed.
std::string KEL_ScriptCommandText(WinRecord *window, const char *word, std::uint32_t flags);
int KEL_ScriptCommand(WinRecord *window, const char *word, std::uint32_t flags);

// The extent [start, end] of the expression item under the column of a line; 0 when the column
// is outside the line or on no such item.
int KEL_FindExpressionExtent(const char *line, int column, int *start, int *end);
// The picked text, its expansion and value, for a tool tip; true when anything was appended.
bool KEL_ValueTipText(const char *picked, char *out, int capacity);

// Frame counts: 0 script frames, 1 script levels, 2 all frames above the base (loop and
// condition frames only when not directly above a block), never counting encrypted frames.
int KEL_CountFrames(int mode);

// What script debugging needs of the text editor, until the editor exists: the script editor's
// current text and file, and opening a file at a line. Null members: no editor.
struct KelEditorServices {
    int (*getCurrentText)(std::string *text, std::string *fileName) = nullptr;
    bool (*openAt)(const char *fileName, int line) = nullptr;
};
void KEL_SetEditorServices(const KelEditorServices *services);

void KEL_ResetDebugCommands();
