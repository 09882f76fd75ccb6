// The user's side of registers: register names and bit fields, the context a command or window
// looks at, the Register command group and the Register script functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emu/registerblock.h"

struct CBF_entry;
struct KelFunctionRecord;

// The view kinds of RegisterViewSelect.
enum RegisterViewSelectKind : int {
    REG_SELECT_FOREGROUND = 0,
    REG_SELECT_SYSTEM_SET = 1,
    REG_SELECT_TEMPORARY_SET = 2,
    REG_SELECT_TRACEGO_SET = 3,
    REG_SELECT_TASK = 4,
    REG_SELECT_CORE = 5,
    REG_SELECT_SHADOW_SET = 8,
};

// Which context a register command or window looks at.
struct RegisterViewSelect {
    std::int32_t kind = REG_SELECT_FOREGROUND;
    std::uint64_t taskMagic = 0x00FFFFFFFFFFFFFFull;
    std::int32_t pair = -1;
    std::int32_t core = -1;
    std::int32_t regset = -1;
    std::uint8_t spotLight = 0;
    std::uint8_t showStack = 0;
};
RegisterViewSelect &EMU_RegisterQuery();
void EMU_ResetRegisterQuery();

// A parsed register name: kind 0 not found, 1 a register, 2 a bit field of register number.
struct RegisterFieldRef {
    int kind = 0;
    int number = 0;
    std::uint32_t mask = 0;
    int shift = 0;
};
// -1 for an empty word; "##EMU_WRONGREG" for a name that is no register.
int EMU_ParseRegisterName(const char *text);
RegisterFieldRef EMU_ParseRegisterField(const char *text);
int EMU_RegisterNumberByName(const char *text);
const char *EMU_RegisterDisplayName(const RegisterNameRecord &entry);

// The value of register number in block: its size (0 no value), *known false when its status word
// says it is not known. PP (80) is the program address.
int EMU_GetRegisterValue(const RegisterBlock &block, int number, std::uint64_t *value, bool *known);
// The value of a name-table entry (register or bit field); false when not known.
bool EMU_GetFieldValue(const RegisterNameRecord &entry, const RegisterBlock &block, std::uint64_t *value);

// The block a selection views, null with the status recorded when there is none; *status gets
// the status of the block (1 valid).
RegisterBlock *EMU_GetRegisterContextFor(const RegisterViewSelect &select, int flags, int *status);

// The tooltip text of a register value of the width in bits; general registers add the float form.
std::string EMU_RegisterValueTip(std::uint64_t value, int bits, bool general);

// The stack top of the register window (0 none).
std::uint32_t EMU_RegisterStackTop();

int EMU_CmdRegisterSet(std::intptr_t value);
int EMU_CmdRegisterInit(std::intptr_t value);
int EMU_CmdRegisterRefresh(std::intptr_t value);
int EMU_CmdRegisterStackTop(std::intptr_t value);
int EMU_CmdRegisterView(std::intptr_t value);
int EMU_CmdRegisterLog(std::intptr_t value);
// The lines Register.LOG writes for the block in its kind, and the logging after a stop.
std::vector<std::string> EMU_RegisterLogLines(const RegisterBlock &block, int kind);
void EMU_LogRegisters();
// Reads the register view options into the query (Register.view, Set, Init, RESet).
void EMU_ScanRegisterViewOptions();

// The stored-settings lines of the current context and of the current core's TraceGo set when it
// is valid: a Register.Set line per known register, each block closed by an empty line.
void EMU_StoreRegisterSettings(void (*line)(const char *text));

// Register.COPY, SWAP, UNDO and REDO are the frame commands of the same names; the frame commands
// install their handlers here. A command without a handler refuses with "#emu_errncmd".
enum RegisterFrameCommand : int {
    REG_FRAME_COPY = 1,
    REG_FRAME_SWAP = 2,
    REG_FRAME_UNDO = 3,
    REG_FRAME_REDO = 4,
};
struct RegisterFrameCommands {
    int (*copy)(std::intptr_t) = nullptr;
    int (*swap)(std::intptr_t) = nullptr;
    int (*undo)(std::intptr_t) = nullptr;
    int (*redo)(std::intptr_t) = nullptr;
};
RegisterFrameCommands &EMU_RegisterFrameCommands();
int EMU_CmdRegisterFrame(std::intptr_t value);

CBF_entry *EMU_RegisterCommandTable();
KelFunctionRecord *EMU_RegisterFunctionTable();
