#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/file/fileobj.h"
#include "sym/db/extrarec.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"

namespace {
constexpr std::uint32_t PT_LOAD = 1, PT_TLS = 7;
constexpr std::uint8_t STT_SECTION = 3;

// Moves both addresses of a segment by the bytes cut from its front.
void TrimFront(ElfSegmentRecord &r, std::uint64_t by) {
    if (r.virt.address)
        r.virt.address = static_cast<std::uint32_t>(r.virt.address + by);
    if (r.physical.address)
        r.physical.address = static_cast<std::uint32_t>(r.physical.address + by);
    r.fileSize -= static_cast<std::uint32_t>(by);
    r.fileOffset += by;
}
} // namespace

int ELF_CompareSegments(const void *a, const void *b) {
    const auto *x = *static_cast<ElfSegmentRecord *const *>(a);
    const auto *y = *static_cast<ElfSegmentRecord *const *>(b);
    const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(x->virt.address) -
                                             static_cast<std::uint32_t>(y->virt.address));
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

std::uint64_t ELF_ReadProgramHeaders() {
    ElfLoadState &s = ELF_State();
    const ElfLoadOptions &o = ELF_Options();
    const ElfLoadEnvironment &env = ELF_Environment();
    std::uint64_t total = 0;
    s.segmentListCount = 0;
    s.tlsSize = 0;
    if (s.phnum == 0)
        return 0;
    ELF_SeekTo(s.phoff);
    const std::uint32_t entrySize = s.is64 ? 56 : 32;
    const std::uint64_t headerEnd = s.is64 ? 64 : 52;
    const std::uint64_t tableStart = s.phoff, tableEnd = s.phoff + std::uint64_t(s.phnum) * s.phentsize;
    std::uint8_t raw[64], skip[64];
    for (std::uint32_t i = 0; i < s.phnum; ++i) {
        ELF_ReadExact(raw, entrySize);
        for (std::uint32_t rest = s.phentsize - entrySize; rest > 0;) {
            const std::uint32_t n = std::min<std::uint32_t>(rest, sizeof skip);
            ELF_ReadExact(skip, n);
            rest -= n;
        }
        ElfSegmentRecord &r = s.segments[i];
        r = ElfSegmentRecord{};
        const std::uint32_t type = ELF_Get32(raw);
        std::uint64_t offset;
        std::uint32_t vaddr, paddr, filesz, memsz, align;
        if (s.is64) {
            offset = ELF_Get64(raw + 8);
            vaddr = static_cast<std::uint32_t>(ELF_Get64(raw + 16));
            paddr = static_cast<std::uint32_t>(ELF_Get64(raw + 24));
            filesz = static_cast<std::uint32_t>(ELF_Get64(raw + 32));
            memsz = static_cast<std::uint32_t>(ELF_Get64(raw + 40));
            align = static_cast<std::uint32_t>(ELF_Get64(raw + 48));
        } else {
            offset = ELF_Get32(raw + 4);
            vaddr = ELF_Get32(raw + 8);
            paddr = ELF_Get32(raw + 12);
            filesz = ELF_Get32(raw + 16);
            memsz = ELF_Get32(raw + 20);
            align = ELF_Get32(raw + 28);
        }
        if (type == PT_TLS) {
            s.tlsSize = align > 0 ? (memsz + align - 1) / align * align : memsz;
            continue;
        }
        if (type != PT_LOAD)
            continue;
        const std::uint32_t access = env.accessWord;
        r.virt = ParAddress{vaddr, access, 0};
        r.physical = ParAddress{paddr, access, 0};
        r.fileOffset = offset;
        r.fileSize = filesz;
        bool dropped = false;
        if (o.headerOmission & 1) {
            if (offset < headerEnd) {
                if (offset + filesz <= headerEnd)
                    dropped = true;
                else
                    TrimFront(r, headerEnd - offset);
            }
        }
        if ((o.headerOmission & 2) && !dropped && r.fileSize) {
            const std::uint64_t start = r.fileOffset, end = r.fileOffset + r.fileSize;
            if (start >= tableStart && end <= tableEnd) {
                dropped = true;
            } else if (start < tableStart && end > tableEnd) {
                ELF_Warn("!!Option /NoPHDRS ignored for your ELF (Program header table was loaded)");
            } else if (start >= tableStart && start < tableEnd) {
                TrimFront(r, tableEnd - start);
            } else if (end > tableStart && end <= tableEnd) {
                r.fileSize = static_cast<std::uint32_t>(tableStart - start);
            }
        }
        r.memorySize = std::max(memsz, filesz);
        if (o.logLoad)
            r.load = r.virt;
        else if (r.physical.address != 0 || o.physLoad)
            r.load = r.physical;
        else
            r.load = r.virt;
        r.load.access = access;
        r.loadLength = o.codeZero ? std::max(r.memorySize, r.fileSize) : r.fileSize;
        if (dropped || r.loadLength == 0) {
            dropped = true;
            r.loadLength = 0;
        }
        total += r.fileSize;
        if (dropped)
            r.fileSize = 0;
        if (r.memorySize != 0)
            s.segmentList[s.segmentListCount++] = &r;
    }
    std::qsort(s.segmentList, s.segmentListCount, sizeof(ElfSegmentRecord *), ELF_CompareSegments);
    return total;
}

void ELF_PlaceSectionsBySymbols() {
    ElfLoadState &s = ELF_State();
    const ElfSectionSlot *symtab = ELF_Slot(ELF_SLOT_SYMTAB);
    if (!s.sections || symtab->size == 0)
        return;
    const std::uint32_t entry = s.is64 ? 24 : 16;
    const std::uint32_t count = symtab->size / entry;
    std::vector<std::uint32_t> placed(s.shnum, 0);
    std::vector<char> have(s.shnum, 0);
    ELF_SeekTo(symtab->fileOffset);
    auto complete = [&]() {
        for (std::uint32_t i = 0; i < s.shnum; ++i) {
            const SymSectionRecord *sec = s.sections[i];
            if (sec && sec->head.end + 1 != sec->head.start && !have[i])
                return false;
        }
        return true;
    };
    std::uint8_t raw[24];
    for (std::uint32_t n = 0; n < count; ++n) {
        ELF_ReadExact(raw, entry);
        const std::uint32_t nameOffset = ELF_Get32(raw);
        std::uint64_t value, size;
        std::uint8_t info;
        std::uint16_t shndx;
        if (s.is64) {
            info = raw[4];
            shndx = ELF_Get16(raw + 6);
            value = ELF_Get64(raw + 8);
            size = ELF_Get64(raw + 16);
        } else {
            value = ELF_Get32(raw + 4);
            size = ELF_Get32(raw + 8);
            info = raw[12];
            shndx = ELF_Get16(raw + 14);
        }
        if ((info & 0xF) == STT_SECTION && nameOffset == 0 && shndx < s.shnum && s.sections[shndx]) {
            const SymSectionRecord *sec = s.sections[shndx];
            if (size >= std::uint64_t(sec->head.end - sec->head.start) + 1) {
                placed[shndx] = static_cast<std::uint32_t>(value);
                have[shndx] = 1;
            }
        }
        if (((n + 1) % std::max<std::uint32_t>(s.shnum, 1) == 0 || n + 1 == count) && complete()) {
            for (std::uint32_t i = 0; i < s.shnum; ++i) {
                SymSectionRecord *sec = s.sections[i];
                if (!sec || sec->head.end + 1 == sec->head.start)
                    continue;
                const std::uint32_t length = sec->head.end - sec->head.start;
                sec->head.start = placed[i];
                sec->head.end = placed[i] + length;
            }
            return;
        }
    }
}

void ELF_ReportLoad(std::uint32_t addressLow, std::uint32_t addressHigh, std::uint32_t accessLow,
                    std::uint32_t accessHigh, std::uint32_t size, int number, const char *kind) {
    const ElfLoadEnvironment &env = ELF_Environment();
    if (!env.diag || !env.print)
        return;
    (void)accessHigh;
    char prefix[32] = "";
    if (accessLow & 0xFFFF)
        std::snprintf(prefix, sizeof prefix, "%04x:", accessLow & 0xFFFF);
    const unsigned long long address = (std::uint64_t(addressHigh) << 32) | addressLow;
    char line[600];
    std::snprintf(line, sizeof line, "loading %s #%i of \"%s\" to %s%08llx++%x", kind, number,
                  env.contextName, prefix, address, size - 1);
    env.print(line);
}
