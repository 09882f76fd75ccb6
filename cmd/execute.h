// Command execution: lines are split into words, each word is looked up in the table the parse
// has reached and its handler is called. Every handler runs in a typing pass (execute mode 0,
// stopped silently where the typed text ends) and in an execute pass (1, or 2 for remote lines).
// Errors never return: CBF_Error reports the identifier and unwinds (HostErrorUnwind) to the
// innermost error trap. Main thread only; nothing here is reentrant except through the nested
// execution entry points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"

struct DeviceDescriptor;

// Sizes of the line state.
inline constexpr int CBF_LINE_SIZE = 4200;
inline constexpr int CBF_WORD_SIZE = 512;
inline constexpr int CBF_MAX_COMMAND_WORD = 63;
inline constexpr int CBF_STACK_FRAMES = 1048;

// Delimiter kinds of the last scanned word.
enum : int { CBF_DELIM_NONE = 0, CBF_DELIM_DOT = 1, CBF_DELIM_QUALIFIER = 3, CBF_DELIM_END = 9 };

// Sources of the line being run.
// An editor window's own command line reports through the editor.
enum : int { CBF_SOURCE_STRING = 0, CBF_SOURCE_MAINLINE = 1, CBF_SOURCE_REMOTE = 2, CBF_SOURCE_EDITOR = 3 };

// Message mode bit that suppresses reporting (the testing passes run with mode 3).
inline constexpr int CBF_MSG_QUIET = 2;

// Error kinds of the pre-command check.
enum : int {
    CBF_ERRKIND_NONE = 0,
    CBF_ERRKIND_NOSUBCMD = 1,
    CBF_ERRKIND_DEFAULTDISABLED = 2,
    CBF_ERRKIND_DEFAULTLOCKED = 3,
    CBF_ERRKIND_OTHER = 4,
};

// One frame of the parse stack. A level separator has no table; its entry slot holds the base
// of the enclosing level and its start word is -2 when it opened a window's level.
struct CbfParseFrame {
    CBF_entry *table;
    union {
        CBF_entry *entry;
        CbfParseFrame *previousBase;
    };
    const char *prompt;
    std::uint32_t flags;
    std::int16_t start;
    std::int16_t end;
};

// Running lines.
int CBF_RunLine(int mode);
int CBF_ExecuteCommandLine(const char *text);
int CBF_ExecuteCommandLineEx(const char *text, int mode, bool quiet);
int CBF_ExecuteTypedLine(const char *text);
int CBF_ExecuteRemoteLine(const char *text, int windowOptions);
int CBF_RunEditLine();
int CBF_CheckCommandText(const char *text);
// The script function "KELPHORN.CoMmanD.AVAILable": false when it gives no result.
bool CBF_FunctionCommandAvailable(std::int64_t *result, const char *text);
bool CBF_CallWithErrorTrap(void (*function)(void *), void *argument);

// Parse stack.
void CBF_PushTableEx(CBF_entry *table, const char *prompt, std::uint32_t flags);
void CBF_PushTable(CBF_entry *table);
bool CBF_PushTableQuiet(CBF_entry *table);
void CBF_OpenParseLevel();
void CBF_ResetArgumentList();
void CBF_ResetParseStack();
void CBF_SetCurrentEntry(CBF_entry *entry);
CBF_entry *CBF_GetCurrentEntry();
const char *CBF_MarkArgumentStart();
const char *CBF_CheckInputLeft();
char *CBF_GetLineBuffer();
void CBF_ResetPassState();
CbfParseFrame *CBF_GetTopFrame();
CbfParseFrame *CBF_GetBaseFrame();
// The softkey snapshot: the top and base left by the last typing pass of the main line.
void CBF_SnapshotParseStack();
CbfParseFrame *CBF_GetSnapshotTop();
CbfParseFrame *CBF_GetSnapshotBase();
// The table holding only the "_ok_" record (base frame of every line).
CBF_entry *CBF_OkTable();

// Words and dispatch.
void CBF_ScanWord(std::uint32_t flags);
int CBF_ExecuteCommandWord(CBF_entry *table);
void CBF_AssignMacroLine(const char *equalSign);
// The macro store's assignment command (the script engine installs it): it reads "&name = value"
// from the scan position.
void CBF_SetMacroAssignHandler(int (*handler)(std::intptr_t));
// A gate every command word passes in the execute pass before its handler runs (null: none): it
// sees the entry and the text from the word on; false refuses the command, whose line then ends
// without it (the gate reports why).
using CbfCommandGate = bool (*)(const CBF_entry *entry, const char *wordText);
void CBF_SetCommandGate(CbfCommandGate gate);

// End of a command.
int CBF_EndOfArguments();
int CBF_EndOfArgumentsPlain();
void CBF_FinishCommand(int mode);

// Errors and messages.
[[noreturn]] void CBF_Error(const char *identifier, std::vector<std::string> inserts = {});
[[noreturn]] void CBF_ErrorAtArgument(const char *identifier, std::vector<std::string> inserts = {});
[[noreturn]] void CBF_StopParse();
void CBF_Warning(const char *identifier);
void CBF_WarningAtArgument(const char *identifier);
void CBF_WarnLineTooLong();
void CBF_ReportMessage(const char *identifier, int level);
[[noreturn]] void CBF_ErrorInvalidCommand();
[[noreturn]] void CBF_ErrorUnknownCommand();
[[noreturn]] void CBF_ErrorLockedCommand();
[[noreturn]] void CBF_ErrorLockedCommandAtArgument();
void CBF_CheckLockedKeyword();
[[noreturn]] void CBF_ErrorInvalidKeyword();
[[noreturn]] void CBF_ErrorNeedKeyword();
[[noreturn]] void CBF_ErrorInvalidValue();
[[noreturn]] void CBF_ErrorInvalidValueAtArgument();
[[noreturn]] void CBF_ErrorSyntax();
[[noreturn]] void CBF_ErrorSyntaxAtArgument();
[[noreturn]] void CBF_ErrorValueTooLarge();
[[noreturn]] void CBF_ErrorValueTooLargeAtArgument();
[[noreturn]] void CBF_ErrorValueTooSmall();
[[noreturn]] void CBF_ErrorValueTooSmallAtArgument();
[[noreturn]] void CBF_ErrorTooLongSpec();
[[noreturn]] void CBF_ErrorTooManyItems();
[[noreturn]] void CBF_ErrorEmptyString();
[[noreturn]] void CBF_ErrorNotImplemented();
[[noreturn]] void CBF_ErrorPar275();

// Small operations for handlers of other subsystems.
void CBF_RejectTopName(const char *text);
int CBF_CallIndirect(std::intptr_t record);

// Line state for scanners and handlers.
const char *CBF_GetLineStart();
const char *CBF_GetScanPosition();
void CBF_SetScanPosition(const char *position);
int CBF_GetScanOffset();
const char *CBF_GetWordStart();
void CBF_SetWordStart(const char *position);
char *CBF_GetWordBuffer();
int CBF_GetDelimiter();
void CBF_SetDelimiter(int kind);
int CBF_GetExecuteMode();
int CBF_GetMessageMode();
void CBF_SetMessageMode(int mode);
int CBF_GetLineSource();
void CBF_SetLineSource(int source);
bool CBF_GetErrorFlag();
const char *CBF_GetLastError();
// Forgets the last error's identifier, inserts, position and kind (ERROR.RESet).
void CBF_ForgetLastError();
const std::vector<std::string> &CBF_GetLastErrorInserts();
int CBF_GetErrorPosition();
int CBF_GetErrorKind();
void CBF_SetErrorKind(int kind);
const char *CBF_GetHelpContext();
void CBF_SetHelpContext(const char *anchor);
int CBF_GetCommandStart();
// The repeat command: how many times the whole line runs (0 or 1 once).
void CBF_SetRepeatCount(int count);
int CBF_GetRepeatCount();
// The RADIX setting (keyword values 0x10, 0x0A, 0x110, 0x10A, 0x101): the low byte is the radix
// mode, bit 8 clear means narrow numbers. Its narrow flag is copied into NUM_NarrowMode at the
// start of every command.
void CBF_SetRadixSetting(std::uint32_t word);
int CBF_GetRadixMode();
bool CBF_GetNarrowSetting();
// Per-command window options (0, 9 quiet, or twice a remote byte).
int CBF_GetWindowOptions();
// The command line that is executing ("" when none).
const char *CBF_CurrentCommandLine();
// A command that opens a file of a known kind (":load", ":edit", ...) declares it while it runs;
// when the command finishes its line goes into the file history with the directory it ran in.
void CBF_DeclareFileKind(const char *kind);

// The main command line's edit text and cursor (the cursor counts the prompt).
std::string &CBF_EditText();
int &CBF_EditCursor();

// Current device: the command-line context that supplies prompt and root command table.
DeviceDescriptor *CBF_SelectCommandLine(DeviceDescriptor *device);
DeviceDescriptor *CBF_GetCurrentDevice();
DeviceDescriptor *CBF_GetMainLineDevice();
void CBF_SetMainLineDevice(DeviceDescriptor *device);
// Handler of a device qualifier ("B::"); the entry's value is the device.
int CBF_SelectDeviceCommand(std::intptr_t device);

// Resets the whole line state, the parse stack and the devices (start-up and tests).
void CBF_Reset();
