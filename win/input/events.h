// Input events of the screen driver and their dispatch. An event is a short run of 16-bit words,
// the code first; text travels packed two bytes a word (low byte first), 32-bit values as two
// words, low word first. Events are taken from the head of the main thread's event list (the
// host input queue, emu/services.h). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct WinRecord;

// Event codes.
enum : std::uint16_t {
    WIN_EVENT_QUEUE_OVERFLOW = 0x2000,
    WIN_EVENT_PAGE_FIRST = 0x4100, // ..0x4115: select window page code-0x4100
    WIN_EVENT_PAGE_LAST = 0x4115,
    WIN_EVENT_HISTORY_FIRST = 0x4180, // ..0x41FF: re-execute history entry code-0x4180
    WIN_EVENT_HISTORY_LAST = 0x41FF,
    WIN_EVENT_MENU_FIRST = 0x4200, // ..0x4FFD: menu item code-0x4200
    WIN_EVENT_MENU_REPEAT = 0x4FFE,
    WIN_EVENT_MENU_ITEM = 0x4FFF,
    WIN_EVENT_BREAK = 0x5000,
    WIN_EVENT_IGNORED = 0x6102,
    WIN_EVENT_WINDOW_SIZE = 0x6200,
    WIN_EVENT_REPAINT = 0x6201,
    WIN_EVENT_COMMAND_LINE = 0x6202,
    WIN_EVENT_CLOSE_REQUEST = 0x6203,
    WIN_EVENT_SCROLL = 0x6204,
    WIN_EVENT_SPLITTER = 0x6205,
    WIN_EVENT_SCREEN_SIZE = 0x6206,
    WIN_EVENT_WINDOW_MOVED = 0x6207,
    WIN_EVENT_WINDOW_COMMAND = 0x6208,
    WIN_EVENT_EDITOR_TEXT = 0x6209,
    WIN_EVENT_LOCAL_BUTTON = 0x620A,
    WIN_EVENT_MOUSE = 0x620B,
    WIN_EVENT_HOST_REPLY = 0x620C,
    WIN_EVENT_EDITOR_POSITION = 0x620D,
    WIN_EVENT_INPUT_LINE = 0x620E,
    WIN_EVENT_SCRIPT_KEY = 0x620F,
    WIN_EVENT_WINDOW_ORDER = 0x6210,
    WIN_EVENT_DIALOG_ITEM = 0x6211,
    WIN_EVENT_DIALOG_RESIZED = 0x6212,
    WIN_EVENT_FIND = 0x6213,
    WIN_EVENT_CONTEXT_HELP = 0x6214,
    WIN_EVENT_MAIN_WINDOW_CLOSED = 0x6215,
    WIN_EVENT_POINTER_TEXT = 0x6218,
    WIN_EVENT_NOTIFY_120 = 0x6219,
    WIN_EVENT_FRAME_GEOMETRY = 0x621A,
    WIN_EVENT_END_MARKS = 0x621B,
    WIN_EVENT_ITEM_HELP = 0x621C,
    WIN_EVENT_HELP_MODE_ITEM = 0x621D,
    WIN_EVENT_TOOLTIP_HELP = 0x621E,
    WIN_EVENT_MOUSE_RAW = 0x621F,
    WIN_EVENT_COLUMN_WIDTH = 0x6221,
    WIN_EVENT_DRIVER_ERROR = 0x6222,
    WIN_EVENT_MENU_REQUEST = 0x6223,
    WIN_EVENT_SOFTKEY_COUNT = 0x6224,
    WIN_EVENT_SCRIPT_CALL = 0x6225,
    WIN_EVENT_UI_SETTING = 0x6226,
    WIN_EVENT_NOTIFY_99 = 0x6227,
    WIN_EVENT_WINDOW_TEXT = 0x6228,
    WIN_EVENT_SCREEN_METRICS = 0x6229,
    WIN_EVENT_WINDOW_FONT = 0x6230,
};

// Kinds of the command-line event (w3 without bit 15).
enum : std::uint16_t {
    WIN_LINE_KIND_EDITED = 0,
    WIN_LINE_KIND_ENTER = 1,
    WIN_LINE_KIND_HISTORY_BACK = 2,
    WIN_LINE_KIND_HISTORY_FORWARD = 3,
    WIN_LINE_KIND_CLEARED = 4,
    WIN_LINE_KIND_DROP_LOAD = 5,
    WIN_LINE_KIND_DROP_NAME = 6,
    WIN_LINE_KIND_COMPLETE_FORWARD = 7,
    WIN_LINE_KIND_COMPLETE_BACKWARD = 8,
    WIN_LINE_KIND_SOFTKEY = 256, // and above: softkey kind-256
    WIN_LINE_TEXT_CUT = 0x8000,
};

// The longest command line with its terminator.
inline constexpr std::size_t WIN_COMMAND_LINE_SIZE = 4200;
// Room of the deferred queue.
inline constexpr std::size_t WIN_DEFERRED_QUEUE_WORDS = 16386;

// Number of words of the event at words[0] (count words available), from the event table; 1 for
// codes it does not know; 0 when count does not yet hold the whole event (also when the word that
// gives its size is missing). Sets the break request for 0x5000 and for a press of the stop
// button of an existing window.
std::size_t WIN_InputEventSize(const std::uint16_t *words, std::size_t count);

// Sizes the events from word `from` of the event list to its end (events the screen input just
// appended), so that a break key or stop button among them sets the break request before any
// step reaches them.
void WIN_NoteArrivedInput(std::size_t from);

// Handles the event at the head of the event list: 1 when it consumed it (also when its window no
// longer exists), 0 when the list is empty or the head is a code it leaves to the main loop.
int WIN_DispatchInputEvent();
// While a script runs and during start-up: empties the event list; layout events are dispatched,
// command-line events deferred, everything else dropped. It stops behind a break key, so that the
// lines typed after the break are not dropped with those before it.
void WIN_ProcessInputWhileBusy();
// After a synchronisation with the screen driver: dispatches the layout events at the head.
void WIN_ProcessGeometryEvents();
// Copies n text bytes out of event words and terminates them (dest holds n + 1 bytes).
void WIN_CopyEventText(char *dest, const std::uint16_t *words, std::size_t n);

// Deferred command-line events. Appending a 0x6202 event overwrites the first queued 0x6202 event
// that is not an Enter (kind 1), together with everything behind it. False when the queue has no
// room (the event is refused with a warning).
bool WIN_DeferInputEvent(const std::uint16_t *words, std::size_t count);
// Moves the whole deferred queue to the end of the event list; true when there was anything.
bool WIN_RestoreDeferredInput();
// Forgets the command-line events deferred so far (a break drops what was typed before it); other
// deferred events, such as a quit, stay.
void WIN_DropDeferredLines();
std::size_t WIN_DeferredInputCount();
const std::uint16_t *WIN_DeferredInputWords();

// Actions of single events.
void WIN_HandleWindowCommand(WinRecord *window, int command);
// A press of a window's item or button (event 0x620A). Bit 15 clear on a dialog window: dialog item
// `button` (event callback 103). Otherwise `button` without bit 15 counts the buttons of the
// window's bar as the menu layer sends it (MENU_EncodeWindowButtons): first the window's own
// local-button entries (up to the first bar entry, disabled ones not counted), then the records of
// its BUTTONS block (directives not counted); 255 is the default button. An own button runs its
// handler with its value, or its long name as a command of the window's device; a BUTTONS record
// runs with the window current. Locked and greyed buttons do nothing.
void WIN_PressLocalButton(WinRecord *window, int button);
// window -1: the main softkey row.
void WIN_ShowItemHelp(int window, int index);

// The actions of Parts that are not built yet, and of neighbours whose interface is not fixed
// here: each may be null (the event then has no effect).
struct WinInputServices {
    // Menus: history entry n (0 newest), true when handled; a menu item identifier, called after
    // its event has left the queue (its result is not used).
    bool (*historyEvent)(int entry);
    bool (*menuSelect)(int identifier);
    // Local menu requests of event 0x6223 (menu numbers 0x100 and 1..32, 65..96, 129..160).
    void (*menuRequest)(int menu);
    void (*dialogItem)(WinRecord *window, int kind, int item, const char *text);
    void (*mouse)(WinRecord *window, int action, int x, int y);
    void (*scroll)(WinRecord *window, int action, int amount);
    void (*pointerText)(WinRecord *window, int x, int y, bool flag, const char *text);
    // Replies of event 0x620C other than the message-box values: file names (kinds 1, 2, 8, 11,
    // 18) and the colour and printer records (4, 5); words from w2 on, length the text length n.
    void (*hostReply)(int kind, const std::uint16_t *words, int length);
    void (*editorText)(WinRecord *window, std::uint32_t address, std::uint32_t length);
    void (*editorPosition)(WinRecord *window, std::uint32_t position);
    void (*scriptKey)(int key);
    void (*scriptCall)(std::uint32_t address, int w1, int w2);
    void (*areaInputDone)(WinRecord *window, const char *text);
    void (*help)(int kind, int code); // kinds: WIN_HELP_*
    void (*find)(WinRecord *window, int kind, const char *findText, const char *replaceText);
    void (*windowPrint)(WinRecord *window, int variant, int argument);
    void (*endMarks)();
    void (*quit)();
};
enum : int {
    WIN_HELP_CONTEXT = 1,
    WIN_HELP_TOOLTIP = 2,
    WIN_HELP_CODE = 3,
    WIN_HELP_MENU_ITEM = 4,
    WIN_HELP_SOFTKEY = 5,     // code: index of the main softkey row
    WIN_HELP_WINDOW_ITEM = 6, // code: item index of the current window
};
// What the event now handed to a window's event callback carries: the text of 0x620E and 0x6228,
// the value of 0x6219; the item of the last dialog button pressed (0x620A); the find text.
const char *WIN_InputEventText();
int WIN_InputEventValue();
int WIN_PressedItem();
const char *WIN_FindText();
// Counts the window-order events (0x6210).
int WIN_WindowListChanges();

// Sets the services (null fields: no action). WIN_ResetInput sets the defaults: mouse, scroll and
// pointer text to the pointer layer (win/input/pointer.h), end of marks to WIN_ClearAllMarks,
// dialog items to WIN_DialogItemEvent (win/output/dialogitems.h).
void WIN_SetInputServices(const WinInputServices &services);
WinInputServices &WIN_InputServices();

// Back to the state at program start (start-up and tests).
void WIN_ResetInput();
