// Window records and the window list: every window of the program is a WinRecord on the host side;
// the screen driver only draws what the display pass sends. The list holds the open windows front
// first, gives them numbers (their identity towards the screen driver) and names, places new
// windows, closes them, and keeps the event hooks and one-shot timers of the window system.
// Main thread only.
#pragma once

#include "win/output/cells.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct WinRecord;
struct DeviceDescriptor;
struct WinDialogItem;

using WinTag = std::uint32_t;
inline constexpr WinTag WIN_MakeTag(char a, char b, char c, char d) {
    return (static_cast<WinTag>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<WinTag>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<WinTag>(static_cast<unsigned char>(c)) << 8) | static_cast<unsigned char>(d);
}

// What a window's owner keeps on the window: derived by each owner, handed over at creation and
// freed with the record after the close hook (which still sees it) has run.
class WinOwnerState {
public:
    virtual ~WinOwnerState() = default;
};

// The nine callbacks through which a window's owner fills and drives it; each runs with the window
// as the current window. A null mark-text, copy-view-state or close-request callback means none.
struct WinCallbackSet {
    void (*periodicHook)(WinRecord *window);
    // 0 nothing to send, -1 send as is, 4 send and update again, other values: changed.
    int (*update)(WinRecord *window);
    // The requested deltas are in WIN_ScrollDeltas(); 2 when the vertical position changed, else 1.
    int (*scroll)(WinRecord *window);
    // Non-zero: handled; 0 lets the host run its default action.
    int (*event)(WinRecord *window, int code);
    void (*markText)(WinRecord *window);
    void (*copyViewState)(WinRecord *newWindow, WinRecord *replaced);
    void (*storeState)(WinRecord *window);
    // 0 refuses a close asked for by the user.
    int (*closeRequest)(WinRecord *window);
    void (*closeHook)(WinRecord *window);
};

inline constexpr int WIN_MAX_WINDOWS = 127;
inline constexpr int WIN_TEMP_WINDOW_NUMBER = 127;
inline constexpr int WIN_NUMBER_SLOTS = 128;
inline constexpr int WIN_MAX_WIDTH = 4095;
inline constexpr int WIN_MAX_HEIGHT = 255;
inline constexpr int WIN_VIEW_WORDS = 14;
inline constexpr std::size_t WIN_NAME_SIZE = 64;
inline constexpr std::size_t WIN_COMMAND_TEXT_SIZE = 4200;
inline constexpr int WIN_WHOLE = 0x10001000; // "the whole" / "unset" in line, column and mark fields

// Creation flags beyond those the output side names in cells.h.
inline constexpr std::uint32_t WIN_CREATE_STORE_PAN = 0x01;
inline constexpr std::uint32_t WIN_CREATE_ON_SCREEN = 0x80;
inline constexpr std::uint32_t WIN_CREATE_EXTERNAL = 0x1000;
inline constexpr std::uint32_t WIN_CREATE_REUSE = 0x80000;
inline constexpr std::uint32_t WIN_CREATE_MINIMISED = 0x1000000;

// State byte.
inline constexpr std::uint8_t WIN_STATE_FROZEN = 0x01;
inline constexpr std::uint8_t WIN_STATE_MESSAGE_PENDING = 0x02;
inline constexpr std::uint8_t WIN_STATE_FREEZE_NEXT = 0x04;
inline constexpr std::uint8_t WIN_STATE_MESSAGE_SHOWN = 0x08;

struct WinRecord {
    std::uint8_t stateByte = 0; // WIN_STATE_*
    std::uint8_t scriptDialog = 0;
    std::uint8_t hidden = 0;
    std::uint8_t minimised = 0; // also while the window is being closed
    std::uint8_t maximised = 0;
    std::uint8_t background = 0;
    std::uint8_t resist = 0;
    std::uint8_t external = 0;
    std::uint8_t transparent = 0;
    std::uint8_t glued = 0;
    std::uint8_t focus = 0;
    std::uint8_t definitionPending = 0;
    int hintKind = 0, hintPending = 0;
    std::uint32_t hintStart = 0;
    std::uint8_t printed = 0, printOptionA = 0, printOptionB = 0;
    WinTag tag = 0;
    std::uint32_t updateFlags = 4;
    std::uint8_t updateAgain = 0;
    int page = 0;
    int windowNumber = 0; // 0..126; 127 marks a record that is never listed
    int listPosition = 0;
    int creationSerial = 0;
    std::uint8_t updateRequest = 0;
    WinCallbackSet callbacks{};
    std::uint8_t skipScrollBarsOnce = 0;
    // Scroll bars: total, position, visible, shift for the horizontal [0] and the vertical [1] bar.
    int scrollBar[2][4] = {{-1, 0, 0, -1}, {-1, 0, 0, -1}};
    int scrollBarSent[2][3] = {{-3, 0, 0}, {-3, 0, 0}};
    int markRange[5] = {-1, 0, 0, 0, 0}; // start column (-1 no mark), end column, lines, state
    int secondHighlight[8] = {0, -1, 0, 0, 0, -1, 0, 0};
    int requestedColumns = 0, requestedLines = 0;
    int requestedFixedColumns = -1, requestedFixedLines = -1;
    int bufferWidth = 0, bufferHeight = 0;
    int graphicBufferWidth = 0, graphicBufferHeight = 0;
    int fixedColumns = 0, fixedLines = 0;
    int sideTitleColumns = 0, topTitleLines = 0;
    int width = 0, height = 0;
    int shownFixedColumns = 0, shownFixedLines = 0;
    int dataColumns = 0, dataLines = 0;
    int dataWidth = 0, dataHeight = 0; // pixels
    int cellWidth = 1, cellHeight = 1; // pixels
    int positionX = 0, positionY = 0;  // pixels
    int clientWidth = 0, clientHeight = 0;
    // View state: [0] scroll column, [1] scroll line, [10] owner object, [12] follow state.
    std::intptr_t viewState[WIN_VIEW_WORDS] = {};
    std::intptr_t savedViewStates[3][WIN_VIEW_WORDS] = {};
    int contentWidth = 0, contentHeight = 0;
    int showState = 0; // 1 created, 2 placed and sent
    std::uint32_t creationFlags = 0;
    std::uint8_t clipByte = 0;
    std::uint32_t exportFlags = 0;
    int exportFormat = 0;
    int iconNumber = 0;
    const char *iconText = nullptr;
    int definitionWord = 0;
    int graphicLength = 0; // 32-bit units in each graphic buffer
    std::uint32_t *graphic = nullptr;
    std::uint32_t *graphicSent = nullptr;
    int localMenuFlags = 0;
    const void *localMenuSource = nullptr;
    const void *secondLocalMenuSource = nullptr;
    const void *localButtons = nullptr;
    int buttonCount = 0; // local buttons as the window definition counts them
    int stopButton = -1;
    const char *statusText = nullptr;
    int statusFlag = 0;
    int stateBitsSent = -1;
    int font = 0; // 0 small, 1 medium, 2 large
    DeviceDescriptor *device = nullptr;
    const void *localButtonState = nullptr;
    WinRecord *parent = nullptr, *child = nullptr, *previousSibling = nullptr, *nextSibling = nullptr;
    int (*lineCallback)(WinRecord *window, int line, int request, char *buffer, int size) = nullptr;
    int (*lineTextCallback)(WinRecord *window, int *continuation, int request, char *buffer,
                            int size) = nullptr;
    const char *helpContext = nullptr;
    const char *secondMenuTypeName = nullptr;
    const char *buttonsName = nullptr;
    const char *headerText = nullptr; // null or empty: the command text is the title
    // Column entries (widths, negative = hidden) ended by -1 or -2; null without a column table.
    const int *columnTable = nullptr;
    int ownerWord = -1;
    int preferredHeight = 0, preferredWidth = 0;
    int windowProgress = -1, windowProgressSent = -1;
    char progressText[64] = {};
    int zoomStep = -1, zoomStepSent = -1;
    const char *decorationText = nullptr;
    std::uint8_t colourBytes[3] = {};
    std::vector<char> decorationTextSent; // empty: nothing sent
    int colourSent = -1;
    // Cell buffers: cells and their sent copy (buffer width x buffer height each), line tags of
    // the buffer lines and their sent copy.
    WinCell *cells = nullptr;
    WinCell *sent = nullptr;
    std::int32_t *lineTags = nullptr;
    std::int32_t *sentLineTags = nullptr;
    std::vector<WinCell> cellStore;
    std::vector<std::int32_t> tagStore;
    std::vector<std::uint32_t> graphicStore;
    int prefixLength = 0, prefixAndFlagsLength = 0;
    std::string commandText; // the command line that re-creates the window
    std::string name;        // unique among open windows
    std::string headerStore; // owned storage behind headerText
    std::unique_ptr<WinOwnerState> ownerState;
    // Buffer lines written since the last display pass (first > last: none), so that the pass
    // compares only those; the output sink records its writes, other writers call
    // WIN_MarkCellsChanged. The geometry of the last pass: a change of it compares every line.
    int changedFirst = 0, changedLast = 0x7FFFFFFF;
    int encodedGeometry[4] = {-1, -1, -1, -1};
    // Dialog items (win/output/dialogitems.h) and the window's item mask; the current and the
    // last-sent value records of the value message, both of the same size (empty: none).
    WinDialogItem *items = nullptr;
    std::uint32_t itemMask = 0;
    std::vector<std::uint8_t> dialogValues;
    std::vector<std::uint8_t> dialogValuesSent;
};

// Records that buffer lines first..last of the window may have changed.
inline void WIN_MarkCellsChanged(WinRecord &window, int firstLine, int lastLine) {
    if (firstLine < window.changedFirst)
        window.changedFirst = firstLine;
    if (lastLine > window.changedLast)
        window.changedLast = lastLine;
}

// Allocates and fills the cell buffers for exactly the given size (fixed lines blank in 0xC400,
// the last one in 0xC800, the data area filler 26 in 0x7E00; sent copy and sent tags "nothing
// sent"). Sizes below the fixed part are raised to it. For records made outside WIN_Create.
void WIN_SetupCellBuffers(WinRecord &window, int bufferWidth, int bufferHeight);

// The current window (the one output and callbacks refer to); null when none.
WinRecord *WIN_CurrentWindow();
void WIN_SetCurrentWindow(WinRecord *window);

// The window list, front first.
int WIN_WindowCount();
WinRecord *WIN_WindowAt(int position);
// Lists a record made by its caller (which keeps owning it) at the front; for tests and records
// that the window list does not create.
void WIN_ListAddFront(WinRecord *window);
void WIN_ListRemove(WinRecord *window);
// Frees every window the list created and empties the list, the number table, the hooks, the
// timers and the pending placement (start-up and tests).
void WIN_ResetWindowList();

// The pending placement of the next window (filled by WinPOS, consumed by every creation).
struct WinPendingPlacement {
    int x = -1, y = -1, width = -1, height = -1;
    int state = -1; // 1 minimised, 2 maximised
    int fixedColumns = -1, fixedLines = -1;
    std::string name;
    std::string header;
    bool headerGiven = false;
    int page = -1;
    std::vector<int> columnWidths; // -1 entries keep the column
};
WinPendingPlacement &WIN_PendingPlacement();
void WIN_ResetPendingPlacement();

// The window prefixes of the command that creates the window (set by the command line, cleared by
// it when the command ends).
inline constexpr std::uint32_t WIN_PREFIX_FREEZE = 0x01;
inline constexpr std::uint32_t WIN_PREFIX_BACK = 0x02;
inline constexpr std::uint32_t WIN_PREFIX_RESIST = 0x04;
inline constexpr std::uint32_t WIN_PREFIX_TRANS = 0x08;
inline constexpr std::uint32_t WIN_PREFIX_EXT = 0x10;
inline constexpr std::uint32_t WIN_PREFIX_GLUE = 0x20;
inline constexpr std::uint32_t WIN_PREFIX_WIN = 0x40; // the plain Win prefix: never reuse
void WIN_SetWindowPrefix(std::uint32_t bits, int font);
std::uint32_t WIN_GetWindowPrefix();

// Screen information: screen size in cells and each font's cell size in pixels.
void WIN_SetScreenSize(int columns, int lines);
void WIN_GetScreenSize(int *columns, int *lines);
void WIN_SetFontCellSize(int font, int width, int height);
void WIN_GetFontCellSize(int font, int *width, int *height);

// Creation and placement. The owner state (may be null) goes to the new window; when no window
// is made it is freed at once.
WinRecord *WIN_Create(std::uint32_t creationFlags, int fixedColumns, int fixedLines, int sideTitleColumns,
                      int topTitleLines, std::unique_ptr<WinOwnerState> ownerState);
WinRecord *WIN_CreateTagged(std::uint32_t creationFlags, int fixedColumns, int fixedLines,
                            int sideTitleColumns, int topTitleLines,
                            std::unique_ptr<WinOwnerState> ownerState, WinTag tag);
WinRecord *WIN_CreateReplacing(std::uint32_t creationFlags, int fixedColumns, int fixedLines,
                               int sideTitleColumns, int topTitleLines,
                               std::unique_ptr<WinOwnerState> ownerState);
// The window's owner state when it is a T, else null: another owner's state never reads as T.
template <class T> T *WIN_OwnerState(const WinRecord *window) {
    return window ? dynamic_cast<T *>(window->ownerState.get()) : nullptr;
}
void WIN_Show();
// Placement flags: 1 x, 2 y, 4 width, 8 height given.
void WIN_ComputeGeometry(int placementFlags);
bool WIN_AllocateCells(WinRecord *window);
void WIN_NoOperation();
void WIN_NoOperation2();
// The window being replaced (replace mode), null when none.
WinRecord *WIN_ReplacedWindow();

// Closing and order.
void WIN_Close(WinRecord *window);
void WIN_Delete(WinRecord *window, bool keepChild);
// The window the screen driver activates when the next window closes (taken and cleared there).
void WIN_SetWindowToActivateNext(WinRecord *window);
bool WIN_IsOpen(const WinRecord *window);
// Open, or in the window list although its maker owns the record (WIN_ListAddFront).
bool WIN_IsListed(const WinRecord *window);
void WIN_BringToFront(WinRecord *window);
void WIN_SendToBack(WinRecord *window);
void WIN_Minimise(WinRecord *window);
void WIN_MoveToFrontQuiet(WinRecord *window);
void WIN_SortWindowsForPage();

// Lookup and the command text.
WinRecord *WIN_FindByCommand(const char *text);
WinRecord *WIN_FindByTag(WinTag tag);
WinRecord *WIN_FindByNameExact(const char *name);
// An empty name or an abbreviation of "WinTOP" gives the front window (none: null, or
// "#com_nowindow" when it must exist); else the window of that name (none: null, or
// "##FCT_WINDOWNAMENOTFOUND" when it must exist).
WinRecord *WIN_FindByName(const char *name, bool mustExist);
void WIN_SetWindowCommand(WinRecord *window, int prefixLength, int prefixAndFlagsLength, const char *text);
void WIN_RecordCommand(WinRecord *window);
void WIN_SetHeaderText(WinRecord *window, const char *text);
// Attaches a dialog item array with its item mask (null: none); the description is sent again.
void WIN_SetDialogItems(WinRecord *window, WinDialogItem *items, std::uint32_t mask);

// Geometry helpers.
void WIN_SetFont(WinRecord *window, int font);
void WIN_ClampSize(WinRecord *window, int columns, int lines);
void WIN_RecomputeDataArea(WinRecord *window);
void WIN_ApplyColumnWidths(WinRecord *window);
void WIN_SetDefaultSize(int columns, int lines);
void WIN_GetDefaultSize(int *columns, int *lines);

// Default callbacks.
int WIN_DefaultScroll(WinRecord *window);
// The scroll deltas handed to scroll callbacks: [0] horizontal, [1] vertical.
int *WIN_ScrollDeltas();

// Event hooks and one-shot timers.
using WinHookFn = void (*)();
int WIN_HookEvent(WinHookFn function);
int WIN_UnhookEvent(WinHookFn function);
void WIN_RunEventHooks();
inline constexpr int WIN_MAX_EVENT_HOOKS = 42;
inline constexpr int WIN_MAX_TIMERS = 41;
void WIN_StartTimer(WinHookFn function, std::uint32_t delayMs);
bool WIN_IsTimerPending(WinHookFn function);
// Milliseconds until the earliest remaining deadline; -1 when no timer is left.
int WIN_RunTimers();

// Window pages.
inline constexpr int WIN_MAX_PAGES = 22;
void WIN_InitPages();
// The new page's number, -1 when 22 pages exist.
int WIN_CreatePage(const char *name);
void WIN_DeletePage(int page);
void WIN_RenamePage(int page, const char *name);
int WIN_FindPage(const char *name);
int WIN_PageCount();
int WIN_CurrentPage();
const char *WIN_PageName(int page);
void WIN_SelectPage(int page, bool switchCommandLine);
void WIN_SelectPageOfWindows();
