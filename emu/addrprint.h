// The address printers: the texts of emu/addrtext.h written at the current window output's
// cursor. Where a text was cut to fit its column, the cut mark is shown as character 29, which the
// window output draws as the cut sign.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

inline constexpr char EMU_CUT_SIGN = 29;

void EMU_PrintAccessClass(std::uint32_t access, std::uint32_t attribute);
// Widths run up to 63 columns (31 for EMU_PrintHex32Padded); wider ones are taken as that.
void EMU_PrintAddress(const ParAddress &address, int width);
void EMU_PrintAddressRangePadded(const ParAddress &start, const ParAddress &end, int width);
void EMU_PrintAddressRange(const ParAddress &start, const ParAddress &end);
void EMU_PrintAddressText(const ParAddress &address);
// Eight hexadecimal digits right-aligned in the width or fitted to it; width 0 is 8.
void EMU_PrintHex32Padded(std::uint32_t value, int width);
void EMU_PrintHex0x(std::uint32_t value);
