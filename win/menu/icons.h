// Icon texts: 16 x 16 pixel codes written as native rows, run-length rows or the compact signature form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// One icon in memory: 256 pixel codes in row order, row 0 at the top.
using IconPixels = std::array<char, 256>;

constexpr int ICON_SIZE = 16;
// ICON_EncodeSignature clears this much of its out buffer; the longest signature fits in it.
constexpr int ICON_SIGNATURE_BUFFER = 300;
constexpr std::uint32_t ICON_COLOUR_TRANSPARENT = 0x80000000u;
constexpr std::uint32_t ICON_COLOUR_SCHEME = 0x40000000u;

// The palette rows of the icon editor and the names of the last row's four scheme codes.
extern const char *const ICON_PaletteRows[4];
extern const char *const ICON_SchemeNames[4];

// Returns the character, or -1 when it is not a pixel code.
int ICON_IsPixelCode(int ch);
// 0xRRGGBB; the scheme codes give the scheme colour with 0x80 (transparent) or 0x40 in the top byte; 0 else.
std::uint32_t ICON_PixelColour(int code);

// Native (runLength 0) or run-length (1) rows without brackets; out must hold 16 x 17 characters plus NUL.
int ICON_EncodeRows(char *out, const IconPixels &icon, int runLength);
// '=' and the signature characters, NUL-terminated; 0 when the icon has fewer than 2 or more than 31 codes.
int ICON_EncodeSignature(char *out, const IconPixels &icon);
// Decodes the text after '=' (converted in place to 6-bit values up to ']' or NUL).
void ICON_DecodeSignature(IconPixels &icon, char *text);

// Bit n of the stream lives in character n / 6 at bit n mod 6; values least significant bit first.
void ICON_WriteBits(std::uint8_t *buffer, int &bitPosition, std::uint32_t value, int bitCount);
std::uint32_t ICON_ReadBits(const std::uint8_t *text, int &bitPosition, int bitCount);

// Reads row text (',' ends a row, digits are repeat counts) into the icon from row `firstRow` on; stops at
// ']' or NUL. Returns the number of rows started and sets sawCount when a repeat count occurred.
// Characters that are not pixel codes are skipped.
int ICON_DecodeRows(IconPixels &icon, const char *text, int firstRow, bool *sawCount);
// One row line of the multi-line form: every character is a pixel code except digits (repeat counts).
void ICON_DecodeRowLine(IconPixels &icon, int row, const char *line, bool *sawCount);

// Icon at the start of a label: "[:name]" or an encoded icon "[...]". Returns the length of that prefix
// (0 when the label has none), so that names can be compared with the icon skipped.
int ICON_PrefixLength(const char *label);
// Compares two labels with their icons skipped (0 when equal, as strcmp).
int ICON_CompareLabels(const char *a, const char *b);
// Decodes the icon text of a label prefix (native, run-length or signature; "[:name]" gives false).
bool ICON_DecodeText(IconPixels &icon, const std::string &text);

// The six system colours the screen driver reports at start-up (foreground, background, top shadow,
// bottom shadow, then two more); the scheme codes follow them.
void ICON_SetSystemColours(const std::uint32_t colours[6]);
std::uint32_t ICON_SystemColour(int index);

// Resets the system colours to their defaults (start-up and tests).
void ICON_Reset();
