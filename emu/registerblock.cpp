// The register block record's operations, the derived words and the register name tables.
#include "emu/registerblock.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

namespace {

const RegisterNameRecord kGeneral[] = {
    {"R0", 0, false},   {"R1", 1, false},   {"R2", 2, false},   {"R3", 3, false},   {"R4", 4, false},
    {"R5", 5, false},   {"R6", 6, false},   {"R7", 7, false},   {"R8", 8, false},   {"R9", 9, false},
    {"R10", 10, false}, {"R11", 11, false}, {"R12", 12, false}, {"R13", 13, false}, {"R14", 14, false},
    {"R15", 15, false}, {"R16", 16, false}, {"R17", 17, false}, {"R18", 18, false}, {"R19", 19, false},
    {"R20", 20, false}, {"R21", 21, false}, {"R22", 22, false}, {"R23", 23, false}, {"R24", 24, false},
    {"R25", 25, false}, {"R26", 26, false}, {"R27", 27, false}, {"R28", 28, false}, {"R29", 29, false},
    {"R30", 30, false}, {"R31", 31, false},
};
const RegisterNameRecord kAliases[] = {
    {"ZERO", 0, false}, {"AT", 1, false},       {"V0", 2, false},  {"V1", 3, false},  {"A0", 4, false},
    {"A1", 5, false},   {"A2", 6, false},       {"A3", 7, false},  {"T0", 8, false},  {"T1", 9, false},
    {"T2", 10, false},  {"T3", 11, false},      {"T4", 12, false}, {"T5", 13, false}, {"T6", 14, false},
    {"T7", 15, false},  {"S0", 16, false},      {"S1", 17, false}, {"S2", 18, false}, {"S3", 19, false},
    {"S4", 20, false},  {"S5", 21, false},      {"S6", 22, false}, {"S7", 23, false}, {"ET", 24, false},
    {"BT", 25, false},  {"GP", 26, false},      {"SP", 27, false}, {"FP", 28, false}, {"EA", 29, false},
    {"BA", 30, false},  {"SSTATUS", 30, false}, {"RA", 31, false},
};
const RegisterNameRecord kSpecial[] = {
    {"PP", 80, false},      {"CTL0", 32, false},    {"STATUS", 32, false},   {"CTL1", 33, false},
    {"ESTATUS", 33, false}, {"CTL2", 34, false},    {"BSTATUS", 34, false},  {"CTL3", 35, false},
    {"IENABLE", 35, false}, {"CTL4", 36, false},    {"IPENDING", 36, false}, {"CTL5", 37, false},
    {"CPUID", 37, false},   {"CTL6", 38, false},    {"CTL7", 39, false},     {"EXCEPT", 39, false},
    {"CTL8", 40, false},    {"PTEADDR", 40, false}, {"CTL9", 41, false},     {"TLBACC", 41, false},
    {"CTL10", 42, false},   {"TLBMISC", 42, false}, {"CTL11", 43, false},    {"CTL12", 44, false},
    {"BADADDR", 44, false}, {"CTL13", 45, false},   {"CONFIG", 45, false},   {"CTL14", 46, false},
    {"MPUBASE", 46, false}, {"CTL15", 47, false},   {"MPUACC", 47, false},   {"PC", 64, false},
};
const RegisterNameRecord kStatusBits[] = {
    {"RSIE", (32u << 16) | (23u << 8) | 1u, true}, {"NMI", (32u << 16) | (22u << 8) | 1u, true},
    {"PRS", (32u << 16) | (16u << 8) | 6u, true},  {"CRS", (32u << 16) | (10u << 8) | 6u, true},
    {"IL", (32u << 16) | (4u << 8) | 6u, true},    {"IH", (32u << 16) | (3u << 8) | 1u, true},
    {"EH", (32u << 16) | (2u << 8) | 1u, true},    {"U", (32u << 16) | (1u << 8) | 1u, true},
    {"PIE", (32u << 16) | (0u << 8) | 1u, true},   {"ERSIE", (33u << 16) | (23u << 8) | 1u, true},
    {"ENMI", (33u << 16) | (22u << 8) | 1u, true}, {"EPRS", (33u << 16) | (16u << 8) | 6u, true},
    {"ECRS", (33u << 16) | (10u << 8) | 6u, true}, {"EIL", (33u << 16) | (4u << 8) | 6u, true},
    {"EIH", (33u << 16) | (3u << 8) | 1u, true},   {"EEH", (33u << 16) | (2u << 8) | 1u, true},
    {"EU", (33u << 16) | (1u << 8) | 1u, true},    {"EPIE", (33u << 16) | (0u << 8) | 1u, true},
    {"SRS", (30u << 16) | (31u << 8) | 1u, true},  {"SRSIE", (30u << 16) | (23u << 8) | 1u, true},
    {"SNMI", (30u << 16) | (22u << 8) | 1u, true}, {"SPRS", (30u << 16) | (16u << 8) | 6u, true},
    {"SCRS", (30u << 16) | (10u << 8) | 6u, true}, {"SIL", (30u << 16) | (4u << 8) | 6u, true},
    {"SIH", (30u << 16) | (3u << 8) | 1u, true},   {"SEH", (30u << 16) | (2u << 8) | 1u, true},
    {"SU", (30u << 16) | (1u << 8) | 1u, true},    {"SPIE", (30u << 16) | (0u << 8) | 1u, true},
};

struct NameTable {
    const RegisterNameRecord *records;
    int count;
};
const NameTable kTables[REG_TABLE_COUNT] = {
    {kGeneral, static_cast<int>(std::size(kGeneral))},
    {kAliases, static_cast<int>(std::size(kAliases))},
    {kSpecial, static_cast<int>(std::size(kSpecial))},
    {kStatusBits, static_cast<int>(std::size(kStatusBits))},
};

struct State {
    RegisterDerivedSeam derived;
};
State g;

void ResetRegisterBlockState() {
    g = State{};
}

bool SameName(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Gives the buffer its capacity when it has none yet; false when the allocation failed (the
// buffer then stays absent).
bool EnsureBuffer(std::vector<std::uint8_t> &buffer, std::uint32_t capacity) {
    if (capacity == 0 || buffer.size() == capacity)
        return capacity != 0;
    try {
        buffer.assign(capacity, 0);
        return true;
    } catch (const std::bad_alloc &) {
        std::vector<std::uint8_t>().swap(buffer);
        return false;
    }
}

// The rule by which both the parts' extra buffers and the special buffer are copied: the
// destination keeps its capacity; bytes and their status come over only when they fit.
void CopyOwnedBuffer(std::vector<std::uint8_t> &dst, std::uint32_t dstCapacity, std::uint32_t &dstValid,
                     std::int32_t &dstStatus, const std::vector<std::uint8_t> &src, std::uint32_t srcCapacity,
                     std::uint32_t srcValid, std::int32_t srcStatus) {
    dstValid = 0;
    dstStatus = REG_READ_UNDEFINED;
    if (dstCapacity == 0 || !EnsureBuffer(dst, dstCapacity))
        return;
    if (srcCapacity != 0 && srcCapacity <= dstCapacity && src.size() == srcCapacity) {
        std::memcpy(dst.data(), src.data(), srcCapacity);
        dstValid = srcValid;
        dstStatus = srcStatus;
    }
}

void FreeBuffer(std::vector<std::uint8_t> &buffer) {
    std::vector<std::uint8_t>().swap(buffer);
}

// The first step of the derived-value update, which needs only the value part.
void DeriveValueWords(RegisterPart &v) {
    v.regs[REG_R25_COPY] = v.regs[REG_R25];
    v.regs[REG_PP] = v.regs[REG_PC];
    v.regs[REG_SP_COPY] = v.regs[REG_R27];
    v.regs[REG_CRS_COPY] = 0;
    v.addressSize = 4;
    v.regs[REG_PROGRAM_ACCESS] = REG_DEFAULT_PROGRAM_ACCESS;
    v.regs[REG_PROGRAM_SPACE] = 0;
    v.regs[REG_DATA_ACCESS] = REG_DEFAULT_DATA_ACCESS;
    v.regs[REG_DATA_SPACE] = 0;
    v.derivedSpare = 0;
    if (v.regs[REG_SHADOW_INFO] & 0x3F00u)
        v.regs[REG_CRS_COPY] = (v.regs[REG_STATUS] >> 10) & 0x3F;
}

} // namespace

RegisterBlock &EMU_RegisterBlockInit(RegisterBlock &block) {
    for (RegisterPart *part : {&block.values, &block.status}) {
        part->valid = 0;
        part->readStatus = REG_READ_UNDEFINED;
        part->fpuValid = 0;
        part->fpuReadStatus = REG_READ_UNDEFINED;
        part->extraValid = 0;
        part->extraReadStatus = REG_READ_UNDEFINED;
        FreeBuffer(part->extra);
        part->extraCapacity = 0;
    }
    block.special.specialValid = 0;
    block.special.specialReadStatus = REG_READ_UNDEFINED;
    FreeBuffer(block.special.specialExtra);
    block.special.specialExtraCapacity = 0;
    block.kind = 0;
    return block;
}

RegisterPart &EMU_RegisterPartCopy(RegisterPart &dst, const RegisterPart &src) {
    if (&dst == &src)
        return dst;
    dst.Image() = src.Image();
    std::copy(std::begin(src.fpu), std::end(src.fpu), std::begin(dst.fpu));
    dst.fpuValid = src.fpuValid;
    dst.fpuReadStatus = src.fpuReadStatus;
    std::copy(std::begin(src.vmWords), std::end(src.vmWords), std::begin(dst.vmWords));
    dst.vmActive = src.vmActive;
    dst.vmAux = src.vmAux;
    std::copy(std::begin(src.vmSpare), std::end(src.vmSpare), std::begin(dst.vmSpare));
    dst.vmLast = src.vmLast;
    CopyOwnedBuffer(dst.extra, dst.extraCapacity, dst.extraValid, dst.extraReadStatus, src.extra,
                    src.extraCapacity, src.extraValid, src.extraReadStatus);
    return dst;
}

RegisterBlock &EMU_RegisterBlockCopy(RegisterBlock &dst, const RegisterBlock &src) {
    if (&dst == &src)
        return dst;
    EMU_RegisterPartCopy(dst.values, src.values);
    EMU_RegisterPartCopy(dst.status, src.status);
    std::memcpy(dst.special.image, src.special.image, sizeof dst.special.image);
    std::memcpy(dst.special.group, src.special.group, sizeof dst.special.group);
    dst.special.word = src.special.word;
    std::uint32_t valid = 0;
    CopyOwnedBuffer(dst.special.specialExtra, dst.special.specialExtraCapacity, valid,
                    dst.special.specialReadStatus, src.special.specialExtra, src.special.specialExtraCapacity,
                    src.special.specialValid, src.special.specialReadStatus);
    dst.special.specialValid = valid;
    dst.kind = src.kind;
    dst.subLevel = src.subLevel;
    dst.viewFlag = src.viewFlag;
    dst.frameLevel = src.frameLevel;
    dst.viewKind = src.viewKind;
    dst.loading = src.loading;
    dst.coreIndex = src.coreIndex;
    // The run state's view of the context follows the image it was derived from.
    dst.pc = src.pc;
    dst.framePc = src.framePc;
    dst.frameSelected = src.frameSelected;
    dst.pendingRead = src.pendingRead;
    return dst;
}

void EMU_RegisterPartFill(RegisterPart &part, std::uint8_t byte) {
    std::memset(static_cast<void *>(&part.Image()), byte, sizeof(RegisterImage));
    part.valid = 0;
    part.readStatus = 0;
    std::fill(std::begin(part.fpu), std::end(part.fpu), 0x01010101u * byte);
    part.fpuValid = 0;
    part.fpuReadStatus = 0;
    std::fill(std::begin(part.vmWords), std::end(part.vmWords), static_cast<std::uint32_t>(byte));
    part.vmActive = part.vmAux = 0;
    std::fill(std::begin(part.vmSpare), std::end(part.vmSpare), 0);
    part.vmLast = 0;
    part.extraValid = 0;
    part.extraReadStatus = 0;
    if (EnsureBuffer(part.extra, part.extraCapacity))
        std::fill(part.extra.begin(), part.extra.end(), byte);
}

void EMU_RegisterBlockClear(RegisterBlock &block) {
    EMU_RegisterPartFill(block.values, 0);
    EMU_RegisterPartFill(block.status, 0);
    RegisterSpecialArea &s = block.special;
    std::memset(s.image, 0, sizeof s.image);
    std::memset(s.group, 0, sizeof s.group);
    s.word = 0;
    s.specialValid = 0;
    s.specialReadStatus = 0;
    if (EnsureBuffer(s.specialExtra, s.specialExtraCapacity))
        std::fill(s.specialExtra.begin(), s.specialExtra.end(), 0);
    block.kind = REG_KIND_LIVE;
    block.subLevel = 0;
    block.viewFlag = 0;
    block.frameLevel = 0;
    block.viewKind = REG_VIEW_PLAIN;
    block.loading = 0;
    block.coreIndex = 0;
}

void EMU_RegisterBlockClearKnown(RegisterBlock &block) {
    EMU_RegisterBlockClear(block);
    EMU_RegisterPartFill(block.status, 0xFF);
}

void EMU_RegisterBlockFreeExtra(RegisterBlock &block) {
    FreeBuffer(block.special.specialExtra);
}

void EMU_RegisterPartFreeBuffer(RegisterPart &part) {
    FreeBuffer(part.extra);
}

void EMU_RegisterBlockDestroy(RegisterBlock &block) {
    FreeBuffer(block.special.specialExtra);
    FreeBuffer(block.status.extra);
    FreeBuffer(block.values.extra);
}

bool EMU_RegisterBlockHasExtra(const RegisterBlock *block) {
    return block && block->values.extraCapacity != 0;
}

int EMU_RegisterExtensionSize() {
    return 0;
}

void EMU_AllocRegisterBlock(std::unique_ptr<RegisterBlock> &slot) {
    if (EMU_RegisterBlockHasExtra(slot.get()))
        slot.reset();
    if (!slot)
        slot = std::make_unique<RegisterBlock>();
}

std::unique_ptr<RegisterBlock[]> EMU_AllocRegisterTable(int count) {
    return std::make_unique<RegisterBlock[]>(static_cast<std::size_t>(std::max(count, 0)));
}

void EMU_RegisterBlockChanged(RegisterBlock &block) {
    RegisterPart &v = block.values;
    DeriveValueWords(v);
    block.status.regs[REG_PP] = block.status.regs[REG_PC];
    block.status.regs[REG_SP_COPY] = block.status.regs[REG_R27];
    if (g.derived.addressSpaces && g.derived.addressSpaces()) {
        const std::uint32_t space = static_cast<std::uint32_t>(v.spaceId) & 0xFFFFu;
        v.regs[REG_PROGRAM_ACCESS] |= space;
        v.regs[REG_DATA_ACCESS] |= space;
    }
    const bool frameBase = g.derived.frameBaseRules && g.derived.frameBaseRules();
    v.regs[REG_FRAME_BASE] = frameBase && g.derived.frameBase ? g.derived.frameBase(block) : 0;
    if (!frameBase)
        block.status.regs[REG_FRAME_BASE] = 0;
    const bool cfa = g.derived.callFrameInfo && g.derived.callFrameInfo();
    v.regs[REG_CFA] = cfa && g.derived.canonicalFrameAddress ? g.derived.canonicalFrameAddress(block) : 0;
    if (!cfa)
        block.status.regs[REG_CFA] = 0;
    block.pc = ParAddress{v.regs[REG_PP], v.regs[REG_PROGRAM_ACCESS], 0};
}

void EMU_ClearRegisterImage(RegisterPart &part) {
    std::memset(static_cast<void *>(&part.Image()), 0, sizeof(RegisterImage));
    DeriveValueWords(part);
    part.vmActive = 0;
}

bool EMU_IsPlainCoreContext(const RegisterBlock &block) {
    return block.kind == REG_KIND_LIVE && block.frameLevel == 0 && block.viewKind == REG_VIEW_PLAIN &&
           block.loading == 0;
}

RegisterDerivedSeam &EMU_RegisterDerivedSeam() {
    return g.derived;
}

const RegisterNameRecord *EMU_RegisterNameTable(int table, int *count) {
    if (table < 0 || table >= REG_TABLE_COUNT) {
        if (count)
            *count = 0;
        return nullptr;
    }
    if (count)
        *count = kTables[table].count;
    return kTables[table].records;
}

const RegisterNameRecord *EMU_FindRegisterName(const char *name) {
    if (!name)
        return nullptr;
    for (const NameTable &t : kTables)
        for (int i = 0; i < t.count; ++i)
            if (SameName(t.records[i].name, name))
                return &t.records[i];
    return nullptr;
}

QVX_REGISTER_RESET(ResetRegisterBlockState, QVX_RESET_SUBSYSTEM)
