#include "sym/load/elf/elfpatch.h"

#include <cstring>
#include <map>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/extrarec.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"

namespace {
constexpr std::uint32_t kPatchAccess = 0x11100000;

struct PatchState {
    std::map<std::uint32_t, ElfPatchEntry> entries; // by byte position in the section
};
PatchState g_patch;

void ELF_ResetPatches() {
    g_patch = PatchState{};
}

std::vector<std::uint8_t> ReadSlot(const ElfSectionSlot *slot) {
    std::vector<std::uint8_t> bytes(slot->size);
    ELF_SeekTo(slot->fileOffset);
    ELF_ReadExact(bytes.data(), bytes.size());
    return bytes;
}
} // namespace
QVX_REGISTER_RESET(ELF_ResetPatches, QVX_RESET_SUBSYSTEM)

int ELF_ReadPatchSection() {
    const ElfSectionSlot *slot = ELF_Slot(ELF_SLOT_GHPEPATCH);
    g_patch.entries.clear();
    if (slot->size == 0)
        return 0;
    const std::vector<std::uint8_t> bytes = ReadSlot(slot);
    if (bytes.size() < 4 || ELF_Get32(bytes.data()) != 1) {
        DWARF_WarnWrongItem(slot, 0);
        return 0;
    }
    std::uint32_t p = 4;
    while (p < bytes.size()) {
        // address (4), two bytes, kind, count, then the two strings
        if (bytes.size() - p < 8) {
            DWARF_WarnWrongItem(slot, p);
            break;
        }
        ElfPatchEntry entry{};
        entry.address = ELF_Get32(bytes.data() + p);
        entry.kind = bytes[p + 6];
        entry.count = bytes[p + 7];
        if ((entry.kind != 1 && entry.kind != 2 && entry.kind != 3 && entry.kind != 9) || entry.count > 16 ||
            bytes.size() - p - 8 < 2u * entry.count) {
            DWARF_WarnWrongItem(slot, p);
            break;
        }
        std::memcpy(entry.original, bytes.data() + p + 8, entry.count);
        std::memcpy(entry.replacement, bytes.data() + p + 8 + entry.count, entry.count);
        if (ELF_Symbols()) {
            SymLoaderRecord t{};
            t.start = entry.address;
            t.access = kPatchAccess;
            t.words[0] = entry.kind;
            t.words[1] = entry.count;
            t.words[2] = p;
            entry.record = SYM_AddPatch(&t);
        }
        g_patch.entries[p] = entry;
        p += 8 + 2u * entry.count;
    }
    return 0;
}

void ELF_ReadPatchNames() {
    const ElfSectionSlot *slot = ELF_Slot(ELF_SLOT_AERIE);
    if (slot->size == 0)
        return;
    const std::vector<std::uint8_t> bytes = ReadSlot(slot);
    std::uint32_t p = 0;
    while (p < bytes.size()) {
        if (bytes.size() - p < 4)
            break;
        const std::uint32_t index = ELF_Get32(bytes.data() + p);
        auto it = g_patch.entries.find(index);
        if (it == g_patch.entries.end())
            break;
        const std::uint32_t start = p + 4;
        std::uint32_t end = start;
        while (end < bytes.size() && bytes[end] != 0 && end - start <= 1023)
            ++end;
        if (end >= bytes.size() || end - start > 1023)
            break;
        it->second.name.assign(reinterpret_cast<const char *>(bytes.data() + start), end - start);
        p = (end + 1 + 3) & ~3u;
    }
    if (p < bytes.size())
        DWARF_WarnWrongItem(slot, p);
}

const ElfPatchEntry *ELF_PatchEntryAt(std::uint32_t position) {
    auto it = g_patch.entries.find(position);
    return it == g_patch.entries.end() ? nullptr : &it->second;
}

std::uint32_t ELF_PatchEntryCount() {
    return static_cast<std::uint32_t>(g_patch.entries.size());
}

void ELF_FreePatchEntries() {
    g_patch.entries.clear();
}
