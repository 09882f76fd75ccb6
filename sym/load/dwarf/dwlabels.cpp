#include "sym/load/dwarf/dwlabels.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"

namespace {

constexpr std::size_t kSmallTable = 100003;
constexpr std::size_t kLargeTable = 1000003;
constexpr std::uint32_t kLargeLoad = 50001;

struct LabelTableState {
    std::vector<SymbolRecord *> slots;
    int kind = 0;
    const SymLoadContext *context = nullptr;
    std::size_t lastProbe = 0;
    bool rangesProbed = false;
    bool rangesAreOffsets = false;
    // The member lookups ask for the Itanium and the older mangling in turn, and each build scans
    // every symbol and clears the whole table: the table of the other kind is kept aside instead.
    std::vector<SymbolRecord *> asideSlots;
    int asideKind = 0;
    const SymLoadContext *asideContext = nullptr;
};
LabelTableState g_labels;

void ResetLabels() {
    g_labels = LabelTableState{};
}

std::size_t Hash(const char *text, std::size_t length) {
    std::size_t h = 5381;
    for (std::size_t i = 0; i < length; ++i)
        h = h * 33 + static_cast<unsigned char>(text[i]);
    return h;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the first "__" at or after `from` is followed by a digit.
bool DoubleUnderscoreDigit(std::string_view name, std::size_t from) {
    const std::size_t at = name.find("__", from);
    return at != std::string_view::npos && at + 2 < name.size() && IsDigit(name[at + 2]);
}

bool Matches(int kind, std::string_view name) {
    switch (kind) {
    case 1:
        return name.size() > 1 && name[0] == '_' && DoubleUnderscoreDigit(name, 1);
    case 2:
        return name.starts_with("__sf_");
    case 3:
        return DoubleUnderscoreDigit(name, 0);
    case 4:
        return name.size() > 3 && name.starts_with("_ZN") && name.back() == 'E';
    default:
        return name.size() > 1 && name[0] == '_' && IsDigit(name[1]);
    }
}

// The slot of the key: its own or the empty one where it would go; npos when the table is full.
std::size_t Probe(const char *text, std::size_t length) {
    const std::size_t size = g_labels.slots.size();
    if (size == 0)
        return std::string_view::npos;
    std::size_t slot = Hash(text, length) % size;
    for (std::size_t n = 0; n < size; ++n) {
        const SymbolRecord *s = g_labels.slots[slot];
        if (!s || (s->nameLength == length && std::memcmp(s->name, text, length) == 0))
            return slot;
        slot = slot + 1 == size ? 0 : slot + 1;
    }
    return std::string_view::npos;
}

void Build(int kind);

} // namespace
QVX_REGISTER_RESET(ResetLabels, QVX_RESET_SUBSYSTEM)

void DWARF_BuildLabelTable(int kind) {
    // Another caller may have renamed labels since the table aside was built.
    g_labels.asideSlots.clear();
    g_labels.asideKind = 0;
    g_labels.asideContext = nullptr;
    Build(kind);
}

namespace {
void Build(int kind) {
    SymLoadContext *context = SYM_CurrentContext();
    const SymRecordList *list = context ? &context->lists[SYM_LIST_SYMBOLS] : nullptr;
    const std::uint32_t count = list ? list->count : 0;
    g_labels.slots.assign(count >= kLargeLoad ? kLargeTable : kSmallTable, nullptr);
    g_labels.kind = kind;
    g_labels.context = context;
    g_labels.lastProbe = 0;
    bool full = false;
    std::uint32_t seen = 0;
    for (auto *s = list ? static_cast<SymbolRecord *>(list->head) : nullptr; s && seen < count;
         s = s->link, ++seen) {
        if (s->kind != SYM_KIND_LABEL || !s->name || !Matches(kind, std::string_view(s->name, s->nameLength)))
            continue;
        const char *key = s->name;
        std::size_t length = s->nameLength;
        if (kind == 1)
            ++key, --length;
        const std::size_t slot = Probe(key, length);
        if (slot == std::string_view::npos) {
            full = true;
            break;
        }
        if (g_labels.slots[slot])
            continue;
        if (kind == 1) {
            s->name = key;
            s->nameLength = static_cast<std::uint16_t>(length);
        }
        g_labels.slots[slot] = s;
    }
    if (full)
        ELF_Warn("#load_hashovr");
}
} // namespace

SymbolRecord *DWARF_FindLabel(const char *name, std::size_t length) {
    const std::size_t slot = Probe(name, length);
    if (slot == std::string_view::npos)
        return nullptr;
    g_labels.lastProbe = slot;
    return g_labels.slots[slot];
}

void DWARF_EndLabelLookups() {
    ResetLabels();
}

int DWARF_LabelTableKind() {
    return g_labels.kind;
}

void DWARF_ResetLabelTable() {
    const bool probed = g_labels.rangesProbed, offsets = g_labels.rangesAreOffsets;
    ResetLabels();
    g_labels.rangesProbed = probed;
    g_labels.rangesAreOffsets = offsets;
}

bool DWARF_FindMemberLabel(const char *name, std::size_t length, std::uint32_t *address) {
    const int kind = length > 3 && std::memcmp(name, "_ZN", 3) == 0 ? 4 : 3;
    const SymLoadContext *context = SYM_CurrentContext();
    if (g_labels.kind != kind || g_labels.context != context) {
        const bool aside = g_labels.asideKind == kind && g_labels.asideContext == context;
        std::swap(g_labels.slots, g_labels.asideSlots);
        std::swap(g_labels.kind, g_labels.asideKind);
        std::swap(g_labels.context, g_labels.asideContext);
        if (aside)
            g_labels.lastProbe = 0;
        else
            Build(kind);
    }
    const SymbolRecord *label = DWARF_FindLabel(name, length);
    if (!label)
        return false;
    *address = label->start;
    return true;
}

void DWARF_ProbeRangeLists() {
    g_labels.rangesProbed = false;
    g_labels.rangesAreOffsets = false;
    const ElfLoadOptions &o = ELF_Options();
    if (o.anySym || o.zeroSym || ELF_State().is64)
        return;
    std::uint32_t size = 0;
    const std::uint8_t *data = ELF_SectionBuffer(ELF_SLOT_DEBUG_RANGES, &size);
    g_labels.rangesProbed = true;
    if (!data)
        return;
    // The words are in the file's byte order, which ELF_Get32 follows.
    int zeros = 0, markers = 0;
    for (std::uint32_t at = 0; at + 8 <= size; at += 8) {
        const std::uint32_t begin = ELF_Get32(data + at), end = ELF_Get32(data + at + 4);
        if (begin == 0 && end == 0)
            continue;
        if (begin == 0xFFFFFFFFu) {
            // A base selection; one to 0 is what linkers leave for dropped code.
            if (end == 0)
                ++markers;
            continue;
        }
        if (begin == 1 && end == 1) {
            ++markers;
            continue;
        }
        if (begin == 0 && ++zeros >= 2) {
            g_labels.rangesAreOffsets = true;
            return;
        }
    }
    g_labels.rangesAreOffsets = zeros > 0 && markers < 4;
}

bool DWARF_RangeListsProbed() {
    return g_labels.rangesProbed;
}

bool DWARF_RangesAreOffsets() {
    return g_labels.rangesAreOffsets;
}

bool DWARF_DropZeroRanges() {
    return g_labels.rangesProbed && !g_labels.rangesAreOffsets;
}
