// Interpreter services of the host command code: the edit operations through which the
// command-line parser edits and re-parses the main command line, and the never-freed string pool
// in which the command tree keeps its texts. (The keyword core is CbfCommandContext in
// cmd/dispatch.h.)
#pragma once

#include <cstddef>

// The edit operations, in slot order; positions count from the start of the editable part of the
// line (behind the prompt), except the parse end, which counts the prompt.
struct CbfLineOps {
    int (*reparse)();
    void (*replace)(int from, int to, const char *text);
    void (*setEnd)(int position);
    int (*none)();
    void (*nothing)();
    void (*setEndAgain)(int position);
};
const CbfLineOps *CBF_LineOpsTable();
// The operations the interpreter edits its line through (the table above unless another is set).
const CbfLineOps *CBF_CurrentLineOps();
// Installs a table (null: the one above); returns the previous one.
const CbfLineOps *CBF_SetCurrentLineOps(const CbfLineOps *ops);

// Resets the argument list and runs a quiet typing pass over the line; the parser's result.
int CBF_LineOpReparse();
// Replaces the text between from and to: the line is cut at from (padded with blanks when it is
// shorter), the text appended (one blank behind it when it ends with "." and a tail follows) and
// the tail behind to appended. Without a text the line is only cut. An edit whose result would not
// fit into the 4,200-character line is dropped.
void CBF_LineOpReplace(int from, int to, const char *text);
// Sets the parse end (the cursor), not before the start of the editable part.
void CBF_LineOpSetEnd(int position);
int CBF_LineOpNone();
void CBF_LineOpNothing();
// Installs the edit operations with the quiet parse mode, runs the parser over the current line
// and restores the previous operations and mode; the parser's result.
int CBF_ReparseWithLineOps();

// Copies the text into the pool and returns the copy; a length below 0 means up to the terminating
// zero byte, which is copied too. Null or empty input, or a text longer than one block, gives null.
// Copies are never freed.
inline constexpr std::size_t CBF_POOL_BLOCK_SIZE = 16344;
const char *CBF_PoolString(const char *text, int length);
