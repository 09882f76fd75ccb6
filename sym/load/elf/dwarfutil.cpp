#include "sym/load/elf/dwarfutil.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"

namespace {
constexpr std::size_t kNameLimit = 32766;
constexpr std::uint32_t kMacroSlots = 100003;

struct MacroUnits {
    std::vector<std::uint64_t> slots; // offset + 1; 0 = free
};
MacroUnits g_macro;

void DWARF_ResetUtilities() {
    std::vector<std::uint64_t>().swap(g_macro.slots);
}

void Prepend(const char **name, std::size_t *length, const char *prefix, std::size_t prefixLength, bool temp,
             std::size_t limit) {
    const std::size_t total = prefixLength + 2 + *length;
    if (total > limit)
        return;
    auto *out = static_cast<char *>(temp ? SYM_AllocTemp(total + 1) : SYM_Alloc(total + 1));
    std::memcpy(out, prefix, prefixLength);
    std::memcpy(out + prefixLength, "::", 2);
    std::memcpy(out + prefixLength + 2, *name, *length);
    out[total] = 0;
    *name = out;
    *length = total;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Start of the file name and start of the extension (length when there is none).
void Split(const char *path, std::size_t length, std::size_t *file, std::size_t *extension) {
    *file = 0;
    for (std::size_t i = length; i > 0; --i)
        if (IsSeparator(path[i - 1])) {
            *file = i;
            break;
        }
    *extension = length;
    for (std::size_t i = length; i > 1; --i)
        if (path[i - 1] == '.') {
            *extension = i - 1;
            break;
        }
    if (*extension < *file)
        *extension = length;
}

ElfNamePart Part(std::size_t from, std::size_t to) {
    if (to < from)
        to = from;
    return ElfNamePart{static_cast<std::uint16_t>(std::min<std::size_t>(from, 0xFFFF)),
                       static_cast<std::uint8_t>(std::min<std::size_t>(to - from, 0xFF))};
}
} // namespace
QVX_REGISTER_RESET(DWARF_ResetUtilities, QVX_RESET_SUBSYSTEM)

void DWARF_PrependScope(const char **name, std::size_t *length, const char *prefix,
                        std::size_t prefixLength) {
    Prepend(name, length, prefix, prefixLength, false, kNameLimit);
}

void DWARF_PrependScopeTemp(const char **name, std::size_t *length, const char *prefix,
                            std::size_t prefixLength) {
    // The limit counts the terminating NUL here.
    const bool temp = ELF_Options().pack && SYM_HaveTempArena();
    Prepend(name, length, prefix, prefixLength, temp, kNameLimit - 1);
}

bool DWARF_RegisterMacroUnit(std::uint64_t offset) {
    if (g_macro.slots.empty())
        g_macro.slots.assign(kMacroSlots, 0);
    std::uint32_t slot = static_cast<std::uint32_t>(offset) % kMacroSlots;
    for (std::uint32_t probe = 0; probe < kMacroSlots; ++probe) {
        if (g_macro.slots[slot] == offset + 1)
            return true;
        if (g_macro.slots[slot] == 0)
            break;
        if (probe + 1 < kMacroSlots)
            slot = (slot + 1) % kMacroSlots;
    }
    g_macro.slots[slot] = offset + 1;
    return false;
}

void DWARF_FreeMacroUnits() {
    std::vector<std::uint64_t>().swap(g_macro.slots);
}

bool DWARF_RefIsSet(const std::uint32_t *reference) {
    return reference[0] || reference[1] || reference[2] || reference[3];
}

int ELF_ComparePaths(const void *a, const void *b) {
    const auto *x = static_cast<const unsigned char *>(a);
    const auto *y = static_cast<const unsigned char *>(b);
    for (;; ++x, ++y) {
        if (IsSeparator(static_cast<char>(*x)) && IsSeparator(static_cast<char>(*y)))
            continue;
        if (*x != *y)
            return *x - *y;
        if (*x == 0)
            return 0;
    }
}

ElfNamePart ELF_ModuleNameBase(const char *path, std::size_t length) {
    std::size_t file, extension;
    Split(path, length, &file, &extension);
    return length ? Part(file, extension) : ElfNamePart{0, 0};
}

ElfNamePart ELF_ModuleNameFile(const char *path, std::size_t length) {
    std::size_t file, extension;
    Split(path, length, &file, &extension);
    return length ? Part(file, length) : ElfNamePart{0, 0};
}

ElfNamePart ELF_ModuleNameParent(const char *path, std::size_t length) {
    std::size_t file, extension;
    Split(path, length, &file, &extension);
    if (!length)
        return ElfNamePart{0, 0};
    std::size_t parent = 0;
    if (file > 0)
        for (std::size_t i = file - 1; i > 0; --i)
            if (IsSeparator(path[i - 1])) {
                parent = i;
                break;
            }
    return Part(parent, extension);
}

ElfNamePart ELF_ModuleNameTrimmed(const char *path, std::size_t length, std::size_t commonLength) {
    std::size_t file, extension;
    Split(path, length, &file, &extension);
    return length ? Part(std::min(commonLength, extension), extension) : ElfNamePart{0, 0};
}

ElfNamePart ELF_ModuleNameFull(const char *, std::size_t length) {
    return Part(0, length);
}

std::int64_t ELF_BitFieldPosition(bool bigEndian, std::int64_t e, std::int64_t d, std::int64_t c,
                                  std::int64_t f, bool bugfix9) {
    if (bigEndian)
        return e * 8 + d;
    const std::int64_t byte = (d == 0 && bugfix9) ? e - f : e;
    return (f + byte) * 8 - c - d;
}

bool LOAD_HashModuleNames(ElfModuleNameRule shorten, SymModuleRecord *const *marked, int count, int slots) {
    struct Candidate {
        SymModuleRecord *module;
        ElfNamePart part;
        bool conflict;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        SymbolRecord &head = marked[i]->head;
        candidates.push_back({marked[i], shorten(head.name, head.nameLength), false});
    }
    auto text = [](const Candidate &c) {
        return std::string_view(c.module->head.name + c.part.offset, c.part.length);
    };
    bool clash = false;
    if (slots > 0) {
        std::vector<int> table(static_cast<std::size_t>(slots), -1);
        for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
            const std::string_view name = text(candidates[static_cast<std::size_t>(i)]);
            std::size_t slot = std::hash<std::string_view>{}(name) % static_cast<std::size_t>(slots);
            int probe = 0;
            for (; probe < slots; ++probe) {
                int &cell = table[slot];
                if (cell < 0) {
                    cell = i;
                    break;
                }
                if (text(candidates[static_cast<std::size_t>(cell)]) == name) {
                    candidates[static_cast<std::size_t>(cell)].conflict = true;
                    candidates[static_cast<std::size_t>(i)].conflict = true;
                    clash = true;
                    break;
                }
                if (probe + 1 < slots)
                    slot = (slot + 1) % static_cast<std::size_t>(slots);
            }
            if (probe == slots) {
                ELF_Warn("#load_hashovr");
                table[slot] = i;
            }
        }
    }
    for (const Candidate &c : candidates) {
        if (c.conflict)
            continue;
        c.module->head.name += c.part.offset;
        c.module->head.nameLength = c.part.length;
    }
    return clash;
}
