// Target memory and address translation as the script functions read them until that access is
// built. At start-up there is no MMU and the target cannot be read; the subsystem fills this in
// when it is built (and tests put values in).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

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
};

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
