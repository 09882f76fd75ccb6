// The main command line's services while the user types: the current device's line, the softkey
// bar built from the parse stack of the last typing pass, and the completion of the word at the
// cursor (Tab cycles through the candidates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"

struct DeviceDescriptor;

inline constexpr int CBF_MAX_SOFTKEYS = 50;
inline constexpr std::size_t CBF_CANDIDATE_TEXT = 4100;

// Softkey refresh flags.
enum : std::uint32_t {
    CBF_SOFTKEY_UPDATE = 0x1,
    CBF_SOFTKEY_BUSY = 0x2,
    CBF_SOFTKEY_REBUILD = 0x4,
    CBF_SOFTKEY_TEXT = 0x20,
};

// Command line and device.
DeviceDescriptor *CBF_ActivateCommandLine(DeviceDescriptor *device);
void CBF_RedrawCommandLine();
int CBF_PromptLength();
int CBF_SetCommandLineText(const char *text);
int CBF_SetCommandLineTextShowHelp(const char *text);
int CBF_EnterCommandLine();
void CBF_CursorToEnd();
void CBF_RefreshMainSoftkeys();
std::size_t CBF_JoinContinuationLines(char *out, const char *text);

// Softkeys: slots hold entries of the frame's table or the framework's blank, "  other  " and
// "previous " entries.
int CBF_BuildSoftkeyPage(CbfParseFrame *frame, CBF_entry **slots, int n);
int CBF_PressSoftkey(int index, CBF_entry **slots, int n);
void CBF_SoftkeyPrevious();
void CBF_InsertEntryWord(CBF_entry *entry);
void CBF_SetSoftkeyCount(int n);
int CBF_GetSoftkeyCount();
// The bar of the current softkey level (the snapshot's top frame, or a level pushed by pressing
// "  other  " or an include): fills the slots and returns their count.
int CBF_BuildCurrentSoftkeys(CBF_entry **slots);
std::uint32_t CBF_GetSoftkeyFlags();
void CBF_SetSoftkeyFlags(std::uint32_t bits, bool on);
CBF_entry *CBF_BlankSoftkey();
CBF_entry *CBF_OtherSoftkey();
CBF_entry *CBF_PreviousSoftkey();

// Completion.
void CBF_CompleteWord(bool backward, bool cycle);
int CBF_ListTableCandidates(CBF_entry *table, const char *prefix, std::size_t length, bool withLocked);
void CBF_AddCandidate(const char *text, CBF_entry *entry, int flag);
void CBF_AddUniqueCandidate(const char *text, int kind);
void CBF_AddCandidateKind(const char *text, int kind);
void CBF_MarkCandidatesComplete();
void CBF_ClearCandidates();
int CBF_CandidateCount();
const std::string &CBF_CandidateText(); // newline-separated
// Writes the candidates (blank-separated, WIN_ATTR_TEXT) and the typed word (WIN_ATTR_TYPED) into
// the message line; returns it. With no candidate, the digits of a typed number alternate between
// WIN_ATTR_TYPED and WIN_ATTR_DIGIT_GROUPS by group.
std::string CBF_ShowCandidates();
void CBF_ReplaceWordAtCursor(const char *text, int start);
int CBF_ListFunctionCandidates(const char *pattern, std::uint32_t frameFlags);
int CBF_MatchSoftkeyPattern(const char *pattern, const char *name);

// Frame prompts that name the completion handler of an argument: the scanners push their frame
// with one of them, and Tab hands the typed argument to that handler.
inline constexpr char CBF_COMPLETE_FILE[] = "<complete file>"; // file or directory, by the scan context
inline constexpr char CBF_COMPLETE_EXPRESSION[] = "<complete expression>";
inline constexpr char CBF_COMPLETE_SYMBOL[] = "<complete symbol>";
// The frame flags of a symbol-completion frame.
inline constexpr std::uint32_t CBF_SYMBOL_COMPLETION_FLAG = 0x20000000;
inline constexpr std::uint32_t CBF_SYMBOL_COMPLETION_DEFAULT_FLAGS = 0x2001FFF0;

// The completion handlers: each lists the candidates for the typed argument (word, starting at
// the line offset start) and returns their count. The word that Tab replaces and cycles through is
// the one the handler chose (for expressions, the name at the end of the argument).
int CBF_CompleteFileName(const char *word, int start);
int CBF_CompleteExpression(const char *word, int start, std::uint32_t frameFlags);
// Symbols are completed by the symbol database once it exists; until a handler is registered a
// symbol argument offers no candidates.
using CbfSymbolCompletionFn = int (*)(const char *word, int start, std::uint32_t frameFlags);
void CBF_SetSymbolCompletionHandler(CbfSymbolCompletionFn handler);
bool CBF_HasSymbolCompletionHandler();
// The word that Tab replaces, as a completion handler chose it (start: its line offset).
void CBF_SetCompletionWord(const char *word, int start);
// Pushes the "_ok_" table as a symbol-completion frame with the current frame's flags.
void CBF_PushSymbolCompletion();
// A file candidate (listed like any other candidate).
void CBF_AddFileCandidate(const char *text);
// Puts a chosen file name into the line: with openCommand the line becomes the command that opens
// a file of its type ("*" replaced by the name, "^" marking the cursor), else the name is appended.
void CBF_InsertFileName(const char *name, bool openCommand);

// Back to the start-up state (tests).
void CBF_CommandLineReset();
