#include "emu/target/translation.h"
#include "emu/targetstatus.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "cmd/execute.h"
#include "emu/log.h"
#include "emu/runcontrol.h"
#include "emu/target/translist.h"
#include "emu/targetmemory.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::uint32_t kSlots = 9337;
constexpr std::uint32_t kRing = 2048;
constexpr int kProbes = 99;
constexpr std::uint32_t kSlotEmpty = 0, kSlotDeleted = 1; // else ring index + 2
constexpr std::uint32_t kWholeBlock = 0x40000000u;

struct ReverseSlot {
    std::uint32_t access = 0xFFFFFFFFu, machine = 0xFFFFFFFFu;
    int position = -1;
};

struct TranslationState {
    bool protection = false;
    std::uint32_t linearMask = 0xFFFFFFFFu;
    bool spaceIdMode = false;
    bool mmuSpaces = false;
    std::array<MmuTranslationEntry, kRing> ring{};
    std::array<std::uint32_t, kSlots> slots{};
    std::uint32_t counter = 0;
    MmuTranslationEntry oneEntry;
    std::array<ReverseSlot, 2> reverse{};
    int reverseNext = 0;
    const TranslationListEntry *lastFound = nullptr;
    MmuTranslationSources sources;
    std::uint32_t diagnosis = 0; // verbosity in the low four bits
    int indent = 0;
    int markers[33] = {};
};

TranslationState &St() {
    static TranslationState state;
    return state;
}

void ResetTranslation() {
    St() = TranslationState{};
}
QVX_REGISTER_RESET(ResetTranslation, QVX_RESET_SUBSYSTEM)

std::uint32_t Off(const ParAddress &a) {
    return static_cast<std::uint32_t>(a.address);
}

// Translation on/off and the AutoScan/table-walk byte live in the target-memory seam, where the
// script functions read them; its generation is the translation generation, so that every
// invalidation of the memory caches also expires the translations.
MmuMemorySeam &Seam() {
    return MMU_TargetMemorySeam();
}

bool Matches(const MmuTranslationEntry &e, std::uint32_t offset, const ParAddress &logical,
             std::uint32_t options) {
    return e.start <= offset && offset <= e.end && e.access == logical.access &&
           e.machine == logical.attribute && e.options == options;
}

std::uint32_t HomeSlot(const ParAddress &logical) {
    return (((Off(logical) & 0xFFFFF000u) + logical.access) & 0x7FFFFFFFu) % kSlots;
}

std::uint32_t NextSlot(std::uint32_t slot) {
    return (slot + 17) % kSlots;
}

// Where a probe chain ended without a hit: the first deleted slot met (-1: none) and the slot where
// it stopped (empty, stale, or the one after the last probe).
struct ProbeEnd {
    int firstDeleted = -1;
    std::uint32_t slot = 0;
};

const MmuTranslationEntry *Probe(const ParAddress &logical, std::uint32_t options, std::uint32_t generation,
                                 ProbeEnd *end) {
    const TranslationState &s = St();
    *end = ProbeEnd{};
    std::uint32_t slot = HomeSlot(logical);
    for (int i = 0; i < kProbes; ++i, slot = NextSlot(slot)) {
        const std::uint32_t v = s.slots[slot];
        if (v == kSlotEmpty)
            break;
        if (v == kSlotDeleted) {
            if (end->firstDeleted < 0)
                end->firstDeleted = static_cast<int>(slot);
            continue;
        }
        const MmuTranslationEntry &e = s.ring[v - 2];
        // Stale entries end a chain: a flush does not clear the slots.
        if (e.generation != generation)
            break;
        if (Matches(e, static_cast<std::uint32_t>(logical.address), logical, options))
            return &e;
    }
    end->slot = slot;
    return nullptr;
}

int Verbosity() {
    return static_cast<int>(St().diagnosis & 0xFu);
}

void Trace(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Trace(int level, const char *format, ...) {
    if (Verbosity() < level)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    EMU_LogTreePrintf(St().indent, St().markers, "%s", line);
}

std::string Format(const ParAddress &a) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%08x_0x%08x:0x%08x", a.attribute, a.access,
                  static_cast<std::uint32_t>(a.address));
    return text;
}

// The tree level of a translation, given back when an error unwinds through it.
struct TraceLevel {
    bool entered = false;
    void Enter() {
        entered = true;
        St().indent++;
    }
    void Leave() {
        if (entered)
            St().indent--;
        entered = false;
    }
    ~TraceLevel() { Leave(); }
};

void LinearMask(const ParAddress &logical, ParAddress *physical, std::uint32_t *blockStart,
                std::uint32_t *blockEnd) {
    const std::uint32_t mask = St().linearMask;
    if (mask == 0xFFFFFFFFu)
        return;
    physical->address = Off(*physical) & mask;
    const std::uint32_t offset = Off(logical);
    if (*blockStart == 0)
        *blockStart = offset - (offset & mask);
    if (*blockEnd <= *blockStart)
        *blockEnd = (*blockStart | mask) + 1;
}

void ClipAtCommon(const ParAddress &logical, std::uint32_t *blockStart, std::uint32_t *blockEnd) {
    if (logical.access & TRANS_PHYSICAL)
        return;
    const std::uint32_t offset = Off(logical);
    auto clip = [&](std::uint32_t b) {
        // blockEnd 0 stands for 2^32.
        const std::uint64_t end = *blockEnd == 0 ? 0x100000000ull : *blockEnd;
        if (*blockStart < b && b < end - 1) {
            if (offset < b)
                *blockEnd = b;
            else
                *blockStart = b;
        }
    };
    for (const CommonRange &r : TRANS_CommonRanges()) {
        if (Off(r.start) != 0 && Off(r.start) != 0xFFFFFFFFu)
            clip(Off(r.start));
        if (Off(r.end) != 0xFFFFFFFFu)
            clip(Off(r.end) + 1);
    }
}

std::uint32_t EntrySpace(const TranslationListEntry *e) {
    return MMU_MmuSpaces() ? (e->logicalStart.access & 0xFFFFu) : 0u;
}

// First position in the index whose entry shares pos's key: equal starts are searched from the first.
template <class Same>
std::size_t BackToFirst(const std::vector<TranslationListEntry *> &index, std::size_t pos, Same same) {
    // Doubling steps backwards while the key stays the same, then a binary search in the last step.
    std::size_t first = pos, step = 1;
    while (first >= step && same(index[first - step])) {
        first -= step;
        step *= 2;
    }
    std::size_t lo = first >= step ? first - step : 0, hi = first;
    if (same(index[lo]))
        return lo;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (same(index[mid]))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

} // namespace

bool MMU_SpaceIdMode() {
    return St().spaceIdMode;
}
bool MMU_MmuSpaces() {
    return St().mmuSpaces;
}
void MMU_SetSpaceIdMode(bool on) {
    St().spaceIdMode = on;
    TRANS_RebuildIndex();
}
void MMU_SetMmuSpaces(bool on) {
    St().mmuSpaces = on;
    TRANS_RebuildIndex();
}
void MMU_SetProtection(bool on) {
    St().protection = on;
    MMU_FlushTranslationCache(false);
}
void MMU_SetLinearMask(std::uint32_t mask) {
    St().linearMask = mask;
    MMU_FlushTranslationCache(false);
}
void MMU_SetDiagnosisLevel(std::uint32_t level) {
    St().diagnosis = level;
}
void MMU_RegisterTranslationSources(const MmuTranslationSources &sources) {
    St().sources = sources;
}

std::uint32_t MMU_Generation() {
    return Seam().generation;
}

bool MMU_IsFailed(const ParAddress &a) {
    return (a.access == 0 && a.attribute == 0) || (a.access & a.attribute) == 0xFFFFFFFFu;
}

int MMU_CpuTranslationHook() {
    return -1;
}

void MMU_FlushTranslationCache(bool) {
    TranslationState &s = St();
    s.reverse = {};
    s.reverseNext = 0;
    s.counter = 0;
    Seam().generation++;
}

std::uint64_t MMU_ClearSpaceIdIfCommon(const ParAddress &address, std::uint32_t maskLow,
                                       std::uint32_t maskHigh) {
    std::uint32_t access = address.access, machine = address.attribute;
    if (TRANS_InCommon(Off(address))) {
        access &= ~maskLow;
        machine &= ~maskHigh;
    }
    return (std::uint64_t(machine) << 32) | access;
}

int MMU_TranslateStatic(const ParAddress &logical, ParAddress *physicalOut, std::uint32_t *blockStartOut,
                        std::uint32_t *blockEndOut, int) {
    const std::vector<TranslationListEntry *> &index = TRANS_LogicalIndex();
    const std::uint32_t offset = Off(logical);
    const std::uint32_t access = static_cast<std::uint32_t>(MMU_ClearSpaceIdIfCommon(logical, 0xFFFF, 0));
    const std::uint32_t space = MMU_MmuSpaces() ? (access & 0xFFFFu) : 0u;
    const std::uint32_t machinePart = logical.attribute & 0xFFFF0000u;
    const bool spaceMode = MMU_SpaceIdMode();
    const bool addressNoClass = (access & 0x3FFF0000u) == TRANS_NO_CLASS;
    if (index.empty())
        return 0;
    // The key order of the logical index, with the address in place of an entry.
    auto notAbove = [&](const TranslationListEntry *e) {
        if (spaceMode) {
            const bool noClass = (e->logicalStart.access & 0x3FFF0000u) == TRANS_NO_CLASS;
            if (noClass != addressNoClass)
                return noClass;
            if (EntrySpace(e) != space)
                return EntrySpace(e) < space;
        }
        return Off(e->logicalStart) <= offset;
    };
    const auto after = std::partition_point(index.begin(), index.end(), notAbove);
    std::size_t pos = 0;
    if (after != index.begin()) {
        const TranslationListEntry *last = *(after - 1);
        pos = BackToFirst(index, static_cast<std::size_t>(after - index.begin()) - 1,
                          [&](const TranslationListEntry *e) {
                              return Off(e->logicalStart) == Off(last->logicalStart) &&
                                     (!spaceMode || EntrySpace(e) == EntrySpace(last));
                          });
    }
    for (std::size_t i = pos; i < index.size(); ++i) {
        const TranslationListEntry *e = index[i];
        if (spaceMode) {
            const bool other = TRANS_HasExplicitClass(e->logicalStart.access)
                                   ? (EntrySpace(e) != space || machinePart != 0)
                                   : EntrySpace(e) != space;
            if (other) {
                const TranslationListEntry *next = i + 1 < index.size() ? index[i + 1] : nullptr;
                *blockEndOut = next && EntrySpace(next) == space && EntrySpace(e) < space && machinePart == 0
                                   ? Off(next->logicalStart)
                                   : 0;
                return 0;
            }
        }
        if (Off(e->logicalStart) > offset) {
            *blockEndOut = Off(e->logicalStart);
            return 0;
        }
        *blockStartOut = Off(e->logicalEnd) + 1;
        if (Off(e->logicalEnd) < offset)
            continue;
        const bool explicitClass = TRANS_HasExplicitClass(e->logicalStart.access);
        if (explicitClass && ((e->logicalStart.access ^ logical.access) & 0x3FFF0000u) != 0)
            continue;
        if (explicitClass || TRANS_HasExplicitClass(e->physicalStart.access)) {
            physicalOut->access = (physicalOut->access & 0x80000000u) | e->physicalStart.access;
            physicalOut->attribute = e->physicalStart.attribute;
        } else {
            physicalOut->access = (physicalOut->access & 0xFFFF0000u) | (e->physicalStart.access & 0xFFFFu);
        }
        int result = 1;
        if (e->type == 2) {
            physicalOut->access = physicalOut->attribute = 0;
        } else if (e->type == 1) {
            physicalOut->access = logical.access;
            physicalOut->attribute = logical.attribute;
            result = 2;
        } else {
            physicalOut->address = Off(e->physicalStart) + (offset - Off(e->logicalStart));
            physicalOut->access |= TRANS_PHYSICAL;
        }
        *blockStartOut = Off(e->logicalStart);
        *blockEndOut = Off(e->logicalEnd) + 1;
        Trace(3, "Found suitable static translation list entry%s.",
              e->type == 2   ? " (protected address range)"
              : e->type == 1 ? " (transparent address range)"
                             : "");
        return result;
    }
    return 0;
}

int LogPysTranslate_int(const ParAddress &logical, ParAddress *physicalOut, std::uint32_t *blockStartOut,
                        std::uint32_t *blockEndOut, std::uint32_t options, int recursionFlag) {
    TranslationState &s = St();
    *physicalOut = logical;
    physicalOut->address = Off(logical);
    int cacheable = 1;
    *blockStartOut = *blockEndOut = 0;
    if (logical.access & TRANS_PHYSICAL) {
        LinearMask(logical, physicalOut, blockStartOut, blockEndOut);
        return 0;
    }
    if (!Seam().translationEnabled && !(options & MMU_OPT_EVEN_WHEN_OFF)) {
        Trace(3, "- Debugger address translation is not enabled.");
        if (options & MMU_OPT_ERROR_WHEN_OFF)
            CBF_Error("!!Debugger address translation is not enabled (TRANSlation.OFF)");
        LinearMask(logical, physicalOut, blockStartOut, blockEndOut);
        return 0;
    }
    const std::uint32_t space = logical.access & 0xFFFFu;
    if ((logical.attribute & TRANS_NOSPACEID) && space != 0 && space != 0xFFFF) {
        char text[200];
        std::snprintf(
            text, sizeof text,
            "!!Address 0x%04X:0x%08X has the NOSPACEID bit set, but it still has a spaceid ! Please "
            "check your symbol loading and OS awareness setup.",
            space, Off(logical));
        CBF_Warning(text);
    }
    const std::uint32_t requested = options;
    for (;;) {
        if (options & MMU_OPT_LINEAR_ONLY) {
            Trace(6, "- Terminating translation because only log2linear translation was requested");
            ClipAtCommon(logical, blockStartOut, blockEndOut);
            return cacheable;
        }
        Trace(6, "- Starting static translation now");
        const int found =
            MMU_TranslateStatic(logical, physicalOut, blockStartOut, blockEndOut, recursionFlag);
        Trace(6, "- Static translation result: %d", found);
        if (found != 0) {
            if (found == 2)
                cacheable = 0;
            ClipAtCommon(logical, blockStartOut, blockEndOut);
            return cacheable;
        }
        if ((options & MMU_OPT_AUTOSCAN) != 0) {
            options &= ~std::uint32_t(MMU_OPT_AUTOSCAN);
            if (s.sources.autoScan && s.sources.autoScan(logical))
                continue;
        }
        break;
    }
    if ((options & MMU_OPT_TABLEWALK) != 0) {
        if (s.sources.coreRunning && s.sources.coreRunning()) {
            Trace(3, "- No table walk possible because core is running");
            ClipAtCommon(logical, blockStartOut, blockEndOut);
            return 0;
        }
        if (s.sources.tableWalk) {
            ParAddress walked = *physicalOut;
            std::uint32_t start = *blockStartOut, end = *blockEndOut;
            const int walk = s.sources.tableWalk(logical, &walked, &start, &end, 0xFFFF, recursionFlag);
            if (walk == 1 || walk == -1 || walk == -2) {
                *physicalOut = walked;
                *blockStartOut = start;
                *blockEndOut = end;
                ClipAtCommon(logical, blockStartOut, blockEndOut);
                return cacheable;
            }
            if (walk != 0 && walk != 112)
                cacheable = 0;
            *physicalOut = walked;
        }
    } else {
        Trace(3, "- No table walk requested");
    }
    // No source translates the address.
    if (requested == 0 && Seam().tableWalkMode != 0)
        cacheable = 0;
    if (s.protection)
        physicalOut->access = physicalOut->attribute = 0;
    ClipAtCommon(logical, blockStartOut, blockEndOut);
    LinearMask(logical, physicalOut, blockStartOut, blockEndOut);
    return cacheable;
}

int MMU_Translate(const ParAddress &logical, ParAddress *physicalOut, std::uint32_t *blockStartOut,
                  std::uint32_t *blockEndOut, std::uint32_t options, int recursionFlag) {
    const bool isLogical = (logical.access & TRANS_PHYSICAL) == 0;
    const std::string dashes(76, '-');
    TraceLevel level;
    if (isLogical && Verbosity() >= 1) {
        Trace(1, "%s", "");
        Trace(1, "Debugger address translation for %s", Format(logical).c_str());
        Trace(2, "%s", dashes.c_str());
        level.Enter();
        Trace(6, "- Options: 0x%x (EMU_MmuAutoscanEnable = 0x%x)", options,
              static_cast<unsigned>(Seam().tableWalkMode));
        Trace(6, "- access: 0x%08x_0x%08x", logical.attribute, logical.access);
    }
    const int cacheable =
        LogPysTranslate_int(logical, physicalOut, blockStartOut, blockEndOut, options, recursionFlag);
    Trace(6, "- LogPysTranslate_int finished with result %d", cacheable);
    if (!MMU_IsFailed(*physicalOut) && ((logical.access >> 16) & 0xFu) == 14 &&
        (physicalOut->access & TRANS_PHYSICAL)) {
        physicalOut->access = (physicalOut->access & 0x30000000u) | 0x400E0000u;
        physicalOut->attribute = 0;
    }
    if (Verbosity() >= 1) {
        const bool failed = MMU_IsFailed(*physicalOut);
        Trace(1, "%s%s", Format(*physicalOut).c_str(), failed ? " -> translation FAILED " : "");
        level.Leave();
        Trace(2, "%s", dashes.c_str());
        Trace(2, "=> Final address = %s%s", Format(*physicalOut).c_str(),
              cacheable ? " (caching result)" : " (NOT caching result)");
        Trace(5, "   cache block   = 0x%08x -- 0x%08x", *blockStartOut, *blockEndOut - 1);
        Trace(2, "Debugger address translation finished.");
        Trace(1, "%s", "");
    }
    return cacheable;
}

void MMU_TranslateCached(MmuTranslationEntry *entryOut, const ParAddress &logical, std::uint32_t options) {
    TranslationState &s = St();
    const std::uint32_t offset = Off(logical);
    const std::uint32_t generation = MMU_Generation();
    ProbeEnd end;
    if (const MmuTranslationEntry *hit = Probe(logical, options, generation, &end)) {
        *entryOut = *hit;
        if (Verbosity() == 8)
            Trace(8, "MMU cache hit for 0x%08x (block 0x%08x-- 0x%08x): phys. 0x%08x", offset, hit->start,
                  hit->end, std::uint32_t(Off(hit->physical) + (offset - hit->start)));
        return;
    }
    ParAddress physical;
    std::uint32_t blockStart = 0, blockEnd = 0;
    const int cacheable = MMU_Translate(logical, &physical, &blockStart, &blockEnd, options, 0);
    MmuTranslationEntry entry;
    entry.start = blockStart;
    entry.end = blockEnd - 1; // blockEnd 0 (2^32) gives 0xFFFFFFFF
    entry.access = logical.access;
    entry.machine = logical.attribute;
    entry.options = options;
    if (MMU_IsFailed(physical)) {
        entry.physical = ParAddress{0, 0xFFFFFFFFu, 0};
        entry.status = static_cast<std::uint32_t>(EMU_TargetStatus().code);
    } else {
        entry.physical = physical;
        entry.physical.address = std::uint32_t(Off(physical) - offset + blockStart);
        entry.status = 1;
    }
    if (!cacheable) {
        entry.generation = generation - 1;
        entry.slot = 0;
        *entryOut = entry;
        return;
    }
    // An AutoScan during the translation rebuilds the list (a new generation); a nested
    // translation (OS awareness during a walk) may have stored the block meanwhile.
    const std::uint32_t current = MMU_Generation();
    if (const MmuTranslationEntry *hit = Probe(logical, options, current, &end)) {
        *entryOut = *hit;
        return;
    }
    const std::uint32_t target =
        end.firstDeleted >= 0 ? static_cast<std::uint32_t>(end.firstDeleted) : end.slot;
    if (s.slots[target] >= 2)
        s.ring[s.slots[target] - 2].slot = 0;
    const std::uint32_t r = s.counter & (kRing - 1);
    s.counter++;
    if (s.ring[r].slot != 0)
        s.slots[s.ring[r].slot - 1] = kSlotDeleted;
    entry.generation = current;
    entry.slot = target + 1;
    s.ring[r] = entry;
    s.slots[target] = r + 2;
    *entryOut = entry;
}

bool MMU_OneEntryValid(const MmuTranslationEntry &entry, const ParAddress &logical, std::uint32_t options) {
    return entry.generation == MMU_Generation() && Matches(entry, Off(logical), logical, options);
}

void MMU_TranslateOneEntry(const ParAddress &logical, ParAddress *physicalOut, std::uint32_t *bytesLeftOut,
                           std::uint32_t *blockStartOut, std::uint32_t options) {
    MMU_TranslateThroughEntry(St().oneEntry, logical, physicalOut, bytesLeftOut, blockStartOut, options);
}

void MMU_TranslateThroughEntry(MmuTranslationEntry &e, const ParAddress &logical, ParAddress *physicalOut,
                               std::uint32_t *bytesLeftOut, std::uint32_t *blockStartOut,
                               std::uint32_t options) {
    if (!MMU_OneEntryValid(e, logical, options))
        MMU_TranslateCached(&e, logical, options);
    const std::uint32_t offset = Off(logical);
    if (e.physical.access == 0xFFFFFFFFu) {
        *physicalOut = ParAddress{St().linearMask, 0, 0};
        // A failure made earlier reports the status that was current then.
        if (static_cast<int>(e.status) != EMU_TargetStatus().code)
            EMU_SetError(static_cast<int>(e.status));
    } else {
        *physicalOut = ParAddress{std::uint32_t(Off(e.physical) + (offset - e.start)), e.physical.access,
                                  e.physical.attribute};
    }
    std::uint32_t left = e.end - offset + 1;
    if (left == 0 || left > 0x7FFFFFFFu)
        left = kWholeBlock;
    if (bytesLeftOut)
        *bytesLeftOut = left;
    if (blockStartOut)
        *blockStartOut = e.start;
}

std::uint32_t MMU_TranslateForAccess(const ParAddress &logical, ParAddress *physicalOut1,
                                     ParAddress *physicalOut2, std::uint32_t *bytesLeftOut) {
    ParAddress physical;
    std::uint32_t left = 0;
    MMU_TranslateOneEntry(logical, &physical, &left, nullptr,
                          static_cast<std::uint32_t>(Seam().tableWalkMode));
    if (physicalOut1)
        *physicalOut1 = physical;
    if (physicalOut2)
        *physicalOut2 = physical;
    left = std::min(left, kWholeBlock);
    if (bytesLeftOut)
        *bytesLeftOut = left;
    return left;
}

int MMU_PhysicalToLogical(const ParAddress &physical, ParAddress *logicalOut) {
    TranslationState &s = St();
    *logicalOut = physical;
    if (!(physical.access & TRANS_PHYSICAL))
        return 0;
    if (!Seam().translationEnabled) {
        logicalOut->access &= ~TRANS_PHYSICAL;
        return 0;
    }
    const std::vector<TranslationListEntry *> &index = TRANS_PhysicalIndex();
    if (index.empty())
        return -1;
    const std::uint32_t offset = Off(physical);
    auto covers = [offset](const TranslationListEntry *e) {
        return Off(e->physicalStart) <= offset && offset <= Off(e->physicalEnd);
    };
    int used = -1;
    std::size_t pos = 0;
    for (int k = 0; k < 2; ++k) {
        const ReverseSlot &r = s.reverse[static_cast<std::size_t>(k)];
        if (r.position >= 0 && static_cast<std::size_t>(r.position) < index.size() &&
            r.access == physical.access && r.machine == physical.attribute &&
            covers(index[static_cast<std::size_t>(r.position)])) {
            used = k;
            pos = static_cast<std::size_t>(r.position);
            break;
        }
    }
    if (used < 0) {
        const auto after =
            std::partition_point(index.begin(), index.end(), [offset](const TranslationListEntry *e) {
                return Off(e->physicalStart) <= offset;
            });
        if (after != index.begin()) {
            const std::uint32_t start = Off((*(after - 1))->physicalStart);
            pos = BackToFirst(
                index, static_cast<std::size_t>(after - index.begin()) - 1,
                [start](const TranslationListEntry *e) { return Off(e->physicalStart) == start; });
        }
    }
    for (std::size_t i = pos; i < index.size(); ++i) {
        const TranslationListEntry *e = index[i];
        if (Off(e->physicalStart) > offset)
            return -1;
        if (Off(e->physicalEnd) < offset)
            continue;
        if (TRANS_HasExplicitClass(e->physicalStart.access) &&
            ((e->physicalStart.access ^ physical.access) & 0x3F100000u) != 0)
            continue;
        logicalOut->address = std::uint32_t(Off(e->logicalStart) + (offset - Off(e->physicalStart)));
        if (TRANS_HasExplicitClass(e->physicalStart.access) ||
            TRANS_HasExplicitClass(e->logicalStart.access)) {
            logicalOut->access = (physical.access & 0x80000000u) | e->logicalStart.access;
            logicalOut->attribute = e->logicalStart.attribute;
        } else {
            logicalOut->access = (physical.access & 0xBFFF0000u) | (e->logicalStart.access & 0xFFFFu);
        }
        s.lastFound = e;
        const int slot = used >= 0 ? used : s.reverseNext;
        s.reverse[static_cast<std::size_t>(slot)] =
            ReverseSlot{physical.access, physical.attribute, static_cast<int>(i)};
        s.reverseNext = 1 - slot;
        return 0;
    }
    return -1;
}

void MMU_RegisterTranslationSeam() {
    MmuMemorySeam &seam = Seam();
    seam.translatePage = [](const ParAddress &address, int mode, std::uint64_t *logicalStart,
                            std::uint64_t *logicalEnd, ParAddress *physicalStart) {
        MmuTranslationEntry entry;
        MMU_TranslateCached(&entry, address, static_cast<std::uint32_t>(mode));
        if (entry.physical.access == 0xFFFFFFFFu)
            return false;
        *logicalStart = entry.start;
        *logicalEnd = entry.end;
        *physicalStart = entry.physical;
        return true;
    };
    seam.listCount = TRANS_GetEntryCount;
    seam.listEntry = TRANS_GetEntry;
    seam.physicalToLogical = MMU_PhysicalToLogical;
}
