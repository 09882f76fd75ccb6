// What the script functions read of the debugger core before that core exists: one seam per
// subsystem, each a snapshot of the state it owns plus the few operations the functions call.
// At start-up every seam answers "no such hardware" / "not available"; the subsystems fill their
// seam in when they are built (and tests put values in).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/par/address.h"

// Identification of the debug cable.
struct EmuCableInfo {
    uint8_t kind = 0;
    uint8_t version = 0;
    uint8_t baseAdapterVersion = 0;
    uint8_t modification = 0;
    uint32_t id = 0;
    bool hasPcb = false; // the PCB identification text is present
    std::string pcb;
    uint8_t pcbVersion = 0;
    uint32_t heads[8] = {};
};

// Serial numbers the debug-hardware layer can read (execute pass only).
enum EmuSerialKind : int {
    EMU_SERIAL_HARDWARE = 0,
    EMU_SERIAL_DEBUG,
    EMU_SERIAL_TRACE,
    EMU_SERIAL_BRILLOW,
    EMU_SERIAL_QUILLET,
    EMU_SERIAL_AUXPORT,
    EMU_SERIAL_HEAD,
};

// Debug-hardware link, debugger core and system configuration (subsystems 5 and 7).
struct EmuDebugHardwareSeam {
    uint32_t interfaceFlags = 0; // EmuInterfaceFlags
    uint32_t hardwareKind = 0;
    std::string interfaceName;
    EmuCableInfo cable;
    uint8_t vordex[16] = {255}; // device codes of the module bus
    int64_t debugModuleVordexIndex = 0;
    uint32_t auxPortId = 0;
    std::string isolationPcb;
    std::string isolationFirmware;
    bool cableTwoWire = false;
    // CPU settings of the system configuration.
    std::string cpuName;
    std::string cpuFamily; // of the product configuration
    int cpuFamilyId = 0;
    std::vector<std::string> coreNames;
    int coreIndex = 0;
    bool littleEndian = true;
    bool imaskAsm = false;
    bool imaskHll = false;
    // Ports of the link drivers.
    int64_t gdbPort = 0;
    int64_t rclPorts[11] = {};
    // The serial number of one module; "" when absent or unreadable. Null: none readable.
    std::string (*readSerial)(EmuSerialKind kind, int head) = nullptr;
    // Breakpoint flag word of one address of the current core; false when the query fails.
    bool (*queryBreakpointFlags)(const ParAddress &address, uint32_t *flags) = nullptr;
    // The access-class prefix as the address formatter writes it ("" when null).
    std::string (*formatAccessClass)(const ParAddress &address) = nullptr;
    // Completion of the access class with the current core's defaults (null: unchanged).
    ParAddress (*defaultDataClass)(const ParAddress &address) = nullptr;
    ParAddress (*defaultProgramClass)(const ParAddress &address) = nullptr;
    // APU translation of returned addresses (null: no APU loaded, unchanged).
    ParAddress (*apuTranslate)(const ParAddress &address) = nullptr;
};

// Shared-resource component framework (subsystem 6): the client entries of the instances.
struct SrClientEntry {
    uint32_t port = 0;    // first word
    uint32_t sortKey = 0; // third word
    uint32_t group = 0;
    bool gone = false;
    std::string name;
};
struct SrSharedResourceSeam {
    bool hasOwnEntry = false; // this instance has a VadarUdo entry
    SrClientEntry own;
    std::vector<SrClientEntry> others; // the entries of the other instances
};

// One entry of the static translation list.
struct MmuTranslationEntry {
    ParAddress logicalStart;
    ParAddress logicalEnd;
    ParAddress physical;
    int type = 0; // 0 translation, 1 transparent, 2 protected, 128 common
};

// Target memory and address translation (subsystem 8).
struct MmuMemorySeam {
    std::string formatName; // "" without MMU support
    bool hasDefaultPageTable = false;
    ParAddress defaultPageTable;
    ParAddress defaultLogicalStart, defaultLogicalEnd, defaultPhysical;
    std::vector<MmuTranslationEntry> list;
    bool translationEnabled = false;
    int tableWalkMode = 0;
    uint32_t generation = 0;
    // The cached page translation of an address: true with the page's logical range, physical start
    // and physical access word, false when the address has no translation. Null: none translates.
    bool (*translatePage)(const ParAddress &address, int mode, uint64_t *logicalStart, uint64_t *logicalEnd,
                          ParAddress *physicalStart) = nullptr;
    // Reads n bytes with one status byte each (1 = read); 1 on success, else a status code.
    // Null: the target cannot be read.
    int (*readMemoryAligned)(const ParAddress &address, int n, uint8_t *bytes, uint8_t *status) = nullptr;
};

// Run control and breakpoints (subsystem 9).
struct RunControlSeam {
    uint32_t debugModeWord = 0;
    // The message identifier of a target error recorded at an address (null: a generic one).
    const char *(*errorAtAddress)(int status, const ParAddress &address) = nullptr;
};

// The result of disassembling one instruction.
struct DisLine {
    std::string line;
    std::string operands;
    int length = 0; // 0: not decodable
};

// Nios II instruction-set support (subsystem 10).
struct DisassemblerSeam {
    // Disassembles the bytes as standing at the address; null: no disassembler.
    bool (*disassemble)(const ParAddress &address, const uint8_t *bytes, int count, DisLine *out) = nullptr;
    int lastInstructionLength = 0; // DisLastInstructionLength
};

// Logic and mixed-signal probes (subsystem 31). The instruments' own values are read through
// their script functions (PROBE.* here, PORT.* of the trace core, subsystem 17), found by name in
// the function tables; while those are not built the P functions answer 0.
struct ProbeSeam {
    int probeState = 0; // 5: the port analyser answers for the P functions
};

// Trace listing and search (subsystem 19): the tracking state of the windows.
struct TrackSeam {
    ParAddress programAddress;
    ParAddress dataAddress;
    ParAddress selectionAddress;
    int64_t record = 0;
};

// Peripheral files (subsystem 28).
struct PerSeam {
    std::string notificationFiles; // comma-separated
    int cpuDependencyFlag = 0;     // PerCpuDependencyFlag
};

// Trace module hardware (subsystem 30).
struct TraceHardwareSeam {
    bool variantPx = false, variant2 = false, variant3 = false, variant2Lite = false;
    bool variantSerial = false, variantSerial2 = false;
    bool preprocessorPresent = false; // LUMAFIX
    uint8_t preprocessorStatus = 0;
    int64_t preprocessorFrequency = 0;
    bool serialPreprocessorPresent = false;
    int adapterKind = 0;
    std::string adapterName;
    uint8_t adapterRevision = 0;
    void (*refreshSerialAdapter)(int request) = nullptr; // TRC_RefreshSerialAdapter
};

// TCF agent (subsystem 37).
struct TcfSeam {
    int64_t port = 0;
    bool discoveryActive = false;
};

struct EmuSeams {
    EmuDebugHardwareSeam hardware;
    SrSharedResourceSeam sharedResource;
    MmuMemorySeam memory;
    RunControlSeam runControl;
    DisassemblerSeam disassembler;
    TrackSeam track;
    PerSeam per;
    TraceHardwareSeam traceHardware;
    ProbeSeam probe;
    TcfSeam tcf;
};

// The seams, to read and (by their subsystems and tests) to fill in.
EmuSeams &EMU_Seams();
// Start-up state: every seam answers "not available".
void EMU_SeamsResetState();
