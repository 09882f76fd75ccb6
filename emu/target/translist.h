// The debugger's own table of address translations (the static translation list), the COMMON
// ranges whose addresses belong to every address space, and the space-ID table that names the
// address space of a page-table base.
#pragma once

#include <cstdint>
#include <vector>

#include "cmd/par/address.h"

struct TranslationListEntry {
    ParAddress logicalStart, logicalEnd; // inclusive
    ParAddress physicalStart, physicalEnd;
    std::uint8_t origin = 0; // 0 deleted, 1 both directions, 2 logical to physical, 3 physical to logical
    std::uint32_t type = 0;  // 0 translate, 1 transparent, 2 protected
};

struct CommonRange {
    ParAddress start, end;
};

struct SpaceIdRecord {
    std::uint32_t spaceId = 0;
    std::uint32_t pageTableBase = 0;
    std::uint8_t active = 0;
};

// An address space as the OS awareness reports it.
struct TransAwarenessSpace {
    std::uint32_t spaceId = 0;
    std::uint32_t pageTableBase = 0;
};

// originKind 0, 1, 2: both directions, logical to physical only, physical to logical only. The
// physical start's access word 0xFFFFFFFE adds a protected entry, 0xFFFFFFFF a transparent one.
// The indexes stay as they are until TRANS_RebuildIndex.
int TRANS_AddEntry(const ParAddress &logicalStart, const ParAddress &logicalEnd,
                   const ParAddress &physicalStart, const ParAddress &physicalEnd, int originKind);
int TRANS_DeleteOneOverlapping(const ParAddress &start, const ParAddress &end);
void TRANS_RebuildIndex();
void TRANS_FreeList();
// Removes duplicates, cuts physical overlaps apart and joins neighbours that continue each other.
void TRANS_Cleanup();

int TRANS_CommonAdd(const ParAddress &start, const ParAddress &end);
void TRANS_CommonClear();
const std::vector<CommonRange> &TRANS_CommonRanges();

int TRANS_SpaceIdAdd(std::uint32_t spaceId, std::uint32_t pageTableBase);
void TRANS_SpaceIdRebuildIndex();
void TRANS_SpaceIdDeactivate(std::uint32_t spaceId);
void TRANS_SpaceIdFromAwareness(bool skipRepeats);
std::uint32_t TRANS_SpaceIdOfPageTable(std::uint32_t pageTableBase, std::uint32_t defaultId);
// The address spaces the OS awareness knows. Null: no OS awareness, no spaces.
void TRANS_RegisterAwarenessSpaces(std::vector<TransAwarenessSpace> (*spaces)());

int TRANS_GetEntryCount();
// Negative indexes count from the end. The type of the item, 0x80 for a COMMON range, -1 for none.
int TRANS_GetEntry(int index, ParAddress *startOut, ParAddress *endOut, ParAddress *physicalOut);

// The sorted indexes the lookups search (no deleted entries after a rebuild).
const std::vector<TranslationListEntry *> &TRANS_LogicalIndex();
const std::vector<TranslationListEntry *> &TRANS_PhysicalIndex();

// Attribute-word rules shared with the translation.
constexpr std::uint32_t TRANS_NO_CLASS = 0x3F100000u; // class bits of an address with no explicit class
constexpr std::uint32_t TRANS_PHYSICAL = 0x40000000u;
constexpr std::uint32_t TRANS_NOSPACEID = 0x100u;
inline bool TRANS_HasExplicitClass(std::uint32_t access) {
    return ((access >> 16) & 0xFu) == 9 || ((access & 0x100000u) == 0 && (access & 0x3FFF0000u) != 0);
}
inline bool TRANS_InCommon(std::uint32_t offset) {
    for (const CommonRange &r : TRANS_CommonRanges()) {
        if (offset < r.start.address)
            return false;
        if (offset <= r.end.address)
            return true;
    }
    return false;
}
