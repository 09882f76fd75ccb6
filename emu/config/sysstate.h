// The settings of the system configuration, one record per area, all in one place so that the
// modules of this folder (CPU, apply and commit, modes, debug port, JTAG chain, options) read and
// write the same values. SYS_State() is the one instance; SYS_ResetState puts it back to the
// start-up values (the settings reset, SYS_SetDefaultSettings, gives the defaults the user sees).
#pragma once

#include "emu/core/sysmode.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int SYS_MAX_CORES = 1024;

// ---- CPU settings and the CPU list --------------------------------------------------------------

// A list of file names that share a prefix and an extension (the list's name).
struct CpuFileList {
    const char *name = "";
    int slots = 0;
    int used = 0;
    std::vector<std::string> entries;
};

struct CacheGeometry {
    std::uint32_t lineSize = 0;
    std::uint32_t ways = 0;
    std::uint32_t sets = 0;
    std::uint8_t attribute = 0;
    std::uint8_t indexingMode = 0;
    // One further word per cache that the reset sets to 1.
    std::uint32_t extra = 1;
};

struct CCpuSettings {
    CCpuSettings() {
        coreIdCodes.fill(0xFFFF);
        coreTypes.fill(0xFFFF);
        coreWord.fill(-1);
    }

    CpuFileList perFiles{"per", 4, 0, {}};
    CpuFileList menuFiles{"men", 3, 0, {}};
    CpuFileList demoFolders{"", 5, 0, {}};
    std::int32_t selectedDemoFolder = 0;

    std::uint32_t CpuMaxCores = 1;
    std::uint32_t CpuMinCores = 1;
    std::uint8_t MultiCoreTarget = 0;
    std::uint32_t CpuWindowMask = 7;
    std::uint32_t CpuDefaultAccess = 3;
    std::uint8_t StandByAllowed = 0;
    // Per core; 0xFFFF (identification codes, core types), -1 and 0 mark an unset entry.
    std::array<std::uint32_t, SYS_MAX_CORES> coreIdCodes{};
    std::array<std::uint32_t, SYS_MAX_CORES> coreTypes{};
    std::array<std::int32_t, SYS_MAX_CORES> coreWord{};
    std::array<std::uint32_t, SYS_MAX_CORES> coreAddress{};
    std::array<std::uint32_t, SYS_MAX_CORES> coreWord2{};

    CacheGeometry instructionCache;
    CacheGeometry dataCache;
    std::uint32_t cacheModel = 0;
    // The analyzer trace mode the processor asks for (0xFFF: none).
    std::uint32_t analyzerTraceMode = 0xFFF;

    // Added for the CPU apply: the core number (SYStem.CONFIG CoreNumber), the assigned-core count
    // and the limit of assignable cores, which the CPU limits keep in bounds.
    std::uint32_t coreNumber = 1;
    std::uint32_t assignedCores = 1;
    std::uint32_t assignableLimit = 1024;
};

// One record of the static CPU list; the list ends with a record without name.
struct CpuRecord {
    std::uint16_t flags = 0;
    std::uint16_t cpuIndex = 0;
    std::uint32_t idWord = 0;
    const char *name = nullptr;
    const char *fileSpec = nullptr;
};
// CPU record flag bits.
inline constexpr std::uint16_t CPU_ALIAS = 0x1;
inline constexpr std::uint16_t CPU_HIDE1 = 0x2;
inline constexpr std::uint16_t CPU_HIDE2 = 0x4;
inline constexpr std::uint16_t CPU_ID_IS_INDEX = 0x8;
inline constexpr std::uint16_t CPU_DISABLED = 0x40;
inline constexpr std::uint16_t CPU_REMOVABLE = 0x80;

struct SysCpuSelection {
    std::uint16_t selectedIndex = 0; // 0: none
    const CpuRecord *selected = nullptr;
    // The CPU index at the last CPU menu reload.
    std::uint16_t generation = 0;
    // The position in CpuKeywordTable reached by the last NEXTCPU or NEXTCPUALL.
    int NextCpuPosition = 0;

    // Added for the CPU switch: the name copied at the end of a switch, and whether the last
    // NEXTCPU / NEXTCPUALL found a CPU.
    std::string cpuName;
    std::uint8_t nextCpuFound = 0;
};

// What the breakpoint handling reads of the back end: set by the CPU apply and the back-end hooks;
// the inputs marked so are set by their owners (monitor mode, GDB options, on-chip trigger).
enum SysBreakRoutine : std::uint8_t {
    SYS_BREAK_NONE = 0,
    SYS_BREAK_ONCHIP,
    SYS_BREAK_SIMULATOR,
    SYS_BREAK_LIBRARY,
    SYS_BREAK_GDB_SOFTLIST,
};
struct SysBackendHooks {
    std::uint32_t capability = 0;
    SysBreakRoutine commitRoutine = SYS_BREAK_NONE;
    SysBreakRoutine secondRoutine = SYS_BREAK_NONE;
    std::uint8_t snoopMode[2] = {0, 0};
    // The software-breakpoint instruction as a word in the target's byte order.
    std::uint32_t swBreakLength = 0;
    std::uint32_t swBreakCode = 0;
    std::uint32_t retryWord = 0;
    bool swBreakHook = false;
    std::uint32_t swBreakHookWords[2] = {0, 0};
    // Inputs.
    bool retryFlag = false;
    bool monitorMode = false;
    bool gdbMonitor = false;
    std::uint8_t gdbBreakSoft = 0;
    bool onchipTriggerFlag = true;
};

// ---- Configuration apply and commit -------------------------------------------------------------

// What the last commit derived, for the memory layer and the others.
struct SysCommitState {
    bool memAccessDeniedOrStopAndGo = false;
    bool stopAndGo = false;
    bool cpuSpot = false;
    bool slowJtag = false;
    bool littleEndian = true;
    std::int32_t committedJtagClockHz = 0;
    // The option request mask other subsystems set bits in (SYS_SetSystemOptionBits).
    std::uint32_t optionRequestMask = 0;
    // Set while SYS_ApplyConfigChange runs.
    bool configChanging = false;
    // The trace-port change byte of TracePortEna / TracePortSEL (128: a selection was switched off).
    std::uint8_t tracePortChange = 0;
    // Added for the run-time access: the memory layer's flag (published as the configuration's
    // "run-time access available") and the breakpoint layer's; and whether requests are pipelined.
    bool memRuntimeAccess = false;
    bool bpRuntimeAccess = false;
    bool pipelining = false;
};

// ---- System modes -------------------------------------------------------------------------------

enum SystemMode : std::int32_t {
    SYS_MODE_DOWN = 0,
    SYS_MODE_STANDBY = 1,
    SYS_MODE_NODEBUG = 2,
    SYS_MODE_NODEBUG_STANDBY = 3,
    SYS_MODE_PREPARE = 4,
    SYS_MODE_UP = 11,
    SYS_MODE_UP_STANDBY = 12,
    SYS_MODE_PREPARE_STANDBY = 13,
    SYS_MODE_GO = 17,
    SYS_MODE_ATTACH = 18,
};

// Bits of the SystemModeRequest word beyond the requested mode (bits 0-7). The bits the debugger
// core's switch reads itself keep the core's names (emu/core/sysmode.h): EMU_MODE_KEEP_POWER
// (0x100, the Down variant) and the four partial-switch bits EMU_MODE_PARAM_0x400 ..
// EMU_MODE_REINIT_LAYERS (0x1000 .. 0x8000).
inline constexpr std::uint32_t SYS_REQ_MODE_MASK = 0xFF;
inline constexpr std::uint32_t SYS_REQ_SYNC_INSTANCES = 0x200;
inline constexpr std::uint32_t SYS_REQ_STOP_AFTER_SYNC = 0x800;
inline constexpr std::uint32_t SYS_REQ_PARTIAL_MASK =
    EMU_MODE_PARAM_0x400 | EMU_MODE_NO_EVALUATION | EMU_MODE_RESET_VIEW | EMU_MODE_REINIT_LAYERS;
inline constexpr std::uint32_t SYS_REQ_NO_COMMIT = 0x10000;
inline constexpr std::uint32_t SYS_REQ_SWITCH_ONLY = 0x20000;

struct SysModeState {
    // EmuSystemDownFlag: the mode is Down or NoDebug (the JTAG chain may be scanned and changed).
    std::uint8_t EmuSystemDownFlag = 1;
    // Set while SYS_ForceSystemDown runs.
    std::uint8_t forceDownGuard = 0;
};

// ---- JTAG chain ---------------------------------------------------------------------------------

// The relative positions set by the commands, then the fixed parts the CPU selection sets; the
// absolute position is their sum.
struct JtagChainEntry {
    std::int32_t IRPRE = 0, IRPOST = 0, DRPRE = 0, DRPOST = 0;
    std::int32_t fixedIRPRE = 0, fixedIRPOST = 0, fixedDRPRE = 0, fixedDRPOST = 0;
};

struct JtagUartSync {
    std::uint32_t value = 0;
    std::uint32_t bitCount = 0;
    std::array<std::uint32_t, 8> mask{};
};

struct SysJtagChainState {
    std::array<JtagChainEntry, SYS_MAX_CORES> chain{};
    // The TAP position of the trace buffer.
    std::array<JtagChainEntry, SYS_MAX_CORES> traceChain{};
    std::int32_t TAPState = 7;
    std::int32_t TCKLevel = 0;
    std::uint8_t TriState = 0;
    std::uint8_t Slave = 0;
    std::uint32_t CJtagFlags = 0;
    std::uint32_t CJtagOacsel = 0;
    std::uint64_t CJtagTca = 1;
    std::int32_t InstanceNR = -1;
    std::int32_t CPUID = -1;
    std::int32_t JtagUartNR = -1;
    JtagUartSync JtagUartSYNC;
};

// The JTAG clock and the last chain scan.
struct JtagScanDevice {
    std::uint32_t idCode = 0;
    std::uint32_t irLength = 0;
    std::uint32_t irValue = 0;
    std::uint32_t flags = 0;
};
struct SysJtagScanState {
    // 1 from program start until the first settings reset.
    std::int32_t JtagClockHz = 1;
    int deviceCount = 0;
    std::vector<JtagScanDevice> devices;
};

// ---- Debug port, connector, core selection ------------------------------------------------------

struct SysDebugPortState {
    std::uint32_t DebugPortKind = 1;
    std::vector<std::uint32_t> availableKinds;
    std::uint8_t availableSelected = 255;
    std::string availableNames;
    std::uint32_t DebugPortType = 1;
    std::uint32_t DebugPortTypeRequest = 0;
    std::uint8_t Connector = 0;
    std::uint32_t CurrentCore = 1;
    std::uint32_t CurrentChip = 1;
    std::uint32_t lowestCore = 1;
    std::uint32_t highestCore = 254;
    std::string CoreText;
    std::vector<std::uint32_t> PinRouting;
    std::uint8_t DebugPortLockByte = 0;
    std::uint8_t swdFlag = 0;
    // What the debug hardware reports of the target and the cable (the debugger core fills them
    // when it reads them): the family code (0xFFFF none) and its sub-code, the cable-head id kept
    // for the type tables, and the link-configuration value.
    std::uint16_t familyCode = 0xFFFF;
    std::uint16_t familySubCode = 0;
    std::uint32_t headId = 0;
    std::uint32_t linkConfig = 0;
    // The MIPI port-mode byte and the type the user forced on the box, mirrored from the debug-port
    // component.
    std::uint8_t mipiPortMode = 0;
    std::uint32_t forcedType = 0;
};

// ---- System options -----------------------------------------------------------------------------

struct TraceOptions {
    std::uint8_t FSS = 0, TOFF = 0, FPH = 0, DTM = 0, BTM = 1, SYNC = 0;
    std::uint32_t PIDWidth = 10;
    std::uint32_t TraceID = 0;
};

// Read by the instruction-set simulator.
struct SimulatorOptions {
    std::uint32_t EXCADDR = 32;
    std::uint32_t FEXCADDR = 0;
    std::uint32_t SIMMMU = 0;
    std::int32_t IVRCode = -1;
    std::uint8_t MULDIV = 3;
    // The floating-point switch of the simulator's configuration.
    std::uint8_t floatingPoint = 0;
};

struct NiosOptions {
    std::uint8_t CFGCLK = 0;
    std::uint32_t QUARTUS = 0;
    std::uint8_t DBGALL = 0;
    std::uint8_t LocalRESet = 0;
};

struct SysOptionState {
    std::uint8_t IMASKASM = 0, IMASKHLL = 0, ICFLUSH = 1, DCFLUSH = 1;
    // 0 little, 1 big, 2 automatic.
    std::uint8_t Endianness = 2;
    // 0 off, 1 on, 128 + selection.
    std::uint8_t TracePortEna = 1;
    std::uint8_t MMUSPACES = 0;
    TraceOptions trace;
    SimulatorOptions simulator;
    NiosOptions nios;
    // MemAccess: 2 Enable, 3 Denied, 10 StopAndGo.
    std::uint32_t MemAccess = 3;
    std::uint32_t CpuBreak = 1;
    std::uint32_t CpuSpot = 3;
    std::uint32_t CPUACCESS = 0;
};

// ---- Polling, pause, lock, time-outs, port, timing ----------------------------------------------

inline constexpr std::uint8_t SYS_POLL_DEFAULT = 0, SYS_POLL_FAST = 1, SYS_POLL_CONTINUOUS = 2,
                              SYS_POLL_OFF = 4, SYS_POLL_SLOW = 8, SYS_POLL_SIGNALS = 0x10;

struct VirtualTiming {
    double TimeScale = 1.0, PauseScale = 1.0, HardwareTimeoutScale = 1.0;
    bool TimeinTargetTime = false, PauseinTargetTime = false, HardwareTimeout = true;
    std::uint64_t MaxPause = 0x7FFFFFFFFFFFFFFFull, MaxTimeout = 0x7FFFFFFFFFFFFFFFull;
    std::uint32_t InternalClock = 0;
    std::uint64_t OperationPause = 0, PollingPause = 0;
};

struct SysTimingState {
    std::uint8_t pollingRunning = SYS_POLL_DEFAULT;
    std::uint8_t pollingStopped = SYS_POLL_DEFAULT;
    std::uint8_t savedPollingRunning = 0, savedPollingStopped = 0;
    // The value last sent with message code 17.
    std::uint8_t lock = 0;
    // 3 s in the time unit of the settings.
    std::uint64_t breakTimeout = 38400000000ull;
    std::string port;
    std::uint32_t emuRtckTimeoutMs = 0;
    std::uint8_t debugTimeScale = 0;
    bool fakeAnalyzer = false;
    VirtualTiming virtualTiming;
};
inline constexpr int SYS_PORT_TEXT_SIZE = 256;

// ---- The whole ----------------------------------------------------------------------------------

struct SysState {
    CCpuSettings cpu;
    SysCpuSelection cpuSelection;
    SysCommitState commit;
    SysModeState mode;
    SysJtagChainState jtag;
    SysJtagScanState jtagScan;
    SysDebugPortState debugPort;
    SysOptionState options;
    SysTimingState timing;
    // Added for the back-end breakpoint hooks.
    SysBackendHooks backendHooks;
};

SysState &SYS_State();
void SYS_ResetState();
