// The script stack listing of the macro window (PMACRO.list): one line per frame from the top
// down to the base frame, each followed by the macros and scope objects of the frame and its ON
// and GLOBALON events, and at the end the open script file channels. In pick mode the listing also
// reports which macro or scope object lies under the pointer. Main thread only.
#pragma once

#include <string>

struct WinRecord;
struct KelStackFrame;

// Attributes of the listing.
inline constexpr unsigned KEL_LIST_ATTR_TEXT = 0x1C00;
inline constexpr unsigned KEL_LIST_ATTR_NOTE = 0x7E00;
inline constexpr unsigned KEL_LIST_ATTR_INKEY = 0x1E00;
inline constexpr unsigned KEL_LIST_ATTR_CALLER = 0x9600;
inline constexpr unsigned KEL_LIST_ATTR_EXPLICIT = 0xA800;
// Glyphs of the indentation and of the line that closes a frame.
inline constexpr unsigned KEL_LIST_GLYPH_INDENT = 10;
inline constexpr unsigned KEL_LIST_GLYPH_CLOSE = 9;

// The pick state: set by the macro window's event handler before a pick pass, read after it.
struct KelStackPick {
    bool active = false;
    int line = -1;       // content line under the pointer
    int column = -1;     // content column under the pointer
    int result = 0;      // 0 none, 1 a macro, 2 another scope object
    int firstColumn = 0; // of the entry picked
    int lastColumn = 0;
    std::string name; // the macro's name (with its '&')
};
KelStackPick &KEL_StackPick();

// Writes the listing into the window's body: 2 when it has more lines than the body shows, else
// 1. The window's content size becomes that of the listing and its scroll bars follow.
int KEL_ListStack(WinRecord *window);
// The macro window's scroll callback: the default scrolling; a vertical move takes the picked item.
int KEL_MacroWindowScroll(WinRecord *window);
// Draws a frame's indentation (glyph 10 in 0x7E00; column 0 in 0x9600 for callerMark, 0xA800 for
// explicitMacros) and leaves the output column at the indentation.
void KEL_ListFrameMarks(const KelStackFrame *frame, int indentation);

void KEL_ResetStackList();
