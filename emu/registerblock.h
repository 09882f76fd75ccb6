// The register context of one core as the debugger core's run state and state line use it until
// the target memory and register layer is built; that layer takes the record over and installs
// its reads and writes here. At start-up nothing can be read or written: contexts stay not read
// (status 6) and writes fail with status 6.
#pragma once

#include <cstdint>
#include <vector>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

// RegisterBlock context kinds (the state line marks them) and view kinds.
enum RegisterContextKind : int {
    REG_KIND_LIVE = 1,
    REG_KIND_RECONSTRUCTED = 2,
    REG_KIND_VIRTUAL = 3,
    REG_KIND_TASK_COPY = 4,
    REG_KIND_SKIPPED = 6,
    REG_KIND_TEMPORARY = 7,
    REG_KIND_GUEST = 9,
    REG_KIND_SAVED = 10,
};
enum RegisterViewKind : int { REG_VIEW_PLAIN = 0, REG_VIEW_TASK = 4, REG_VIEW_GUEST = 9 };

// The read status of a part that has not been read.
inline constexpr int REG_STATUS_NOT_READ = 6;
// The bank status when the core has no banks to read.
inline constexpr int REG_STATUS_NO_BANKS = 127;
inline constexpr int REG_MAX_BANKS = 8;

struct RegisterBlock {
    int core = 0;
    ParAddress pc;      // the program counter with its access and attribute words
    ParAddress framePc; // the selected frame's program counter
    bool frameSelected = false;
    std::uint32_t dataAccess = 0, dataAttribute = 0;
    int kind = REG_KIND_LIVE;
    int frameLevel = 0;
    int viewKind = REG_VIEW_PLAIN;
    bool beingSwitched = false;
    int taskCore = -1;
    bool valid = false;
    int valueStatus = REG_STATUS_NOT_READ;
    int specialStatus = REG_STATUS_NOT_READ;
    int bankStatus = REG_STATUS_NOT_READ;
    // -1 when no read of the context is pending; the state line writes no location until then.
    int pendingRead = -1;
    std::uint32_t banksPresent = 0;
    std::uint32_t banksRead = 0;
    bool specialPresent = false;
    std::uint16_t stateWords[3] = {};
    // The buffers a copied context owns: the special part's extra area, the status and the value
    // words; and the bank values.
    std::vector<std::uint8_t> specialExtra;
    std::vector<std::uint32_t> statusWords;
    std::vector<std::uint32_t> values;
    std::vector<std::uint32_t> banks[REG_MAX_BANKS];
};

struct RegisterAccessSeam {
    // Reads the values of a core's context into the block (mode 0 full, 3 without the slow
    // parts); 1 or a status, the block's valid flag and read statuses set by the reader.
    int (*readContext)(int core, RegisterBlock &block, int mode) = nullptr;
    int (*readSpecial)(int core, RegisterBlock &block) = nullptr;
    int (*readBank)(int core, RegisterBlock &block, int bank) = nullptr;
    // Writes the block's values, its special part, one of its banks to the current core.
    int (*setRegisters)(const RegisterBlock &block) = nullptr;
    int (*writeSpecial)(const RegisterBlock &block) = nullptr;
    int (*writeBank)(const RegisterBlock &block, int bank) = nullptr;
    // The label of a core in the state line; null: the core index.
    int (*formatCoreLabel)(char *buffer, int index, int kind) = nullptr;
    // The program counter the module reported for a core; false (or null) when none is available.
    bool (*modulePc)(int core, ParAddress *pc) = nullptr;
};

inline RegisterAccessSeam &EMU_RegisterAccessSeam() {
    static RegisterAccessSeam seam;
    return seam;
}
inline void EMU_ResetRegisterAccessSeam() {
    EMU_RegisterAccessSeam() = RegisterAccessSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_EMU_ResetRegisterAccessSeam{
    "EMU_ResetRegisterAccessSeam", EMU_ResetRegisterAccessSeam, QVX_RESET_SUBSYSTEM};
