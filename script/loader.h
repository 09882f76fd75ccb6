// Script loading: a script's text (a file, a program text, or a block embedded in the running
// script) is read into the pool of a new stack frame and cut into a table of line records that
// classify every line, chain the labels and SUBROUTINE lines and pair the block brackets; the
// label look-up and the jump operations move the current line along that table.
#pragma once

#include <cstddef>
#include <cstdint>

struct KelStackFrame;
struct FileObject;

// Line kinds.
enum : std::uint32_t {
    KEL_LINE_END = 0,
    KEL_LINE_COMMAND = 1,
    KEL_LINE_EMPTY = 2, // empty, comment or comment continuation
    KEL_LINE_OPEN = 3,  // "("
    KEL_LINE_CLOSE = 4, // ")"
    KEL_LINE_SUBROUTINE = 5,
};

// Line flags.
enum : std::uint16_t {
    KEL_LF_CONTINUES = 0x01,
    KEL_LF_NO_STATEMENT = 0x02,
    KEL_LF_EMPTY = 0x04,
    KEL_LF_CONTINUATION = 0x08,
    KEL_LF_VAR = 0x10,
    KEL_LF_MACRO = 0x20,
    KEL_LF_EXPAND = 0x40,    // "(&+" or "(&"
    KEL_LF_NO_EXPAND = 0x80, // "(&-"
};

// A loaded script holds one record a line, so its size counts: the links to other records of the
// same table are kept as distances in records (0 for none) and read through the functions below.
struct KelLineRecord {
    std::uint16_t kind;
    std::int16_t commandOffset; // behind a label, 0 without
    std::int16_t commentOffset; // -1 none
    std::int16_t length;
    std::uint16_t depth; // 1 + blocks open at this line
    std::uint16_t flags;
    std::int32_t matchingDistance; // the other bracket of a block
    std::int32_t nextLabelDistance;
    std::int32_t nextSubroutineDistance;
    const char *text;
};

static_assert(sizeof(KelLineRecord) <= 32);

inline KelLineRecord *KEL_LinkedLine(const KelLineRecord *line, std::int32_t distance) {
    return distance ? const_cast<KelLineRecord *>(line) + distance : nullptr;
}
inline std::int32_t KEL_LineDistance(const KelLineRecord *from, const KelLineRecord *to) {
    return to ? static_cast<std::int32_t>(to - from) : 0;
}
inline KelLineRecord *KEL_MatchingLine(const KelLineRecord *line) {
    return KEL_LinkedLine(line, line->matchingDistance);
}
inline KelLineRecord *KEL_NextLabel(const KelLineRecord *line) {
    return KEL_LinkedLine(line, line->nextLabelDistance);
}
inline KelLineRecord *KEL_NextSubroutine(const KelLineRecord *line) {
    return KEL_LinkedLine(line, line->nextSubroutineDistance);
}

inline constexpr int KEL_MAX_LINE = 4196;        // a file line of this length fails
inline constexpr int KEL_MAX_JOINED_LINE = 4190; // continued parts together
inline constexpr int KEL_MAX_NESTING = 1000;

// The 1-based number of a line record of a frame (0 for null).
int KEL_LineNumber(const KelStackFrame *frame, const KelLineRecord *line);
// The line's command text behind its label.
const char *KEL_LineCommand(const KelLineRecord *line);

// Loaders: each pushes a frame above the top, fills it and scans it (KEL_ScanLines), which
// starts it.
void KEL_LoadScriptFile(const char *commandName, const char *fileName, const char *argText, bool noReturn,
                        const char *key, bool searchPath, int callerMark);
void KEL_RunScriptText(const char *text, int lineCount, std::size_t textLength, const char *argText,
                       void (*popCallback)(void *), void *popArgument, const char *commandName,
                       const char *programName);
void KEL_RunScriptLines(const char *text, int lineCount, std::size_t textLength);
void KEL_RunScriptString(const char *text, const char *argText);
void KEL_RunEmbeddedProgram(const char *text, std::size_t length, const char *name, int callerMark,
                            const char *argText);
void KEL_PushPythonFrame(const char *name, const char *argText);
int KEL_FrameKindOfCommand(const char *commandName);

// The script search path: a name that asks for a search (DO with a searched name) is opened
// through this seam; null on failure with the file layer's error set. Until the host commands
// provide the search path (PATH_OpenSearched), the name opens as given.
using KelSearchedOpen = FileObject *(*)(const char *name, std::uint32_t flags, int encoding);
void KEL_SetSearchedOpen(KelSearchedOpen open);
inline constexpr std::size_t KEL_SEARCH_NAME_MAX = 1043;

// Start-up state of the loader (jump target, search seam); KEL_ResetStack calls it.
void KEL_ResetLoader();

// Scanner and positioning (on the top frame).
void KEL_ScanLines(char *text, int lineCount, bool noReturn, bool encrypted);
void KEL_SkipCommentLine();
void KEL_AdvanceLine();
void KEL_SkipEmptyLines();
void KEL_SkipStatement();

// Labels and jumps.
struct KelJumpTarget {
    KelStackFrame *frame;
    KelLineRecord *line;
    bool subroutine;
};
const KelJumpTarget &KEL_GetJumpTarget();
// The jump argument of the command being parsed: 0 when empty, else 1 with the target set.
int KEL_ScanJumpTarget(bool subroutineFlag);
// Looks a label up from the top frame down through the script levels.
KelLineRecord *KEL_FindLabel(const char *name, bool subroutineFlag);
void KEL_GotoLine(KelStackFrame *frame, KelLineRecord *target, int fromLine);
void KEL_JumpToLine(KelStackFrame *frame, KelLineRecord *target);
void KEL_CallSubroutine(KelStackFrame *frame, KelLineRecord *target, const char *argText, bool noReturn,
                        bool isSubroutine);

// True when the first word of the line's command (up to a blank, tab or end) equals one of the
// given upper-case words, compared without case.
bool KEL_LineStartsWithWord(const KelLineRecord *line, const char *const *words, int count);
