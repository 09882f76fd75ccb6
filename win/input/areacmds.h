// The AREA command group and the AREA.* script functions.
#pragma once

#include <string>

struct CBF_entry;
struct KelFunctionRecord;

// The "AREA" command group (included in the root command table).
CBF_entry *AREA_CommandTable();
// The AREA.* functions, ended by an end row whose next field chains on.
KelFunctionRecord *AREA_FunctionTable();
// The text the last copy event of an AREA window collected (line or mark).
const std::string &AREA_SelectionText();
