#include "emu/target/map.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "cmd/cmdtable.h"
#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/par/result.h"
#include "emu/argparse.h"
#include "emu/target/cores.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/target/translation.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/zrtl/resetreg.h"

namespace {

struct AttributeCache {
    std::uint32_t access = 0xFFFFFFFFu, space = 0xFFFFFFFFu;
    std::uint64_t start = 0, end = 0;
    std::uint32_t flags = 0, waitStates = 0, addressDelay = 0;
};

struct MapState {
    std::vector<MapRange> ranges; // sorted by start, disjoint, covering the whole space
    MapSummary summary;
    int lastFound = -1;
    AttributeCache cache;
    // The group values of the emulation-memory commands other than FRAG and GAP count down for the
    // program's lifetime, so they survive the reset.
    MapSeam seam;
};
MapState g_map;
std::int32_t g_nextGroup = -1;

std::uint64_t Masked(std::uint64_t offset) {
    return offset & MAP_HIGHEST_OFFSET;
}

MapRange WholeSpace() {
    MapRange r;
    r.start = ParAddress{0, MAP_ACCESS_WORD, 0};
    r.end = ParAddress{MAP_HIGHEST_OFFSET, MAP_ACCESS_WORD, 0};
    r.used = 1;
    return r;
}

// The ranges are kept in address order as they are cut and merged, so the index is the list
// itself; what a rebuild must do is forget the cached answers.
void RebuildIndex() {
    g_map.lastFound = -1;
    g_map.cache.access = g_map.cache.space = 0xFFFFFFFFu;
}

// Cuts the range holding at so that a range starts there; nothing when one already does.
void SplitAt(std::uint64_t at) {
    const int i = MAP_FindRange(at);
    if (i < 0 || g_map.ranges[static_cast<std::size_t>(i)].start.address == at)
        return;
    MapRange tail = g_map.ranges[static_cast<std::size_t>(i)];
    MapRange &head = g_map.ranges[static_cast<std::size_t>(i)];
    const auto distance = static_cast<std::uint32_t>(at - head.start.address);
    head.end.address = at - 1;
    tail.start.address = at;
    tail.mappedOffset += distance;
    g_map.ranges.insert(g_map.ranges.begin() + i + 1, tail);
    RebuildIndex();
}

bool Mergeable(const MapRange &a, const MapRange &b) {
    return a.end.address + 1 == b.start.address && a.start.access == b.start.access &&
           a.start.attribute == b.start.attribute && a.flags == b.flags &&
           a.mappedOffset + static_cast<std::uint32_t>(b.start.address - a.start.address) == b.mappedOffset &&
           a.group == b.group && a.bank == b.bank && a.addressDelay == b.addressDelay &&
           a.waitStates == b.waitStates;
}

void Summarise() {
    MapSummary s;
    for (const MapRange &r : g_map.ranges) {
        const std::uint32_t f = r.flags;
        s.onchip |= (f & MAP_ATTR_BONCHIP) != 0;
        s.opfetch |= (f & MAP_ATTR_OPFETCH) != 0;
        s.volatileMemory |= (f & MAP_ATTR_VOLATILE) != 0;
        s.constant |= (f & MAP_ATTR_CONST) != 0;
        s.initVar |= (f & MAP_ATTR_INITVAR) != 0;
        s.updateOnce |= (f & MAP_ATTR_UPDATE_ONCE) != 0;
        s.monitor |= (f & MAP_ATTR_MONITOR) != 0;
        s.vmread |= (f & MAP_ATTR_VMREAD) != 0;
        s.denyAccess |= (f & MAP_ATTR_DENY_ACCESS) != 0;
        s.addressDelay |= r.addressDelay != 0;
        s.waitStates |= r.waitStates != 0;
        s.busWidth |= (f & MAP_ATTR_BUS_WIDTH) != 0;
    }
    s.affectsAccesses = s.volatileMemory || s.vmread || s.denyAccess || s.busWidth;
    g_map.summary = s;
}

std::uint32_t BytesToEnd(std::uint64_t offset, std::uint64_t end) {
    if (end >= MAP_HIGHEST_OFFSET)
        return MAP_MAX_BYTES_TO_END;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(end - offset + 1, MAP_MAX_BYTES_TO_END));
}

bool SimulatorBackEnd() {
    return (EMU_InterfaceFlags() & (EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE)) != 0;
}

} // namespace

MapSeam &MAP_Seam() {
    return g_map.seam;
}

const std::vector<MapRange> &MAP_Ranges() {
    return g_map.ranges;
}

const MapSummary &MAP_Summary() {
    return g_map.summary;
}

int MAP_FindRange(std::uint64_t offset) {
    const std::vector<MapRange> &rs = g_map.ranges;
    const int n = static_cast<int>(rs.size());
    // Accesses walk memory upwards: the last range or its successor answers most queries.
    if (g_map.lastFound >= 0 && g_map.lastFound < n &&
        rs[static_cast<std::size_t>(g_map.lastFound)].start.address <= offset) {
        const MapRange &last = rs[static_cast<std::size_t>(g_map.lastFound)];
        if (last.end.address >= offset)
            return g_map.lastFound;
        if (g_map.lastFound + 1 >= n)
            return -1;
        const MapRange &next = rs[static_cast<std::size_t>(g_map.lastFound + 1)];
        if (next.start.address <= offset && next.end.address >= offset)
            return ++g_map.lastFound;
    }
    auto it = std::upper_bound(rs.begin(), rs.end(), offset,
                               [](std::uint64_t o, const MapRange &r) { return o < r.start.address; });
    if (it == rs.begin())
        return -1;
    --it;
    g_map.lastFound = static_cast<int>(it - rs.begin());
    if (it->end.address >= offset)
        return g_map.lastFound;
    return -1;
}

std::uint32_t EMU_GetMapAttributesEx(const ParAddress &address, std::uint32_t *bytesToEnd,
                                     std::uint64_t *rangeStart, std::uint32_t *waitStates,
                                     std::uint32_t *addressDelay) {
    const std::uint64_t offset = Masked(address.address);
    AttributeCache &c = g_map.cache;
    if (!(c.access == address.access && c.space == address.attribute && offset >= c.start &&
          offset <= c.end)) {
        c.access = address.access;
        c.space = address.attribute;
        const int i = MAP_FindRange(offset);
        if (i < 0) {
            c.start = 0;
            c.end = ~std::uint64_t{0};
            c.flags = c.waitStates = c.addressDelay = 0;
        } else {
            const MapRange &r = g_map.ranges[static_cast<std::size_t>(i)];
            c.start = r.start.address;
            c.end = r.end.address;
            c.flags = r.flags;
            c.waitStates = r.waitStates;
            c.addressDelay = r.addressDelay;
        }
    }
    if (bytesToEnd)
        *bytesToEnd = BytesToEnd(offset, c.end);
    if (rangeStart)
        *rangeStart = c.start;
    if (waitStates)
        *waitStates = c.waitStates;
    if (addressDelay)
        *addressDelay = c.addressDelay;
    return c.flags;
}

std::uint32_t EMU_GetMapAttributes(const ParAddress &address) {
    return EMU_GetMapAttributesEx(address, nullptr, nullptr, nullptr, nullptr);
}

bool MAP_IsVolatile(const ParAddress &address) {
    if (!g_map.summary.volatileMemory)
        return false;
    ParAddress physical = address;
    if (MMU_TargetMemorySeam().translationEnabled) {
        std::uint32_t left = 0;
        if (!EMU_TranslateForMemory(address, &physical, &left))
            return false;
    }
    return (EMU_GetMapAttributes(physical) & MAP_ATTR_VOLATILE) != 0;
}

std::uint32_t MAP_AccessAttributes(const ParAddress &address, std::uint32_t *bytesToEnd) {
    if (!g_map.summary.affectsAccesses) {
        *bytesToEnd = 0;
        return 0;
    }
    return EMU_GetMapAttributesEx(address, bytesToEnd, nullptr, nullptr, nullptr);
}

void MAP_Commit() {
    RebuildIndex();
    Summarise();
    for (MapRange &r : g_map.ranges)
        r.changed = 0;
    std::vector<MapRange> merged;
    merged.reserve(g_map.ranges.size());
    for (const MapRange &r : g_map.ranges) {
        if (!merged.empty() && Mergeable(merged.back(), r))
            merged.back().end = r.end;
        else
            merged.push_back(r);
    }
    g_map.ranges.swap(merged);
    RebuildIndex();
    // The access layer splits blocks at range ends only while some range declares a bus width.
    EmuAccessServices services = EMU_AccessServices();
    if (services.mapHasBusWidths != g_map.summary.busWidth) {
        services.mapHasBusWidths = g_map.summary.busWidth;
        EMU_SetAccessServices(services);
    }
    if (g_map.seam.commitBreakpoints)
        g_map.seam.commitBreakpoints();
    if (SimulatorBackEnd() && g_map.seam.handToBackEnd)
        g_map.seam.handToBackEnd(g_map.ranges);
}

void MAP_Reset() {
    g_map.ranges.assign(1, WholeSpace());
    MAP_Commit();
}

void MAP_ApplyAttribute(bool wholeSpace, std::uint64_t from, std::uint64_t to, std::uint32_t code,
                        std::uint32_t bits, const MapApplyValues &values) {
    if (g_map.ranges.empty())
        g_map.ranges.assign(1, WholeSpace());
    if (wholeSpace) {
        from = 0;
        to = MAP_HIGHEST_OFFSET;
    }
    from = Masked(from);
    to = Masked(to);
    if (from > to)
        return;
    SplitAt(from);
    if (to < MAP_HIGHEST_OFFSET)
        SplitAt(to + 1);

    // MAP.WORD alone leaves a range without MAP.Rom as it is; the other kinds make it a rom range.
    const bool emulation = (bits & MAP_ATTR_EMULATION_KINDS & ~std::uint32_t{MAP_ATTR_WORD}) != 0 &&
                           code < MAP_CODE_ADDRESS_DELAY;
    std::int32_t group = 0;
    if (bits & (MAP_ATTR_FRAG | MAP_ATTR_GAP))
        group = static_cast<std::int32_t>(values.value);
    else if (emulation)
        group = g_nextGroup--;
    const bool protectAllowed = SimulatorBackEnd();
    for (MapRange &r : g_map.ranges) {
        if (r.start.address < from || r.end.address > to)
            continue;
        const std::uint32_t offsetInRange =
            static_cast<std::uint32_t>(r.start.address - from) + ((bits & MAP_ATTR_FRAG) ? values.base : 0);
        if (emulation && !wholeSpace && !(r.flags & MAP_ATTR_ROM)) {
            r.flags |= MAP_ATTR_ROM;
            if (!(r.flags & MAP_ATTR_BUS_WIDTH))
                r.flags |= 1;
            r.group = group;
            r.mappedOffset = offsetInRange;
        }
        if (code == MAP_CODE_ADDRESS_DELAY) {
            r.addressDelay = values.value;
            continue;
        }
        if (code == MAP_CODE_WAIT) {
            r.waitStates = values.value;
            continue;
        }
        if ((code & MAP_ATTR_PROTECT) && !protectAllowed)
            continue;
        std::uint32_t flags = bits | (r.flags & ~code);
        if ((flags & MAP_ATTR_BUS_WIDTH) == 1 && (flags & MAP_ATTR_WORD))
            flags += 1;
        if (!(flags & MAP_ATTR_ROM))
            flags &= ~std::uint32_t{0xF0};
        r.changed |= flags ^ r.flags;
        r.flags = flags;
        if (bits & MAP_ATTR_PAGE)
            r.bank = values.value;
        if (bits & (MAP_ATTR_FRAG | MAP_ATTR_GAP)) {
            r.group = group;
            r.mappedOffset = offsetInRange;
        }
    }
    MAP_Commit();
}

std::vector<std::string> MAP_SettingsLines() {
    std::vector<std::string> lines{"MAP.RESet"};
    static const struct {
        std::uint32_t bit;
        const char *command;
    } kFlags[] = {
        {MAP_ATTR_PROTECT, "MAP.Protect "},        {MAP_ATTR_MONITOR, "MAP.MONITOR "},
        {MAP_ATTR_BONCHIP, "MAP.BOnchip "},        {MAP_ATTR_OPFETCH, "MAP.OPFetch "},
        {MAP_ATTR_VOLATILE, "MAP.VOLATILE "},      {MAP_ATTR_CONST, "MAP.CONST "},
        {MAP_ATTR_INITVAR, "MAP.InitVar "},        {MAP_ATTR_UPDATE_ONCE, "MAP.UpdateOnce "},
        {MAP_ATTR_DENY_ACCESS, "MAP.DenyAccess "},
    };
    char text[160];
    for (const MapRange &r : g_map.ranges) {
        char range[64];
        std::snprintf(range, sizeof range, "0x%" PRIX64 "--0x%" PRIX64, r.start.address, r.end.address);
        const std::string tail = range;
        const std::uint32_t f = r.flags;
        if (f & MAP_ATTR_ROM)
            lines.push_back("MAP.Rom " + tail);
        if (f & MAP_ATTR_PAGE) {
            std::snprintf(text, sizeof text, "MAP.PAGE 0x%X ", r.bank);
            lines.push_back(text + tail);
        }
        if (f & MAP_ATTR_GAP) {
            std::snprintf(text, sizeof text, "MAP.GAP 0x%X ", static_cast<std::uint32_t>(r.group));
            lines.push_back(text + tail);
        } else if (f & MAP_ATTR_FRAG) {
            std::snprintf(text, sizeof text, "MAP.FRAG 0x%X 0x%X ", static_cast<std::uint32_t>(r.group),
                          r.mappedOffset);
            lines.push_back(text + tail);
        }
        if (f & MAP_ATTR_WORD)
            lines.push_back("MAP.WORD " + tail);
        for (const auto &entry : kFlags)
            if (f & entry.bit)
                lines.push_back(entry.command + tail);
        if (r.waitStates) {
            std::snprintf(text, sizeof text, "MAP.WAIT %u. ", r.waitStates);
            lines.push_back(text + tail);
        }
        if (const std::uint32_t bus = f & MAP_ATTR_BUS_WIDTH) {
            std::snprintf(text, sizeof text, "MAP.BUS%u ", bus * 8);
            lines.push_back(text + tail);
        }
    }
    return lines;
}

// ---- commands ----

namespace {

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

struct ParsedRange {
    bool given = false;
    std::uint64_t from = 0, to = 0;
};

// The start of a range must be its own physical address while the MMU translates.
void CheckOneToOne(const ParAddress &start) {
    if (!MMU_TargetMemorySeam().translationEnabled || (start.access & 0x40000000u))
        return;
    ParAddress physical;
    std::uint32_t left = 0;
    if (!EMU_TranslateForMemory(start, &physical, &left) || Masked(physical.address) != Masked(start.address))
        CBF_Error("##emu_badaccessclass");
}

ParsedRange ParseRange() {
    ParsedRange range;
    const std::uint32_t type =
        EMU_ParseArgument(PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE | PAR_TYPE_EMPTY | EMU_ARG_ONE_RANGE, 0);
    const ParValue &v = PAR_Result().value;
    ParAddress start;
    if (type == PAR_TYPE_ADDRESS) {
        start = v.adr.Address();
        range.from = range.to = start.address;
    } else if (type == PAR_TYPE_ADDRESSRANGE) {
        start = v.adrr.elemente[0].Address();
        range.from = start.address;
        range.to = v.adrr.elemente[1].address;
    } else {
        return range;
    }
    // A range that wraps comes back as the parser's whole 64-bit space: cut to the map's 32 bits it
    // would quietly change every address.
    if (range.from > range.to || range.to > MAP_HIGHEST_OFFSET)
        CBF_ErrorAtArgument("##cbf_simplerange");
    range.given = true;
    if (start.access == 0)
        start.access = MAP_ACCESS_WORD;
    if (Executing())
        CheckOneToOne(start);
    return range;
}

int Apply(std::uint32_t code, std::uint32_t bits, const MapApplyValues &values = {}) {
    const ParsedRange range = ParseRange();
    if (!CBF_EndOfArguments())
        return 1;
    MAP_ApplyAttribute(!range.given, range.from, range.to, code, bits, values);
    return 1;
}

// The set commands pass their bit as the value; the clear commands its complement.
int CmdSet(std::intptr_t bit) {
    return Apply(static_cast<std::uint32_t>(bit), static_cast<std::uint32_t>(bit));
}
int CmdClear(std::intptr_t bit) {
    return Apply(static_cast<std::uint32_t>(bit), 0);
}
int CmdBus(std::intptr_t width) {
    return Apply(MAP_ATTR_BUS_WIDTH, static_cast<std::uint32_t>(width));
}

int CmdWait(std::intptr_t) {
    MapApplyValues values;
    values.value = static_cast<std::uint32_t>(EMU_ScanIntegerInRange("<waitstates>", 0, 0, 0xFFFF));
    return Apply(MAP_CODE_WAIT, 0, values);
}

int CmdPage(std::intptr_t) {
    MapApplyValues values;
    values.value = static_cast<std::uint32_t>(EMU_ScanIntegerInRange("<bank>", 0, 0, 0xFFFFFFFF));
    return Apply(MAP_ATTR_PAGE, MAP_ATTR_PAGE, values);
}

int CmdFrag(std::intptr_t) {
    MapApplyValues values;
    values.value = static_cast<std::uint32_t>(EMU_ScanIntegerInRange("<value>", 1, 1, 255));
    values.base = static_cast<std::uint32_t>(EMU_ScanIntegerInRange("<base>", 0, 0, 0xFFFFFFFF));
    return Apply(MAP_ATTR_FRAG | MAP_ATTR_GAP, MAP_ATTR_FRAG, values);
}

int CmdGap(std::intptr_t) {
    MapApplyValues values;
    values.value = static_cast<std::uint32_t>(EMU_ScanIntegerInRange("<value>", 1, 1, 255));
    return Apply(MAP_ATTR_FRAG | MAP_ATTR_GAP, MAP_ATTR_GAP, values);
}

int CmdMonitor(std::intptr_t) {
    const ParsedRange range = ParseRange();
    if (!CBF_EndOfArguments())
        return 1;
    // Only one monitor range: the flag leaves every other range first.
    for (MapRange &r : g_map.ranges)
        r.flags &= ~std::uint32_t{MAP_ATTR_MONITOR};
    MAP_ApplyAttribute(!range.given, range.from, range.to, MAP_ATTR_MONITOR, MAP_ATTR_MONITOR);
    return 1;
}

int CmdReset(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    MAP_Reset();
    return 1;
}

constexpr std::uint32_t kEmulationOnly = 0x200;
constexpr std::intptr_t Bit(std::uint32_t b) {
    return static_cast<std::intptr_t>(b);
}

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND, "L", "LIST", "List", 0, MAP_CmdList, nullptr, "@(=):map.list"},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, CmdReset, nullptr, "@(=):map.reset"},
    {CBF_TYPECOMMAND, "BUS8", "BUS8", "BUS8", 1, CmdBus, nullptr, "@(=):map.bus8"},
    {CBF_TYPECOMMAND, "BUS16", "BUS16", "BUS16", 2, CmdBus, nullptr, "@(=):map.bus16"},
    {CBF_TYPECOMMAND, "BUS24", "BUS24", "BUS24", 3, CmdBus, nullptr, "@(=):map.bus24"},
    {CBF_TYPECOMMAND, "BUS32", "BUS32", "BUS32", 4, CmdBus, nullptr, "@(=):map.bus32"},
    {CBF_TYPECOMMAND, "BUS64", "BUS64", "BUS64", 8, CmdBus, nullptr, "@(=):map.bus64"},
    {CBF_TYPECOMMAND, "W", "WAIT", "WAIT", 0, CmdWait, nullptr, "@(=):map.wait"},
    {CBF_TYPECOMMAND, "P", "PROTECT", "Protect", Bit(MAP_ATTR_PROTECT), CmdSet, nullptr, "@(=):map.protect"},
    {CBF_TYPECOMMAND, "NP", "NOPROTECT", "NoProtect", Bit(MAP_ATTR_PROTECT), CmdClear, nullptr,
     "@(=):map.noprotect"},
    {CBF_TYPECOMMAND, "BO", "BONCHIP", "BOnchip", Bit(MAP_ATTR_BONCHIP), CmdSet, nullptr, "@(=):map.bonchip"},
    {CBF_TYPECOMMAND, "READONLY", "READONLY", "READONLY", Bit(MAP_ATTR_BONCHIP), CmdSet, nullptr,
     "@(=):map.readonly"},
    {CBF_TYPECOMMAND, "NBO", "NOBONCHIP", "NoBOnchip", Bit(MAP_ATTR_BONCHIP), CmdClear, nullptr,
     "@(=):map.nobonchip"},
    {CBF_TYPECOMMAND, "VMREAD", "VMREAD", "VMREAD", Bit(MAP_ATTR_VMREAD), CmdSet, nullptr, "@(=):map.vmread"},
    {CBF_TYPECOMMAND, "NVMREAD", "NOVMREAD", "NoVMREAD", Bit(MAP_ATTR_VMREAD), CmdClear, nullptr,
     "@(=):map.novmread"},
    {CBF_TYPECOMMAND, "UO", "UPDATEONCE", "UpdateOnce", Bit(MAP_ATTR_UPDATE_ONCE), CmdSet, nullptr,
     "@(=):map.updateonce"},
    {CBF_TYPECOMMAND, "NUO", "NOUPDATEONCE", "NoUpdateOnce", Bit(MAP_ATTR_UPDATE_ONCE), CmdClear, nullptr,
     "@(=):map.noupdateonce"},
    {CBF_TYPECOMMAND, "MONITOR", "MONITOR", "MONITOR", 0, CmdMonitor, nullptr, "@(=):map.monitor"},
    {CBF_TYPECOMMAND, "OPF", "OPFETCH", "OPFetch", Bit(MAP_ATTR_OPFETCH), CmdSet, nullptr,
     "@(=):map.opfetch"},
    {CBF_TYPECOMMAND, "NOPF", "NOPFETCH", "NOPFetch", Bit(MAP_ATTR_OPFETCH), CmdClear, nullptr,
     "@(=):map.nopfetch"},
    {CBF_TYPECOMMAND, "VOLATILE", "VOLATILE", "VOLATILE", Bit(MAP_ATTR_VOLATILE), CmdSet, nullptr,
     "@(=):map.volatile"},
    {CBF_TYPECOMMAND, "NVOLATILE", "NOVOLATILE", "NoVOLATILE", Bit(MAP_ATTR_VOLATILE), CmdClear, nullptr,
     "@(=):map.novolatile"},
    {CBF_TYPECOMMAND, "IV", "INITVAR", "InitVar", Bit(MAP_ATTR_INITVAR), CmdSet, nullptr, "@(=):map.initvar"},
    {CBF_TYPECOMMAND, "NIV", "NOINITVAR", "NoInitVar", Bit(MAP_ATTR_INITVAR), CmdClear, nullptr,
     "@(=):map.noinitvar"},
    {CBF_TYPECOMMAND, "CONST", "CONST", "CONST", Bit(MAP_ATTR_CONST), CmdSet, nullptr, "@(=):map.const"},
    {CBF_TYPECOMMAND, "NCONST", "NOCONST", "NoCONST", Bit(MAP_ATTR_CONST), CmdClear, nullptr,
     "@(=):map.noconst"},
    {CBF_TYPECOMMAND, "DA", "DENYACCESS", "DenyAccess", Bit(MAP_ATTR_DENY_ACCESS), CmdSet, nullptr,
     "@(=):map.denyaccess"},
    {CBF_TYPECOMMAND, "NDA", "NODENYACCESS", "NoDenyAccess", Bit(MAP_ATTR_DENY_ACCESS), CmdClear, nullptr,
     "@(=):map.nodenyaccess"},
    {CBF_TYPECOMMAND | kEmulationOnly, "R", "ROM", "Rom", Bit(MAP_ATTR_ROM), CmdSet, nullptr, "@(=):map.rom"},
    {CBF_TYPECOMMAND | kEmulationOnly, "NOROM", "NOROM", "NOROM", Bit(MAP_ATTR_ROM), CmdClear, nullptr,
     "@(=):map.norom"},
    {CBF_TYPECOMMAND | kEmulationOnly, "WORD", "WORD", "WORD", Bit(MAP_ATTR_WORD), CmdSet, nullptr,
     "@(=):map.word"},
    {CBF_TYPECOMMAND | kEmulationOnly, "BYTE", "BYTE", "BYTE", Bit(MAP_ATTR_WORD), CmdClear, nullptr,
     "@(=):map.byte"},
    {CBF_TYPECOMMAND | kEmulationOnly, "PAGE", "PAGE", "PAGE", 0, CmdPage, nullptr, "@(=):map.page"},
    {CBF_TYPECOMMAND | kEmulationOnly, "NOPAGE", "NOPAGE", "NOPAGE", Bit(MAP_ATTR_PAGE), CmdClear, nullptr,
     "@(=):map.nopage"},
    {CBF_TYPECOMMAND | kEmulationOnly, "FRAG", "FRAG", "FRAG", 0, CmdFrag, nullptr, "@(=):map.frag"},
    {CBF_TYPECOMMAND | kEmulationOnly, "NOFRAG", "NOFRAG", "NOFRAG", Bit(MAP_ATTR_FRAG), CmdClear, nullptr,
     "@(=):map.nofrag"},
    {CBF_TYPECOMMAND | kEmulationOnly, "GAP", "GAP", "GAP", 0, CmdGap, nullptr, "@(=):map.gap"},
    {CBF_TYPECOMMAND | kEmulationOnly, "NOGAP", "NOGAP", "NOGAP", Bit(MAP_ATTR_GAP), CmdClear, nullptr,
     "@(=):map.nogap"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

int CmdGroup(std::intptr_t table) {
    const bool emulation = g_map.seam.emulationModulesPresent && g_map.seam.emulationModulesPresent();
    for (CBF_entry *e = groupTable; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (e->type & kEmulationOnly)
            CBF_SetEntryLockedPtr(e, !emulation);
    const bool simulator = SimulatorBackEnd();
    CBF_SetEntryLocked(groupTable, "WAIT", !simulator);
    CBF_SetEntryLocked(groupTable, "PROTECT", !simulator);
    CBF_SetEntryLocked(groupTable, "NOPROTECT", !simulator);
    return CBF_ExecuteSubCommand(CBF_TableOf(table));
}

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "MAP", "MAP", "MAP", CBF_TableRef(groupTable), CmdGroup, nullptr, "@(=):map."},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *MAP_CommandTable() {
    return commandTable;
}

void MAP_ResetState() {
    const MapSeam seam = g_map.seam;
    g_map = MapState{};
    g_map.seam = seam;
    g_map.ranges.assign(1, WholeSpace());
    RebuildIndex();
    Summarise();
}

QVX_REGISTER_RESET(MAP_ResetState, QVX_RESET_SUBSYSTEM)
