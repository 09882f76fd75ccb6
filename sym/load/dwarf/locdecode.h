// The location decoder: the few short shapes that compilers emit for most locations (an address, a
// register, a register plus offset, a frame-base offset, a member offset) are decoded directly
// into the location result without any allocation; every other expression is converted into a
// stored location program (sym/load/dwarf/locconvert.h) copied into the load arena.
#pragma once

#include <cstdint>

struct DwarfLocation;

// Location kinds of the result besides 0 (none) and 0x40 (constant or member offset).
inline constexpr std::uint16_t DWARF_LOC_ADDRESS = 0x1040;
inline constexpr std::uint16_t DWARF_LOC_ADDRESS_ZERO = 0x5040;
inline constexpr std::uint16_t DWARF_LOC_REGISTER = 0x10; // or a program when value is 0xFE000000
inline constexpr std::uint16_t DWARF_LOC_REGISTER_OFFSET = 0x20;
inline constexpr std::uint16_t DWARF_LOC_VIRTUAL_BASE = 0xC40;
inline constexpr std::uint16_t DWARF_LOC_DEREF = 0x400;
inline constexpr std::uint32_t DWARF_LOC_PROGRAM = 0xFE000000u;
inline constexpr std::uint32_t DWARF_LOC_NOWHERE = 0xFD000000u;

// Decodes the expression from expr to end, which lies at sectionOffset of the section in slot (an
// ElfSlotId). memberContext: a data member location, where the deref shapes are accepted. Returns
// the position after the last operation decoded, or null after a warning.
const std::uint8_t *DWARF_DecodeLocation(const std::uint8_t *expr, const std::uint8_t *end, int slot,
                                         std::uint32_t sectionOffset, bool memberContext,
                                         DwarfLocation *result);
