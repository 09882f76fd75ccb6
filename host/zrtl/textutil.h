// Integer text, its parser and wildcard matching of the utility library. The field and key-value
// helpers and the integer formatting are members of ZRTL::CStringBuf (host/zrtl/stringbuf.h).
#pragma once

#include <cstdint>

namespace ZRTL {

// Flags of CStringBuf::AssignInteger and CStringBuf::AppendSignedInteger. The low nibble is the mode.
inline constexpr std::uint32_t kIntHex = 0x1;
inline constexpr std::uint32_t kIntDecimal = 0x2;
inline constexpr std::uint32_t kIntBinary = 0x3;
inline constexpr std::uint32_t kIntKeepZeros = 0x10;     // leading zeros stay
inline constexpr std::uint32_t kIntZerosToBlanks = 0x20; // leading zeros become blanks
inline constexpr std::uint32_t kIntRadixMark = 0x40;     // "0x", "0y" in front, "." behind decimal
inline constexpr std::uint32_t kIntSwapBytes = 0x100;    // reverse a 2-, 4- or 8-byte value first
inline constexpr std::uint32_t kIntUpperCase = 0x200;    // upper-case hexadecimal digits

// Flags of ParseInteger. The low nibble holds the radixes that are allowed (and their marks).
inline constexpr std::uint32_t kParseDecimal = 0x1;
inline constexpr std::uint32_t kParseHex = 0x2;
inline constexpr std::uint32_t kParseBinary = 0x4;
inline constexpr std::uint32_t kParseHexDefault = 0x100; // unmarked digits are hexadecimal
inline constexpr std::uint32_t kParseSigned = 0x200;     // a leading "-" is allowed

// Reads integer text that must fit in `width` bits (1 to 64); false and a result of 0 for malformed or
// out-of-range text. A negative value comes back as its 64-bit two's complement.
bool ParseInteger(const char *text, std::uint32_t flags, std::uint32_t width, std::uint64_t &result) noexcept;

// "*" matches any run, "?" one character, "[...]" one of a class of characters and ranges; a backslash
// makes the next character literal. A "[" without its "]" is an ordinary character.
bool MatchWildcard(const char *pattern, std::uint32_t patternLength, const char *text,
                   std::uint32_t textLength, bool ignoreCase) noexcept;

} // namespace ZRTL
