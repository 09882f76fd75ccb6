// The debugger core's hooks in the interpreter: initialisation, the system start, the per-turn
// and after-command work, device events and shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

int EMU_Init(char *errorText, std::size_t errorTextSize);
void EMU_Exit();
void EMU_AfterCommand(bool restore);
void EMU_PerTurn();
int EMU_DeviceEventHook(int kind);
void EMU_SelectCore();
void EMU_SystemStart();
void EMU_InstallCallbacks();
void EMU_CommitConfigAllCores(int flag);
void EMU_LinkKeepAlive();
void EMU_BenchmarkAfterStop();
// The initialisation phase (1 to 7; 0 before EMU_Init), as the module-interface registry reads it.
int EMU_InitPhase();

// The debugger device of the device table with the hooks above (prompt "B::", help prefix "emu:",
// title "Debugger"); the start check runs EMU_Init.
void EMU_InstallDebuggerDevice();

// Address column widths of the trace listing set by the initialisation (12/22, 19/29 with space
// IDs).
struct EmuListingWidths {
    int address = 0;
    int addressWithSymbol = 0;
};
EmuListingWidths EMU_ListingColumnWidths();

// The default access classes written into the first register block (program, then data; each with
// a zero second word).
inline constexpr std::uint32_t EMU_DEFAULT_PROGRAM_ACCESS = 0x11000000;
inline constexpr std::uint32_t EMU_DEFAULT_DATA_ACCESS = 0x21000000;

// The bus kinds of the BUS diagnostic commands and their read and write routines (1 success, else
// a status). The routines of the module access services register themselves here when they come.
using EmuBusReadFn = int (*)(int kind, std::uint32_t address, std::uint8_t *buffer, int length);
using EmuBusWriteFn = int (*)(int kind, std::uint32_t address, const std::uint8_t *buffer, int length);
struct EmuBusAccess {
    EmuBusReadFn read = nullptr;
    EmuBusWriteFn write = nullptr;
};
inline constexpr int EMU_BUS_KINDS = 24;
void EMU_RegisterBusAccess(int kind, const EmuBusAccess &access);
// The routines of a bus kind (both null when none is installed or the kind is out of range).
EmuBusAccess EMU_BusAccess(int kind);

// The names of the firmware boot errors 1 to 16 (null for other numbers).
const char *EMU_BootErrorName(int number);

// What the hooks ask of the subsystems above the core: each null until its subsystem is there,
// and then the step is skipped.
struct EmuHookServices {
    // Phase 1 creates the module interfaces of the configuration (CoreSight, I/O signals, debug
    // port, diagnostic channels, trace IDs, analyzers, coverage: the start work the feature layers
    // registered, EMU_StartLayers); phase 2 initialises them: false stops the initialisation (the
    // message in the start's error text). The layers' exit work releases them.
    bool (*initModuleInterfaces)() = nullptr;
    // Undoes one nesting level of the temporary register-context selection (the HLL frame and
    // scope selections are the HLL context's).
    void (*restoreSelections)() = nullptr;
    // A script step hook waits for a stop; its stop address and the stop processing of the layers.
    bool (*stepHookActive)() = nullptr;
    std::uint64_t (*stopAddress)() = nullptr;
    void (*runStopProcessing)() = nullptr;
    // The time-base service of the link.
    void (*timeBaseService)() = nullptr;
    // The length request of a shared box link (HBX link kind 2).
    void (*sendLengthRequest)(int length) = nullptr;
    // Pending work applied once per turn (1 success, else a status recorded and shown): the
    // module interfaces' pending changes, a requested shared-resource synchronisation, the release
    // of the client lock.
    int (*applyModulePending)() = nullptr;
    int (*syncSharedResources)() = nullptr;
    int (*releaseClientLock)() = nullptr;
    // Errors the firmware boot reported (zero-terminated list; null: none).
    const int *(*bootErrors)() = nullptr;
    // The hardware and software listings of the debugger device (detailed or short).
    void (*listHardware)(bool detailed) = nullptr;
    void (*listSoftware)(bool detailed) = nullptr;
};
EmuHookServices &EMU_HookServices();

// Test-only: DIAG.CODE 0x7E01 <mode and request flags> switches the system mode
// (EMU_SwitchSystemMode) until the SYStem commands exist. Not a user command.
inline constexpr int EMU_DIAG_TEST_SWITCH_MODE = 0x7E01;
int EMU_TestModeDiagHandler(int code, int argument, int count, std::int64_t value);
