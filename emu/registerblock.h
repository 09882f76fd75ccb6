// The register context of one core (RegisterBlock) with its operations and name tables. The
// debugger core keeps the per-core table; the target register layer installs its reads and writes
// in the access seam. Until it does nothing can be read or written: contexts stay not read
// (status 6) and writes fail with status 6.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

// RegisterBlock context kinds (the state line marks some of them) and view kinds.
enum RegisterContextKind : int {
    REG_KIND_LIVE = 1,
    REG_KIND_RECONSTRUCTED = 2,
    REG_KIND_VIRTUAL = 3,
    REG_KIND_TASK_COPY = 4,
    REG_KIND_FRAME = 5,
    REG_KIND_SKIPPED = 6,
    REG_KIND_TEMPORARY = 7,
    REG_KIND_EVALUATION = 8,
    REG_KIND_GUEST = 9,
    REG_KIND_SAVED = 10,
    REG_KIND_TRACEGO = 11,
};
enum RegisterViewKind : int { REG_VIEW_PLAIN = 0, REG_VIEW_TASK = 4, REG_VIEW_GUEST = 9 };

// Read statuses (TargetStatusCode values) a part reports.
enum RegisterReadStatus : int {
    REG_READ_OK = 1,
    REG_READ_SYSTEM_DOWN = 4,
    REG_READ_INVALIDATED = 6,
    REG_READ_RUNNING = 8,
    REG_READ_UNDEFINED = 14,
};
// The read status of a part that has not been read.
inline constexpr int REG_STATUS_NOT_READ = REG_READ_INVALIDATED;
// The bank status when the core has no banks to read.
inline constexpr int REG_STATUS_NO_BANKS = 127;
inline constexpr int REG_MAX_BANKS = 8;

// Register numbers of the Nios II register words.
enum RegisterNumber : int {
    REG_R0 = 0,
    REG_R25 = 25,
    REG_R27 = 27,
    REG_R31 = 31,
    REG_STATUS = 32,
    REG_ESTATUS = 33,
    REG_PTEADDR = 40,
    REG_TLBACC = 41,
    REG_TLBMISC = 42,
    REG_CONFIG = 45,
    REG_MPUBASE = 46,
    REG_MPUACC = 47,
    REG_PC = 64,
    REG_SHADOW_INFO = 72,
    REG_PP = 80,
    REG_SP_COPY = 81,
    REG_FRAME_BASE = 82,
    REG_CRS_COPY = 84,
    REG_R25_COPY = 85,
    REG_CFA = 86,
    REG_PROGRAM_ACCESS = 88,
    REG_PROGRAM_SPACE = 89,
    REG_DATA_ACCESS = 90,
    REG_DATA_SPACE = 91,
    REG_WORD_COUNT = 92,
};
// The words a register read replaces (0-72).
inline constexpr int REG_READ_WORDS = 73;
inline constexpr std::uint32_t REG_DEFAULT_PROGRAM_ACCESS = 0x11100000u;
inline constexpr std::uint32_t REG_DEFAULT_DATA_ACCESS = 0x21100000u;
inline constexpr std::uint32_t REG_TASK_MAGIC_NONE_LOW = 0xFFFFFFFFu;
inline constexpr std::uint32_t REG_TASK_MAGIC_NONE_HIGH = 0x00FFFFFFu;

// The 106-word register image: the unit that is copied, compared and, on links that want it,
// sent whole to the debug module. Its byte layout is the wire layout.
struct RegisterImage {
    std::uint32_t regs[REG_WORD_COUNT];
    std::uint8_t addressSize;
    std::uint8_t valid;
    std::uint8_t validSpare; // cleared together with valid
    std::uint8_t pad0;
    std::int32_t readStatus;
    std::int32_t taskStatus;
    std::uint8_t taskKnown;
    std::uint8_t pad1[3];
    std::uint32_t taskMagicLow, taskMagicHigh;
    std::int32_t spaceId;
    std::uint32_t machineWord;
    std::uint32_t derivedSpare; // cleared by the derived-value update
    std::uint32_t statusSynced; // the STATUS value last exchanged with the target
    std::uint32_t spare0;
    std::uint16_t machineId, machineAux, machineSpace;
    std::uint8_t spare1[2];
    std::uint32_t readSpare; // cleared by every read
};
static_assert(sizeof(RegisterImage) == 106 * 4);

// One half of a block: the register values, or the status masks of the same layout.
struct RegisterPart : RegisterImage {
    RegisterPart() : RegisterImage{} { readStatus = REG_STATUS_NOT_READ; }

    std::uint32_t fpu[2] = {};
    std::uint8_t fpuValid = 0;
    std::int32_t fpuReadStatus = REG_STATUS_NOT_READ;

    std::uint32_t extraValid = 0;
    std::int32_t extraReadStatus = REG_STATUS_NOT_READ;
    std::uint32_t extraCapacity = 0;
    // Owned; empty while no buffer is allocated. A copy of the part never shares it.
    std::vector<std::uint8_t> extra;

    std::uint32_t vmWords[12] = {};
    std::uint8_t vmActive = 0, vmAux = 0, vmSpare[2] = {};
    std::uint32_t vmLast = 0;

    RegisterImage &Image() { return *this; }
    const RegisterImage &Image() const { return *this; }
};

// Room for special registers; Nios II keeps none here, the contents only have to survive copies.
struct RegisterSpecialArea {
    std::uint8_t image[712] = {};
    std::uint8_t group[16] = {};
    std::uint64_t word = 0;
    std::uint32_t specialValid = 0;
    std::int32_t specialReadStatus = REG_STATUS_NOT_READ;
    std::uint32_t specialExtraCapacity = 0;
    std::vector<std::uint8_t> specialExtra; // owned, like the parts' extra buffers
};

struct RegisterBlock {
    RegisterPart values;
    RegisterPart status;
    RegisterSpecialArea special;
    int kind = REG_KIND_LIVE;
    int subLevel = 0;
    std::uint8_t viewFlag = 0;
    int frameLevel = 0;
    int viewKind = REG_VIEW_PLAIN;
    std::uint8_t loading = 0;
    int coreIndex = 0;

    // What the debugger core's run state keeps beside the context: the program counter it shows
    // (set from PP by the derived-value update) and that of a selected frame, whether a read of
    // the context is pending (-1: none; the state line writes no location until then), the
    // register banks and the state words of the poll.
    ParAddress pc;
    ParAddress framePc;
    bool frameSelected = false;
    int pendingRead = -1;
    int bankStatus = REG_STATUS_NOT_READ;
    std::uint32_t banksPresent = 0;
    std::uint32_t banksRead = 0;
    bool specialPresent = false;
    std::uint16_t stateWords[3] = {};
    std::vector<std::uint32_t> banks[REG_MAX_BANKS];
};

// The record's operations. Buffers are owned by the block: copies never share them and every
// block (also a copy on the stack that an error unwinds past) frees its own.
RegisterBlock &EMU_RegisterBlockInit(RegisterBlock &block);
RegisterPart &EMU_RegisterPartCopy(RegisterPart &dst, const RegisterPart &src);
RegisterBlock &EMU_RegisterBlockCopy(RegisterBlock &dst, const RegisterBlock &src);
void EMU_RegisterPartFill(RegisterPart &part, std::uint8_t byte);
void EMU_RegisterBlockClear(RegisterBlock &block);
void EMU_RegisterBlockClearKnown(RegisterBlock &block);
void EMU_RegisterBlockFreeExtra(RegisterBlock &block);
// Frees the three owned buffers (special, status part, value part).
void EMU_RegisterBlockDestroy(RegisterBlock &block);
void EMU_RegisterPartFreeBuffer(RegisterPart &part);
bool EMU_RegisterBlockHasExtra(const RegisterBlock *block);
int EMU_RegisterExtensionSize();
void EMU_AllocRegisterBlock(std::unique_ptr<RegisterBlock> &slot);
std::unique_ptr<RegisterBlock[]> EMU_AllocRegisterTable(int count);
void EMU_RegisterBlockChanged(RegisterBlock &block);
void EMU_ClearRegisterImage(RegisterPart &part);
// The plain core context: kind 1 and no frame, view or loading.
bool EMU_IsPlainCoreContext(const RegisterBlock &block);

// What the derived-value update asks of the symbol database (null: no address spaces, no
// frame-base rules, no call-frame descriptions). The frame routines compute words 82 and 86.
struct RegisterDerivedSeam {
    bool (*addressSpaces)() = nullptr;
    bool (*frameBaseRules)() = nullptr;
    bool (*callFrameInfo)() = nullptr;
    std::uint32_t (*frameBase)(const RegisterBlock &block) = nullptr;
    std::uint32_t (*canonicalFrameAddress)(const RegisterBlock &block) = nullptr;
};
RegisterDerivedSeam &EMU_RegisterDerivedSeam();

// The register name tables: name (upper case), register number or bit-field value, and whether the
// record is a bit field ((number << 16) | (lowest bit << 8) | width).
struct RegisterNameRecord {
    const char *name;
    std::uint32_t value;
    bool field;
};
enum RegisterNameTable : int {
    REG_TABLE_GENERAL,
    REG_TABLE_ALIASES,
    REG_TABLE_SPECIAL,
    REG_TABLE_STATUS_BITS,
    REG_TABLE_COUNT
};
// The records of one table; count set to their number.
const RegisterNameRecord *EMU_RegisterNameTable(int table, int *count);
// Looks a name up in the four tables in their order, case-insensitively; null when unknown.
const RegisterNameRecord *EMU_FindRegisterName(const char *name);
// The mask of a bit-field record's value.
inline std::uint32_t EMU_RegisterFieldMask(std::uint32_t value) {
    const std::uint32_t width = value & 0xFF, low = (value >> 8) & 0xFF;
    return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << low;
}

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
