// Dialog items of windows: the fixed records that make a window a small form (settings panels,
// button bars, script dialogs). The host lays the items out on a character grid, numbers them,
// sends their description and values to the screen driver (win/output/dialogmsg.h) and turns the
// driver's item activations back into commands of the command language.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct WinRecord;
struct WinDialogItem;
struct CBF_entry;

// Value callback of an item.
// - state query (buffer and text null): bit 0 on / selected / expanded, bit 1 greyed;
// - get (buffer given): writes the current text (at most WIN_ITEM_TEXT_MAX bytes), returns its
//   length and may set *state (bit 1 greyed; 2 and 3 are colour choices of the text renderer);
// - set (text given, an edit field was committed): may take the text; a nonzero result asks for
//   the command now in the buffer to be run.
using WinItemCallback = int (*)(WinDialogItem *item, char *buffer, char *state, const char *text);

// One record of an item array; an array ends with a record whose mask is 0 (a kind-55 end record
// with a text continues in the array the text points to). Records are not const: callbacks cache
// states in the value word and WIN_SetSubListVisible changes kinds.
struct WinDialogItem {
    std::uint32_t mask; // group bits, matched against the window's item mask; 0 ends the array
    std::int32_t x2;    // right column (absolute) or width (relative); -1 in a frame: automatic
    std::int32_t y2;    // bottom line (absolute) or height (relative); -1 in a frame: automatic
    std::int32_t x;     // left column, position mode in the top two bits (WIN_ItemPos)
    std::int32_t y;     // top line, position mode in the top two bits
    std::int32_t kind;  // WIN_ITEM_*
    WinItemCallback callback;
    // Kind 51: pointer to a byte (on while it equals the value word's low byte); the command-choice
    // callbacks: their command table (CBF_entry *).
    void *valuePointer;
    // Check box: low byte bit mask, bit 8 inverted sense, bits 12-13 enabled mode; radio: the value
    // that selects it; text kinds: maximum text length; button with WIN_ItemStateFromCommand:
    // cached state (-1 not yet known).
    std::int32_t valueWord;
    // Label or comma-separated choice list (const char *); kinds 1, 2, 3, 5, 15, 26: the command
    // table (CBF_entry *); kind 53: the sub-list and kind 55: the next array (WinDialogItem *).
    const void *text;
    // Command run on activation; command-table kinds: the keyword shown; kind 52: the style word
    // (WIN_ItemStyleWord).
    const char *command;
    // Bound variable (check-box byte, choice index, text buffer); kinds 50, 51: the sub-list.
    void *variable;
    const char *help; // help anchor; null: the command-table entry's anchor
};

// Item kinds.
enum : int {
    WIN_ITEM_LINE = 0,         // caption line; text "\x0B" is a vertical line (LINE, VLINE)
    WIN_ITEM_CMD_CHECKBOX = 1, // check box of a command-table keyword
    WIN_ITEM_CMD_RADIO = 2,    // radio button of a command-table keyword
    WIN_ITEM_CMD_BUTTON = 3,   // push button of a command-table keyword
    WIN_ITEM_FRAME = 4,        // frame with title (BOX)
    WIN_ITEM_CMD_EDIT = 5,     // edit field of a command-table keyword
    WIN_ITEM_HIDDEN = 6,       // skipped by numbering, description and values
    WIN_ITEM_RADIO = 7,
    WIN_ITEM_CHECKBOX = 8, // on a bit of the variable byte
    WIN_ITEM_BUTTON = 9,
    WIN_ITEM_EDIT = 10,
    WIN_ITEM_OUTPUT = 11,           // output text from the callback
    WIN_ITEM_SCRIPT_CHECKBOX = 12,  // CHECKBOX
    WIN_ITEM_SCRIPT_CHOOSEBOX = 13, // CHOOSEBOX
    WIN_ITEM_SCRIPT_BUTTON = 14,    // BUTTON
    WIN_ITEM_CMD_CHECKBOX_WIDE = 15,
    WIN_ITEM_SCRIPT_EDIT = 16, // EDIT
    WIN_ITEM_SCRIPT_TEXT = 17, // TEXT
    WIN_ITEM_GAUGE = 18,       // two values 0..200 from the callback
    WIN_ITEM_PULLDOWN = 19,    // PULLDOWN
    WIN_ITEM_DYNPULLDOWN = 20, // DYNPULLDOWN
    WIN_ITEM_EDIT_VARIANT = 21,
    WIN_ITEM_LEDIT = 22, // LEDIT
    WIN_ITEM_TEXT_VARIANT = 23,
    WIN_ITEM_LTEXT = 24,        // LTEXT
    WIN_ITEM_OUTPUT_FIELD = 25, // output field from the callback
    WIN_ITEM_CMD_RADIO_WIDE = 26,
    WIN_ITEM_DEFBUTTON = 27,  // DEFBUTTON
    WIN_ITEM_DEFEDIT = 28,    // DEFEDIT
    WIN_ITEM_MEDIT = 29,      // MEDIT
    WIN_ITEM_DEFMEDIT = 30,   // DEFMEDIT
    WIN_ITEM_LISTBOX = 31,    // LISTBOX
    WIN_ITEM_DLISTBOX = 32,   // DLISTBOX
    WIN_ITEM_MLISTBOX = 33,   // MLISTBOX
    WIN_ITEM_COMBOBOX = 34,   // COMBOBOX
    WIN_ITEM_STOPBUTTON = 35, // its number becomes the window's stop button
    WIN_ITEM_DEFCOMBOBOX = 36,
    WIN_ITEM_STATIC = 37, // STATIC
    WIN_ITEM_DYNCOMBOBOX = 38,
    WIN_ITEM_DYNDEFCOMBOBOX = 39,
    WIN_ITEM_HOTEDIT = 40,
    WIN_ITEM_DEFHOTEDIT = 41,
    WIN_ITEM_HOTCOMBOBOX = 42,
    WIN_ITEM_DEFHOTCOMBOBOX = 43,
    WIN_ITEM_DYNHOTCOMBOBOX = 44,
    WIN_ITEM_DYNDEFHOTCOMBOBOX = 45,
    WIN_ITEM_DYNAMIC = 46,     // DYNAMIC
    WIN_ITEM_BAR = 47,         // BAR
    WIN_ITEM_TEXTBUTTON = 48,  // TEXTBUTTON
    WIN_ITEM_TREEBUTTON = 49,  // TREEBUTTON
    WIN_ITEM_GROUPBOX = 50,    // title in text, contents in variable
    WIN_ITEM_EXPANDCHECK = 51, // expandable check box on a group's title line, sub-list in variable
    WIN_ITEM_INFOTEXT = 52,    // INFOTEXT; style bits in the command field
    WIN_ITEM_SUBLIST = 53,     // inline sub-list (text field)
    WIN_ITEM_HIDDENEDIT = 54,  // HIDDENEDIT
    WIN_ITEM_CONTINUE = 55,    // continuation record
    WIN_ITEM_KIND_COUNT = 56,
};

// Position modes (top two bits of x and y).
enum : int {
    WIN_POS_ABSOLUTE = 0, // start = origin + value, end = origin + x2 / y2
    WIN_POS_RELATIVE = 1, // start = previous end + 1 + offset, end = start + max(size - 1, 0)
    WIN_POS_IGNORED = 2,  // takes no space, not drawn
    WIN_POS_NEXT = 3,     // start = previous end + 1, end = start + size
};
// A coordinate word with its mode; the offset is a signed 30-bit value.
constexpr std::int32_t WIN_ItemPos(int mode, std::int32_t offset = 0) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(mode) << 30) |
                                     (static_cast<std::uint32_t>(offset) & 0x3FFFFFFFu));
}
constexpr int WIN_ItemPosMode(std::int32_t word) {
    return static_cast<int>(static_cast<std::uint32_t>(word) >> 30);
}
// The signed 30-bit offset of a coordinate word.
constexpr std::int32_t WIN_ItemPosOffset(std::int32_t word) {
    const std::uint32_t low = static_cast<std::uint32_t>(word) & 0x3FFFFFFFu;
    return (low & 0x20000000u) ? static_cast<std::int32_t>(low | 0xC0000000u)
                               : static_cast<std::int32_t>(low);
}
inline constexpr std::int32_t WIN_POS_ABS(std::int32_t value) {
    return WIN_ItemPos(WIN_POS_ABSOLUTE, value);
}
inline constexpr std::int32_t WIN_POS_REL(std::int32_t offset) {
    return WIN_ItemPos(WIN_POS_RELATIVE, offset);
}
inline constexpr std::int32_t WIN_POS_NEXTPOS = WIN_ItemPos(WIN_POS_NEXT);
inline constexpr std::int32_t WIN_POS_SKIP = WIN_ItemPos(WIN_POS_IGNORED);

// Check-box value word.
inline constexpr std::int32_t WIN_CHECK_INVERTED = 0x100;
inline constexpr std::int32_t WIN_CHECK_MODE_SHIFT =
    12; // bits 12-13: 0 enabled, 1 test, 2 greyed, 3 test once
inline constexpr std::int32_t WIN_CHECK_MODE_MASK = 0x3000;

// Creation flag of the dialog creators: coordinates count half columns and quarter lines (the
// dialog-window flag WIN_CREATE_DIALOG is in win/output/cells.h).
inline constexpr std::uint32_t WIN_CREATE_FINE_GRID = 0x10000;
// Update flag: the layout changed, the description must be sent again.
inline constexpr std::uint32_t WIN_UPDATE_LAYOUT = 0x800000;
// Window event code of an item activation.
inline constexpr int WIN_EVENT_ITEM_ACTIVATED = 103;

// Largest text of a callback get and of the activation's command buffer.
inline constexpr std::size_t WIN_ITEM_TEXT_MAX = 4200;

// Typed views of the multi-purpose fields.
inline const char *WIN_ItemLabel(const WinDialogItem *item) {
    return static_cast<const char *>(item->text);
}
inline CBF_entry *WIN_ItemCommandTable(const WinDialogItem *item) {
    return const_cast<CBF_entry *>(static_cast<const CBF_entry *>(item->text));
}
inline WinDialogItem *WIN_ItemTextList(const WinDialogItem *item) {
    return const_cast<WinDialogItem *>(static_cast<const WinDialogItem *>(item->text));
}
inline WinDialogItem *WIN_ItemVariableList(const WinDialogItem *item) {
    return static_cast<WinDialogItem *>(item->variable);
}
inline std::uint32_t WIN_ItemStyleWord(const WinDialogItem *item) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(item->command));
}
inline const char *WIN_StyleWordField(std::uint32_t style) {
    return reinterpret_cast<const char *>(static_cast<std::uintptr_t>(style));
}

// Activation class of a kind: 'T' toggle, 'R' run, 'E' run with the entered text, '-' none.
char WIN_ItemClass(int kind);

// Running numbers. The counter is reset before each numbering walk.
void WIN_ResetItemCounter();
int WIN_ItemCounter();
// The numbering walk from the counter's current value: visit(item, number) for every numbered
// item in order (kind 50 before its contents, kind 51 after them and only while on; kinds 6 and
// 53 take no number). This order is also the order of the descriptions.
using WinItemVisitor = std::function<void(WinDialogItem *item, int number)>;
void WIN_WalkItemNumbers(WinRecord *window, WinDialogItem *items, std::uint32_t mask,
                         const WinItemVisitor &visit);

// Finds the item with running number `number` (never of kind 0 or 50); null when none. The
// running counter continues from its current value.
WinDialogItem *WIN_FindDialogItem(WinRecord *window, WinDialogItem *items, std::uint32_t mask, int number);
WinDialogItem *WIN_FindDialogItemOfWindow(WinRecord *window, int number);
// The state of a kind-51 item: callback state query (window current), else value pointer byte ==
// value word's low byte, else the value word; bit 0 on.
int WIN_ExpandState(WinRecord *window, WinDialogItem *item);

// Layout. The walker lays the items out from the origin (origin and ends in the window's own
// grid); the measuring functions call it and store the window's sizes.
void WIN_LayoutItems(WinRecord *window, int originX, int originY, WinDialogItem *items, std::uint32_t mask,
                     std::uint32_t creationFlags, bool firstItem);
// What the last measurement found.
struct WinLayoutResult {
    int maxEndX, maxEndY; // largest end column and line
    int frameExtent;      // largest frame (and expandable group) end column + 1
    bool laidOut;         // any item was laid out
};
WinLayoutResult WIN_LayoutResult();
// One item as the description shows it: its rectangle in the window's own grid, ends inclusive.
// Kind 50: the group's box with its title end; kind 51: the group's extent from the group's start.
struct WinLaidItem {
    WinDialogItem *item;
    int startX, startY, endX, endY;
};
// Lays the window's items out as WIN_MeasureDialog does and lists the described items in
// description order (kind-50 before its contents, kind-51 after them; kinds 6, 53, 55 and
// ignored positions not listed).
std::vector<WinLaidItem> WIN_LayoutDialogItems(WinRecord *window);

int WIN_MeasureDialog(WinRecord *window);
void WIN_MeasureDialogHeight(WinRecord *window);

// The update step of a dialog window: 1, or -1 when output is suspended.
int WIN_FlushDialog(WinRecord *window);
// Event callback of dialog windows (event 103: item activated, number in WIN_PressedItem()).
int WIN_DialogEventHook(WinRecord *window, int event);
// Runs an item's action under a recovery point of its own; the current window is restored.
void WIN_ActivateDialogItem(WinRecord *window, WinDialogItem *item);
// The text the user entered with the last item event (the entered text of class-E activations).
void WIN_SetDialogEnteredText(const char *text);
const char *WIN_DialogEnteredText();
// The `dialogItem` input service (event 0x6211): item number `number` of the window is activated
// with `text` as the entered text.
void WIN_DialogItemEvent(WinRecord *window, int kind, int number, const char *text);
// Every record (kind-55 chains followed) whose text is the sub-list becomes kind 6 (hidden) or
// 53 (inline sub-list).
void WIN_SetSubListVisible(WinDialogItem *items, const WinDialogItem *subList, bool hidden);
const char *WIN_DialogItemHelp(const WinDialogItem *item);
// Kinds 1, 2, 3, 5, 15, 26: the entry of the item's command table named by the last word of its
// command field; null when there is none.
CBF_entry *WIN_ItemCommandEntry(const WinDialogItem *item);
// While set, WIN_FlushDialog answers -1 instead of sending a description (refreshes that must not
// send one).
void WIN_SuspendDialogDescriptions(bool suspended);
// The periodic hook of dialog windows is WIN_MarkForPeriodicUpdate of win/output/update.h.

// Standard value callbacks. Variables: choice index an int (commas counted); command choice an
// int (Byte: a byte) compared with the entries' values, the list rebuilt into the item's text
// buffer of value-word size; decimal a std::int32_t, hex a std::uint32_t, time a std::int64_t.
// With a text argument (activation) they answer 1 (run the command), the command choice 0 when
// the text is the current entry's label.
int WIN_ItemStateFromCommand(WinDialogItem *item, char *buffer, char *state, const char *text);
int WIN_CheckItemState(WinDialogItem *item, char *buffer, char *state, const char *text);
int WIN_ChoiceItemText(WinDialogItem *item, char *buffer, char *state, const char *text);
int WIN_ChoiceItemTextSet(WinDialogItem *item, char *buffer, char *state, const char *text);
int WIN_CommandChoiceText(WinDialogItem *item, char *buffer, char *state, const char *text);
int WIN_CommandChoiceTextByte(WinDialogItem *item, char *buffer, char *state, const char *text);
int WIN_DecimalItemText(WinDialogItem *item, char *buffer, char *state, const char *text);
int WIN_HexItemText(WinDialogItem *item, char *buffer, char *state, const char *text);
int WIN_TimeItemText(WinDialogItem *item, char *buffer, char *state, const char *text);

// Module state back to program start (start-up and tests).
void WIN_ResetDialogItems();
