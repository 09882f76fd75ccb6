// The dialogs and button bars of the terminal driver: how the items the host described are drawn
// into a window's cells, which of them take the keyboard, and the input events a key or a click
// on them sends back. Plain data and no terminal code, like term_model.h, so that the tests see
// what a person would see.
#pragma once

#include "host/screen/term_model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Input events the dialogs send.
inline constexpr std::uint16_t TERM_EVENT_LOCAL_BUTTON = 0x620A; // w1 window, w2 item or 0x8000 + button
inline constexpr std::uint16_t TERM_EVENT_DIALOG_ITEM = 0x6211;  // w1 window, w2 length, w3 cursor,
                                                                 // w4 kind, w5 item, text
// Kinds of the item event: a value the person committed, and a change that an item which reports
// every change passes on at once.
inline constexpr std::uint16_t TERM_ITEM_CHANGED = 0;
inline constexpr std::uint16_t TERM_ITEM_COMMITTED = 1;
// The longest text an item event carries.
inline constexpr std::size_t TERM_ITEM_TEXT_MAX = 4198;

using TermEvents = std::vector<std::uint16_t>;

// Something in a window that can take the keyboard.
struct TermFocusTarget {
    enum Kind { Item, Row, Bar } kind = Item;
    int index = 0; // into the window's dialog, buttonRow or buttonBar
    bool operator==(const TermFocusTarget &) const = default;
};

// Dialog items, row buttons, then bar buttons, in that order; greyed and disabled ones left out.
std::vector<TermFocusTarget> TERM_FocusTargets(const TermWindow &w);

// Where the keyboard is: the command line (window -1) or a target of a window. The text being
// edited in an edit field or combo box, and the entry picked in a choice or list, stay here until
// they are committed; `dirty` says that they differ from what the host sent.
struct TermDialogFocus {
    int window = -1;
    TermFocusTarget target;
    std::string edit;
    std::size_t cursor = 0; // bytes into edit
    int entry = -1;         // choice and list boxes: the entry picked, -1 the host's value
    bool dirty = false;
};

// Keys of the dialogs, apart from the terminal library's codes.
enum class TermKey { Char, Tab, BackTab, Enter, Escape, Left, Right, Up, Down, Home, End, Backspace, Delete };

// The window's top line: "[number] title" and its buttons at the right, as cells of the window's
// width, with where each button lies.
struct TermHeaderButton {
    int column = 0, width = 0;
    TermFocusTarget target;
};
struct TermHeader {
    std::vector<TermCell> cells;
    std::vector<TermHeaderButton> buttons;
};
TermHeader TERM_WindowHeader(const TermWindow &w, const TermDialogFocus &focus);

// Draws the window's dialog over `cells` (width x height of the window).
void TERM_DrawDialog(const TermWindow &w, const TermDialogFocus &focus, std::vector<TermCell> &cells);
// The columns the dialog's labels need to be shown whole (the host sizes items by a default width).
int TERM_DialogColumns(const TermWindow &w);
// The text cursor inside the focused edit field of the window; false when there is none.
bool TERM_DialogCursor(const TermWindow &w, const TermDialogFocus &focus, int *column, int *line);

// The entries of a choice list, list box or combo box.
std::vector<std::string> TERM_ItemEntries(const TermDialogItem &item);

// Gives the keyboard to the window's first target (false, and the command line keeps it, when the
// window has none).
bool TERM_FocusWindow(const TermScreen &screen, TermDialogFocus &focus, int window);
// Gives the keyboard back to the command line; a changed edit is committed first.
void TERM_ReleaseFocus(const TermScreen &screen, TermDialogFocus &focus, TermEvents &out);
// After the host changed the screen: a window gone or without targets gives the keyboard back, a
// target gone passes it to the next one, and an edit nobody changed shows the host's new value.
void TERM_FollowScreen(const TermScreen &screen, TermDialogFocus &focus);

// A key while a window has the keyboard; false when the dialog does not take it.
bool TERM_DialogKey(const TermScreen &screen, TermDialogFocus &focus, TermKey key, char32_t ch,
                    TermEvents &out);
// A click on a window at a cell (line -1 is the top line): focuses and presses what lies there;
// false when nothing does.
bool TERM_DialogClick(const TermScreen &screen, TermDialogFocus &focus, int window, int column, int line,
                      TermEvents &out);
