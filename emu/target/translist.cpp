#include "emu/target/translist.h"

#include <algorithm>
#include <deque>
#include <new>

#include "emu/target/translation.h"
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
