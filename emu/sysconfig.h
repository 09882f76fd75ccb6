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
    // The module interfaces. Told of a global reset with its flags (| 0x20 before the layers are
    // reset, | 0x40 after), inside a bracket opened and closed around the reset; applied all at
    // once (a status, 1 success) and asked for another apply round. Null: no module interfaces.
    void (*moduleReset)(int flags) = nullptr;
    void (*moduleResetBracket)(bool open) = nullptr;
    int (*modulesApplyAll)() = nullptr;
    void (*requestModuleApply)() = nullptr;

    // The spotting setting: 2 and 3 let sampling stop the target briefly, 3 also for strict
    // sampling requests.
    int spotting = 0;

    // What the mode switch asks of the configuration. Null: nothing to send (success), no
    // system-down follow-up, the switch is called directly, no parameters beyond the core count.
    int (*commitSystemConfig)() = nullptr;
    void (*systemDown)(int flags) = nullptr;
    void (*applySystemMode)(std::uint32_t request) = nullptr;
    // Writes the configuration parameters of a mode message at most room bytes; their length.
    int (*modeParameters)(std::uint8_t *out, int room) = nullptr;
    // The debug-port settings may not change while set (every mode but Down and NoDebug).
    bool debugPortLocked = false;
    // Results of the JTAG chain detection: IR-length information (tag 0), the values of tags 3
    // and 5, the two chain values of the TAP list and the measured JTAG clock (0: unknown).
    std::uint32_t jtagIrLengthInfo = 0;
    std::uint32_t jtagChainValue3 = 0;
    std::uint8_t jtagChainFlag5 = 0;
    std::uint32_t jtagChainWords[2] = {};
    std::uint32_t jtagClockHz = 0;
    // Read by the debugger start: the system options that let a trace module of kind 29 keep the
    // internal trace clock and that let the debugger run when the cable heads cannot be
    // identified, and the CPU settings' initialisation (null: nothing to initialise).
    bool externalTraceClockOption = false;
    bool allowUnidentifiedCableHeads = false;
    void (*initCpuSettings)(int flags) = nullptr;

    // Told the new mode at the end of every mode switch, so that the settings that may change
    // only while Down lock and unlock with it (null: nothing follows the mode).
    void (*modeSwitched)(int newMode) = nullptr;

    // The run-time access settings the memory request pipeline reads: SYStem.MemAccess (2 Enable,
    // 3 Denied, 10 StopAndGo) and whether non-intrusive run-time access is available.
    std::uint32_t memAccess = 3;
    static constexpr std::uint32_t kMemAccessStopAndGo = 10;
    bool runtimeAccessAvailable = false;
    // Told when CpuBreak, CpuSpot or CPUACCESS changed (null: nothing to do).
    void (*runtimeAccessChanged)() = nullptr;
    // The shared-resource client's host communication: sends a package list to the debug box; a
    // status, 1 success. Null: the client does not run, nothing to send.
    int (*sendHostPackages)(const std::uint8_t *data, std::uint32_t length) = nullptr;
    // Added for the GDI, MCD and host-side back ends: writes the back-end texts of a mode request
    // into its payload (room bytes) and returns the request length (0: none). Null: no texts.
    int (*modeBackendPayload)(std::uint32_t parameter, std::uint8_t *payload, int room) = nullptr;
};

inline SysConfigSeam &SYS_ConfigSeam() {
    static SysConfigSeam seam;
    return seam;
}
// The system-down handling: the one way the mode switch and the state poll bring the system
// down. Nothing happens until the system configuration provides it.
inline void SYS_ResetConfigSeam() {
    SYS_ConfigSeam() = SysConfigSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_SYS_ResetConfigSeam{
    "SYS_ResetConfigSeam", SYS_ResetConfigSeam, QVX_RESET_SUBSYSTEM};
