// The WINdow.* script functions: a window's command text, whether a window of a name exists, the
// names of the windows of a page and a window's position and size.
#pragma once

struct KelFunctionRecord;
struct ParResult;

// The table rows (end row last; its link may chain a further table).
KelFunctionRecord *WIN_FunctionTable();

void FCT_WindowCommand(ParResult *result, const ParResult *const *args);
void FCT_WindowExist(ParResult *result, const ParResult *const *args);
void FCT_WindowList(ParResult *result, const ParResult *const *args);
void FCT_WindowPosition(ParResult *result, const ParResult *const *args);
