// Menu description files: the line-oriented menu language (menus, toolbars, local menus, button
// bars) compiled into one heap block of MenuRecords with its string pool. A compilation runs two
// passes over the text at the command layer's scan position: the first counts records and pool
// bytes, the second fills the one block the count sized. Main thread only, not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/cmdtable.h"

// One compiled menu element.
struct MenuRecord {
    std::int32_t kind; // MENU_KIND_* in the low byte plus MENU_FLAG_* bits
    const char *text;  // displayed name, block type, directive target, or "string" NUL "translation"
    union {
        const char *command;      // item command, embedded script (MENU_SCRIPT_MARK first) or null
        MenuRecord *translations; // top record of a merged block: head of its TRANSLATE chain
    };
    std::int32_t itemId;      // 0 when compiled, 0xFFFF for STOP; directive code for kind 0x60
    void (*callback)(void *); // run instead of a null command (never set by the compiler)
    union {
        MenuRecord *child; // blocks: the first record inside
        const char *image; // TOOLITEM: the image text
        void *argument;    // records made from command tables: the callback's argument
    };
    const char *help; // help text in force when compiled, or null
    MenuRecord *next; // next record on the same level
};

// Element kinds (low byte of MenuRecord::kind).
enum : std::int32_t {
    MENU_KIND_END = 0,
    MENU_KIND_MENU = 1,
    MENU_KIND_ITEM = 2,
    MENU_KIND_ITEM_DEFAULT = 3,
    MENU_KIND_POPUP = 4,
    MENU_KIND_POPUP_DEFAULT = 5,
    MENU_KIND_POPUP_TEAROFF = 6,
    MENU_KIND_POPUP_DEFAULT_TEAROFF = 7,
    MENU_KIND_TOOLBAR = 9,
    MENU_KIND_SEPARATOR = 0x10,
    MENU_KIND_BUTTONS = 0x11,
    MENU_KIND_DIRECTIVE = 0x60,
};

// Flag bits above the kind.
enum : std::int32_t {
    MENU_FLAG_DISABLED = 0x80,
    MENU_FLAG_SMALLEST = 0x100,
    MENU_FLAG_SMALLER = 0x200,
    MENU_FLAG_WIDER = 0x400,
    MENU_FLAG_WIDEST = 0x800,
    MENU_FLAG_PERMENU = 0x1000,
};

// Directive codes (item id of kind 0x60 records).
enum : std::int32_t {
    MENU_DIR_ADDHERE_END = 0,
    MENU_DIR_REPLACE = 1,
    MENU_DIR_DELETE = 2,
    MENU_DIR_BEFORE = 3,
    MENU_DIR_AFTER = 4,
    MENU_DIR_TRANSLATE = 5,
    MENU_DIR_ADDHERE = 6,
};

inline constexpr std::int32_t MENU_ITEM_STOP = 0xFFFF;

// An embedded script command: this byte, the line count and the byte length (unsigned 32-bit,
// little-endian), then the lines each ended by NUL, then one more NUL.
inline constexpr char MENU_SCRIPT_MARK = 0x01;
inline constexpr std::size_t MENU_SCRIPT_HEADER = 9;

// Limits of one menu text.
inline constexpr int MENU_MAX_DEPTH = 29;
inline constexpr int MENU_MAX_ITEMS = 10000;
inline constexpr int MENU_MAX_TOOLITEMS = 500;
inline constexpr int MENU_MAX_PERMENUS = 4;
inline constexpr std::size_t MENU_NAME_MAX = 127;
inline constexpr std::size_t MENU_SOURCE_MAX = 1043;
inline constexpr std::size_t MENU_ARG_BUFFER = 4200;

// The SUBROUTINE blocks of one menu: lines separated by NUL, in a heap block of its own.
struct MenuScriptBuffer {
    char *text;
    std::uint32_t capacity;
    std::uint32_t lines;
    std::uint32_t length;
};

// The result of a compilation, handed to the installation step.
struct MenuCompileResult {
    const char *name;       // the menu's NAME (upper case) or null
    const char *sourceName; // the file or internal "()" name
    MenuRecord *first;      // first record and start of the block; null when nothing was allocated
    MenuRecord *end;        // the end record (kind 0)
    MenuScriptBuffer *scriptBuffer;
    bool cpu;        // compiled for the selected CPU
    bool ok;         // no error was raised
    bool hasRecords; // at least one record was made
};

// Entry points.
// Compiles the text at the scan position; true when no error was raised. The result goes to the
// installation hook (MENU_SetCompileHooks), which takes ownership of its block; without a hook the
// block is freed at once. sourceName starts with "()" for internal texts.
bool MENU_Compile(const char *sourceName, bool cpuMenu, const char *forcedName);
void MENU_ParseFile(const char *sourceName, const char *forcedName);
// Pass 0: syntax check of the single line at the scan position (text editor); true when clean.
bool MENU_CheckLine();
std::size_t MENU_ScanBlock(const char **textStart, int *firstLine, char *bracketKind);
void MENU_EndOfLine();
void MENU_ScanQuoted(char *out);
bool MENU_ScanOptionalQuoted(const char *prompt, char *out);
std::int64_t MENU_ScanCondition();
bool MENU_IsValidName(const char *text);
void MENU_CountItems(int n);

// Frees a compiled block (the first record of a result) with its script buffer text.
void MENU_FreeCompiled(MenuRecord *block);

// The menu keyword table (pass 0 checks of the text editor use it too).
CBF_entry *MENU_KeywordTable();

// Services for the keyword handlers of peripheral and deferred menus (PERMENU, WAIT).
int MENU_CompilePass();       // 0 line check, 1 counting, 2 emitting
bool MENU_TakeEnableResult(); // the pending ENABLE result (true = disabled), cleared
// A new record: the scratch record in the counting pass, the next record of the block in the
// emitting pass; counted in both. Not linked.
MenuRecord *MENU_AllocRecord();
// Links a record as the next of the previous record of the current level (and as the child of the
// block's owner when it is the block's first) and makes it the previous record.
void MENU_LinkRecord(MenuRecord *record);
// Copies n bytes and a NUL into the pool (emitting pass) or counts them; returns the copy or null.
char *MENU_PoolCopy(const char *text, std::size_t n);
int MENU_PerMenuCount();
void MENU_IncrementPerMenuCount();
const char *MENU_CurrentSourceName(); // the source name of the text being compiled (WAIT)
bool MENU_CompilingCpuMenu();
const char *MENU_CurrentLineStart(); // error positions of line-level errors go here
[[noreturn]] void MENU_ErrorAtLineStart(const char *identifier);

// Hooks of the slot and deferred-menu modules.
struct MenuCompileHooks {
    void (*install)(MenuCompileResult *result) = nullptr;      // takes the block
    void (*clearPerMenuTable)() = nullptr;                     // start of a compilation
    void (*setLastCpuMenuFile)(const char *name) = nullptr;    // CPU menus
    bool (*sourceIsWaiting)(const char *sourceName) = nullptr; // deferred file not released yet
    int (*perMenu)(std::intptr_t) = nullptr;                   // PERMENU keyword handler
    int (*wait)(std::intptr_t) = nullptr;                      // WAIT keyword handler
};
void MENU_SetCompileHooks(const MenuCompileHooks &hooks);
const MenuCompileHooks &MENU_GetCompileHooks();

// For tests: the line counter at the last error of MENU_Compile (0 when none), the last result,
// the ADD flag of the last text.
int MENU_LastErrorLine();
bool MENU_AddFlag();
void MENU_ResetCompiler();
