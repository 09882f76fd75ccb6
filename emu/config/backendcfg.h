// The configuration groups of the remote back ends: SYStem.GDBconfig (the GDB server options the
// GDB back end takes with its options message) and SYStem.TCFconfig (the TCF agent's options).
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

struct SysGdbConfig {
    int server = 2; // OFF 0, ON 1, AUTO 2
    bool nonStop = false;
    bool extended = false;
    bool breakSoft = false;
    bool polling = false;
    int inferior = 0; // 0 to 31
};
SysGdbConfig &SYS_GdbConfig();

// The options the TCF agent reads.
struct TcfOptionFlags {
    bool taskContext = false;
    bool extended = false;
};
TcfOptionFlags &TCF_Options();

// The option byte of the GDB options message: bits 0-1 the server mode, bit 2 extended, bit 3
// non-stop.
std::uint8_t SYS_GdbOptionsByte();

CBF_entry *SYS_BackendConfigCommands();
// The GDB group is offered only while the GDB back end is the interface.
void SYS_UpdateBackendConfigKeywords();
