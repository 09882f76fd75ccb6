// Values of 1 to 8 bytes in a byte buffer, in either byte order: how target memory and register
// bytes become numbers and back.
#pragma once

#include <cstdint>

// The width bytes at bytes as an unsigned value; littleEndian: the first byte is the least
// significant. Widths 0 and 1 read one byte; above 8 the result is 0.
std::uint64_t EMU_GetValueFromBuffer(const std::uint8_t *bytes, int width, bool littleEndian);
// The same, sign-extended from the most significant byte of the field.
std::int64_t EMU_GetSignedValueFromBuffer(const std::uint8_t *bytes, int width, bool littleEndian);
// Stores the low width bytes of value; widths 0 and 1 store one byte, above 8 nothing.
void EMU_PutValueToBuffer(std::uint8_t *bytes, std::uint64_t value, int width, bool littleEndian);
