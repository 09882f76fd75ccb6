// The memory attribute map: one sorted list of disjoint ranges that always covers the whole
// address space, each with the attribute bits the MAP commands set. The access layer asks for the
// attributes of an address on every access, so the answer comes from a one-range cache, and the
// layer does not ask at all while no attribute changes what it sends. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd/par/address.h"

struct CBF_entry;

// MapAttribute: the attribute bits of a range.
enum MapAttribute : std::uint32_t {
    MAP_ATTR_BUS_WIDTH = 0xF, // bus width in bytes (a value, not a bit)
    MAP_ATTR_WORD = 0x10,
    MAP_ATTR_PAGE = 0x20,
    MAP_ATTR_FRAG = 0x40,
    MAP_ATTR_GAP = 0x80,
    MAP_ATTR_BONCHIP = 0x100,
    MAP_ATTR_ROM = 0x200,
    MAP_ATTR_VMREAD = 0x800,
    MAP_ATTR_UPDATE_ONCE = 0x8000,
    MAP_ATTR_MONITOR = 0x100000,
    MAP_ATTR_OPFETCH = 0x200000,
    MAP_ATTR_VOLATILE = 0x400000,
    MAP_ATTR_PROTECT = 0x800000,
    MAP_ATTR_INITVAR = 0x8000000,
    MAP_ATTR_CONST = 0x20000000,
    MAP_ATTR_DENY_ACCESS = 0x40000000,
};
// The emulation-memory kinds; only a MAP.Rom range keeps the last four.
inline constexpr std::uint32_t MAP_ATTR_EMULATION_KINDS = 0x2F0;
// Attribute codes that set a value of the range instead of flags.
inline constexpr std::uint32_t MAP_CODE_ADDRESS_DELAY = 0xF0000001;
inline constexpr std::uint32_t MAP_CODE_WAIT = 0xF0000002;
// The map's own access word; its space word is 0.
inline constexpr std::uint32_t MAP_ACCESS_WORD = 0x3F100000;
inline constexpr std::uint64_t MAP_HIGHEST_OFFSET = 0xFFFFFFFFu;
// What the attribute queries report as bytes to the end of a range at most.
inline constexpr std::uint32_t MAP_MAX_BYTES_TO_END = 0x40000000;

struct MapRange {
    ParAddress start;
    ParAddress end; // inclusive
    std::uint32_t mappedOffset = 0;
    std::uint32_t flags = 0;
    std::uint32_t changed = 0;
    std::uint32_t addressDelay = 0;
    std::uint32_t waitStates = 0;
    std::int32_t group = 0;
    std::uint32_t bank = 0;
    std::uint32_t moduleCount = 0;
    std::uint32_t sizeIndex = 0;
    std::uint32_t configCode = 0;
    std::uint32_t firstHalf = 0;
    std::uint32_t used = 0;
};

// Whether any range uses an attribute; recomputed by every commit.
struct MapSummary {
    bool onchip = false, opfetch = false, volatileMemory = false, constant = false, initVar = false;
    bool updateOnce = false, monitor = false, vmread = false, denyAccess = false;
    bool addressDelay = false, waitStates = false, busWidth = false;
    // Some range is volatile, VMREAD, deny-access or has a bus width.
    bool affectsAccesses = false;
};

// What the commit reaches of the layers above: the breakpoint commit and the simulator's memory
// model. Null: nothing to commit, no back end to tell.
struct MapSeam {
    int (*commitBreakpoints)() = nullptr;
    void (*handToBackEnd)(const std::vector<MapRange> &ranges) = nullptr;
    // Emulation-memory modules exist (unlocks MAP.Rom and its kin). Null: none.
    bool (*emulationModulesPresent)() = nullptr;
};
MapSeam &MAP_Seam();

// What MAP_ApplyAttribute needs beyond the bits: the value of MAP.WAIT, MAP.PAGE, MAP.FRAG and
// MAP.GAP and the base of MAP.FRAG.
struct MapApplyValues {
    std::uint32_t value = 0;
    std::uint32_t base = 0;
};

// Empties the map and inserts one whole-space range without attributes; commits.
void MAP_Reset();
// Sets bits under the mask code (flags = bits | (flags & ~code)) on [from, to], or on the whole
// space, splitting the ranges at the bounds; commits.
void MAP_ApplyAttribute(bool wholeSpace, std::uint64_t from, std::uint64_t to, std::uint32_t code,
                        std::uint32_t bits, const MapApplyValues &values = {});
void MAP_Commit();

// The ranges in address order, and the index of the one holding an offset (-1: none).
const std::vector<MapRange> &MAP_Ranges();
int MAP_FindRange(std::uint64_t offset);
const MapSummary &MAP_Summary();

// The flags of the range holding the address's offset; 0 when none holds it.
std::uint32_t EMU_GetMapAttributes(const ParAddress &address);
// As above and, where asked, the bytes from the address to the end of its range (at most
// MAP_MAX_BYTES_TO_END), the start offset of the range, its wait states and address delay.
std::uint32_t EMU_GetMapAttributesEx(const ParAddress &address, std::uint32_t *bytesToEnd,
                                     std::uint64_t *rangeStart, std::uint32_t *waitStates,
                                     std::uint32_t *addressDelay);
// Only when some range is volatile: whether the address lies in one.
bool MAP_IsVolatile(const ParAddress &address);
// The access layer's query: nothing while no attribute affects accesses.
std::uint32_t MAP_AccessAttributes(const ParAddress &address, std::uint32_t *bytesToEnd);

// The lines of the stored settings that recreate the map.
std::vector<std::string> MAP_SettingsLines();

// The map window (MAP.List): its header and the line of a range.
std::string MAP_ListHeader();
std::string MAP_ListRow(int index);
int MAP_CmdList(std::intptr_t);

CBF_entry *MAP_CommandTable();

void MAP_ResetState();
