// What a window's local menu was opened on: an address, a range, the code ranges of a source line,
// a list item, a symbol or a source position. The menu's command lines take it from here.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

struct MenuLineRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t access = 0;
    std::uint32_t space = 0;
};

inline constexpr int EMU_MENU_MAX_RANGES = 256;

struct MenuAddress {
    std::uint8_t valid = 0;
    ParAddress address;
    ParAddress rangeStart;
    ParAddress rangeEnd;
    std::uint8_t hasRange = 0;
    MenuLineRange lineRanges[EMU_MENU_MAX_RANGES];
    int lineRangeCount = 0;
    std::uint8_t multiRange = 0;
    std::int32_t itemA = -1;
    std::int32_t itemB = -1;
    std::uint8_t hasItem = 0;
    std::uint32_t menuFlags = 0;
    const void *symbol = nullptr;
    const void *sourceFile = nullptr;
    std::uint32_t sourceLine = 0;
};

const MenuAddress &EMU_MenuAddress();

void EMU_ClearMenuAddress();
bool EMU_HasMenuAddress();
bool EMU_HasSingleMenuAddress();
void EMU_SetMenuAddress(std::uint32_t offset, std::uint32_t offsetHigh, std::uint32_t access,
                        std::uint32_t space);
void EMU_SetMenuAddress64(std::uint64_t offset, std::uint64_t accessSpace);
void EMU_SetMenuRange(const ParAddress &start, const ParAddress &end);
// The end offset with the access word in the high half.
std::uint64_t EMU_SetMenuRange32(std::uint32_t startOffset, std::uint32_t endOffset, std::uint32_t access,
                                 std::uint32_t space);
// The code ranges of a source line: one range is recorded as the menu range, more set multiRange.
void EMU_SetMenuLineRanges(const MenuLineRange *ranges, int count);
void EMU_SetMenuItem(std::int32_t a, std::int32_t b);
void EMU_AddMenuFlags(std::uint32_t bits);
void EMU_SetMenuSymbol(const void *symbol, const void *sourceFile, std::uint32_t sourceLine);

// The tracking addresses that windows opened with /Track follow: the program one (List windows)
// and the data one (Data windows), each with a generation that moves on every change.
struct EmuTrackingAddress {
    bool valid = false;
    ParAddress address;
    std::uint32_t generation = 0;
};
const EmuTrackingAddress *EMU_TrackProgramAddress(const ParAddress &address);
const EmuTrackingAddress *EMU_TrackDataAddress(const ParAddress &address);
const EmuTrackingAddress &EMU_ProgramTrackingAddress();
const EmuTrackingAddress &EMU_DataTrackingAddress();
// Hands the menu address to the tracking addresses; null without a menu address.
const EmuTrackingAddress *EMU_TrackMenuAddress(bool toProgram, bool toData);

void EMU_ResetMenuAddress();
