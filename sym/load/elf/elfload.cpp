#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/error.h"
#include "host/file/fileobj.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/extrarec.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfmodname.h"
#include "sym/load/elf/elfpatch.h"
#include "sym/load/elf/elfraise.h"
#include "sym/load/loadformat.h"

namespace {
enum Step : std::uint32_t {
    kStepHeader = 1,
    kStepSegments = 2,
    kStepSections = 3,
    kStepSegmentData = 4,
    kStepSectionData = 5,
    kStepSectionHeaders = 6,
    kStepStrings = 9,
    kStepSymbols = 10,
    kStepDebug = 11,
    kStepEnd = 52,
};

constexpr std::uint32_t kChunk = 1u << 20; // string tables are read in pieces of this size

struct DriverState {
    std::vector<std::uint8_t> block; // one chunk of the target download
    std::vector<std::uint8_t> symbols;
    std::uint32_t symbolIndex = 0;
    std::uint32_t symbolCount = 0;
    std::uint32_t chunks = 0;
    std::uint32_t sliceStart = 0;
    std::uint32_t sliceLength = 200;
};
DriverState g_driver;

void ELF_ResetDriver() {
    g_driver = DriverState{};
}

std::uint64_t FileSize() {
    const std::int64_t size = FILE_GetSize64(ELF_State().file);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

// A table of count entries of entrySize bytes at offset must lie inside the file: a hostile
// header must not make us allocate or walk more than the file holds.
void CheckTable(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize) {
    const std::uint64_t size = FileSize();
    if (offset > size || count > (size - offset) / std::max<std::uint64_t>(entrySize, 1))
        LOAD_RaiseWrongItem();
}

void ReadSectionHeader(std::uint32_t index, std::uint8_t *raw) {
    ElfLoadState &s = ELF_State();
    ELF_SeekTo(s.shoff + std::uint64_t(index) * s.shentsize);
    ELF_ReadExact(raw, s.is64 ? 64 : 40);
}

void ReadHeader() {
    ElfLoadState &s = ELF_State();
    const ElfLoadOptions &o = ELF_Options();
    std::uint8_t h[64] = {};
    ELF_SeekTo(0);
    // A short file that is no ELF file at all is named as such, not as a truncated one.
    const std::int64_t got = FILE_Read(s.file, h, 52);
    if (got < 0)
        LOAD_RaiseFileError();
    if (got < 4 || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') {
        LOAD_SetErrorPosition(); // the warning names the file
        ELF_Warn("#load_imagic");
        LOAD_RaiseWrongForm();
    }
    if (got < 52)
        LOAD_RaiseEof();
    if (h[6] != 1)
        LOAD_RaiseWrongItem();
    s.swap = h[5] == 2;
    s.type = ELF_Get16(h + 16);
    s.machine = ELF_Get16(h + 18);
    s.version = ELF_Get32(h + 20);
    if (s.version != 1)
        LOAD_RaiseWrongItem();
    if (s.type == 1) {
        if (!s.relocationMode && s.secondaryMode == 0)
            LOAD_RaiseHasRelocations();
    } else if (s.type < 2 || s.type > 4) {
        ELF_Warn("!!unknown ELF object file type");
    }
    if (h[4] == 1) {
        s.is64 = false;
        if (s.swap != ELF_Environment().bigEndianTarget)
            ELF_Warn("#load_invmagic");
        s.entry = ELF_Get32(h + 24);
        s.phoff = ELF_Get32(h + 28);
        s.shoff = ELF_Get32(h + 32);
        s.phentsize = ELF_Get16(h + 42);
        s.phnum = ELF_Get16(h + 44);
        s.shentsize = ELF_Get16(h + 46);
        s.shnum = ELF_Get16(h + 48);
        s.shstrndx = ELF_Get16(h + 50);
    } else if (h[4] == 2) {
        s.is64 = true;
        ELF_ReadExact(h + 52, 12);
        s.entry = static_cast<std::uint32_t>(ELF_Get64(h + 24));
        s.phoff = ELF_Get64(h + 32);
        s.shoff = ELF_Get64(h + 40);
        s.phentsize = ELF_Get16(h + 54);
        s.phnum = ELF_Get16(h + 56);
        s.shentsize = ELF_Get16(h + 58);
        s.shnum = ELF_Get16(h + 60);
        s.shstrndx = ELF_Get16(h + 62);
    } else {
        LOAD_RaiseWrongItem();
    }
    // Header entries shorter than their structure cannot be decoded.
    if (s.shoff != 0 && s.shentsize < (s.is64 ? 64 : 40))
        LOAD_RaiseWrongItem();
    if (s.shoff != 0 && (s.shnum == 0 || s.shstrndx == 0xFFFF || s.phnum == 0xFFFF)) {
        std::uint8_t raw[64];
        ReadSectionHeader(0, raw);
        const std::uint32_t size =
            s.is64 ? static_cast<std::uint32_t>(ELF_Get64(raw + 32)) : ELF_Get32(raw + 20);
        const std::uint32_t link = ELF_Get32(raw + (s.is64 ? 40 : 24));
        const std::uint32_t info = ELF_Get32(raw + (s.is64 ? 44 : 28));
        if (s.shnum == 0)
            s.shnum = size;
        if (s.shstrndx == 0xFFFF)
            s.shstrndx = link;
        if (s.phnum == 0xFFFF)
            s.phnum = info;
    }
    if (s.shoff == 0)
        s.shnum = 0;
    if (s.phnum != 0 && s.phentsize < (s.is64 ? 56 : 32))
        LOAD_RaiseWrongItem();
    CheckTable(s.phoff, s.phnum, s.phentsize);
    CheckTable(s.shoff, s.shnum, s.shentsize);
    (void)o;
}

void ReadSectionNames() {
    ElfLoadState &s = ELF_State();
    s.shstrtab = nullptr;
    s.shstrtabSize = 0;
    if (s.shstrndx == 0 || s.shoff == 0)
        return;
    if (s.shstrndx >= s.shnum)
        LOAD_RaiseWrongItem();
    std::uint8_t raw[64];
    ReadSectionHeader(s.shstrndx, raw);
    if (ELF_Get32(raw + 4) != 3)
        LOAD_RaiseWrongItem();
    const std::uint64_t offset = s.is64 ? ELF_Get64(raw + 24) : ELF_Get32(raw + 16);
    const std::uint64_t size = s.is64 ? ELF_Get64(raw + 32) : ELF_Get32(raw + 20);
    if (offset > FileSize() || size > FileSize() - offset)
        LOAD_RaiseEof();
    auto *table = static_cast<char *>(ELF_Alloc(size + 1));
    ELF_SeekTo(offset);
    ELF_ReadExact(table, size);
    table[size] = 0;
    s.shstrtab = table;
    s.shstrtabSize = static_cast<std::uint32_t>(size);
    s.shstrtabOffset = offset;
}

void StepHeader() {
    ElfLoadState &s = ELF_State();
    const ElfLoadOptions &o = ELF_Options();
    ReadHeader();
    s.segments = static_cast<ElfSegmentRecord *>(ELF_Alloc(sizeof(ElfSegmentRecord) * (s.phnum + 1)));
    for (std::uint32_t i = 0; i <= s.phnum; ++i)
        s.segments[i] = ElfSegmentRecord{};
    s.segmentList = static_cast<ElfSegmentRecord **>(ELF_Alloc(sizeof(ElfSegmentRecord *) * (s.phnum + 1)));
    s.dataTotal = ELF_ReadProgramHeaders();
    LOAD_SetDataTotal(s.dataTotal);
    LOAD_SetSymbolTotal(1000);
    s.dataDone = 0;
    s.symbolBase = 0;
    s.symbolTotal = 1000;
    ReadSectionNames();
    s.locateAtPending = o.locateAtPending;
    s.locateAtAddress = o.locateAt;
    s.index = 0;
    if (s.secondaryMode != 0) {
        ELF_SeekTo(s.shoff);
        s.step = kStepSectionHeaders;
    } else if (o.sectionLoad && s.shoff != 0) {
        s.step = kStepSectionHeaders;
    } else {
        s.step = kStepSegments;
    }
    if (!s.currentModule && ELF_Symbols())
        s.currentModule = SYM_NewGlobalModule();
    if (ELF_Symbols() && s.secondaryMode == 0) {
        SymLoadContext *context = SYM_CurrentContext();
        if (o.prefix)
            context->firstLeadingChar = '_';
        // The demangling style the producer options name.
        context->demangleStyle = o.ia64 ? 2048 : o.gnu ? (o.wrs ? 48 : 112) : o.ghsVersion ? 3 : 1;
    }
}

std::int64_t LoadOffset() {
    const ElfLoadEnvironment &env = ELF_Environment();
    return env.getLoadOffset ? env.getLoadOffset() : env.loadOffset;
}

void Locate(std::uint32_t address) {
    ElfLoadState &s = ELF_State();
    if (!s.locateAtPending)
        return;
    const std::int64_t offset = static_cast<std::int64_t>(s.locateAtAddress) - address;
    ElfLoadEnvironment &env = ELF_Environment();
    if (env.setLoadOffset)
        env.setLoadOffset(offset);
    else
        env.loadOffset = offset;
    s.locateAtPending = false;
}

ParAddress Shifted(const ParAddress &a) {
    ParAddress r = a;
    r.address = static_cast<std::uint32_t>(a.address + LoadOffset());
    return r;
}

// One block to the target: through the driver's clipping when it has one.
int Emit(const ParAddress &fileAddress, const std::uint8_t *data, std::uint32_t length) {
    const ElfLoadEnvironment &env = ELF_Environment();
    if (!env.write)
        return 1;
    if (!env.clip)
        return env.write(Shifted(fileAddress), data, length);
    ParAddress at = fileAddress;
    std::uint64_t n = length, skip = 0;
    if (!env.clip(&at, &n, &skip))
        return 1;
    return env.write(at, data + skip, static_cast<std::uint32_t>(n));
}

// The target data is all sent: what is left of the load is reading, in the driver's short slices.
void FinishData() {
    const ElfLoadEnvironment &env = ELF_Environment();
    if (env.loadCode && env.flush && env.flush() != 1)
        LOAD_Abort();
    if (env.setFastSlice)
        env.setFastSlice();
}

void StepSegments() {
    ElfLoadState &s = ELF_State();
    const ElfLoadEnvironment &env = ELF_Environment();
    while (static_cast<std::uint32_t>(s.index) < s.phnum) {
        const ElfSegmentRecord &r = s.segments[s.index++];
        if (r.loadLength == 0 && r.memorySize == 0)
            continue;
        if (r.loadLength == 0)
            continue;
        Locate(static_cast<std::uint32_t>(r.load.address));
        const ParAddress at = Shifted(r.load);
        if (ELF_Symbols()) {
            if (r.fileSize)
                SYM_AddLoadRangeEx(at, Shifted(r.physical), ParAddress{}, r.fileSize, 0);
            if (r.loadLength > r.fileSize) {
                ParAddress zero = at;
                zero.address = static_cast<std::uint32_t>(zero.address + r.fileSize);
                SYM_AddLoadRangeEx(zero, zero, ParAddress{}, r.loadLength - r.fileSize, 2);
            }
        }
        if (env.loadCode) {
            ELF_SeekTo(r.fileOffset);
            ELF_ReportLoad(static_cast<std::uint32_t>(at.address), 0, at.access, 0, r.loadLength, s.index - 1,
                           "prog.header");
            s.current = r;
            s.currentRemaining = r.fileSize;
            s.currentZeros = r.loadLength - r.fileSize;
            s.step = kStepSegmentData;
            return;
        }
    }
    FinishData();
    if (s.shoff != 0) {
        ELF_SeekTo(s.shoff);
        s.step = kStepSectionHeaders;
    } else {
        s.step = kStepEnd;
    }
}

bool SectionWanted(const SymSectionRecord *section) {
    const char *want = ELF_Options().loadSectionName;
    if (!want[0])
        return true;
    if (want[0] == '!')
        return std::strcmp(section->head.name, want + 1) != 0;
    return std::strcmp(section->head.name, want) == 0;
}

void StepSections() {
    ElfLoadState &s = ELF_State();
    const ElfLoadEnvironment &env = ELF_Environment();
    while (static_cast<std::uint32_t>(s.index) < s.shnum) {
        const std::int32_t index = s.index++;
        const SymSectionRecord *section = s.sections ? s.sections[index] : nullptr;
        if (!section || !SectionWanted(section))
            continue;
        const auto fileOffset = static_cast<std::uint64_t>(section->data[1]);
        const std::uint32_t size = section->head.end - section->head.start + 1;
        if (fileOffset == 0 || fileOffset == ~std::uint64_t(0) || size == 0)
            continue;
        ParAddress address{section->head.start, env.accessWord, 0};
        if (ELF_Options().physLoad && section->data[3]) {
            address.address = static_cast<std::uint32_t>(section->data[2]);
            address.access = static_cast<std::uint32_t>(section->data[3]);
        }
        Locate(static_cast<std::uint32_t>(address.address));
        const ParAddress at = Shifted(address);
        if (ELF_Symbols())
            SYM_AddLoadRange(at, size);
        if (env.loadCode) {
            ELF_SeekTo(fileOffset);
            ELF_ReportLoad(static_cast<std::uint32_t>(at.address), 0, at.access, 0, size, index, "section");
            s.current = ElfSegmentRecord{};
            s.current.load = address;
            s.current.fileOffset = fileOffset;
            s.current.fileSize = size;
            s.current.loadLength = size;
            s.currentRemaining = size;
            s.currentZeros = 0;
            s.step = kStepSectionData;
            return;
        }
    }
    FinishData();
    s.step = kStepSymbols;
    const ElfSectionSlot *symtab = ELF_Slot(ELF_SLOT_SYMTAB);
    if (symtab->size)
        ELF_SeekTo(symtab->fileOffset);
}

void EmptySlots(std::initializer_list<ElfSlotId> ids) {
    for (ElfSlotId id : ids)
        ELF_ClearSectionSlot(ELF_Slot(id));
}

void StepSectionHeaders() {
    ElfLoadState &s = ELF_State();
    ElfLoadOptions &o = ELF_Options();
    const ElfLoadEnvironment &env = ELF_Environment();
    if (s.secondaryMode == 0 && s.entry != 0xFFFFFFFFu && env.queueStart)
        env.queueStart(static_cast<std::uint32_t>(s.entry + LoadOffset()));
    s.sections = static_cast<SymSectionRecord **>(ELF_Alloc(sizeof(SymSectionRecord *) * (s.shnum + 2)));
    std::memset(s.sections, 0, sizeof(SymSectionRecord *) * (s.shnum + 2));
    if (o.metrowerks && o.bugfix[1])
        o.bugfix[3] = true;
    ELF_SeekTo(s.shoff);
    ELF_ReadSectionHeaders();
    ElfSectionInfo &info = ELF_SectionInfo();

    if (ELF_Slot(ELF_SLOT_SYMTAB)->size == 0 && ELF_Slot(ELF_SLOT_DYNSYM)->size != 0) {
        *ELF_Slot(ELF_SLOT_SYMTAB) = *ELF_Slot(ELF_SLOT_DYNSYM);
        info.symbolCount = info.dynamicSymbolCount;
        info.symbolsFromDynsym = true;
    }
    if (ELF_Slot(ELF_SLOT_STRTAB)->size == 0 && ELF_Slot(ELF_SLOT_DYNSTR)->size != 0)
        *ELF_Slot(ELF_SLOT_STRTAB) = *ELF_Slot(ELF_SLOT_DYNSTR);

    if (o.removeSectionName[0] && s.sections) {
        for (std::uint32_t i = 0; i < s.shnum; ++i) {
            const SymSectionRecord *sec = s.sections[i];
            if (sec && std::strcmp(sec->head.name, o.removeSectionName) == 0) {
                std::free(info.excluded);
                info.excluded =
                    static_cast<ElfSectionInfo::Range *>(std::calloc(1, sizeof(ElfSectionInfo::Range)));
                if (!info.excluded)
                    LOAD_RaiseOutOfMemory();
                const std::uint32_t x = o.removeAfter ? sec->head.end + 1 : sec->head.start;
                info.excluded[0] = {x, x};
                info.excludedCount = 1;
                break;
            }
        }
    }
    if (o.metaware && ELF_Slot(ELF_SLOT_SYMTAB)->size && (o.sectionLoad || info.overlayMode != 0))
        ELF_PlaceSectionsBySymbols();

    if (o.dwarfSelect || o.noDebug) {
        EmptySlots({ELF_SLOT_STAB, ELF_SLOT_STABSTR});
        if (o.dwarfSelect == 2)
            EmptySlots({ELF_SLOT_DEBUG});
    }
    if (o.stabs || o.noDebug)
        EmptySlots({ELF_SLOT_DEBUG, ELF_SLOT_DEBUG_INFO, ELF_SLOT_DEBUG_TYPES, ELF_SLOT_LINE,
                    ELF_SLOT_DEBUG_LINE, ELF_SLOT_DEBUG_MACINFO, ELF_SLOT_DEBUG_MACRO, ELF_SLOT_DEBUG_FRAME,
                    ELF_SLOT_EH_FRAME});
    if (o.noDebugFrame)
        EmptySlots({ELF_SLOT_DEBUG_FRAME});
    if (o.noEhFrame)
        EmptySlots({ELF_SLOT_EH_FRAME});
    if (o.noLines)
        EmptySlots({ELF_SLOT_LINE, ELF_SLOT_DEBUG_LINE});
    if (!env.loadSymbols) {
        EmptySlots({ELF_SLOT_STAB,         ELF_SLOT_LINE,           ELF_SLOT_DEBUG_LINE,
                    ELF_SLOT_DEBUG_INFO,   ELF_SLOT_DEBUG_TYPES,    ELF_SLOT_DEBUG,
                    ELF_SLOT_DEBUG_LOC,    ELF_SLOT_DEBUG_LOCLISTS, ELF_SLOT_DEBUG_ADDR,
                    ELF_SLOT_DEBUG_RANGES, ELF_SLOT_DEBUG_RNGLISTS, ELF_SLOT_DEBUG_FRAME,
                    ELF_SLOT_EH_FRAME,     ELF_SLOT_DEBUG_MACINFO,  ELF_SLOT_DEBUG_MACRO,
                    ELF_SLOT_DEBUG_STR,    ELF_SLOT_DEBUG_LINE_STR, ELF_SLOT_SYMTAB,
                    ELF_SLOT_STRTAB,       ELF_SLOT_DYNSYM});
        info.symbolCount = 0;
    }
    if (ELF_Slot(ELF_SLOT_DEBUG_TYPES)->size)
        o.pack = false;

    auto size = [](ElfSlotId id) { return std::uint64_t(ELF_Slot(id)->size); };
    std::uint64_t total = (size(ELF_SLOT_DEBUG_LINE_STR) / 8 + size(ELF_SLOT_DEBUG_STR) / 8 +
                           size(ELF_SLOT_DEBUG_RNGLISTS) / 8 + size(ELF_SLOT_DEBUG_RANGES) / 8 +
                           size(ELF_SLOT_DEBUG_ADDR) / 8 + size(ELF_SLOT_DEBUG_LOCLISTS) / 8) +
                          size(ELF_SLOT_DEBUG_LOC) / 8 + size(ELF_SLOT_SYMTAB) + size(ELF_SLOT_STRTAB) / 8;
    for (ElfSlotId id : {ELF_SLOT_DEBUG_MACRO, ELF_SLOT_DEBUG_MACINFO, ELF_SLOT_DEBUG_LINE, ELF_SLOT_LINE,
                         ELF_SLOT_DEBUG_FRAME, ELF_SLOT_EH_FRAME, ELF_SLOT_DEBUG_TYPES, ELF_SLOT_DEBUG_INFO,
                         ELF_SLOT_DEBUG, ELF_SLOT_STAB, ELF_SLOT_STABSTR})
        total += size(id);
    s.symbolTotal = total;
    LOAD_SetSymbolTotal(total + (total / 64) * 9);

    // The string table of the symbols.
    const ElfSectionSlot *strtab = ELF_Slot(ELF_SLOT_STRTAB);
    s.strtab = nullptr;
    s.strtabSize = 0;
    s.offset = 0;
    if (strtab->size == 0) {
        s.step = o.sectionLoad ? kStepSections : kStepSymbols;
    } else if (strtab->data) {
        s.strtab = reinterpret_cast<const char *>(strtab->data);
        s.strtabSize = strtab->size;
        s.step = o.sectionLoad ? kStepSections : kStepSymbols;
    } else if (strtab->fileOffset == s.shstrtabOffset && strtab->size == s.shstrtabSize && s.shstrtab) {
        s.strtab = s.shstrtab;
        s.strtabSize = s.shstrtabSize;
        s.step = o.sectionLoad ? kStepSections : kStepSymbols;
    } else {
        if (strtab->fileOffset > FileSize() || strtab->size > FileSize() - strtab->fileOffset)
            LOAD_RaiseEof();
        auto *table = static_cast<char *>(ELF_Alloc(std::size_t(strtab->size) + 1));
        table[strtab->size] = 0;
        s.strtab = table;
        s.strtabSize = strtab->size;
        ELF_SeekTo(strtab->fileOffset);
        s.step = kStepStrings;
    }
    s.index = 0;
    if (s.step == kStepSymbols && ELF_Slot(ELF_SLOT_SYMTAB)->size)
        ELF_SeekTo(ELF_Slot(ELF_SLOT_SYMTAB)->fileOffset);
}

void StepStrings() {
    ElfLoadState &s = ELF_State();
    const std::uint32_t n = std::min(kChunk, s.strtabSize - s.offset);
    ELF_ReadExact(const_cast<char *>(s.strtab) + s.offset, n);
    s.offset += n;
    if (s.offset < s.strtabSize)
        return;
    s.index = 0;
    if (ELF_Options().sectionLoad) {
        s.step = kStepSections;
    } else {
        s.step = kStepSymbols;
        if (ELF_Slot(ELF_SLOT_SYMTAB)->size)
            ELF_SeekTo(ELF_Slot(ELF_SLOT_SYMTAB)->fileOffset);
    }
}
} // namespace
QVX_REGISTER_RESET(ELF_ResetDriver, QVX_RESET_SUBSYSTEM)

int ELF_DownloadSegmentStep() {
    ElfLoadState &s = ELF_State();
    const ElfLoadEnvironment &env = ELF_Environment();
    const std::uint32_t blockSize = std::max<std::uint32_t>(env.blockSize, 64);
    if (g_driver.block.size() < blockSize)
        g_driver.block.resize(blockSize);
    for (std::uint32_t chunks = 1;; ++chunks) {
        const std::uint32_t left = s.currentRemaining + s.currentZeros;
        if (left == 0)
            return 0;
        std::uint32_t n = std::min(left, blockSize);
        // Chunks end on 16-byte boundaries of the target, where the write path moves whole lines.
        const auto end = static_cast<std::uint32_t>(Shifted(s.current.load).address + n);
        if (n >= 32 && left - n > 32 && (end & 15) != 0)
            n -= end & 15;
        std::uint8_t *data = g_driver.block.data();
        std::uint32_t fromFile = std::min(n, s.currentRemaining);
        if (fromFile) {
            const std::int64_t got = FILE_Read(s.file, data, fromFile);
            if (got < 0)
                LOAD_RaiseFileError();
            if (got == 0) {
                ELF_Warn("#load_wwrongitem", FILE_GetName(s.file));
                s.currentRemaining = s.currentZeros = 0;
                return 0;
            }
            if (static_cast<std::uint32_t>(got) < fromFile)
                n = fromFile = static_cast<std::uint32_t>(got);
        }
        const std::uint32_t taken = fromFile;
        std::memset(data + taken, 0, n - taken);
        if (Emit(s.current.load, data, n) != 1)
            LOAD_Abort();
        s.current.load.address = static_cast<std::uint32_t>(s.current.load.address + n);
        s.currentRemaining -= taken;
        s.currentZeros -= n - taken;
        s.dataDone += taken;
        if (chunks % 5 == 0 && ELF_SliceOver())
            break;
    }
    return (s.currentRemaining + s.currentZeros) != 0;
}

namespace {
// The next hundred entries of the symbol table into symbols; false when none was left.
bool ReadSymbolBatch(std::uint32_t count, std::uint32_t entrySize) {
    ElfLoadState &s = ELF_State();
    const ElfLoadOptions &o = ELF_Options();
    const ElfLoadEnvironment &env = ELF_Environment();
    const ElfSectionSlot *symtab = ELF_Slot(ELF_SLOT_SYMTAB);
    const ElfSectionSlot *shndxSlot = ELF_Slot(ELF_SLOT_SYMTAB_SHNDX);
    const std::uint32_t batch = std::min<std::uint32_t>(100, count - s.symbolsRead);
    if (batch == 0)
        return false;
    g_driver.symbols.resize(std::size_t(batch) * entrySize);
    ELF_ReadExact(g_driver.symbols.data(), g_driver.symbols.size());
    for (std::uint32_t k = 0; k < batch; ++k) {
        const std::uint32_t symbolIndex = s.symbolsRead++;
        const std::uint8_t *raw = g_driver.symbols.data() + std::size_t(k) * entrySize;
        const std::uint32_t nameOffset = ELF_Get32(raw);
        std::uint64_t value, size;
        std::uint8_t infoByte, other;
        std::uint32_t shndx;
        if (s.is64) {
            infoByte = raw[4];
            other = raw[5];
            shndx = ELF_Get16(raw + 6);
            value = ELF_Get64(raw + 8);
            size = ELF_Get64(raw + 16);
        } else {
            value = ELF_Get32(raw + 4);
            size = ELF_Get32(raw + 8);
            infoByte = raw[12];
            other = raw[13];
            shndx = ELF_Get16(raw + 14);
        }
        const std::uint32_t position = symbolIndex * entrySize;
        if (shndx == 0xFFFF) {
            if (shndxSlot->data && symbolIndex < shndxSlot->size / 4)
                shndx = ELF_Get32(shndxSlot->data + std::size_t(symbolIndex) * 4);
            else
                DWARF_RaiseWrongItem(symtab, position);
        }
        if (nameOffset == 0)
            continue;
        if (!s.strtab || nameOffset >= s.strtabSize)
            DWARF_RaiseWrongItem(symtab, position);
        const char *name = s.strtab + nameOffset;
        const std::size_t length = strnlen(name, s.strtabSize - nameOffset);
        if (length == 0)
            continue;
        if (length > 32767)
            DWARF_RaiseWrongItem(symtab, position);
        const std::uint8_t type = infoByte & 0xF;
        const std::uint8_t binding = infoByte >> 4;
        const SymSectionRecord *section = nullptr;
        std::uint16_t kind;
        if (shndx >= s.shnum) {
            kind = type != 0 ? 256 : 257;
        } else {
            section = s.sections ? s.sections[shndx] : nullptr;
            if (!section && !o.anySym)
                continue;
            kind = 256;
        }
        if (o.coreMask) {
            const unsigned v = other >> 5;
            if (v != 0 && !(o.coreMask & (1u << (v - 1))))
                continue;
        }
        SymbolRecord t{};
        switch (type) {
        case 0:
            if (std::strncmp(name, "__crc_", 6) == 0 && !o.anySym)
                continue;
            t.access = section ? section->head.access : env.dataAccess;
            t.space = section ? section->head.space : 0;
            break;
        case 1:
            t.access = env.dataAccess;
            break;
        case 2:
            t.access = env.programAccess;
            break;
        case 13:
            t.access = env.dataAccess;
            kind = 257;
            break;
        default:
            continue;
        }
        if (value == 0 && !o.zeroSym)
            continue;
        t.start = static_cast<std::uint32_t>(value);
        t.end = static_cast<std::uint32_t>(value + size - 1);
        t.kind = kind;
        t.attributes = (binding == 1 || binding == 2) ? 65 : 66;
        std::size_t nameLength = length;
        if (o.stripPrefixLength && length >= o.stripPrefixLength &&
            std::strncmp(name, o.stripPrefix, o.stripPrefixLength) == 0) {
            name += o.stripPrefixLength;
            nameLength -= o.stripPrefixLength;
            if (nameLength == 0)
                continue;
        }
        if (ELF_Symbols())
            SYM_NewSymbolNamed(&t, name, nameLength);
    }
    return true;
}
} // namespace

int ELF_ReadSymbolTableStep() {
    const ElfLoadState &s = ELF_State();
    const std::uint32_t entrySize = s.is64 ? 24 : 16;
    const std::uint32_t count = ELF_Slot(ELF_SLOT_SYMTAB)->size / entrySize;
    do {
        if (!ReadSymbolBatch(count, entrySize))
            return 0;
    } while (!ELF_SliceOver());
    return s.symbolsRead < count;
}

void ELF_StartSlice() {
    const ElfLoadEnvironment &env = ELF_Environment();
    g_driver.sliceStart = HOST_MillisecondsSinceStart();
    g_driver.sliceLength = env.timeSlice ? env.timeSlice() : 200;
}

bool ELF_SliceOver() {
    // Unsigned difference: the millisecond count wraps.
    return HOST_MillisecondsSinceStart() - g_driver.sliceStart >= g_driver.sliceLength;
}

void ELF_LoadResetOptions() {
    ELF_ResetOptionFlags();
    ELF_State().step = 0;
}

int ELF_LoadStep() {
    ElfLoadState &s = ELF_State();
    const ElfLoadEnvironment &env = ELF_Environment();
    ELF_StartSlice();
    switch (s.step) {
    case 0:
        if (env.begin)
            env.begin();
        s.file = env.file ? env.file : LOAD_State().file;
        s.secondaryMode = 0;
        s.relocationMode = ELF_Options().relocCount != 0;
        s.symbolsRead = 0;
        ELF_ResetSectionSlots();
        ELF_ClearDuplicateUnits();
        s.step = kStepHeader;
        return 1;
    case kStepHeader:
        StepHeader();
        return 1;
    case kStepSegments:
        StepSegments();
        return 1;
    case kStepSections:
        StepSections();
        return 1;
    case kStepSegmentData:
        if (!ELF_DownloadSegmentStep())
            s.step = kStepSegments;
        return 1;
    case kStepSectionData:
        if (!ELF_DownloadSegmentStep())
            s.step = kStepSections;
        return 1;
    case kStepSectionHeaders:
        StepSectionHeaders();
        return 1;
    case kStepStrings:
        StepStrings();
        return 1;
    case kStepSymbols:
        if (!env.loadSymbols || ELF_Slot(ELF_SLOT_SYMTAB)->size == 0 || !ELF_ReadSymbolTableStep()) {
            s.symbolBase += ELF_Slot(ELF_SLOT_SYMTAB)->size;
            s.step = kStepDebug;
        }
        return 1;
    default:
        if (s.step >= kStepDebug && s.step < kStepEnd) {
            if (!env.loadSymbols) {
                s.step = kStepEnd;
                return 1;
            }
            return ELF_DebugStep();
        }
        return 0;
    }
}

void ELF_LoadFinish() {
    ElfSectionInfo &info = ELF_SectionInfo();
    std::free(info.excluded);
    info.excluded = nullptr;
    info.excludedCount = 0;
    ELF_FreeLoadBlocks();
    ELF_FreeDieTables();
    ELF_ReleaseDebugBuffers();
    ELF_FreePatchEntries();
    ELF_FreePool();
    g_driver.symbols.clear();
    g_driver.symbols.shrink_to_fit();
    ElfLoadState &s = ELF_State();
    s.segments = nullptr;
    s.segmentList = nullptr;
    s.segmentListCount = 0;
    s.sections = nullptr;
    s.shstrtab = nullptr;
    s.strtab = nullptr;
    s.file = nullptr;
    s.currentModule = nullptr;
}

void ELF_FreeLoadBlocks() {
    g_driver.block.clear();
    g_driver.block.shrink_to_fit();
}

namespace {
std::string g_lastError;
}

const std::string &ELF_LastLoadError() {
    return g_lastError;
}

int ELF_RunLoad(const char *path) {
    ElfLoadEnvironment &env = ELF_Environment();
    g_lastError.clear();
    FileObject *file = FILE_Open(path, FILE_OPEN_READ);
    if (!file) {
        LOAD_RunWithRecovery([] { LOAD_RaiseFileError(); });
        g_lastError = LOAD_LastUnwind().Id();
        return -1;
    }
    env.file = file;
    ELF_State().step = 0;
    const int result = LOAD_RunWithRecovery([] {
        while (ELF_LoadStep()) {
        }
    });
    if (result != 0)
        g_lastError = LOAD_LastUnwind().Id();
    ELF_LoadFinish();
    FILE_Close(file);
    env.file = nullptr;
    return result;
}
