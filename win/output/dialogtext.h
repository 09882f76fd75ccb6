// Dialogs as text and panel layouts. Two cell-drawing facilities that share the position scheme of
// the dialog items (win/output/dialogitems.h): a dialog window drawn as plain characters into its
// own cells (printing, export and screen captures, where no screen-driver controls exist), and
// panel layouts, arrays of rectangles with drawing routines that lay out the parts of an ordinary
// window (a header block above a list, for example). Main thread only.
#pragma once

#include <cstdint>

struct WinRecord;
struct WinDialogItem;

// ---- dialogs as text ----

// The box marks of the text rendering, as the screen driver reports them: G0 left mark of an unset
// box, G2 / G5 right marks of an unset box (wide-edge variant / plain), G3 / G6 right marks of a
// set box, G4 end mark of a field. G1 is kept for the driver but not drawn.
inline constexpr int WIN_TEXT_GLYPH_COUNT = 7;
void WIN_SetTextGlyphs(const std::uint8_t glyphs[WIN_TEXT_GLYPH_COUNT]);
std::uint8_t WIN_TextGlyph(int index);

// Draws the current window's dialog items as text into its body; the first call for a window
// widens it by a quarter, so that the characters fit where the driver's controls are narrower.
void WIN_DrawDialogAsText();
// Undoes the widening of WIN_DrawDialogAsText for the current window.
void WIN_RestoreDialogSize();
// The text-drawing walk over an item array from the output cursor (the origin); the window is the
// one the items belong to (its creation flags choose the grid) and is current while it runs.
void WIN_DrawDialogItemsText(WinRecord *window, WinDialogItem *items, std::uint32_t mask);

// ---- panel layouts ----

// One record of a panel layout array; a record whose mask is 0 ends the array.
struct WinPanelItem;
using WinPanelDraw = void (*)(WinPanelItem *item);
struct WinPanelItem {
    std::uint32_t mask;  // group bits: used while mask AND the panel mask is nonzero
    std::int32_t width;  // columns; -1 (or any value with both top bits set): to the right clip edge
    std::int32_t height; // lines
    std::int32_t x;      // position word (WIN_ItemPos): modes absolute and relative
    std::int32_t y;      // position word: modes absolute, relative and next
    WinPanelDraw draw;   // called with the cursor at the item's start; null: lay out the sub-array
    std::intptr_t data[3];
    const void *sub; // sub-array (WinPanelItem *); WIN_DrawPanelLabel: the label text
    std::intptr_t moreData[2];
};

// The largest end column and line a panel walk reached (-1 when nothing was laid out).
struct WinPanelExtent {
    int lastColumn, lastLine;
};

// Selects the current window's body, blanks it and refreshes the scroll bars on a full redraw
// (update flag 0x02), and draws the layout with the panel mask.
void WIN_DrawPanels(WinPanelItem *array, std::uint32_t mask);
// WIN_DrawPanels with every group and the current attribute {0, 0}.
void WIN_DrawPanelsPlain(WinPanelItem *array);
// The drawing walk from the output cursor with the panel mask in force (recursive).
WinPanelExtent WIN_LayoutPanels(WinPanelItem *array);
// The height the layout takes from (0, 0): the largest end line + 1 (0 when nothing is laid out).
int WIN_MeasurePanels(WinRecord *window, WinPanelItem *array, std::uint32_t mask);
// Draw routine that writes the item's text (its sub field) in attribute 0x7E00.
void WIN_DrawPanelLabel(WinPanelItem *item);
inline constexpr std::uint32_t WIN_PANEL_LABEL_ATTRIBUTE = 0x7E00;

// Module state back to program start (start-up and tests): default glyphs, no widened window,
// panel mask 0.
void WIN_ResetDialogText();
