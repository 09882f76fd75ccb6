// The loader's recovery point and the raisers the symbol storage calls. Loaders never return error
// codes: they raise a message identifier, which unwinds to the recovery point the load driver arms
// around the whole load (LOAD_RunWithRecovery); warnings report and return.
//
// These belong to the loaders' front end (sym/load); they sit here until that library exists,
// because every creation operation of the symbol storage unwinds through them.
#pragma once

#include <functional>

// Runs the load work with the recovery point armed: 0 when it ran through, -1 when a raiser (or an
// OrFail allocation) unwound it. Whatever it unwinds has already been reported.
int LOAD_RunWithRecovery(const std::function<void()> &work);

// Reports the identifier or text as an error and unwinds to the recovery point.
[[noreturn]] void LOAD_RaiseError(const char *id);
// Shows the host's out-of-memory message and unwinds to the recovery point.
[[noreturn]] void LOAD_RaiseOutOfMemory();
// Unwinds to the recovery point without a message (the caller has reported its problem).
[[noreturn]] void LOAD_Abort();
// Shows the identifier or text as a warning and returns.
void LOAD_Warning(const char *id);
// Reports a problem that does not end the load.
void LOAD_ReportErrorText(const char *text);

// Whether an error or warning was reported since the last LOAD_ClearWarnings.
bool LOAD_HadWarnings();
void LOAD_ClearWarnings();
