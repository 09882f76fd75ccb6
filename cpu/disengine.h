// The disassembler engine: one instruction's bytes become a decode record (length, control-flow
// class, branch target, data access) and, when asked, two texts: the mnemonic with plain operands
// and the operands in their symbolic form. A cache keeps the records of recently decoded
// instructions for callers that need only the control flow.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

// Control-flow class bits of DisDecodeRecord::flags.
enum : std::uint32_t {
    DIS_FLOW_DIRECT_JUMP = 0x01,
    DIS_FLOW_DIRECT_COND = 0x02,
    DIS_FLOW_INDIRECT_JUMP = 0x04,
    DIS_FLOW_INDIRECT_COND = 0x08,
    DIS_FLOW_RETURN = 0x10,
    DIS_FLOW_LINK = 0x40,
    DIS_FLOW_UNDEFINED = 0x80,
    DIS_FLOW_BREAK = 0x100,
    DIS_FLOW_CLEAR_PREFETCH = 0x200,
    DIS_FLOW_PC_RELATIVE = 0x1000,
    DIS_FLOW_EXCEPTION_RETURN = 0x1000000,
    DIS_FLOW_COND2 = 0x2000000,
    DIS_FLOW_STACK_FRAME = 0x4000000,
};

// Flags argument of the entry points.
enum : std::uint32_t {
    DIS_DECODE_ONLY = 0x1,
    DIS_UNALIGNED = 0x100,
    DIS_BYTECODE = 0x200,
    DIS_PLAIN_FIRST = 0x400,
};

inline constexpr int DIS_TEXT_SIZE = 1023;

struct DisDecodeRecord {
    std::uint32_t length = 0;
    std::uint32_t reserved0 = 0;
    std::uint32_t targetAccess = 0;
    std::uint32_t targetSpace = 0;
    std::uint32_t target = 0xFFFFFFFFu;
    std::uint32_t flags = 0;
    std::uint32_t reserved1[4] = {};
    std::uint8_t dataAccess = 0; // 1 load, 2 store
    std::uint8_t dataSize = 0;
    std::uint8_t reserved2[48] = {};
    std::int32_t textLength = 0;
    std::int32_t altTextLength = 0;
    std::int32_t altTextLength2 = 0;
    std::int32_t mnemonicWidth = 10;
};

// Operand formatters the CPU decoder puts into the context's slots.
enum DisOperandKind : int {
    DIS_OP_NONE = 0,
    DIS_OP_REGISTER,
    DIS_OP_CONTROL,
    DIS_OP_BRANCH,   // value: signed displacement
    DIS_OP_JUMP,     // value: IMM26 index
    DIS_OP_MEMORY,   // value: signed displacement, second: base register
    DIS_OP_SIGNED,   // signed immediate
    DIS_OP_UNSIGNED, // unsigned immediate
    DIS_OP_WORD,     // the whole instruction word
};

struct DisOperand {
    DisOperandKind kind = DIS_OP_NONE;
    std::int64_t value = 0;
    std::int64_t second = 0;
};

// What the CPU decoder fills for one instruction.
struct DisDecodeContext {
    DisDecodeRecord *record = nullptr;
    ParAddress address;
    const std::uint8_t *bytes = nullptr;
    std::uint32_t length = 4;
    std::uint32_t flags = 0;
    const char *mnemonic = "";
    DisOperand operands[5];
    int operandCount = 0;
    bool undefined = false;
};

// Decodes and formats; flag bit 0 is forced off.
void DIS_DisassembleLine(const ParAddress &address, const std::uint8_t *bytes, std::uint32_t flags,
                         char *firstText, int firstSize, char *secondText, int secondSize,
                         DisDecodeRecord *record);
// Decodes only.
void DIS_DecodeInstruction(const ParAddress &address, const std::uint8_t *bytes, std::uint32_t flags,
                           DisDecodeRecord *record);
// The cached record of the instruction (decode only); valid until the next cached decode.
const DisDecodeRecord *DIS_GetCachedLine(const ParAddress &address, const std::uint8_t *bytes,
                                         std::uint32_t flags);
// Reads the instruction from the target, decodes it and moves the address past it; 1 or the
// memory layer's status code.
int DIS_ReadAndDecode(ParAddress *address, std::uint8_t *outBytes, std::uint32_t flags,
                      DisDecodeRecord *record);
void DIS_InvalidateCache();
void DIS_ResetCache();
// The names of the flag groups set in the record; "" for an empty buffer.
char *DIS_FormatDecodeDiagnostics(char *buffer, int size, const DisDecodeRecord &record);
// The diagnostic handler: code 8192 prints the cache statistics.
int DIS_PrintCacheStatistics(int code, int argument, int count, std::int64_t value);
// The statistics in numbers, for the printout and its tests.
struct DisCacheStatistics {
    int usedSlots = 0;
    int singleEntrySlots = 0;
    int entries = 0;
    int longestChain = 0;
};
DisCacheStatistics DIS_CacheStatistics();
// The number of decodes the engine ran (cached lookups that hit do not decode).
std::uint64_t DIS_DecodeCount();

// The CPU hooks, with their fixed answers for Nios II.
inline void DIS_ResetDecodeContext() {}
inline int DIS_MaxInstructionLength() {
    return 4;
}
inline int DIS_PlaceholderWidth() {
    return 10;
}
inline int DIS_InstructionAlignment() {
    return 4;
}
inline int DIS_MaxInstructionLengthAt(const ParAddress &) {
    return 4;
}
inline int DIS_SpecialDecoding(std::uint32_t *out) {
    *out = 0;
    return 1;
}

// The Nios II decoder (cpu/nios2dis.cpp).
void DIS_DecodeNios2(DisDecodeContext *context);

struct DisLine;
// The script functions' disassembly (cpu/disassembler.h): the first text as the line, the
// symbolic operands as the operands; false with fewer than four bytes.
bool DIS_DisassembleForScript(const ParAddress &address, const std::uint8_t *bytes, int count, DisLine *out);
