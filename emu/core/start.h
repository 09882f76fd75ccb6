// The debugger start: the module-bus scan, the interface mode, the debug-cable adapter and cable,
// the firmware version match and the Refresh thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct EmuMessage;
struct QvxVersionRecord;

// The back ends without debug hardware (simulator, viewer, host-side and library back ends): the
// interface flags of any of them skip the box's identification, and they have no module bus.
inline constexpr std::uint32_t EMU_IF_NO_DEBUG_HARDWARE = 0xFC967D4;

bool EMU_StartDebugger(int flags);
// False when the scan is not acceptable (the start error has been reported).
bool EMU_EvaluateModuleScan();
int EMU_FirstTraceDevice();
int EMU_MsgSendToController(EmuMessage *message, int totalLength);
int EMU_ResetCableExtension();
int EMU_CopyCoreStateText(char *destination);
const char *EMU_ParseStateOptions(const char *text, int *kindOut, bool *flagOut);
// The device mask of the scan (0x1000001: the bus reported no device) and whether a module-bus
// controller was found.
std::uint32_t EMU_ModuleScanDeviceMask();
bool EMU_ModuleBusControllerFound();

// ---- The module bus ----

inline constexpr int EMU_SCAN_MAX_POSITIONS = 8;
inline constexpr int EMU_SCAN_LIST_BYTES = 16;
inline constexpr std::uint32_t EMU_SCAN_NO_DEVICE = 0x1000001;
inline constexpr std::uint8_t EMU_SCAN_END = 0xFF;

// What the scan evaluation made of the device list. Positions are 0 to 7, -1 for none.
struct EmuModuleScan {
    std::uint8_t kinds[EMU_SCAN_LIST_BYTES];
    int count = 0;
    std::uint32_t deviceMask = EMU_SCAN_NO_DEVICE;
    int tracePosition = -1;
    int traceKind = -1;
    int tracePositionNumber = 16;
    int controllerPosition = -1;
    int busControllerPosition = -1;
    int auxiliaryPosition[3] = {-1, -1, -1};
    int moduleKind = 0;
    int generation = 0;
    // The kind byte of the debug module that fixed the controller (names Pirrik and Brennic).
    int deviceKind = 0;
    int firstTraceDevice = 0;
    int debugModules = 0;
    bool pipelinedChannel = false;
    bool largeTraceMemory = false;
    bool externalTraceClock = false;
    bool slowLink = false;
    bool emulationMemory = false;
};
const EmuModuleScan &EMU_ModuleScan();
// The device list as the boot read it: one kind byte per position, ended by 0xFF (at most 16 bytes
// are kept). The evaluation reads it at the next EMU_EvaluateModuleScan.
void EMU_SetModuleBusDevices(const std::uint8_t *kinds, int length);
// Validates the kinds of the list (length bytes) and cuts it after 8 positions; false with the
// start error in errorText when it is not acceptable.
bool EMU_CheckModuleScan(std::uint8_t *list, int length, char *errorText, std::size_t errorSize);
// The module address of a bus position: 0xFFFF7FFF shifted right by the position.
std::uint32_t EMU_ModuleAddress(int position);
// The start error of the last evaluation ("" when it was accepted).
const char *EMU_ModuleScanError();

// ---- The debug-cable adapter and the debug cable ----

enum EmuAdapterKind : std::uint16_t {
    EMU_ADAPTER_NONE = 0,
    EMU_ADAPTER_QUESSEL = 0xC150,
    EMU_ADAPTER_QUESSAR = 0xC151,
    EMU_ADAPTER_UNKNOWN = 0xFFFF,
};
inline constexpr std::uint16_t EMU_CABLE_NONE = 0xFFFF;

// What the program knows of a cable type (the hardware descriptions' cable table).
struct EmuCableDescription {
    const char *name = "";
    // One bit per variant (0 to 15) this program knows.
    std::uint16_t knownVariants = 0xFFFF;
    // The lowest debug-module generation the cable works with.
    int minGeneration = 0;
    // Comma-separated CPU architecture names the cable serves; null serves every one.
    const char *architectures = nullptr;
};

// Filled from the debug cable's identification memory.
struct EmuCableRecord {
    std::uint16_t type = EMU_CABLE_NONE;
    std::uint8_t variant = 0; // 4 bits
    std::uint8_t revision = 0;
    std::uint8_t identification[2] = {};
    const EmuCableDescription *description = nullptr;
    // Only the second identification area describes the cable (a Nexus adapter).
    bool secondAreaOnly = false;
};

// Read from the adapter's identification memory.
struct EmuAdapterIdentity {
    bool contentsValid = true;
    std::string name;
    int serial = 0;
};

struct EmuStartState {
    std::uint16_t adapterKind = EMU_ADAPTER_NONE;
    std::string adapterIdentification; // "%s_%d"
    std::string adapterFirmware;       // the extension controller's version text
    EmuCableRecord cable;
    std::string cableName;
    int fpgaDesign = 0;
    bool moduleFirmwareRunning = false;
    bool warpPossible = false;
    // Memory transfers of host-side back ends are limited to this many bytes (0: no limit).
    std::uint32_t transferLimit = 0;
};
const EmuStartState &EMU_StartState();

int EMU_ReadCableHeadIds();
bool EMU_CableTypeKnown();
// 0 when module and cable fit together, else writes the reason into text.
int EMU_CableCompatibility(char *text, std::size_t size);
bool EMU_CableSupported();

// ---- Versions ----

int EMU_VerifyPackageTreeVersion();
// The driver's record as the last EMU_VerifyPackageTreeVersion read it.
const QvxVersionRecord &EMU_DriverVersionRecord();
int EMU_MatchVersions(const QvxVersionRecord *own, const QvxVersionRecord *driver, const char *driverFile);
void EMU_ShowDriverVersions(int level);

// ---- What later layers answer ----

// Each null entry answers as the hardware without that part does: nothing to boot, nothing to
// read, nothing to check.
struct EmuStartServices {
    // The debug module is new to this program instance (null: new).
    bool (*moduleNewToInstance)() = nullptr;
    // Waits for the sub-controller of a pipelined module and boots or resets it; false on failure
    // (null: booted).
    bool (*bringUpSubController)() = nullptr;
    // The module's FPGA design number (null or 0: none).
    int (*queryDesign)() = nullptr;
    // False when no adapter is plugged.
    bool (*readAdapterIdentity)(EmuAdapterIdentity *identity) = nullptr;
    // False when no cable could be identified.
    bool (*readCableRecord)(EmuCableRecord *record) = nullptr;
    // Bytes of the cable's identification memory; the status (null: not readable).
    int (*readCableMemory)(std::uint32_t address, std::uint8_t *buffer, int length) = nullptr;
    // The debug module was found already initialised by another instance (null: no).
    bool (*moduleAlreadyInitialised)() = nullptr;
    // Boots the debug module's firmware; false when it failed (null: booted).
    bool (*bootDebugModule)() = nullptr;
    void (*syncControllerFile)() = nullptr;
    void (*checkCableTermination)() = nullptr;
    void (*checkPendingUpgrade)() = nullptr;
    // The shared-resource client; its status (null: 1).
    int (*initSharedResourceClient)() = nullptr;
    void (*setTracePositionNumber)(int number) = nullptr;
    // The fast-response setting (null: off).
    bool (*fastResponse)() = nullptr;
};
void EMU_RegisterStartServices(const EmuStartServices &services);
EmuStartServices &EMU_StartServices();
