// The debug-hardware link and debugger core as the script functions read them until that core is
// built: the interface, the cable and module identification, the link drivers' ports and the
// few address services the functions call. At start-up it answers "no such hardware"; the core
// fills it in when it is built (and tests put values in).
#pragma once

#include <cstdint>
#include <string>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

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

struct EmuDebugHardwareSeam {
    uint32_t interfaceFlags = 0; // EmuInterfaceFlags, stored here by EMU_SetInterfaceMode
    uint32_t hardwareKind = 0;
    std::string interfaceName;
    EmuCableInfo cable;
    uint8_t vordex[16] = {255}; // device codes of the module bus
    int64_t debugModuleVordexIndex = 0;
    uint32_t auxPortId = 0;
    // The product configuration's CPU family.
    std::string cpuFamily;
    int cpuFamilyId = 0;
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

inline EmuDebugHardwareSeam &EMU_DebugHardwareSeam() {
    static EmuDebugHardwareSeam seam;
    return seam;
}
inline void EMU_ResetDebugHardwareSeam() {
    EMU_DebugHardwareSeam() = EmuDebugHardwareSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_EMU_ResetDebugHardwareSeam{
    "EMU_ResetDebugHardwareSeam", EMU_ResetDebugHardwareSeam, QVX_RESET_SUBSYSTEM};
