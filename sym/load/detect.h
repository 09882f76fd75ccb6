// Format detection by content: the keyword of the Data.LOAD format table that a file's first bytes
// name. Detection is LoadFormatDetect (loadformat.h); these are its lookup and the answer of the
// FILE.TYPE() script function.
#pragma once

#include <string>

#include "sym/load/loadformat.h"

struct KelFunctionRecord;

// The descriptor of the format whose long or short keyword equals the text exactly (case
// matters); sets LoadState::formatKeyword. Null without a match or without a registry in use.
const LoadFormatDescriptor *LOAD_FindFormatByKeyword(const char *keyword);

// The format keyword of the named file ("BINARY" when not recognised, "XML" for an XML text);
// false, with the file layer's error recorded, when the file cannot be opened. Runs without a
// registry, so a format without a loader is named, never refused.
bool LOAD_FileType(const char *name, std::string *out);

// The script function FILE.TYPE().
KelFunctionRecord *LOAD_FunctionTable();
