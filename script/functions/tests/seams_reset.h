// Puts every subsystem seam that the debugger functions read back to "not available", so that no
// test sees the values another one put in.
#pragma once

#include "cpu/disassembler.h"
#include "emu/debughardware.h"
#include "emu/runcontrol.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "per/commands/peripheralfiles.h"
#include "remote/tcfagent.h"
#include "sr/sharedresource.h"
#include "trace/hardware/tracehardware.h"
#include "trace/list/track.h"
#include "trace/probes/probes.h"

namespace qvx_fct_test {

inline void ResetDebuggerSeams() {
    EMU_ResetDebugHardwareSeam();
    SYS_ResetConfigSeam();
    SR_ResetSharedResourceSeam();
    MMU_ResetTargetMemorySeam();
    EMU_ResetRunControlSeam();
    DIS_ResetDisassemblerSeam();
    LIST_ResetTrackSeam();
    PER_ResetPeripheralFilesSeam();
    TRC_ResetTraceHardwareSeam();
    QL_ResetProbeSeam();
    TCF_ResetAgentSeam();
}

} // namespace qvx_fct_test
