// Mouse and scroll events of windows: the pointer state, the event codes for the windows' event
// callbacks, marking by dragging, drags, local-menu requests and scroll deltas; also the
// line-selection list of list windows, the follow-the-end state, saved view states and the window
// lookups by tag. Main thread only.
#pragma once

#include "win/window.h"

#include <cstdint>
#include <vector>

// Event codes of the fixed part and the host's questions to the event callback.
inline constexpr int WIN_EV_OFFER_MARK = 100;
inline constexpr int WIN_EV_POINTER = 106;
inline constexpr int WIN_EV_POINTER_FLAG = 118;
inline constexpr int WIN_EV_OFFER_PRESS = 116;
inline constexpr int WIN_EV_ASK_MARK = 117;
inline constexpr int WIN_EV_ASK_MARK_FIXED = 119;
inline constexpr int WIN_EV_WHEEL = 528;

// Scroll kinds and pending-delta values.
inline constexpr int WIN_SCROLL_TO_END = 0x10001000;
inline constexpr int WIN_SCROLL_TO_START = static_cast<int>(0xEFFFF000u);

// Redraw flags the pointer handling sets.
inline constexpr std::uint32_t WIN_REDRAW_SCROLLED_AWAY = 0x200;

// The process-wide pointer and press state.
struct WinPointerState {
    int x = 0, y = 0;         // pixels
    int column = 0, line = 0; // cell relative to the data area
    int columnRemainder = 0, lineRemainder = 0;
    const char *helpText = nullptr;
    int pressX = 0, pressY = 0;         // last button press
    int dragState = 0;                  // 0 none, 1 may become a drag, 2 resolved
    int dragX = 0, dragY = 0;           // press position for the drag test
    int buttonState = 0;                // 0 up, 1 held, 2 marking by dragging
    int pressColumn = 0, pressLine = 0; // content cell of the press that starts marking
    int pasteFlag = 0;
    WinRecord *focused = nullptr;
    int scrollKind = 0;
};
WinPointerState &WIN_PointerState();

// Runs when a press starts a new mark (the run control installs one); null removes it.
void WIN_SetPressHook(void (*hook)());

// Local-menu requests go to the menu layer once it exists; until then these seams send them.
struct WinLocalMenuSeams {
    void (*showLocalMenu)(WinRecord *window, int x, int y);
    void (*sendEmptyLocalMenu)();
    void (*showSelectionMenu)(WinRecord *window, int x, int y);
    void (*showHelp)(WinRecord *window);
    void (*setStatusText)(WinRecord *window, const char *text, int start);
    void (*sendWindowCommand)(WinRecord *window, int kind); // display command '$'
};
void WIN_SetLocalMenuSeams(const WinLocalMenuSeams &seams);

void WIN_HandleMouseEvent(WinRecord *window, int action, int x, int y);
void WIN_HandleScrollEvent(WinRecord *window, int action, int amount);
void WIN_SendPointerEvent(int windowNumber, int x, int y, int flag);
void WIN_SimulateClick(WinRecord *window, int column, int line);
void WIN_StartDrag(WinRecord *window, int kind, const char *text);

// Scrolling of the current window (WIN_DefaultScroll is with the window records).
void WIN_ClampHScroll();
void WIN_ClampVScroll();
void WIN_SetScrolledAway();
void WIN_ClearScrolledAway();
bool WIN_FollowsEnd();
bool WIN_FitWidthToContent(WinRecord *window, bool on);
void WIN_RestoreSizeAfterFit(WinRecord *window);
void WIN_SaveViewState();
void WIN_RestoreViewState();
void WIN_RestoreStoredView(WinRecord *window);
void WIN_RestoreStoredViewCurrent();

// Text of windows for the clipboard and drags.
void WIN_CopyMarkToClipboard(WinRecord *window);
void WIN_DropTextBufferForWindow(int flag);
int WIN_CollectWindowText(WinRecord *window, int argument);
void WIN_JoinTextLines(char character);

// Click layouts: arrays of elements ended by one whose mask is 0.
struct WinLayoutElement {
    std::uint32_t mask;
    int width, height;
    std::uint32_t columnSpec, lineSpec;
    int (*elementFn)(const WinLayoutElement *element, int a, int b, int c);
    int (*clickFn)(const WinLayoutElement *element, int a, int b, int c);
    std::intptr_t word7, word8;
    const WinLayoutElement *children;
    std::intptr_t word10, word11;
};
const WinLayoutElement *WIN_HitTestLayout(const WinLayoutElement *elements, std::uint32_t mask);
int WIN_ClickLayout(const WinLayoutElement *layout);
int WIN_ClickLayoutMasked(const WinLayoutElement *layout, std::uint32_t mask);
// The origin and the previous end left by the last hit test (nested arrays and callers).
struct WinLayoutCursor {
    int originColumn = 0, originLine = 0;
    int previousEndColumn = 0, previousEndLine = 0;
};
WinLayoutCursor &WIN_LayoutCursor();

// Windows by tag (WIN_FindByTag is with the window records).
int WIN_SelectByTag(WinTag tag);
int WIN_ForEachWithTag(WinTag tag, int (*fn)(WinRecord *window, int index));
WinRecord *WIN_FindByTagAndObject(WinTag tag, const void *object);
void WIN_SetFlagsByTag(WinTag tag, std::uint32_t flags);
void WIN_RequestUpdateByTag(WinTag tag);
bool WIN_AnyWindow(int (*fn)(WinRecord *window, int index, void *data), void *data);
int WIN_ForEachWindowSafe(int (*fn)(WinRecord *window, int value), int value);
bool WIN_IsCurrentWindowFrozen();

// Line selection.
struct WinLineRange {
    int first, last;
};
void WIN_LineSelStart(WinRecord *window, int line);
void WIN_LineSelToggle(WinRecord *window, int line);
void WIN_LineSelExtendTo(WinRecord *window, int line);
void WIN_LineSelRangeFromAnchor(WinRecord *window, int line);
void WIN_LineSelAll(WinRecord *window, int count);
void WIN_LineSelClear();
bool WIN_LineSelContains(WinRecord *window, int line);
int WIN_LineSelNext(WinRecord *window, int *resumeLine, int argument1, char *argument2, int argument3);
int WIN_LineSelAdd(int first, int last);
// The ranges in order (tests and listings), the owner and the anchor.
std::vector<WinLineRange> WIN_LineSelRanges();
WinRecord *WIN_LineSelOwner();
int WIN_LineSelAnchor();

// Drops every reference to a window that closes (focus, line selection, pending fit, drag).
void WIN_PointerForgetWindow(const WinRecord *window);

// Start-up and tests.
void WIN_ResetPointer();
