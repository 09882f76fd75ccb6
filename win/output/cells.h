// Display cells of window buffers. The window record that holds them is in win/window.h, which
// this header includes at its end so that the cells' users see both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One display cell: a character (Unicode code point, private glyph 0xE000..0xEFFF, a small
// control glyph, or WIN_CELL_CONTINUATION) and its attribute word.
struct WinCell {
    std::uint32_t code;      // character, private glyph, or 0xFFFFFFFF for a wide character's tail
    std::uint32_t attribute; // colour and style
};

inline bool operator==(const WinCell &a, const WinCell &b) {
    return a.code == b.code && a.attribute == b.attribute;
}

inline constexpr std::uint32_t WIN_CELL_CONTINUATION = 0xFFFFFFFFu;
// Control values used as glyphs.
inline constexpr std::uint32_t WIN_GLYPH_EMPTY_BAR = 4;
inline constexpr std::uint32_t WIN_GLYPH_SEPARATOR = 16;
inline constexpr std::uint32_t WIN_GLYPH_FILLER = 26;
inline constexpr std::uint32_t WIN_GLYPH_CUT = 29;
inline constexpr std::uint32_t WIN_GLYPH_CHECK = 31;
// Attribute words the window system itself uses.
inline constexpr std::uint32_t WIN_ATTR_DIALOG_TEXT = 0x6000;
inline constexpr std::uint32_t WIN_ATTR_DIALOG_DISABLED = 0x6A00;
inline constexpr std::uint32_t WIN_ATTR_WINDOW_MESSAGE = 0x7800;
inline constexpr std::uint32_t WIN_ATTR_FRAME = 0x7E00;
inline constexpr std::uint32_t WIN_ATTR_LEFT_PANE = 0xC400;
inline constexpr std::uint32_t WIN_ATTR_LAST_FIXED_LINE = 0xC800;

// The current attribute as one 64-bit value {low word: bits ORed into codes, high word: attribute}.
inline constexpr std::uint64_t WIN_MakeAttribute(std::uint32_t attributeWord, std::uint32_t codeBits = 0) {
    return (static_cast<std::uint64_t>(attributeWord) << 32) | codeBits;
}
inline constexpr WinCell WIN_CellOf(std::uint64_t attribute) {
    return {static_cast<std::uint32_t>(attribute), static_cast<std::uint32_t>(attribute >> 32)};
}

// Stores the cell n times (no sink involved).
void WIN_FillCells(WinCell *cells, std::uint32_t code, std::uint32_t attribute, int n);

// Decodes one UTF-8 character of at most `available` bytes: its code point, display width (at
// least 1) and byte count; an undecodable byte gives '?', width 1, 1 byte. A NUL byte ends text.
int WIN_DecodeUtf8(const char *text, std::size_t available, std::uint32_t *code, int *width);
// Display width of a code point, at least 1.
int WIN_CodeWidth(std::uint32_t code);

// Creation flags the sink and the encoder read.
inline constexpr std::uint32_t WIN_CREATE_BARS_WHEN_NEEDED = 0x02;
inline constexpr std::uint32_t WIN_CREATE_DIALOG = 0x04;
inline constexpr std::uint32_t WIN_CREATE_ANY_FRAME = 0x78;
inline constexpr std::uint32_t WIN_CREATE_MARKS = 0x08;
inline constexpr std::uint32_t WIN_CREATE_GRAPHIC_A = 0x20;
inline constexpr std::uint32_t WIN_CREATE_GRAPHIC_B = 0x40;
inline constexpr std::uint32_t WIN_CREATE_WIDE_ATTRIBUTES = 0x400;
inline constexpr std::uint32_t WIN_CREATE_GLYPHS = 0x4000000;

// Update flags the encoder reads and clears.
inline constexpr std::uint32_t WIN_UPDATE_LINES_A = 0x800;
inline constexpr std::uint32_t WIN_UPDATE_LINES_B = 0x1000;
inline constexpr std::uint32_t WIN_UPDATE_SCALES = 0x10000;
inline constexpr std::uint32_t WIN_UPDATE_COLUMNS = 0x20000;
inline constexpr std::uint32_t WIN_UPDATE_STATUS_TEXT = 0x200000;
inline constexpr std::uint32_t WIN_UPDATE_DECORATION = 0x400000;

// The window record, the window list and the current window.
#include "win/window.h"
