// The breakpoint list window of Break.List: one line per breakpoint with the columns that some
// breakpoint needs, the selection shared by every list window, and the window's editing (delete,
// enable, disable) through command lines so that the changes reach logs like typed ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/break/record.h"

struct WinRecord;

// List kinds of a window.
enum BreakListKind : int {
    BREAK_LIST_BREAKPOINTS = 0,
    BREAK_LIST_ONCHIP = 1,
    BREAK_LIST_SUMMARY = 2,
    BREAK_LIST_CONTROL = 3,
    BREAK_LIST_ONCHIP_DETAIL = 6,
    BREAK_LIST_HARDWARE = 10,
};

// Columns of a window, in their drawing order after the address column.
enum BreakListColumn : int {
    BREAK_COL_TYPE,
    BREAK_COL_METHOD,
    BREAK_COL_ACTION,
    BREAK_COL_OPTIONS,
    BREAK_COL_TASK,
    BREAK_COL_MACHINE,
    BREAK_COL_CORE,
    BREAK_COL_COUNT,
    BREAK_COL_DATA,
    BREAK_COL_CONDITION,
    BREAK_COL_CMD,
    BREAK_COL_NOTE,
    BREAK_COL_RESOURCE,
    BREAK_COL_ENABLE,
    BREAK_COL_ICONS,
    BREAK_COL_MODIFIED,
    BREAK_COL_REST,
    BREAK_COLUMN_COUNT
};
// Column word: bits 0-27 the width in characters (0 = off), bit 31 the width is automatic.
constexpr std::uint32_t BREAK_COL_WIDTH_MASK = 0x0FFFFFFFu;
constexpr std::uint32_t BREAK_COL_AUTOMATIC = 0x80000000u;

// Row colours; a selected row adds BREAK_ROW_SELECTED, the row of the last hit BREAK_ROW_HIT.
constexpr std::uint32_t BREAK_ROW_NORMAL = 0x9000u;
constexpr std::uint32_t BREAK_ROW_DISABLED = 0x9008u;
constexpr std::uint32_t BREAK_ROW_ACTION = 0x9004u;
constexpr std::uint32_t BREAK_ROW_CONDITIONAL = 0x9006u;
constexpr std::uint32_t BREAK_ROW_SELECTED = 0x100u;
constexpr std::uint32_t BREAK_ROW_HIT = 0x200u;

// What one list window shows: its kind and its column words.
struct BreakListView {
    int kind = BREAK_LIST_BREAKPOINTS;
    std::array<std::uint32_t, BREAK_COLUMN_COUNT> columns{};
};

// The column words a new window of the kind starts with.
BreakListView BREAK_ListNewView(int kind);
// The list a kind shows and its entries, in display order.
BreakpointList &BREAK_ListForKind(int kind);
std::vector<BreakpointRecord *> BREAK_ListEntries(int kind);
// Switches on the columns the entries ask for; true when the layout changed (header to redraw).
bool BREAK_ListPrepare(BreakListView &view);
// The header line and the line of one entry, as drawn (address column first).
std::string BREAK_ListHeaderText(const BreakListView &view);
std::string BREAK_ListRowText(const BreakListView &view, const BreakpointRecord &entry);
std::uint32_t BREAK_ListRowColour(const BreakListView &view, const BreakpointRecord &entry);
// Width of the address column.
int BREAK_ListAddressWidth();

// The type name of type (the Break.Set option names, "???" for others, "" for 0) and, with the
// operand, a blank and the watched register or memory; returns the length.
int BREAK_ListTypeName(char *buffer, int size, const BreakpointRecord &entry, std::uint32_t type,
                       bool withOperand);

// The note text (note column) and the status text (window message); "" removes one, null leaves it.
void BREAK_SetListTexts(const char *note, const char *status);
const std::string &BREAK_ListNoteText();
const std::string &BREAK_ListStatusText();

// The selection of the list windows.
void BREAK_SelAdd(WinRecord *window, BreakpointRecord *entry);
void BREAK_SelToggle(WinRecord *window, BreakpointRecord *entry);
bool BREAK_SelContains(const BreakpointRecord *entry);
void BREAK_SelClear();
std::size_t BREAK_SelCount();

// The command line that deletes ("B.D ") or switches ("Break.ENable " / "Break.DISable ") the entry.
std::string BREAK_ListEntryCommand(const char *verb, const BreakpointRecord &entry);
// Delete and enable/disable the selection from the last to the first entry (value 0x11 enables,
// 0x21 disables, else each entry is toggled); the selection is cleared.
void BREAK_ListDelete(WinRecord *window);
void BREAK_ListEnable(WinRecord *window, int value);
// List or Data.View at the first selected entry.
void BREAK_ListShowCode(WinRecord *window);

// The Break.Set lines of the selection, one per line, as far as they fit into the copy buffer; in
// the kinds of committed copies only the first selected entry's breakpoint.
std::string BREAK_ListCopyText(int kind);
// Runs pasted text line by line: Break.Set lines as they are, anything else as an address to set a
// breakpoint at. Only whole lines within the first 4200 characters run; a warning counts the rest.
void BREAK_ListPaste(const char *text);

int BREAK_ListUpdate(WinRecord *window);
int BREAK_ListEvent(WinRecord *window, int code);
// Break.List.
int BREAK_CmdList(std::intptr_t value);
