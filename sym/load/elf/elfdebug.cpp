#include "sym/load/elf/elfdebug.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/file/fileobj.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/db/tables.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfpatch.h"
#include "sym/load/elf/elfraise.h"
#include "sym/load/loadformat.h"

namespace {
enum : std::uint32_t {
    kRelocRecords = 11,
    kEhFrame = 12,
    kSeekPatches = 13,
    kPatches = 14,
    kDecide = 15,
    kDwarf1 = 19,
    kDwarf1Lines = 20,
    kDwarf1LinesSrc = 21,
    kStrings = 22,
    kStrOffsets = 23,
    kLineStrings = 24,
    kAbbrev = 25,
    kLoc = 26,
    kLoclists = 27,
    kAddr = 28,
    kRanges = 29,
    kRnglists = 30,
    kUnits = 31,
    kTypeUnits = 32,
    kMacinfo = 33,
    kMacro = 34,
    kLines = 35,
    kFrames = 36,
    kStabs = 37,
    kEndOfFile = 43,
    kPostFirst = 44,
    kPostLast = 50,
    kFinish = 51,
    kDone = 52,
};
constexpr std::uint32_t kChunk = 1u << 20;

struct DebugState {
    ElfDebugReaders readers;
    std::vector<std::uint8_t> buffers[ELF_SLOT_COUNT]; // sections read whole
    std::uint16_t *lengthCache[ELF_SLOT_COUNT]{};      // arena, for the string sections
    std::uint32_t chunkOffset = 0;
};
DebugState g_debug;

void ELF_ResetDebug() {
    g_debug.readers = ElfDebugReaders{};
    for (auto &b : g_debug.buffers)
        std::vector<std::uint8_t>().swap(b);
    std::fill(std::begin(g_debug.lengthCache), std::end(g_debug.lengthCache), nullptr);
    g_debug.chunkOffset = 0;
}

std::uint64_t FileSize() {
    const std::int64_t size = FILE_GetSize64(ELF_State().file);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

void CheckInside(const ElfSectionSlot *slot) {
    if (slot->fileOffset > FileSize() || slot->size > FileSize() - slot->fileOffset)
        LOAD_RaiseEof();
}

// Reads a section whole into a heap buffer owned by its slot.
void ReadWhole(ElfSlotId id) {
    ElfSectionSlot *slot = ELF_Slot(id);
    if (slot->size == 0)
        return;
    CheckInside(slot);
    std::vector<std::uint8_t> &buffer = g_debug.buffers[id];
    try {
        buffer.assign(std::size_t(slot->size) + 1, 0);
    } catch (const std::bad_alloc &) {
        LOAD_RaiseOutOfMemory();
    }
    ELF_SeekTo(slot->fileOffset);
    ELF_ReadExact(buffer.data(), slot->size);
    slot->data = buffer.data();
    ELF_State().symbolBase += slot->size;
}

// Reads a string section into the arena in pieces: 1 while pieces remain.
int ReadStrings(ElfSlotId id) {
    ElfSectionSlot *slot = ELF_Slot(id);
    if (slot->size == 0)
        return 0;
    if (g_debug.chunkOffset == 0) {
        CheckInside(slot);
        auto *data = static_cast<std::uint8_t *>(ELF_Alloc(std::size_t(slot->size) + 8));
        std::memset(data + slot->size, 0, 8);
        slot->data = data;
        g_debug.lengthCache[id] =
            static_cast<std::uint16_t *>(ELF_Alloc((std::size_t(slot->size) + 1) * sizeof(std::uint16_t)));
        std::memset(g_debug.lengthCache[id], 0, (std::size_t(slot->size) + 1) * sizeof(std::uint16_t));
        ELF_SeekTo(slot->fileOffset);
    }
    const std::uint32_t n = std::min(kChunk, slot->size - g_debug.chunkOffset);
    ELF_ReadExact(const_cast<std::uint8_t *>(slot->data) + g_debug.chunkOffset, n);
    g_debug.chunkOffset += n;
    if (g_debug.chunkOffset < slot->size)
        return 1;
    g_debug.chunkOffset = 0;
    ELF_State().symbolBase += slot->size / 8;
    return 0;
}

bool Present(ElfSlotId id) {
    return ELF_Slot(id)->size != 0;
}

// A reader step: runs the reader while it asks for more, then goes on to the next step.
void Run(int (*reader)(), std::uint32_t next) {
    if (!reader || !reader())
        ELF_State().step = next;
}

std::uint32_t AfterDwarf1() {
    if (!Present(ELF_SLOT_LINE))
        return kEndOfFile;
    return Present(ELF_SLOT_DEBUG_SRCINFO) ? kDwarf1LinesSrc : kDwarf1Lines;
}
} // namespace
QVX_REGISTER_RESET(ELF_ResetDebug, QVX_RESET_SUBSYSTEM)

ElfDebugReaders &ELF_DebugReaders() {
    return g_debug.readers;
}

const std::uint8_t *ELF_SectionBuffer(int slot, std::uint32_t *size) {
    const ElfSectionSlot *s = ELF_Slot(static_cast<ElfSlotId>(slot));
    if (size)
        *size = s->data ? s->size : 0;
    return s->data;
}

std::uint16_t *ELF_StringLengthCache(int slot) {
    return g_debug.lengthCache[slot];
}

void ELF_FreeSectionBuffers() {
    for (ElfSlotId id : {ELF_SLOT_DEBUG_ABBREV, ELF_SLOT_DEBUG_LOC, ELF_SLOT_DEBUG_LOCLISTS,
                         ELF_SLOT_DEBUG_RNGLISTS, ELF_SLOT_DEBUG_STR_OFFSETS}) {
        std::vector<std::uint8_t>().swap(g_debug.buffers[id]);
        ELF_Slot(id)->data = nullptr;
    }
    g_debug.lengthCache[ELF_SLOT_DEBUG_STR] = nullptr;
}

void ELF_ReleaseDebugBuffers() {
    for (int id = 0; id < ELF_SLOT_COUNT; ++id) {
        if (!g_debug.buffers[id].empty())
            ELF_Slot(static_cast<ElfSlotId>(id))->data = nullptr;
        std::vector<std::uint8_t>().swap(g_debug.buffers[id]);
    }
    std::fill(std::begin(g_debug.lengthCache), std::end(g_debug.lengthCache), nullptr);
    g_debug.chunkOffset = 0;
}

void ELF_FreeDieTables() {
    if (g_debug.readers.freeDieTables)
        g_debug.readers.freeDieTables();
}

int ELF_DebugStep() {
    ElfLoadState &s = ELF_State();
    ElfDebugReaders &r = g_debug.readers;
    switch (s.step) {
    case kRelocRecords:
        s.step = kEhFrame;
        if (Present(ELF_SLOT_EH_FRAME))
            ELF_SeekTo(ELF_Slot(ELF_SLOT_EH_FRAME)->fileOffset);
        return 1;
    case kEhFrame:
        Run(Present(ELF_SLOT_EH_FRAME) ? r.ehFrame : nullptr, kSeekPatches);
        return 1;
    case kSeekPatches:
        if (Present(ELF_SLOT_GHPEPATCH))
            ELF_SeekTo(ELF_Slot(ELF_SLOT_GHPEPATCH)->fileOffset);
        s.step = kPatches;
        return 1;
    case kPatches:
        Run(Present(ELF_SLOT_GHPEPATCH) ? (r.patches ? r.patches : ELF_ReadPatchSection) : nullptr, kDecide);
        return 1;
    case kDecide:
        ELF_ReadPatchNames();
        if (r.findSeparateDebugFile && r.findSeparateDebugFile()) {
            ELF_ResetSectionSlots();
            s.step = 1;
        } else if (Present(ELF_SLOT_DEBUG_INFO)) {
            s.step = kStrings;
        } else if (Present(ELF_SLOT_DEBUG)) {
            s.step = kDwarf1;
        } else {
            s.step = kEndOfFile;
        }
        return 1;
    case kDwarf1:
        Run(r.dwarf1Entries, AfterDwarf1());
        return 1;
    case kDwarf1Lines:
    case kDwarf1LinesSrc:
        if (!r.dwarf1Lines || !r.dwarf1Lines(s.step == kDwarf1LinesSrc))
            s.step = kEndOfFile;
        return 1;
    case kStrings:
        if (!ReadStrings(ELF_SLOT_DEBUG_STR))
            s.step = kLineStrings;
        return 1;
    case kLineStrings:
        if (!ReadStrings(ELF_SLOT_DEBUG_LINE_STR))
            s.step = kStrOffsets;
        return 1;
    case kStrOffsets:
        ReadWhole(ELF_SLOT_DEBUG_STR_OFFSETS);
        s.step = kAbbrev;
        return 1;
    case kAbbrev:
        ReadWhole(ELF_SLOT_DEBUG_ABBREV);
        s.step = kLoc;
        return 1;
    case kLoc:
        ReadWhole(ELF_SLOT_DEBUG_LOC);
        s.step = kLoclists;
        return 1;
    case kLoclists:
        ReadWhole(ELF_SLOT_DEBUG_LOCLISTS);
        s.step = ELF_SectionInfo().splitUnitMode ? kRnglists : kAddr;
        return 1;
    case kAddr:
        ReadWhole(ELF_SLOT_DEBUG_ADDR);
        s.step = kRanges;
        return 1;
    case kRanges:
        ReadWhole(ELF_SLOT_DEBUG_RANGES);
        if (r.probeRanges)
            r.probeRanges();
        s.step = kRnglists;
        return 1;
    case kRnglists:
        ReadWhole(ELF_SLOT_DEBUG_RNGLISTS);
        if (r.startDebugInfo)
            r.startDebugInfo();
        s.step = kUnits;
        return 1;
    case kUnits:
        if (!r.readUnits || !r.readUnits(false))
            s.step = kTypeUnits;
        return 1;
    case kTypeUnits:
        if (!r.readUnits || !Present(ELF_SLOT_DEBUG_TYPES) || !r.readUnits(true))
            s.step = kMacinfo;
        return 1;
    case kMacinfo:
        Run(Present(ELF_SLOT_DEBUG_MACINFO) ? r.readMacinfo : nullptr, kMacro);
        return 1;
    case kMacro:
        if (!Present(ELF_SLOT_DEBUG_MACRO) || !r.readMacro || !r.readMacro()) {
            ELF_FreeSectionBuffers();
            s.step = kLines;
        }
        return 1;
    case kLines:
        Run(Present(ELF_SLOT_DEBUG_LINE) ? r.readLines : nullptr, kFrames);
        return 1;
    case kFrames:
        Run(Present(ELF_SLOT_DEBUG_FRAME) ? r.readFrames : nullptr,
            Present(ELF_SLOT_DEBUG) ? kDwarf1 : kEndOfFile);
        return 1;
    case kEndOfFile:
        ELF_FreeDieTables();
        s.step = kPostFirst;
        return 1;
    case kFinish: {
        const ElfLoadEnvironment &env = ELF_Environment();
        if (Present(ELF_SLOT_STAB) && r.stabs) {
            const bool dwarf = Present(ELF_SLOT_DEBUG) || Present(ELF_SLOT_DEBUG_INFO);
            std::strcpy(LOAD_State().currentFormat.tag, dwarf ? "ELF/MIXED" : "ELF/STABS");
            ELF_SeekTo(ELF_Slot(ELF_SLOT_STAB)->fileOffset);
            s.step = kStabs;
            return 1;
        }
        if (ELF_Symbols())
            SYM_SortLoadedSymbols(SYM_CurrentContext(), env.columns ? 0x01 : 0);
        s.step = kDone;
        return 1;
    }
    case kStabs:
        Run(r.stabs, kDone);
        return 1;
    default:
        if (s.step >= kPostFirst && s.step <= kPostLast) {
            if (r.postPass)
                r.postPass(static_cast<int>(s.step));
            if (s.step == kPostLast)
                s.symbolBase += s.symbolTotal / 64;
            ++s.step;
            return 1;
        }
        return 0;
    }
}
