#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/file/fileobj.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/extrarec.h"
#include "sym/db/store.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"

namespace {
constexpr std::uint32_t SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_RELA = 4, SHT_NOBITS = 8,
                        SHT_REL = 9, SHT_NOTE = 7, SHT_DYNSYM = 11, SHT_SYMTAB_SHNDX = 18,
                        SHT_ARM_DEBUGOVERLAY = 0x70000004;
constexpr std::uint32_t SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4, SHF_COMPRESSED = 0x800;

struct SectionState {
    ElfSectionSlot slots[ELF_SLOT_COUNT]{};
    ElfSectionInfo info{};
};
SectionState g_sections;

void ELF_ResetSectionState() {
    std::free(g_sections.info.excluded);
    g_sections = SectionState{};
}

// Flags of the known-section table.
enum : unsigned {
    kRead = 1,       // contents read whole into the arena
    kAddrCheck = 2,  // a non-zero address gives "#load_debnotzero"
    kZeroed = 4,     // address forced to 0 under BUGFIX3
    kNotSplit = 8,   // not in split-unit mode
    kSplitOnly = 16, // only in split-unit mode
    kNonEmpty = 32,  // only when the size is not 0
    kInfo = 64,      // .debug_info: BUGFIX7 and the combined-info start
    kLineOnce = 128, // .line: only while the slot is empty
    kBuildId = 256,  // .note.gnu.build-id
    kAltLink = 512,  // .gnu_debugaltlink
    kIndex = 1024,   // package index
};

struct KnownSection {
    const char *name;
    const char *dwoName; // name in split-unit mode, null: the same
    ElfSlotId slot;
    unsigned flags;
};

const KnownSection kProgbits[] = {
    {".note", nullptr, ELF_SLOT_NOTE, kNonEmpty | kRead},
    {".note.gnu.build-id", nullptr, ELF_SLOT_BUILD_ID, kNonEmpty | kBuildId | kRead},
    {".debug", nullptr, ELF_SLOT_DEBUG, kZeroed},
    {".debug_info", ".debug_info.dwo", ELF_SLOT_DEBUG_INFO, kZeroed | kInfo},
    {".debug_types", ".debug_types.dwo", ELF_SLOT_DEBUG_TYPES, kZeroed},
    {".debug_abbrev", ".debug_abbrev.dwo", ELF_SLOT_DEBUG_ABBREV, kZeroed},
    {".debug_loc", ".debug_loc.dwo", ELF_SLOT_DEBUG_LOC, kZeroed},
    {".debug_loclists", ".debug_loclists.dwo", ELF_SLOT_DEBUG_LOCLISTS, kZeroed},
    {".debug_addr", nullptr, ELF_SLOT_DEBUG_ADDR, kZeroed | kNotSplit},
    {".debug_ranges", nullptr, ELF_SLOT_DEBUG_RANGES, kZeroed | kNotSplit},
    {".debug_rnglists", ".debug_rnglists.dwo", ELF_SLOT_DEBUG_RNGLISTS, kZeroed},
    {".debug_str", ".debug_str.dwo", ELF_SLOT_DEBUG_STR, kZeroed},
    {".debug_str_offsets", ".debug_str_offsets.dwo", ELF_SLOT_DEBUG_STR_OFFSETS, kZeroed},
    {".debug_line_str", ".debug_line_str.dwo", ELF_SLOT_DEBUG_LINE_STR, kZeroed},
    {".debug_line", ".debug_line.dwo", ELF_SLOT_DEBUG_LINE, kZeroed},
    {".debug_frame", nullptr, ELF_SLOT_DEBUG_FRAME, kZeroed | kNotSplit},
    {".eh_frame", nullptr, ELF_SLOT_EH_FRAME, kNotSplit},
    {".line", nullptr, ELF_SLOT_LINE, kZeroed | kLineOnce},
    {".debug_sfnames", nullptr, ELF_SLOT_DEBUG_SFNAMES, kZeroed | kRead},
    {".debug_srcinfo", nullptr, ELF_SLOT_DEBUG_SRCINFO, kZeroed | kRead},
    {".debug_macinfo", ".debug_macinfo.dwo", ELF_SLOT_DEBUG_MACINFO, kZeroed},
    {".debug_macro", ".debug_macro.dwo", ELF_SLOT_DEBUG_MACRO, kZeroed},
    {".debug_cu_index", nullptr, ELF_SLOT_DEBUG_CU_INDEX, kSplitOnly | kIndex},
    {".debug_tu_index", nullptr, ELF_SLOT_DEBUG_TU_INDEX, kSplitOnly | kIndex},
    {".stab", nullptr, ELF_SLOT_STAB, kAddrCheck},
    {".vdebug", nullptr, ELF_SLOT_VDEBUG, kAddrCheck},
    {".vline", nullptr, ELF_SLOT_VLINE, kAddrCheck},
    {".mdebug", nullptr, ELF_SLOT_MDEBUG, kAddrCheck},
    {".gnu_debuglink", nullptr, ELF_SLOT_DEBUGLINK, kRead},
    {".gnu_debugaltlink", nullptr, ELF_SLOT_ALTFILE, kAltLink},
    {".debug_sup", nullptr, ELF_SLOT_ALTFILE, kRead},
    {".ghpepatch", nullptr, ELF_SLOT_GHPEPATCH, kAddrCheck},
    {".aerie", nullptr, ELF_SLOT_AERIE, kAddrCheck},
};

const KnownSection kStrtabs[] = {
    {".strtab", nullptr, ELF_SLOT_STRTAB, 0},
    {".shstrtab", nullptr, ELF_SLOT_SHSTRTAB, 0},
    {".stabstr", nullptr, ELF_SLOT_STABSTR, 0},
    {".vdbstrtab", nullptr, ELF_SLOT_VDBSTRTAB, kAddrCheck},
    {".dynstr", nullptr, ELF_SLOT_DYNSTR, kRead},
    {".debug_str", ".debug_str.dwo", ELF_SLOT_DEBUG_STR, kZeroed},
    {".debug_line_str", ".debug_line_str.dwo", ELF_SLOT_DEBUG_LINE_STR, kZeroed},
};

struct RelocPair {
    const char *rela;
    const char *rel; // null: only the RELA form is known
    ElfSlotId slot;
};
const RelocPair kRelocPairs[] = {
    {".rela.debug", ".rel.debug", ELF_SLOT_DEBUG},
    {".rela.debug_info", ".rel.debug_info", ELF_SLOT_DEBUG_INFO},
    {".rela.debug_loc", ".rel.debug_loc", ELF_SLOT_DEBUG_LOC},
    {".rela.debug_loclists", nullptr, ELF_SLOT_DEBUG_LOCLISTS},
    {".rela.debug_addr", ".rel.debug_addr", ELF_SLOT_DEBUG_ADDR},
    {".rela.debug_ranges", ".rel.debug_ranges", ELF_SLOT_DEBUG_RANGES},
    {".rela.debug_rnglists", nullptr, ELF_SLOT_DEBUG_RNGLISTS},
    {".rela.line", ".rel.line", ELF_SLOT_LINE},
    {".rela.debug_line", ".rel.debug_line", ELF_SLOT_DEBUG_LINE},
    {".rela.debug_frame", ".rel.debug_frame", ELF_SLOT_DEBUG_FRAME},
    {".rela.debug_str_offsets", nullptr, ELF_SLOT_DEBUG_STR_OFFSETS},
    {".rela.eh_frame", ".rel.eh_frame", ELF_SLOT_EH_FRAME},
    {".rela.stab", ".rel.stab", ELF_SLOT_STAB},
};

bool Bugfix3() {
    const ElfLoadOptions &o = ELF_Options();
    return o.bugfix[3] || (o.metrowerks && o.bugfix[1]);
}

std::uint64_t FileSize() {
    const std::int64_t size = FILE_GetSize64(ELF_State().file);
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

// Reads a section whole into the arena; the stream comes back to where it was.
const std::uint8_t *ReadSectionContents(std::uint64_t offset, std::uint32_t size, std::uint32_t extra = 0,
                                        std::uint32_t skip = 0) {
    if (offset > FileSize() || size > FileSize() - offset)
        LOAD_RaiseEof();
    const std::int64_t back = FILE_Tell64(ELF_State().file);
    ELF_SeekTo(offset);
    auto *data = static_cast<std::uint8_t *>(ELF_Alloc(std::size_t(size) + extra + 1));
    ELF_ReadExact(data + skip, size);
    data[skip + size] = 0;
    ELF_SeekTo(static_cast<std::uint64_t>(back));
    return data;
}

void WalkCombinedAbbreviations(ElfSectionSlot *abbrev) {
    const std::int64_t back = FILE_Tell64(ELF_State().file);
    ELF_SeekTo(abbrev->fileOffset);
    int ok = 0;
    for (;;) {
        const std::uint64_t code = DWARF_ReadUleb(&ok);
        if (!ok)
            LOAD_RaiseWrongItem();
        if (code == 0) {
            const std::uint64_t second = DWARF_ReadUleb(&ok);
            if (!ok)
                LOAD_RaiseWrongItem();
            if (second == 0)
                break;
            continue;
        }
        DWARF_ReadUleb(&ok); // tag
        if (!ok)
            LOAD_RaiseWrongItem();
        std::uint8_t children;
        ELF_ReadExact(&children, 1);
        for (;;) {
            const std::uint64_t attribute = DWARF_ReadUleb(&ok);
            if (!ok)
                LOAD_RaiseWrongItem();
            DWARF_ReadUleb(&ok);
            if (!ok)
                LOAD_RaiseWrongItem();
            if (attribute == 0)
                break;
        }
    }
    const std::uint64_t p = static_cast<std::uint64_t>(FILE_Tell64(ELF_State().file));
    abbrev->size = static_cast<std::uint32_t>(p - abbrev->fileOffset);
    g_sections.info.combinedInfoStart = static_cast<std::uint32_t>(p - abbrev->fileOffset - 1);
    ELF_SeekTo(static_cast<std::uint64_t>(back));
}

void DebugNotZero(std::uint32_t address, unsigned flags) {
    if ((flags & kAddrCheck) && address != 0)
        ELF_Warn("#load_debnotzero");
}
} // namespace
QVX_REGISTER_RESET(ELF_ResetSectionState, QVX_RESET_SUBSYSTEM)

ElfSectionSlot *ELF_Slot(ElfSlotId id) {
    return &g_sections.slots[id];
}

ElfSectionInfo &ELF_SectionInfo() {
    return g_sections.info;
}

void ELF_FillSectionSlot(ElfSectionSlot *slot, std::int32_t index, std::uint64_t fileOffset,
                         std::uint32_t address, std::uint32_t size, std::uint32_t alignment,
                         std::uint32_t shFlags, const char *name) {
    if (slot->name[0]) {
        char detail[80];
        std::snprintf(detail, sizeof detail, "%s (section %d)", slot->name, index);
        ELF_Warn("#load_wwrongitem", detail);
    }
    slot->index = index;
    slot->fileOffset = fileOffset;
    slot->address = address;
    slot->size = size;
    slot->alignment = alignment == 1 ? 0 : alignment;
    slot->compressed = (shFlags & SHF_COMPRESSED) ? 1 : 0;
    slot->data = nullptr;
    std::snprintf(slot->name, sizeof slot->name, "%s", name);
}

void ELF_ClearSectionSlot(ElfSectionSlot *slot) {
    *slot = ElfSectionSlot{};
}

void ELF_ResetSectionSlots() {
    for (int i = 0; i < ELF_SLOT_COUNT; ++i) {
        if (g_sections.info.splitUnitMode && (i == ELF_SLOT_DEBUG_ADDR || i == ELF_SLOT_DEBUG_RANGES))
            continue;
        g_sections.slots[i] = ElfSectionSlot{};
    }
}

bool ELF_AddrInFilteredSection(std::uint32_t address) {
    const ElfSectionInfo &info = g_sections.info;
    for (std::uint32_t i = 0; i < info.excludedCount; ++i)
        if (address >= info.excluded[i].start && address <= info.excluded[i].end)
            return true;
    return false;
}

SymSectionRecord *ELF_RegisterAllocSection(const char *name, std::uint32_t flags, std::uint64_t fileOffset,
                                           std::uint32_t address, std::uint32_t size) {
    const ElfLoadEnvironment &env = ELF_Environment();
    const ElfLoadState &s = ELF_State();
    SymSectionRecord t{};
    const bool code = flags & SHF_EXECINSTR;
    std::uint32_t kind = code ? 5 : 1;
    if (flags & SHF_WRITE)
        kind += 2;
    if (fileOffset != 0 && size != 0)
        kind |= 0x20;
    if (ELF_Options().altReloc2)
        address = 0;
    t.head.start = address;
    t.head.end = address + size - 1;
    t.head.access = code ? env.programAccess : env.dataAccess;
    t.head.kind = static_cast<std::uint16_t>(kind);
    t.data[0] = flags;
    t.data[1] = static_cast<std::uintptr_t>(fileOffset);
    // Sections inside a segment whose load address differs from its run address also get the
    // range they are loaded to.
    if (s.segmentList && s.segmentListCount) {
        std::uint32_t lo = 0, hi = s.segmentListCount;
        while (lo < hi) {
            const std::uint32_t mid = (lo + hi) / 2;
            if (static_cast<std::int32_t>(static_cast<std::uint32_t>(s.segmentList[mid]->virt.address) -
                                          address) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo > 0) {
            const ElfSegmentRecord *seg = s.segmentList[lo - 1];
            const auto v = static_cast<std::uint32_t>(seg->virt.address);
            const auto p = static_cast<std::uint32_t>(seg->physical.address);
            if (address - v <= seg->memorySize - 1 && seg->memorySize != 0 && p != v) {
                t.data[2] = address + p - v;
                t.data[3] = seg->physical.access;
            }
        }
    }
    if (!ELF_Symbols()) {
        // Without symbols the record only serves the load itself.
        auto *record = static_cast<SymSectionRecord *>(ELF_Alloc(sizeof(SymSectionRecord)));
        *record = t;
        const std::size_t length = std::strlen(name);
        auto *copy = static_cast<char *>(ELF_Alloc(length + 1));
        std::memcpy(copy, name, length + 1);
        record->head.name = copy;
        record->head.nameLength = static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF));
        return record;
    }
    SymSectionRecord *record = SYM_AddSection(&t, name, std::strlen(name), 0);
    if (code && size != 0 && !ELF_Options().relocInfo) {
        SymLoadContext *context = SYM_CurrentContext();
        if (context) {
            SymbolRecord &head = *reinterpret_cast<SymbolRecord *>(context);
            if (head.end < head.start || head.end + 1 == head.start) {
                head.start = t.head.start;
                head.end = t.head.end;
            } else {
                head.start = std::min(head.start, t.head.start);
                head.end = std::max(head.end, t.head.end);
            }
            head.access = env.programAccess;
        }
    }
    return record;
}

SymSectionRecord *ELF_RegisterRelocSection(const char *name, std::uint64_t fileOffset, std::uint32_t size) {
    SymSectionRecord t{};
    t.head.start = 0;
    t.head.end = size - 1;
    t.data[1] = static_cast<std::uintptr_t>(fileOffset);
    t.data[0] = 0;
    ++g_sections.info.relocSectionCount;
    return ELF_Symbols() ? SYM_AddSection(&t, name, std::strlen(name), 0) : nullptr;
}

void ELF_ReadSectionHeaders() {
    ElfLoadState &s = ELF_State();
    ElfSectionInfo &info = g_sections.info;
    const ElfLoadOptions &o = ELF_Options();
    std::free(info.excluded);
    info.excluded = nullptr;
    info.excludedCount = 0;
    info.symbolCount = info.dynamicSymbolCount = 0;
    info.combinedInfoStart = 0;
    info.relocSectionCount = 0;
    if (o.coreMask && s.shnum) {
        info.excluded =
            static_cast<ElfSectionInfo::Range *>(std::calloc(s.shnum, sizeof(ElfSectionInfo::Range)));
        if (!info.excluded)
            LOAD_RaiseOutOfMemory();
    }
    const std::uint32_t headerSize = s.is64 ? 64 : 40;
    std::uint8_t raw[64];
    std::uint8_t skip[64];
    for (std::uint32_t index = 0; index < s.shnum; ++index) {
        ELF_ReadExact(raw, headerSize);
        for (std::uint32_t rest = s.shentsize - headerSize; rest > 0;) {
            const std::uint32_t n = std::min<std::uint32_t>(rest, sizeof skip);
            ELF_ReadExact(skip, n);
            rest -= n;
        }
        const std::uint32_t nameOffset = ELF_Get32(raw);
        const std::uint32_t type = ELF_Get32(raw + 4);
        std::uint32_t flags;
        std::uint32_t address, size, alignment;
        std::uint64_t offset;
        if (s.is64) {
            flags = static_cast<std::uint32_t>(ELF_Get64(raw + 8));
            address = static_cast<std::uint32_t>(ELF_Get64(raw + 16));
            offset = ELF_Get64(raw + 24);
            size = static_cast<std::uint32_t>(ELF_Get64(raw + 32));
            alignment = static_cast<std::uint32_t>(ELF_Get64(raw + 48));
        } else {
            flags = ELF_Get32(raw + 8);
            address = ELF_Get32(raw + 12);
            offset = ELF_Get32(raw + 16);
            size = ELF_Get32(raw + 20);
            alignment = ELF_Get32(raw + 32);
        }
        if (alignment == 1)
            alignment = 0;
        const char *name = "unnamed";
        if (s.shstrtab && nameOffset < s.shstrtabSize)
            name = s.shstrtab + nameOffset;

        if (o.coreMask && flags >= 0x20000000) {
            const std::uint32_t core = flags >> 29;
            if (!(o.coreMask & (1u << (core - 1)))) {
                info.excluded[info.excludedCount++] = {address, address + size - 1};
                flags = 0;
            }
        }
        if (address == 0 && size == 0 && name[0] == 0)
            flags = 0;

        if (flags & SHF_ALLOC) {
            const std::uint64_t fileOffset = type == SHT_NOBITS ? 0 : offset;
            SymSectionRecord *record = ELF_RegisterAllocSection(name, flags, fileOffset, address, size);
            if (s.sections)
                s.sections[index] = record;
        }

        const KnownSection *known = nullptr;
        auto match = [&](const KnownSection *table, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                const KnownSection &k = table[i];
                const char *want = (info.splitUnitMode && k.dwoName) ? k.dwoName : k.name;
                if (std::strcmp(name, want) != 0)
                    continue;
                if ((k.flags & kNotSplit) && info.splitUnitMode)
                    continue;
                if ((k.flags & kSplitOnly) && !info.splitUnitMode)
                    continue;
                return &k;
            }
            return static_cast<const KnownSection *>(nullptr);
        };
        auto fill = [&](const KnownSection &k) {
            if ((k.flags & kNonEmpty) && size == 0)
                return;
            ElfSectionSlot *slot = &g_sections.slots[k.slot];
            if ((k.flags & kLineOnce) && slot->size != 0)
                return;
            ELF_FillSectionSlot(slot, static_cast<std::int32_t>(index), offset, address, size, alignment,
                                flags, name);
            if ((k.flags & kZeroed) && Bugfix3())
                slot->address = 0;
            if (k.flags & kInfo) {
                if (o.bugfix[7])
                    slot->address += static_cast<std::uint32_t>(offset);
                info.combinedInfoStart = 0;
            }
            if (k.flags & kIndex)
                slot->relocOffset = 0, slot->relocSize = 0;
            if (k.flags & kAltLink) {
                // 0, 0, 1, the name and the expected build-id of the alternate file
                slot->data = ReadSectionContents(offset, size, 10, 3);
                auto *d = const_cast<std::uint8_t *>(slot->data);
                d[0] = 0, d[1] = 0, d[2] = 1;
            } else if (k.flags & kRead) {
                slot->data = ReadSectionContents(offset, size);
            }
            DebugNotZero(address, k.flags);
        };

        if (type == SHT_PROGBITS || type == SHT_NOTE) {
            if (!info.splitUnitMode && std::strcmp(name, ".debuginfo") == 0) {
                ElfSectionSlot *infoSlot = &g_sections.slots[ELF_SLOT_DEBUG_INFO];
                ElfSectionSlot *abbrev = &g_sections.slots[ELF_SLOT_DEBUG_ABBREV];
                ELF_FillSectionSlot(infoSlot, static_cast<std::int32_t>(index), offset, address, size,
                                    alignment, flags, name);
                ELF_FillSectionSlot(abbrev, static_cast<std::int32_t>(index), offset, address, size,
                                    alignment, flags, name);
                WalkCombinedAbbreviations(abbrev);
            } else if ((known = match(kProgbits, std::size(kProgbits))) != nullptr) {
                fill(*known);
            }
        } else if (type == SHT_SYMTAB) {
            if (std::strcmp(name, ".symtab") == 0) {
                ELF_FillSectionSlot(&g_sections.slots[ELF_SLOT_SYMTAB], static_cast<std::int32_t>(index),
                                    offset, address, size, alignment, flags, name);
                info.symbolCount = size / (s.is64 ? 24 : 16);
            }
        } else if (type == SHT_STRTAB) {
            if ((known = match(kStrtabs, std::size(kStrtabs))) != nullptr)
                fill(*known);
        } else if (type == SHT_DYNSYM) {
            if (std::strcmp(name, ".dynsym") == 0) {
                ElfSectionSlot *slot = &g_sections.slots[ELF_SLOT_DYNSYM];
                ELF_FillSectionSlot(slot, static_cast<std::int32_t>(index), offset, address, size, alignment,
                                    flags, name);
                slot->data = ReadSectionContents(offset, size);
                info.dynamicSymbolCount = size / (s.is64 ? 24 : 16);
            }
        } else if (type == SHT_SYMTAB_SHNDX) {
            if (std::strcmp(name, ".symtab_shndx") == 0 && size != 0) {
                ElfSectionSlot *slot = &g_sections.slots[ELF_SLOT_SYMTAB_SHNDX];
                ELF_FillSectionSlot(slot, static_cast<std::int32_t>(index), offset, address, size, alignment,
                                    flags, name);
                slot->data = ReadSectionContents(offset, size);
            }
        } else if (type == SHT_RELA || type == SHT_REL) {
            bool paired = false;
            if (size != 0) {
                info.relaFormat = type == SHT_RELA;
                if (!std::strcmp(name, ".rela.plt") || !std::strcmp(name, ".rel.plt"))
                    continue;
                for (const RelocPair &pair : kRelocPairs) {
                    const char *want = type == SHT_RELA ? pair.rela : pair.rel;
                    if (want && std::strcmp(name, want) == 0) {
                        g_sections.slots[pair.slot].relocOffset = offset;
                        g_sections.slots[pair.slot].relocSize = size;
                        paired = true;
                        break;
                    }
                }
            }
            if (!paired && o.relocInfo)
                ELF_RegisterRelocSection(name, offset, size);
        } else if (type == SHT_ARM_DEBUGOVERLAY) {
            const std::size_t length = std::strlen(name);
            if (name[0] == '.' && length >= 14 && std::strcmp(name + length - 14, ".debug_overlay") == 0 &&
                size != 0) {
                ELF_FillSectionSlot(&g_sections.slots[ELF_SLOT_OVERLAY], static_cast<std::int32_t>(index),
                                    offset, address, size, alignment, flags, name);
                info.overlayMode = 2;
            }
        }
    }
}
