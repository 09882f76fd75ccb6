#include "emu/core/menuaddr.h"

#include <algorithm>

#include "host/zrtl/resetreg.h"

namespace {

struct MenuState {
    MenuAddress menu;
    EmuTrackingAddress program;
    EmuTrackingAddress data;
};
MenuState g;

// Ranges compare the low 32 bits of their offsets: the upper half may carry a segment.
bool Below(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
}

const EmuTrackingAddress *Track(EmuTrackingAddress &slot, const ParAddress &address) {
    slot.valid = true;
    slot.address = address;
    ++slot.generation;
    return &slot;
}

} // namespace

void EMU_ResetMenuAddress() {
    g = MenuState{};
}
QVX_REGISTER_RESET(EMU_ResetMenuAddress, QVX_RESET_SUBSYSTEM)

const MenuAddress &EMU_MenuAddress() {
    return g.menu;
}

void EMU_ClearMenuAddress() {
    MenuAddress &m = g.menu;
    m.menuFlags = 0;
    m.valid = 0;
    m.hasRange = 0;
    m.hasItem = 0;
    m.lineRangeCount = 0;
    m.multiRange = 0;
    m.symbol = nullptr;
    m.sourceFile = nullptr;
    m.sourceLine = 0;
}

bool EMU_HasMenuAddress() {
    return g.menu.valid || g.menu.hasRange || g.menu.multiRange;
}

bool EMU_HasSingleMenuAddress() {
    return (g.menu.valid || g.menu.hasRange) && !g.menu.multiRange;
}

void EMU_SetMenuAddress(std::uint32_t offset, std::uint32_t offsetHigh, std::uint32_t access,
                        std::uint32_t space) {
    g.menu.address = ParAddress{(static_cast<std::uint64_t>(offsetHigh) << 32) | offset, access, space};
    g.menu.valid = 1;
}

void EMU_SetMenuAddress64(std::uint64_t offset, std::uint64_t accessSpace) {
    g.menu.address = ParAddress{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(accessSpace),
                                static_cast<std::uint32_t>(accessSpace >> 32)};
    g.menu.valid = 1;
}

void EMU_SetMenuRange(const ParAddress &start, const ParAddress &end) {
    MenuAddress &m = g.menu;
    m.valid = 1;
    m.rangeStart = start;
    m.rangeEnd = end;
    m.hasRange = Below(start.address, end.address);
    m.address = start;
}

std::uint64_t EMU_SetMenuRange32(std::uint32_t startOffset, std::uint32_t endOffset, std::uint32_t access,
                                 std::uint32_t space) {
    ParAddress start = g.menu.rangeStart;
    start.address = (start.address & 0xFFFFFFFF00000000ull) | startOffset;
    start.access = access;
    start.attribute = space;
    EMU_SetMenuRange(start, ParAddress{endOffset, access, space});
    return (static_cast<std::uint64_t>(access) << 32) | endOffset;
}

void EMU_SetMenuLineRanges(const MenuLineRange *ranges, int count) {
    count = std::clamp(count, 0, EMU_MENU_MAX_RANGES);
    if (count == 1) {
        EMU_SetMenuRange(ParAddress{ranges[0].start, ranges[0].access, ranges[0].space},
                         ParAddress{ranges[0].end, ranges[0].access, ranges[0].space});
        return;
    }
    MenuAddress &m = g.menu;
    std::copy(ranges, ranges + count, m.lineRanges);
    m.lineRangeCount = count;
    m.multiRange = count > 1;
    if (count > 0) {
        m.address = ParAddress{ranges[0].start, ranges[0].access, ranges[0].space};
        m.valid = 1;
    }
}

void EMU_SetMenuItem(std::int32_t a, std::int32_t b) {
    g.menu.itemA = a;
    g.menu.itemB = b;
    g.menu.hasItem = a >= 0 || b >= 0;
}

void EMU_AddMenuFlags(std::uint32_t bits) {
    g.menu.menuFlags |= bits;
}

void EMU_SetMenuSymbol(const void *symbol, const void *sourceFile, std::uint32_t sourceLine) {
    g.menu.symbol = symbol;
    g.menu.sourceFile = sourceFile;
    g.menu.sourceLine = sourceLine;
}

const EmuTrackingAddress *EMU_TrackProgramAddress(const ParAddress &address) {
    return Track(g.program, address);
}

const EmuTrackingAddress *EMU_TrackDataAddress(const ParAddress &address) {
    return Track(g.data, address);
}

const EmuTrackingAddress &EMU_ProgramTrackingAddress() {
    return g.program;
}

const EmuTrackingAddress &EMU_DataTrackingAddress() {
    return g.data;
}

const EmuTrackingAddress *EMU_TrackMenuAddress(bool toProgram, bool toData) {
    if (!g.menu.valid)
        return nullptr;
    const EmuTrackingAddress *program = toProgram ? EMU_TrackProgramAddress(g.menu.address) : nullptr;
    const EmuTrackingAddress *data = toData ? EMU_TrackDataAddress(g.menu.address) : nullptr;
    return toData ? data : program;
}
