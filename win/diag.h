// The table of diagnostic-switch handlers that the diagnostic command calls: with code 0 to reset,
// 1 to print their help lines, any other code to switch. A handler returns the code when it does
// not handle it.
#pragma once

#include <cstdint>

using HostDiagHandlerFn = int (*)(int code, int argument, int count, std::int64_t value);

inline constexpr int HOST_DIAG_HANDLER_MAX = 100;

// Enters the handler once (a second registration keeps the first entry), reusing a freed slot; the
// slot number, or -1 for a null handler or a full table.
int HOST_RegisterDiagHandler(HostDiagHandlerFn handler);
// Frees the handler's slot; 0, or -1 when it is not registered.
int HOST_UnregisterDiagHandler(HostDiagHandlerFn handler);
// The number of registered handlers.
int HOST_DiagHandlerCount();
// Calls every registered handler in table order.
void HOST_CallDiagHandlers(int code, int argument, int count, std::int64_t value);
// Empties the table (start-up and tests).
void HOST_ResetDiagHandlers();
