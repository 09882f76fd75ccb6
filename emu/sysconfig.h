// The system configuration as the script functions read it until it is built: the selected CPU
// and core and the target settings. At start-up nothing is selected; the configuration fills it
// in when it is built (and tests put values in).
#pragma once

#include "host/zrtl/resetreg.h"

#include <cstdint>
#include <string>
#include <vector>

struct SysConfigSeam {
    std::string cpuName;
    std::vector<std::string> coreNames;
    int coreIndex = 0;
    bool littleEndian = true;
    bool imaskAsm = false;
    bool imaskHll = false;
    // The galvanic isolation adapter.
    std::string isolationPcb;
    std::string isolationFirmware;
    bool cableTwoWire = false;
    // The system mode (0 Down, 2 NoDebug, higher: the modes with debugging).
    int systemMode = 0;
    // Set while a host-side back end answers the requests; the breakpoint handling derives from
    // it. Both are cleared whenever the interface mode is chosen again.
    bool hostBackEnd = false;
    bool hostBreakpointHandling = false;
    // The space-ID setting (bits 0-4 nonzero: address-space IDs in use; bit 0: the "::" form) and the
    // machine-ID setting (nonzero: machine IDs in use).
    std::uint8_t spaceIdSetting = 0;
    std::uint8_t machineIdSetting = 0;
    // Read by the debugger start: the system options that let a trace module of kind 29 keep the
    // internal trace clock and that let the debugger run when the cable heads cannot be
    // identified, and the CPU settings' initialisation (null: nothing to initialise).
    bool externalTraceClockOption = false;
    bool allowUnidentifiedCableHeads = false;
    void (*initCpuSettings)(int flags) = nullptr;
};

inline SysConfigSeam &SYS_ConfigSeam() {
    static SysConfigSeam seam;
    return seam;
}
inline void SYS_ResetConfigSeam() {
    SYS_ConfigSeam() = SysConfigSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_SYS_ResetConfigSeam{
    "SYS_ResetConfigSeam", SYS_ResetConfigSeam, QVX_RESET_SUBSYSTEM};
