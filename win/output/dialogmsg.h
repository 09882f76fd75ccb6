// The two display-list messages of dialog windows: the description ('1'), sent when the item list
// or its layout changes, and the value message ('2'), which carries only the values that changed
// since the last one sent. Per window the host keeps the current value records and the last sent
// ones (WinRecord::dialogValues / dialogValuesSent, equal sizes) to compute the difference.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct WinRecord;
struct WinDialogItem;
struct MenuRecord;

// Value-record codes.
enum : int {
    WIN_VALUE_CHECK = 1,
    WIN_VALUE_RADIO = 2,
    WIN_VALUE_BUTTON = 3,
    WIN_VALUE_EDIT = 6,
    WIN_VALUE_TEXT = 7,
    WIN_VALUE_GAUGE = 8,
    WIN_VALUE_CHOICE = 9,
    WIN_VALUE_FIELD = 12,
    WIN_VALUE_LISTBOX = 17,
    WIN_VALUE_DLISTBOX = 18,
    WIN_VALUE_MLISTBOX = 19,
    WIN_VALUE_COMBO = 20,
    WIN_VALUE_DYNAMIC = 22,
    WIN_VALUE_HOTEDIT = 25,
    WIN_VALUE_HOTCOMBO = 27,
    WIN_VALUE_EXPANDER = 33,
    WIN_VALUE_EXPANDCHECK = 35,
    WIN_VALUE_INFOTEXT = 36,
};
// State byte of list records (the entries of a list, not its selection).
inline constexpr std::uint8_t WIN_VALUE_LIST_STATE = 255;

// Writes the description message of the window into the open display list ('1', window number,
// the descriptions, 0), continuing it in new blocks as needed; then sizes the value buffers
// (current 0, last sent 255, so that every value is sent once) and marks the window's cells as
// unknown so that everything is sent again. The display pass's WIN_SendDialogDescription
// (win/displaylist.h) opens the block around it.
void WIN_BuildDialogDescription(WinRecord *window);
// Writes the item descriptions (the part between the window number and the closing 0) and returns
// the value-buffer size the items need (without the terminating zero). substitutions: the TRANSLATE
// chain of the window's BUTTONS block (records "text\0translation"); null for none.
std::size_t WIN_WriteDialogDescription(WinRecord *window, WinDialogItem *items, std::uint32_t mask,
                                       const MenuRecord *substitutions);
// Rebuilds the current value records of the items into buffer[0..size) from the running counter's
// current value and terminates them with 0. Returns the end of the records (the terminating
// zero), or null when they do not fit (the buffer then holds the records that fit, terminated).
// *stopButton (when given) receives the number of the last kind-35 item, or stays as it is.
std::uint8_t *WIN_BuildDialogValues(WinRecord *window, WinDialogItem *items, std::uint32_t mask,
                                    std::uint8_t *buffer, std::size_t size, int *stopButton = nullptr);
// Appends the records of `current` that differ from `lastSent` to the open value message of the
// window (in wire form) and copies them into `lastSent`; both buffers are `size` bytes. Returns
// the number of records sent.
int WIN_SendDialogValueChanges(int windowNumber, const std::uint8_t *current, std::uint8_t *lastSent,
                               std::size_t size);
// The text just written at [start, end) is replaced by its translation when the substitution chain
// holds one whose text equals it; the buffer at start has room for WIN_ITEM_TEXT_MAX bytes and a
// terminator. Returns the new end (terminated).
char *WIN_SubstituteItemText(char *end, char *start, const MenuRecord *substitutions);
// Makes the next flush send item `number` again: in the last-sent buffer its records get state 255
// (list records excepted); for codes 25 and 27 the last-sent text becomes the text the user has
// just entered (WIN_DialogEnteredText), so that the driver is not sent back what it shows.
void WIN_ForceDialogItemResend(WinRecord *window, int number);
// The size of the value record at p (at most `available` bytes); 0 when it is not a record.
std::size_t WIN_DialogValueRecordSize(const std::uint8_t *p, std::size_t available);
