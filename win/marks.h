// Marks, the second highlight, the picked item, the clipboard and the selection text of windows.
// One window at a time holds the mark (the user's selection); the clipboard is the program's own
// buffer, mirrored to the screen driver with the clipboard requests while the screen mode is on.
// Main thread only.
#pragma once

#include "win/window.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Mark states (markRange[4]).
inline constexpr int WIN_MARK_NONE = 0;
inline constexpr int WIN_MARK_MARKING = 1;
inline constexpr int WIN_MARK_NOT_MOUSE = 2;
inline constexpr int WIN_MARK_FLAGGED_CELLS = 3;
inline constexpr int WIN_MARK_REQUESTED = 4;
inline constexpr int WIN_MARK_WHOLE = 5;
// Colour-word bits.
inline constexpr std::uint32_t WIN_MARK_CELL_BIT = 0x100;
inline constexpr std::uint32_t WIN_CELL_RANGE_FLAG = 0x00400000;
// Update flag the mark handling sets to have the window's lines sent again.
inline constexpr std::uint32_t WIN_UPDATE_MARK = 0x08;
inline constexpr std::uint32_t WIN_UPDATE_COLUMN_TABLE = 0x1000000;

// Sizes of the process-wide texts.
inline constexpr std::size_t WIN_PICK_TEXT_SIZE = 4096;
inline constexpr std::size_t WIN_PASTE_CONTEXT_SIZE = 4200;
inline constexpr std::size_t WIN_PASTE_BUFFER_SIZE = 32768;
inline constexpr std::size_t WIN_SHARED_TEXT_SIZE = 32768;
inline constexpr std::size_t WIN_DROP_BUFFER_SIZE = 4200;
inline constexpr std::size_t WIN_CLIPBOARD_READ_LIMIT = 4096;
inline constexpr int WIN_SELECTION_LINE_LIMIT = 32766;

// The requested mark range (view coordinates; WIN_WHOLE = "the whole"; start line WIN_WHOLE =
// the window's own mark range fields) and the mark mode flags (1 columns, 2 lines taken as given).
struct WinMarkRequest {
    int startColumn = WIN_WHOLE, endColumn = WIN_WHOLE, startLine = WIN_WHOLE, endLine = WIN_WHOLE;
    int modeFlags = 0;
};
WinMarkRequest &WIN_MarkRequest();
WinRecord *WIN_MarkWindow();
WinRecord *WIN_MarkRangeWindow();
WinRecord *WIN_LastMarkedWindow();
// The mark-text callback of the mark window (run by the display pass); null when none.
using WinMarkTextFn = void (*)(WinRecord *window);
WinMarkTextFn WIN_MarkTextCallback();
void WIN_ClearMarkTextCallback();

// The mouse cell of the pointer's window, located from the raw pointer cell relative to the data
// area (negative inside the fixed part).
struct WinMouseCell {
    WinRecord *window = nullptr;
    int rawColumn = 0, rawLine = 0; // set by the pointer handling
    int pixelOriginX = 0, pixelOriginY = 0;
    int column = 0, line = 0; // visible cell (relative to the data area)
    int scrolledColumn = 0, scrolledLine = 0;
    int inData = 0;
    int mode = 0; // 1 left of the data area, 2 above it
    std::uint32_t charWord = 0, colourWord = 0, valueBits = 0;
};
WinMouseCell &WIN_MouseCell();
// Sets the raw pointer cell of a window (the pointer module does this for every mouse event).
void WIN_SetMouseCellRaw(WinRecord *window, int column, int line);
int WIN_LocateMouseCell();
// The process-wide mode word (the mark mode flags are copied from it at each mark start).
int &WIN_MarkModeWord();
int WIN_ColumnToPixelX(WinRecord *window);
int WIN_LineToPixelY(WinRecord *window);
int WIN_ScrolledColumnToPixelX(WinRecord *window);
int WIN_ScrolledLineToPixelY(WinRecord *window);

// Marks.
void WIN_BeginMark(WinRecord *window);
void WIN_SetMark(WinRecord *window, int startColumn, int endColumn, int line);
void WIN_SetMarkNewMode(WinRecord *window, int startColumn, int endColumn, int line);
void WIN_SetMarkRange(WinRecord *window, int startColumn, int endColumn, int startLine, int endLine);
void WIN_StartMarkAll(WinRecord *window);
std::uint32_t WIN_MarkFieldAtCursor(WinRecord *window);
std::uint32_t WIN_MarkMatchingAtCursor(WinRecord *window, std::uint32_t characterMask,
                                       std::uint32_t attributeMask);
void WIN_ComputeMarkRange(WinRecord *window, int startColumn, int endColumn, int line);
void WIN_ClearMark(WinRecord *window);
void WIN_ClearMarkRange(WinRecord *window);
void WIN_ClearAllMarks();
void WIN_ClearMarksOfTag(WinTag tag);
int WIN_IsMouseInMark(WinRecord *window);
// Whether the window's mark range covers buffer cell (column, line).
bool WIN_IsCellInMark(const WinRecord *window, int column, int line);

// The second highlight and the drawing of both into the cells.
void WIN_SetSecondHighlight(WinRecord *window, int startColumn, int endColumn, int line, int kind);
void WIN_ClearSecondHighlight();
std::uint32_t WIN_SwapHighlightColoursA(std::uint32_t colour);
std::uint32_t WIN_SwapHighlightColoursB(std::uint32_t colour);
void WIN_ToggleMarkCells(WinRecord *window, int line, int firstColumn, int lastColumn);
void WIN_ApplyHighlights(WinRecord *window);
void WIN_SetCellRangeFlag(WinRecord *window, int firstColumn, int lastColumn, int line);
inline constexpr int WIN_KEY_DOWN = 0x202;
inline constexpr int WIN_KEY_UP = 0x208;
int WIN_MoveListMark(WinRecord *window, int key, int *index, int count);

// The picked item.
void WIN_SetPickedItem(WinRecord *window, const char *text, int kind, int x1, int y1, int x2, int y2);
int WIN_TakePickedItem();
// Empties the picked-item text (a new press forgets what the last click picked).
void WIN_ClearPickedText();
const char *WIN_PickedText();
// Forgets the picked item when it belongs to the window (a release of the window's pick).
void WIN_ReleasePick(WinRecord *window);
int WIN_PickState();
// Writes the 'D' records of the pick state (a list of their own) and clears the pick state.
void WIN_EncodePickRecords(WinRecord *pickedWindow);
std::vector<std::uint8_t> WIN_BuildPickRecords(WinRecord *pickedWindow);

// The clipboard: mode 0 mirrors it to the screen driver, 1 keeps it internal only.
void WIN_SetClipboardMode(int mode);
int WIN_ClipboardMode();
inline constexpr int WIN_CLIP_CLEAR = 0;
inline constexpr int WIN_CLIP_APPEND = 1;
inline constexpr int WIN_CLIP_FINISH = 2;
void WIN_ClipboardWrite(int mode, const char *text, std::size_t length);
void WIN_ClipboardRead(char *buffer, std::size_t size);
std::size_t WIN_ClipboardReadAt(std::size_t offset, char *buffer, std::size_t length);
void WIN_CopyTextToClipboard(const char *text, const char *companion);
// The paste context kept by WIN_CopyTextToClipboard with a companion: [0] the text, [1] the companion.
const std::string &WIN_PasteContext(int which);
void WIN_CopySelectionToClipboard(WinRecord *window);
void WIN_CopySelectionToPasteBuffer(WinRecord *window);
const char *WIN_PasteBuffer();
void WIN_CopySelectionText(WinRecord *window, std::size_t size, char *buffer);
// The consumer gets pieces of text with their length including the terminator; non-zero goes on.
using WinSelectionConsumer = int (*)(void *context, const char *text, std::size_t length);
int WIN_ForEachSelectedLine(WinRecord *window, WinSelectionConsumer consumer, void *context);
int WIN_AppendToClipboard(void *context, const char *text, std::size_t length);
// context: a WinTextBuffer.
struct WinTextBuffer {
    char *data;
    std::size_t size;
    std::size_t used;
};
int WIN_AppendToBuffer(void *context, const char *text, std::size_t length);
int WIN_ClipboardDiagHandler(int code, int argument, int count, std::int64_t value);
// Where the clipboard requests go (a whole request block {0x00 '#' ...}); null restores the
// host's display blocks. For tests and drivers that take them another way.
using WinRequestSender = void (*)(const std::uint8_t *bytes, std::size_t length);
void WIN_SetClipboardRequestSender(WinRequestSender sender);

// The shared text buffer (window text collected for the clipboard) and the drop buffer of drags.
std::string &WIN_SharedTextBuffer();
std::string &WIN_DropBuffer();

// Cells to text: wide characters once (their continuation cells dropped), control glyphs as blanks,
// UTF-8 out.
std::string WIN_CellsToText(const WinCell *cells, int count);

// Drops every reference to a window that closes (mark, mark-range, last marked and pick window).
void WIN_MarksForgetWindow(const WinRecord *window);

// Start-up and tests.
void WIN_ResetMarks();
