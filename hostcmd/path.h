// The search path: an ordered list of directories in which a file that cannot be opened under the
// name given is looked for by its name part (scripts started with DO among others). The PATH
// commands maintain it, PATH.NUMBER() and PATH.PATH() read it, the stored-settings script keeps it.
// Main thread only.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"
#include "host/file/fileobj.h"

struct KelFunctionRecord;

inline constexpr int PATH_MAX_ENTRIES = 30;
inline constexpr int PATH_TEXT_BYTES = 4200; // the packed directory names, each with its NUL

// Expands the directory against the current directory (nothing happens when that fails) and takes
// an equal entry out; unless removeOnly, appends it at the end. Raises "#com_toomanyspath" when
// 30 entries exist and "#com_tmspath" when the names would no longer fit their room.
void PATH_Add(const char *directory, bool removeOnly);
// Moves (or inserts) the directory to the front, with the same limits.
void PATH_AddFirst(const char *directory);
void PATH_Clear();
int PATH_Count();
// Entry n (0 = first), or null.
const char *PATH_Entry(int n);
// The entries on the message line, each followed by a blank.
void PATH_ShowList();

// Opens the file as given; when that fails, tries its name part in each search-path directory in
// list order and writes the name that opened back into `name` (FILE_PATH_BUFFER bytes). When all
// fail, opens the name as given once more under the caller's error mask, so that the caller gets
// that name's error. Null on failure.
FileObject *PATH_OpenFile(char *name, std::uint32_t flags);
// The same search with the text-file open.
FileObject *PATH_OpenTextFile(char *name, std::uint32_t flags, int encoding);
// The search with a name that is not written back: the script loader's seam.
FileObject *PATH_OpenSearched(const char *name, std::uint32_t flags, int encoding);

// The PATH command group (included in the root command table) and the PATH.* functions.
CBF_entry *PATH_CommandTable();
KelFunctionRecord *PATH_FunctionTable();

void PATH_Reset();
