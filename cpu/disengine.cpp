#include "cpu/disengine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cpu/disassembler.h"
#include "cpu/dissettings.h"
#include "emu/log.h"
#include "emu/target/memory.h"
#include "emu/targetstatus.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "win/output/format.h"

namespace {

constexpr int kSlots = 4096;
constexpr int kPool = 16384;
constexpr int kChain = 4;
constexpr int kEntrySize = 160; // as the statistics report it
constexpr int kMnemonicColumn = 10;

struct CacheEntry {
    int next = 0;
    ParAddress address;
    std::uint32_t generation = 0;
    std::uint32_t length = 0;
    std::uint32_t flags = 0;
    std::uint8_t bytes[4] = {};
    DisDecodeRecord record;
};
struct CacheSlot {
    int head = 0;
    std::uint32_t generation = 0;
};

struct DisEngineState {
    CacheSlot slots[kSlots];
    std::unique_ptr<CacheEntry[]> pool = std::make_unique<CacheEntry[]>(kPool);
    std::uint32_t generation = 1;
    int nextFree = 1;
    std::uint64_t decodes = 0;
};
DisEngineState g;

void ResetEngine() {
    g.decodes = 0;
    DIS_ResetCache();
    DIS_ApplyGlobalSettings();
}

int SlotOf(std::uint64_t offset) {
    const auto o = static_cast<std::uint32_t>(offset);
    return static_cast<int>(((o >> 8) ^ o) & 0xFFF);
}

// Decoding step 1 to 3: the record and the operand slots of the context.
void Decode(DisDecodeContext *c, const ParAddress &address, const std::uint8_t *bytes, std::uint32_t flags,
            DisDecodeRecord *record) {
    ++g.decodes;
    *record = DisDecodeRecord{};
    record->length = 4;
    record->mnemonicWidth = kMnemonicColumn;
    c->record = record;
    c->address = address;
    c->bytes = bytes;
    c->flags = 0;
    (void)flags;
    DIS_DecodeNios2(c);
    if (c->undefined) {
        c->mnemonic = "undef";
        c->flags |= DIS_FLOW_UNDEFINED;
    }
    record->flags = c->flags;
    if (record->flags & (DIS_FLOW_DIRECT_JUMP | DIS_FLOW_DIRECT_COND)) {
        const auto at = static_cast<std::uint32_t>(address.address);
        for (int i = 0; i < c->operandCount; ++i) {
            const DisOperand &op = c->operands[i];
            if (op.kind == DIS_OP_BRANCH) {
                record->target = at + static_cast<std::uint32_t>(op.value) + 4;
            } else if (op.kind == DIS_OP_JUMP) {
                record->target = (at & 0xF0000000u) | (static_cast<std::uint32_t>(op.value) << 2);
            } else {
                continue;
            }
            record->targetAccess = address.access;
            record->targetSpace = address.attribute;
            return;
        }
        // No operand names the target: the jump is an indirect one.
        const std::uint32_t direct = record->flags & 3u;
        record->flags = (record->flags & ~3u) | (direct << 2);
    }
}

// The two forms of one operand.
void FormatOperand(const DisDecodeContext &c, const DisOperand &op, std::string *plain, std::string *symbolic,
                   bool *hasSymbolic) {
    const DisEngineSettings &s = DIS_EngineSettings();
    char p[64] = {}, y[64] = {};
    int np = 0, ny = 0;
    const auto at = static_cast<std::uint32_t>(c.address.address);
    switch (op.kind) {
    case DIS_OP_NONE:
        break;
    case DIS_OP_REGISTER:
        np = ny = std::snprintf(p, sizeof p, "r%d", static_cast<int>(op.value));
        std::memcpy(y, p, sizeof p);
        break;
    case DIS_OP_CONTROL:
        np = ny = std::snprintf(p, sizeof p, "ctl%d", static_cast<int>(op.value));
        std::memcpy(y, p, sizeof p);
        break;
    case DIS_OP_BRANCH:
        np = ny = WIN_FormatHex0x(p, at + static_cast<std::uint32_t>(op.value) + 4);
        std::memcpy(y, p, sizeof p);
        break;
    case DIS_OP_JUMP:
        np = ny = WIN_FormatHex0x(p, (at & 0xF0000000u) | (static_cast<std::uint32_t>(op.value) << 2));
        std::memcpy(y, p, sizeof p);
        break;
    case DIS_OP_MEMORY:
        np = DIS_FormatNumber(p, s.first, static_cast<std::int32_t>(op.value));
        np += std::snprintf(p + np, sizeof p - np, "(r%d)", static_cast<int>(op.second));
        ny = DIS_FormatNumber(y, s.second, static_cast<std::int32_t>(op.value));
        ny += std::snprintf(y + ny, sizeof y - ny, "(r%d)", static_cast<int>(op.second));
        *hasSymbolic = true;
        break;
    case DIS_OP_SIGNED:
        np = WIN_FormatSHex0x(p, static_cast<std::int32_t>(op.value));
        ny = DIS_FormatNumber(y, s.second, static_cast<std::int32_t>(op.value));
        *hasSymbolic = true;
        break;
    case DIS_OP_UNSIGNED:
        np = WIN_FormatHex0x(p, static_cast<std::uint32_t>(op.value));
        ny = DIS_FormatNumber(y, s.second, static_cast<std::int32_t>(op.value));
        *hasSymbolic = true;
        break;
    case DIS_OP_WORD:
        np = WIN_FormatHex0x(p, static_cast<std::uint32_t>(op.value));
        break;
    }
    plain->append(p, static_cast<std::size_t>(np));
    symbolic->append(y, static_cast<std::size_t>(ny));
}

int CopyText(char *out, int size, const std::string &text) {
    if (!out || size <= 0)
        return 0;
    const int n = std::min(static_cast<int>(text.size()), size - 1);
    std::memcpy(out, text.data(), static_cast<std::size_t>(n));
    out[n] = 0;
    return n;
}

void Format(const DisDecodeContext &c, std::uint32_t flags, char *firstText, int firstSize, char *secondText,
            int secondSize, DisDecodeRecord *record) {
    std::string column = c.mnemonic;
    if (column.size() < static_cast<std::size_t>(kMnemonicColumn))
        column.resize(kMnemonicColumn, ' ');
    else
        column += ' ';
    std::string plain, symbolic;
    bool hasSymbolic = false;
    for (int i = 0; i < c.operandCount; ++i) {
        if (i > 0) {
            plain += ',';
            symbolic += ',';
        }
        FormatOperand(c, c.operands[i], &plain, &symbolic, &hasSymbolic);
    }
    if (!hasSymbolic)
        symbolic.clear();
    // Symbolic operands lead only where a symbol was found; no symbol database answers yet, so the
    // plain line leads.
    const int symbolsFound = 0;
    const bool swap = DIS_EngineSettings().symbolic && !(flags & DIS_PLAIN_FIRST) && symbolsFound > 0;
    if (swap) {
        record->textLength = CopyText(firstText, firstSize, column + symbolic);
        record->altTextLength = CopyText(secondText, secondSize, plain);
        record->altTextLength2 = record->altTextLength;
    } else {
        record->textLength = CopyText(firstText, firstSize, column + plain);
        record->altTextLength = CopyText(secondText, secondSize, symbolic);
        record->altTextLength2 = hasSymbolic ? static_cast<std::int32_t>(symbolic.size()) : 0;
    }
}

// Takes a pool entry out of the chain of its slot.
void Unlink(int index) {
    CacheSlot &slot = g.slots[SlotOf(g.pool[index].address.address)];
    if (slot.generation != g.generation)
        return;
    for (int *link = &slot.head; *link != 0; link = &g.pool[*link].next) {
        if (*link == index) {
            *link = g.pool[index].next;
            return;
        }
    }
}

bool SameBytes(const CacheEntry &e, const std::uint8_t *bytes) {
    return std::memcmp(e.bytes, bytes, std::min<std::uint32_t>(e.length, 4)) == 0;
}

} // namespace

QVX_REGISTER_RESET(ResetEngine, QVX_RESET_SUBSYSTEM)

void DIS_DisassembleLine(const ParAddress &address, const std::uint8_t *bytes, std::uint32_t flags,
                         char *firstText, int firstSize, char *secondText, int secondSize,
                         DisDecodeRecord *record) {
    DisDecodeContext c;
    DisDecodeRecord local;
    DisDecodeRecord *r = record ? record : &local;
    flags &= ~DIS_DECODE_ONLY;
    Decode(&c, address, bytes, flags, r);
    Format(c, flags, firstText, firstSize, secondText, secondSize, r);
}

void DIS_DecodeInstruction(const ParAddress &address, const std::uint8_t *bytes, std::uint32_t flags,
                           DisDecodeRecord *record) {
    DisDecodeContext c;
    Decode(&c, address, bytes, flags | DIS_DECODE_ONLY, record);
}

const DisDecodeRecord *DIS_GetCachedLine(const ParAddress &address, const std::uint8_t *bytes,
                                         std::uint32_t flags) {
    flags |= DIS_DECODE_ONLY;
    CacheSlot &slot = g.slots[SlotOf(address.address)];
    if (slot.generation != g.generation) {
        slot.head = 0;
        slot.generation = g.generation;
    }
    int walked = 0, previous = 0, last = 0, beforeLast = 0;
    for (int i = slot.head; i != 0; i = g.pool[i].next) {
        CacheEntry &e = g.pool[i];
        if (e.address.address == address.address && e.address.access == address.access &&
            e.address.attribute == address.attribute && (e.flags | 1u) == flags &&
            !(e.record.flags & DIS_FLOW_UNDEFINED) && SameBytes(e, bytes)) {
            if (previous != 0) {
                g.pool[previous].next = e.next;
                e.next = slot.head;
                slot.head = i;
            }
            return &e.record;
        }
        ++walked;
        beforeLast = previous;
        last = i;
        previous = i;
    }
    int index;
    if (walked < kChain) {
        index = g.nextFree;
        // The next free entry: one that no current chain holds.
        int n = index;
        do {
            n = n % (kPool - 1) + 1;
        } while (g.pool[n].generation == g.generation && n != index);
        g.nextFree = n;
        if (g.pool[index].generation == g.generation) {
            // Every entry is in a current chain (4096 full chains outnumber the pool by one): the
            // entry is taken out of its chain before it is used again, so no chain runs into
            // another.
            HOST_ShowWarningMessage("critical error in disassembler cache");
            Unlink(index);
        }
    } else {
        index = last;
        if (beforeLast)
            g.pool[beforeLast].next = 0;
        else
            slot.head = 0;
    }
    CacheEntry &e = g.pool[index];
    DisDecodeContext c;
    Decode(&c, address, bytes, flags, &e.record);
    e.generation = g.generation;
    e.address = address;
    e.flags = flags;
    e.length = e.record.length;
    std::memcpy(e.bytes, bytes, std::min<std::uint32_t>(e.length, 4));
    e.next = slot.head;
    slot.head = index;
    return &e.record;
}

int DIS_ReadAndDecode(ParAddress *address, std::uint8_t *outBytes, std::uint32_t flags,
                      DisDecodeRecord *record) {
    std::uint8_t bytes[8] = {}, status[8] = {};
    ParAddress from = *address;
    std::uint32_t lead = 0;
    if ((flags & DIS_UNALIGNED) && outBytes) {
        lead = static_cast<std::uint32_t>(address->address & 3);
        from.address -= lead;
    }
    const int r = EMU_ReadMemoryAligned(-1, from, lead + 4, bytes, status, 0);
    if (r != 1)
        return r;
    if (status[lead] > 1)
        return EMU_SetError(status[lead]);
    DIS_DecodeInstruction(*address, bytes + lead, flags, record);
    const std::uint32_t length = record->length;
    if (!(record->flags & DIS_FLOW_UNDEFINED) && status[lead + length - 1] > 1)
        return EMU_SetError(status[lead + length - 1]);
    if (outBytes)
        std::memcpy(outBytes, bytes, lead + length);
    address->address += length;
    return 1;
}

void DIS_InvalidateCache() {
    ++g.generation;
}

void DIS_ResetCache() {
    for (CacheSlot &s : g.slots)
        s = CacheSlot{};
    for (int i = 0; i < kPool; ++i)
        g.pool[i].generation = 0;
    g.generation = 1;
    g.nextFree = 1;
}

DisCacheStatistics DIS_CacheStatistics() {
    DisCacheStatistics s;
    for (const CacheSlot &slot : g.slots) {
        if (slot.generation != g.generation || slot.head == 0)
            continue;
        int n = 0;
        for (int i = slot.head; i != 0; i = g.pool[i].next)
            ++n;
        ++s.usedSlots;
        s.singleEntrySlots += n == 1;
        s.entries += n;
        s.longestChain = std::max(s.longestChain, n);
    }
    return s;
}

std::uint64_t DIS_DecodeCount() {
    return g.decodes;
}

int DIS_PrintCacheStatistics(int code, int, int, std::int64_t) {
    if (code != 8192)
        return code;
    const DisCacheStatistics s = DIS_CacheStatistics();
    const std::string rule(48, '=');
    EMU_LogPrintf("%s", rule.c_str());
    EMU_LogPrintf("Disassembler Cache Statistics");
    EMU_LogPrintf("%s", "");
    EMU_LogPrintf("Cache size: %d", kSlots);
    EMU_LogPrintf("Used slots: %d", s.usedSlots);
    EMU_LogPrintf("Slots with one entry: %d", s.singleEntrySlots);
    EMU_LogPrintf("Total number of cache entries: %d", s.entries);
    EMU_LogPrintf("Maximum number of cache entries in one slot: %d", s.longestChain);
    EMU_LogPrintf("Size of cache entry: %d bytes", kEntrySize);
    EMU_LogPrintf("Size of cache: %d kB", (kPool * kEntrySize + kSlots * 8) / 1024);
    EMU_LogPrintf("Used: %d kB", (s.entries * kEntrySize + s.usedSlots * 8) / 1024);
    EMU_LogPrintf("%s", "");
    EMU_LogPrintf("%s", rule.c_str());
    return 0;
}

char *DIS_FormatDecodeDiagnostics(char *buffer, int size, const DisDecodeRecord &record) {
    if (!buffer || size <= 0)
        return buffer;
    buffer[0] = 0;
    struct Name {
        std::uint32_t mask;
        const char *name;
    };
    static const Name names[] = {{0x0A, "cond"},        {0x2000000, "cond"}, {0x10, "return"},
                                 {0x1000000, "intRet"}, {0x0F, "jmp"},       {0x03, "direct"},
                                 {0x0C, "indirect"},    {0x40, "& link"},    {0x80, "undef"},
                                 {0x100, "brk"},        {0x200, "clrPrftch"}};
    const std::uint32_t f = record.flags;
    std::string out;
    std::uint32_t covered = 0;
    bool cut = false;
    for (const Name &n : names) {
        covered |= n.mask;
        if (!(f & n.mask))
            continue;
        if (static_cast<int>(out.size() + std::strlen(n.name) + 1 + 4) > size) {
            out += "...";
            cut = true;
            break;
        }
        out += n.name;
        out += ' ';
    }
    if (!cut && (f & ~covered) && size - static_cast<int>(out.size()) >= 12) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "(0x%X)", f);
        out += hex;
    }
    if (!cut && record.target != 0xFFFFFFFFu && (f & 3u)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, ", 0x%X", record.target);
        out += hex;
    }
    CopyText(buffer, size, out);
    return buffer;
}

bool DIS_DisassembleForScript(const ParAddress &address, const std::uint8_t *bytes, int count, DisLine *out) {
    if (count < DIS_MaxInstructionLength())
        return false;
    char first[DIS_TEXT_SIZE + 1], second[DIS_TEXT_SIZE + 1];
    DisDecodeRecord record;
    DIS_DisassembleLine(address, bytes, 0, first, sizeof first, second, sizeof second, &record);
    out->line = first;
    out->operands = second;
    out->length = static_cast<int>(record.length);
    return true;
}
