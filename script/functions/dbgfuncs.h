// Script functions of the debugger state: processor and mode, debug back end and interface, trace
// and probe hardware, cable and module-bus identification, serial numbers, server ports, the probe
// instruments and the peripheral-file notifications. They belong to the debugger configuration's
// table, searched before the host's own one.
#pragma once

#include <cstdint>

struct KelFunctionRecord;

// The table rows (end row last).
KelFunctionRecord *FCT_DebuggerStateFunctionTable();
// Links the debugger-state tables (this one and the address functions) behind the configuration
// table. Safe to call again.
void FCT_InstallDebuggerFunctionTables();

// The CPU family name of the product configuration, cached after its first read.
const char *COM_GetCpuArchitectureName();
int COM_GetCpuFamilyId();
// TRUE when the name matches one of the comma-separated wildcard patterns (case ignored), first
// as given, then in its short form (lower-case letters dropped).
bool FCT_MatchCpuPatternList(const char *name, const char *patterns);
// Entry n of this instance's VadarUdo group sorted by the entries' third word; false when n lies
// outside the list.
bool ICOM_GetPodPortEntry(int64_t n, uint32_t *port, const char **name);

// Start-up state: the cached family name forgotten.
void FCT_DebuggerStateResetState();
