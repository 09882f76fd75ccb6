// Display cells of window buffers, and the part of a window record that the output sink and the
// display-list encoder read.
//
// The window records module owns WinRecord, the window list and the current window; until it
// exists this header holds the least of them that the sink and the display lists need (geometry,
// cell buffers, the state sent to the screen driver). Fields keep the names and meanings of the
// full record so that the records module can take this definition over unchanged.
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

// The window record (see the note at the top of this header).
struct WinRecord {
    std::uint8_t stateByte = 0; // 0x01 frozen, 0x04 freeze after the next update
    std::uint8_t hidden = 0;
    std::uint8_t minimised = 0;
    std::uint8_t maximised = 0;
    std::uint8_t transparent = 0;
    std::uint8_t definitionPending = 0;
    std::uint8_t clipByte = 0;
    std::uint8_t skipScrollBarsOnce = 0;
    int hintKind = 0, hintPending = 0;
    std::uint32_t hintStart = 0;
    std::uint32_t updateFlags = 4;
    int windowNumber = 0;
    std::uint32_t creationFlags = 0;
    // Scroll bars: total, position, visible, shift for the horizontal [0] and the vertical [1] bar.
    int scrollBar[2][4] = {{-1, 0, 0, -1}, {-1, 0, 0, -1}};
    int scrollBarSent[2][3] = {{-3, 0, 0}, {-3, 0, 0}};
    int bufferWidth = 0, bufferHeight = 0;
    int fixedColumns = 0, fixedLines = 0;
    int sideTitleColumns = 0, topTitleLines = 0;
    int width = 0, height = 0;
    int shownFixedColumns = 0, shownFixedLines = 0;
    int cellWidth = 1, cellHeight = 1; // pixels
    int positionX = 0, positionY = 0;  // pixels
    int clientWidth = 0, clientHeight = 0;
    int contentWidth = 0, contentHeight = 0;
    int preferredHeight = 0, preferredWidth = 0;
    int iconNumber = 0;
    const char *iconText = nullptr;
    int definitionWord = 0;
    const char *headerText = nullptr; // null or empty: the command text is the title
    std::string commandText;
    // Local buttons as the window definition counts them; the command framework's entries and the
    // menu buttons fill it once they exist.
    int buttonCount = 0;
    // View state: [0] scroll column, [1] scroll line, [12] follow state.
    std::intptr_t viewState[14] = {};
    int stateBitsSent = -1;
    int zoomStep = -1, zoomStepSent = -1;
    int windowProgress = -1, windowProgressSent = -1;
    char progressText[64] = {};
    const char *statusText = nullptr;
    int statusFlag = 0;
    const char *decorationText = nullptr;
    std::uint8_t colourBytes[3] = {};
    std::vector<char> decorationTextSent; // empty: nothing sent
    int colourSent = -1;
    // Column entries (widths, negative = hidden) ended by -1 or -2; null without a column table.
    const int *columnTable = nullptr;
    // Cell buffers: cells and their sent copy (buffer width x buffer height each), line tags of
    // the buffer lines and the sent tags of the visible lines.
    WinCell *cells = nullptr;
    WinCell *sent = nullptr;
    std::int32_t *lineTags = nullptr;
    std::int32_t *sentLineTags = nullptr;
    std::vector<WinCell> cellStore;
    std::vector<std::int32_t> tagStore;
    // Buffer lines written since the last display pass (first > last: none), so that the pass
    // compares only those; the output sink records its writes, other writers call
    // WIN_MarkCellsChanged. The geometry of the last pass: a change of it compares every line.
    int changedFirst = 0, changedLast = 0x7FFFFFFF;
    int encodedGeometry[4] = {-1, -1, -1, -1};
};

// Records that buffer lines first..last of the window may have changed.
inline void WIN_MarkCellsChanged(WinRecord &window, int firstLine, int lastLine) {
    if (firstLine < window.changedFirst)
        window.changedFirst = firstLine;
    if (lastLine > window.changedLast)
        window.changedLast = lastLine;
}

// Allocates and fills the cell buffers for the given size (fixed lines blank in 0xC400, the last
// one in 0xC800, the data area filler 26 in 0x7E00; sent copy and sent tags "nothing sent").
// Sizes below the fixed part are raised to it.
void WIN_SetupCellBuffers(WinRecord &window, int bufferWidth, int bufferHeight);

// The current window (the one output and callbacks refer to); null when none.
WinRecord *WIN_CurrentWindow();
void WIN_SetCurrentWindow(WinRecord *window);

// The window list, front first, as far as the display pass walks it.
int WIN_WindowCount();
WinRecord *WIN_WindowAt(int position);
void WIN_ListAddFront(WinRecord *window);
void WIN_ListRemove(WinRecord *window);
void WIN_ResetWindowList();
