#include "emu/target/translist.h"

#include <algorithm>
#include <deque>
#include <new>

#include "emu/target/translation.h"
#include "emu/targetmemory.h"
#include "host/zrtl/resetreg.h"

namespace {

struct TransListState {
    // A deque keeps entries in place as the list grows: the indexes point into it.
    std::deque<TranslationListEntry> entries;
    std::vector<TranslationListEntry *> logicalIndex, physicalIndex;
    std::vector<CommonRange> commons;
    std::vector<SpaceIdRecord> spaceIds;
    std::vector<std::size_t> spaceIdIndex; // active records by space ID
    std::vector<TransAwarenessSpace> (*awarenessSpaces)() = nullptr;
};

TransListState &St() {
    static TransListState state;
    return state;
}

void ResetTransList() {
    St() = TransListState{};
}
QVX_REGISTER_RESET(ResetTransList, QVX_RESET_SUBSYSTEM)

std::uint32_t Off(const ParAddress &a) {
    return static_cast<std::uint32_t>(a.address);
}

// Space IDs count in the search only under the MMUSPACES option.
std::uint32_t SortSpace(const TranslationListEntry *e) {
    return MMU_MmuSpaces() ? (e->logicalStart.access & 0xFFFFu) : 0u;
}

bool LogicalBefore(const TranslationListEntry *a, const TranslationListEntry *b) {
    if (MMU_SpaceIdMode()) {
        const bool aNoClass = (a->logicalStart.access & 0x3FFF0000u) == TRANS_NO_CLASS;
        const bool bNoClass = (b->logicalStart.access & 0x3FFF0000u) == TRANS_NO_CLASS;
        if (aNoClass != bNoClass)
            return aNoClass;
        if (SortSpace(a) != SortSpace(b))
            return SortSpace(a) < SortSpace(b);
    }
    return Off(a->logicalStart) < Off(b->logicalStart);
}

bool PhysicalBefore(const TranslationListEntry *a, const TranslationListEntry *b) {
    if (Off(a->physicalStart) != Off(b->physicalStart))
        return Off(a->physicalStart) < Off(b->physicalStart);
    return Off(a->logicalStart) < Off(b->logicalStart);
}

void MarkCommon(ParAddress *a, const ParAddress &words) {
    a->access = (words.access & 0xC000FFFFu) | TRANS_NO_CLASS;
    a->attribute = words.attribute | TRANS_NOSPACEID;
}

void MergeCommons(std::vector<CommonRange> &r) {
    std::size_t i = 0;
    while (i + 1 < r.size()) {
        if (Off(r[i].end) == 0xFFFFFFFFu || std::uint64_t(Off(r[i].end)) + 1 >= Off(r[i + 1].start)) {
            r[i].end.address = std::max(Off(r[i].end), Off(r[i + 1].end));
            r.erase(r.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
}

const ParAddress kNoAddress{0xFFFFFFFFu, 0, 0};

} // namespace

int TRANS_AddEntry(const ParAddress &logicalStart, const ParAddress &logicalEnd,
                   const ParAddress &physicalStart, const ParAddress &physicalEnd, int originKind) {
    TranslationListEntry entry;
    entry.type = physicalStart.access == 0xFFFFFFFEu ? 2 : physicalStart.access == 0xFFFFFFFFu ? 1 : 0;
    entry.logicalStart = logicalStart;
    entry.logicalEnd = logicalEnd;
    entry.physicalStart = physicalStart;
    entry.physicalEnd = physicalEnd;
    entry.logicalStart.access &= 0x3FFFFFFFu;
    entry.logicalEnd.access = entry.logicalStart.access;
    entry.logicalEnd.attribute = entry.logicalStart.attribute;
    // Each end of the range on its own: an entry may start inside a COMMON range and end outside.
    if (TRANS_InCommon(Off(entry.logicalStart)))
        entry.logicalStart.access &= 0xFFFF0000u;
    if (TRANS_InCommon(Off(entry.logicalEnd)))
        entry.logicalEnd.access &= 0xFFFF0000u;
    entry.physicalStart.access = ((entry.physicalStart.access & 0x7FFFFFFFu) | TRANS_PHYSICAL) & 0xFFFF0000u;
    entry.physicalStart.attribute &= 0x0000FFFFu;
    entry.physicalEnd.access = entry.physicalStart.access;
    entry.physicalEnd.attribute = entry.physicalStart.attribute;
    entry.origin = static_cast<std::uint8_t>(originKind + 1);
    try {
        St().entries.push_back(entry);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 1;
}

int TRANS_DeleteOneOverlapping(const ParAddress &start, const ParAddress &end) {
    TransListState &s = St();
    for (const auto *index : {&s.logicalIndex, &s.physicalIndex}) {
        for (TranslationListEntry *e : *index) {
            if (e->origin == 0 || Off(e->logicalStart) > Off(end) || Off(e->logicalEnd) < Off(start))
                continue;
            if (MMU_SpaceIdMode() && (e->logicalStart.access & 0xFFFFu) != (start.access & 0xFFFFu))
                continue;
            if (TRANS_HasExplicitClass(e->logicalStart.access) &&
                ((e->logicalStart.access ^ start.access) & 0x3F100000u) != 0)
                continue;
            e->origin = 0;
            return 1;
        }
    }
    return 0;
}

void TRANS_RebuildIndex() {
    MMU_FlushTranslationCache(false);
    TransListState &s = St();
    s.logicalIndex.clear();
    s.physicalIndex.clear();
    for (TranslationListEntry &e : s.entries) {
        if (e.origin == 1 || e.origin == 2)
            s.logicalIndex.push_back(&e);
        if (e.type == 0 && (e.origin == 1 || e.origin == 3))
            s.physicalIndex.push_back(&e);
    }
    // Stable, so that of two entries with the same start the older one is found first.
    std::stable_sort(s.logicalIndex.begin(), s.logicalIndex.end(), LogicalBefore);
    std::stable_sort(s.physicalIndex.begin(), s.physicalIndex.end(), PhysicalBefore);
}

void TRANS_FreeList() {
    TransListState &s = St();
    s.entries.clear();
    s.logicalIndex.clear();
    s.physicalIndex.clear();
    MMU_FlushTranslationCache(false);
}

namespace {

bool SameWords(const TranslationListEntry *a, const TranslationListEntry *b) {
    return a->logicalStart.access == b->logicalStart.access &&
           a->logicalStart.attribute == b->logicalStart.attribute &&
           a->physicalStart.access == b->physicalStart.access &&
           a->physicalStart.attribute == b->physicalStart.attribute;
}

ParAddress At(const ParAddress &words, std::uint32_t offset) {
    return ParAddress{offset, words.access, words.attribute};
}

// After a pass that changed the list, the memory caches and the indexes follow it.
void AfterChange() {
    if (const auto invalidate = MMU_TargetMemorySeam().invalidateCaches)
        invalidate();
    TRANS_RebuildIndex();
}

// Runs passes over neighbours in an index until one changes nothing (at most 1000).
template <class Pair>
void Passes(const std::vector<TranslationListEntry *> &(*index)(), int limit, Pair pair) {
    for (int pass = 0; pass < limit; ++pass) {
        bool changed = false;
        const std::vector<TranslationListEntry *> entries = index();
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
            TranslationListEntry *a = entries[i], *b = entries[i + 1];
            if (a->origin != 0 && b->origin != 0 && SameWords(a, b))
                changed |= pair(a, b);
        }
        if (!changed)
            return;
        AfterChange();
    }
}

// b reaches beyond a in physical memory: b starts behind a, and the logical part that lay over a
// stays reachable from the logical side only.
void CutFront(const TranslationListEntry *a, TranslationListEntry *b) {
    const std::uint32_t cut = Off(a->physicalEnd) + 1 - Off(b->physicalStart);
    const ParAddress oldLogical = b->logicalStart, oldPhysical = b->physicalStart;
    b->physicalStart.address = Off(b->physicalStart) + cut;
    b->logicalStart.address = Off(b->logicalStart) + cut;
    if (Off(b->physicalEnd) + 1 == Off(b->physicalStart))
        b->origin = 0;
    TRANS_AddEntry(oldLogical, At(oldLogical, Off(b->logicalStart) - 1), oldPhysical,
                   At(oldPhysical, Off(a->physicalEnd)), 1);
}

// b lies inside a in physical memory: a ends before b, its tail comes back as an entry of its own
// and the logical part that lay over b stays reachable from the logical side only.
void CutAround(TranslationListEntry *a, const TranslationListEntry *b) {
    const std::uint32_t oldPhysicalEnd = Off(a->physicalEnd), oldLogicalEnd = Off(a->logicalEnd);
    const std::uint32_t shrink = oldPhysicalEnd - (Off(b->physicalStart) - 1);
    a->physicalEnd.address = Off(b->physicalStart) - 1;
    a->logicalEnd.address = oldLogicalEnd - shrink;
    if (Off(a->physicalEnd) + 1 == Off(a->physicalStart))
        a->origin = 0;
    if (Off(b->physicalEnd) < oldPhysicalEnd)
        TRANS_AddEntry(
            At(a->logicalStart, Off(a->logicalStart) + (Off(b->physicalEnd) + 1 - Off(a->physicalStart))),
            At(a->logicalStart, oldLogicalEnd), At(a->physicalStart, Off(b->physicalEnd) + 1),
            At(a->physicalStart, oldPhysicalEnd), 0);
    const std::uint32_t overStart = Off(a->logicalEnd) + 1;
    const std::uint32_t overEnd = overStart + (Off(b->physicalEnd) - Off(b->physicalStart));
    if (overEnd >= overStart)
        TRANS_AddEntry(At(a->logicalStart, overStart), At(a->logicalStart, overEnd), b->physicalStart,
                       b->physicalEnd, 1);
}

} // namespace

void TRANS_Cleanup() {
    Passes(TRANS_LogicalIndex, 1000, [](TranslationListEntry *a, TranslationListEntry *b) {
        if (Off(a->logicalEnd) < Off(b->logicalStart) || Off(a->logicalEnd) < Off(b->logicalEnd))
            return false;
        b->origin = 0;
        return true;
    });
    Passes(TRANS_PhysicalIndex, 1000, [](TranslationListEntry *a, TranslationListEntry *b) {
        if (Off(a->physicalEnd) < Off(b->physicalStart))
            return false;
        if (Off(a->physicalEnd) < Off(b->physicalEnd))
            CutFront(a, b);
        else
            CutAround(a, b);
        return true;
    });
    Passes(TRANS_LogicalIndex, 1, [](TranslationListEntry *a, TranslationListEntry *b) {
        if (a->origin != b->origin || Off(a->logicalEnd) + 1 != Off(b->logicalStart) ||
            Off(a->physicalEnd) + 1 != Off(b->physicalStart) || Off(b->physicalStart) == 0)
            return false;
        a->origin = 0;
        b->logicalStart.address = Off(a->logicalStart);
        b->physicalStart.address = Off(a->physicalStart);
        return true;
    });
}

const std::vector<TranslationListEntry *> &TRANS_LogicalIndex() {
    return St().logicalIndex;
}
const std::vector<TranslationListEntry *> &TRANS_PhysicalIndex() {
    return St().physicalIndex;
}

int TRANS_CommonAdd(const ParAddress &start, const ParAddress &end) {
    CommonRange range{start, end};
    MarkCommon(&range.start, start);
    MarkCommon(&range.end, start);
    std::vector<CommonRange> &r = St().commons;
    try {
        const bool aboveAll = r.empty() || (Off(r.back().end) != 0xFFFFFFFFu &&
                                            Off(start) > std::uint64_t(Off(r.back().end)) + 1);
        if (aboveAll) {
            r.push_back(range);
            return 1;
        }
        bool placed = false;
        for (std::size_t i = 0; i < r.size() && !placed; ++i) {
            if (std::uint64_t(Off(r[i].end)) + 1 < Off(start) && Off(r[i].end) < Off(end))
                continue;
            if (Off(r[i].start) > std::uint64_t(Off(end)) + 1) {
                r.insert(r.begin() + static_cast<std::ptrdiff_t>(i), range);
            } else {
                r[i].start.address = std::min(Off(r[i].start), Off(start));
                r[i].end.address = std::max(Off(r[i].end), Off(end));
            }
            placed = true;
        }
        if (!placed)
            r.push_back(range);
        MergeCommons(r);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 1;
}

void TRANS_CommonClear() {
    St().commons.clear();
    St().commons.shrink_to_fit();
}

const std::vector<CommonRange> &TRANS_CommonRanges() {
    return St().commons;
}

int TRANS_SpaceIdAdd(std::uint32_t spaceId, std::uint32_t pageTableBase) {
    try {
        St().spaceIds.push_back(SpaceIdRecord{spaceId & 0xFFFFu, pageTableBase, 1});
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 1;
}

void TRANS_SpaceIdRebuildIndex() {
    TransListState &s = St();
    s.spaceIdIndex.clear();
    for (std::size_t i = 0; i < s.spaceIds.size(); ++i)
        if (s.spaceIds[i].active)
            s.spaceIdIndex.push_back(i);
    std::stable_sort(s.spaceIdIndex.begin(), s.spaceIdIndex.end(), [&s](std::size_t a, std::size_t b) {
        return s.spaceIds[a].spaceId < s.spaceIds[b].spaceId;
    });
}

void TRANS_SpaceIdDeactivate(std::uint32_t spaceId) {
    TransListState &s = St();
    for (std::size_t i : s.spaceIdIndex) {
        SpaceIdRecord &r = s.spaceIds[i];
        if (r.active && r.spaceId == spaceId) {
            r.active = 0;
            return;
        }
    }
}

void TRANS_RegisterAwarenessSpaces(std::vector<TransAwarenessSpace> (*spaces)()) {
    St().awarenessSpaces = spaces;
}

void TRANS_SpaceIdFromAwareness(bool skipRepeats) {
    TransListState &s = St();
    s.spaceIds.clear();
    s.spaceIdIndex.clear();
    const std::vector<TransAwarenessSpace> spaces =
        s.awarenessSpaces ? s.awarenessSpaces() : std::vector<TransAwarenessSpace>{};
    const std::size_t taken = std::min<std::size_t>(spaces.size(), 3072);
    for (std::size_t i = 0; i < taken; ++i) {
        const std::uint32_t id = spaces[i].spaceId == 0xFFFFu ? 0u : spaces[i].spaceId;
        if (skipRepeats && !s.spaceIds.empty() && s.spaceIds.back().spaceId == id &&
            s.spaceIds.back().pageTableBase == spaces[i].pageTableBase)
            continue;
        if (TRANS_SpaceIdAdd(id, spaces[i].pageTableBase) != 1)
            break;
    }
    TRANS_SpaceIdRebuildIndex();
}

std::uint32_t TRANS_SpaceIdOfPageTable(std::uint32_t pageTableBase, std::uint32_t defaultId) {
    TransListState &s = St();
    if (!s.spaceIds.empty()) {
        for (std::size_t i : s.spaceIdIndex)
            if (s.spaceIds[i].active && s.spaceIds[i].pageTableBase == pageTableBase)
                return s.spaceIds[i].spaceId;
        return 0;
    }
    const std::vector<TransAwarenessSpace> spaces =
        s.awarenessSpaces ? s.awarenessSpaces() : std::vector<TransAwarenessSpace>{};
    if (!spaces.empty() && spaces.front().pageTableBase != 0) {
        for (const TransAwarenessSpace &space : spaces)
            if (space.pageTableBase == pageTableBase)
                return space.spaceId;
        return 0;
    }
    return defaultId & 0xFFFFu;
}

int TRANS_GetEntryCount() {
    return static_cast<int>(St().logicalIndex.size() + St().commons.size());
}

int TRANS_GetEntry(int index, ParAddress *startOut, ParAddress *endOut, ParAddress *physicalOut) {
    const TransListState &s = St();
    const int n = static_cast<int>(s.logicalIndex.size());
    const int count = TRANS_GetEntryCount();
    if (index < 0)
        index += count;
    if (index >= 0 && index < n) {
        const TranslationListEntry *e = s.logicalIndex[static_cast<std::size_t>(index)];
        *startOut = e->logicalStart;
        *endOut = e->logicalEnd;
        *physicalOut = e->physicalStart;
        return static_cast<int>(e->type);
    }
    if (index >= n && index < count) {
        const CommonRange &r = s.commons[static_cast<std::size_t>(index - n)];
        *startOut = r.start;
        *endOut = r.end;
        *physicalOut = kNoAddress;
        return 0x80;
    }
    *startOut = *endOut = *physicalOut = kNoAddress;
    return -1;
}
