// Target memory, registers and address translation as the script functions and the message layer
// use them until that access is built. At start-up there is no MMU, the target cannot be read, no
// host memory image serves the transport without hardware and no Refresh thread runs; the
// subsystem fills this in when it is built (and tests put values in). It also holds the global
// target-status record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

// The last target status: what the message layer copies from a reply (or a caller records).
struct TargetStatus {
    int code = 1;
    std::uint32_t auxiliary = 0;
    // The failing address: offset, access word and space word of the request.
    std::uint32_t failAddress = 0;
    std::uint32_t failAccess = 0;
    std::uint32_t failSpace = 0;
    std::uint32_t failLength = 0;
    const char *anchor = ""; // message identifier of the code
    char text[104] = {};     // inline message ("!!" and the reply's text), empty when none
};

// One entry of the static translation list.
struct MmuTranslationEntry {
    ParAddress logicalStart;
    ParAddress logicalEnd;
    ParAddress physical;
    int type = 0; // 0 translation, 1 transparent, 2 protected, 128 common
};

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

    TargetStatus status;
    // The core selected in the debugger core, counted from 1 (0: none).
    int currentCoreNumber = 0;
    // The current core's register context: the program counter's access and attribute words, those
    // of its data class, and whether the context is valid (the words count only then).
    bool registersValid = false;
    std::uint32_t pcAccess = 0, pcAttribute = 0;
    std::uint32_t dataAccess = 0, dataAttribute = 0;
    // The memory layer's wide-access mode: access widths up to 16 bytes.
    bool wideAccess = false;
    // The host memory image that serves memory requests while no hardware is connected: reads or
    // writes up to length bytes at the address and returns how many lie in one mapped piece
    // (0: the address is not mapped). Null: no image, nothing is mapped.
    std::uint32_t (*hostImageAccess)(bool write, std::uint32_t address, std::uint32_t access,
                                     std::uint32_t space, std::uint8_t *buffer,
                                     std::uint32_t length) = nullptr;
    // Re-initialises the current core's register block (reset event), marking it for write-back.
    void (*resetRegisterBlock)() = nullptr;
    // The memory-cache refresh and its "Refresh" thread: stop the refresh (waits until the thread
    // is idle), start the thread again, stop and join it.
    void (*refreshStop)() = nullptr;
    void (*refreshThreadStart)() = nullptr;
    void (*refreshThreadStop)() = nullptr;

    // Used by the mode switch. Null: nothing cached, no sequences, no emulation-memory modules.
    // Drops the memory caches and the address-translation caches.
    void (*dropCaches)() = nullptr;
    // Resets the prolog/epilog and memory-access sequences and the MMU tables.
    void (*resetAccessSequences)() = nullptr;
    // Sets the emulation-memory modules to a mode (0 off, 3 standby, 8 up).
    void (*setEmulationMemoryMode)(int mode) = nullptr;
    bool emulationMemoryAllowsMode8 = false;
};

// The message identifier of a status code ("" for success and codes without one).
const char *EMU_TargetStatusAnchor(int code);

inline MmuMemorySeam &MMU_TargetMemorySeam() {
    static MmuMemorySeam seam;
    return seam;
}
inline void MMU_ResetTargetMemorySeam() {
    MMU_TargetMemorySeam() = MmuMemorySeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_MMU_ResetTargetMemorySeam{
    "MMU_ResetTargetMemorySeam", MMU_ResetTargetMemorySeam, QVX_RESET_SUBSYSTEM};
