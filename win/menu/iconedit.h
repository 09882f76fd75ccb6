// The icon editor (BITMAPEDIT): finds the icons written in a text file, shows one magnified with a
// palette of the pixel codes, edits it by mouse and keyboard and writes it back in a chosen form.
#pragma once

#include "win/menu/icons.h"

#include <cstdint>
#include <string>

struct WinRecord;
struct CBF_entry;
struct WinDialogItem;

enum IconEditFormat { ICONED_NATIVE = 0, ICONED_RLE = 1, ICONED_SIGNATURE = 2 };

inline constexpr std::uint32_t ICONED_STATE_CURSOR_MODE = 0x01;
inline constexpr std::uint32_t ICONED_STATE_CURSOR_SHOWN = 0x02;
inline constexpr std::uint32_t ICONED_STATE_TIMER = 0x04;
inline constexpr std::uint32_t ICONED_STATE_FOCUS = 0x08;

// The pixel geometry of the drawing, in pixels unless named as columns or lines.
struct IconEditLayout {
    int box = 0, pitch = 0, gridWidth = 0, gridHeight = 0;
    int leftMargin = 0, topMargin = 0;
    int lastGridColumn = 0, lastGridLine = 0;
    int paletteColumn = 0, paletteTop = 0;
    int contentWidth = 0, contentHeight = 0;
    int contextLine = 0;
};

// The editor's window data.
struct IconEditData {
    int track = 0; // the Track option
    std::string fileName;
    std::int64_t pendingPosition = -1;
    std::int64_t fileSize = 0;
    std::int64_t textStart = 0, textEnd = 0;
    int format = ICONED_NATIVE;
    bool multiLine = false;
    int iconNumber = 0;
    std::string context[3];
    bool modified = false, loaded = false;
    std::uint32_t state = 0;
    int cursorColumn = 0, cursorLine = 0;
    char pens[3] = {0, 0, 0};
    int activePen = -1;
    bool schemeFlag = false;
    std::uint32_t gridColour = 0x6C6C78, checkerColour1 = 0xE0E0E8, checkerColour2 = 0xC0C0C8;
    int zoom = 3, gridLine = 1;
    int width = 16, height = 16;
    IconPixels pixels{};
    bool redraw = true;
    IconEditLayout layout;
    int cellWidth = 8, cellHeight = 16;
    int canvasAttribute = 64000;
};

// The editor's dialog actions (the buttons, check boxes, choice and field of its dialog).
enum IconEditAction {
    ICONED_SHOW,
    ICONED_SAVE,
    ICONED_UNDO,
    ICONED_TRACK,
    ICONED_CURSOR,
    ICONED_GRID,
    ICONED_ZOOM_IN,
    ICONED_ZOOM_OUT,
    ICONED_ROLL_UP,
    ICONED_ROLL_LEFT,
    ICONED_ROLL_RIGHT,
    ICONED_ROLL_DOWN,
    ICONED_COPY,
    ICONED_PASTE1,
    ICONED_PASTE2,
    ICONED_MIRROR_LR,
    ICONED_MIRROR_TB,
    ICONED_ROTATE,
    ICONED_CLEAR,
    ICONED_SCHEME,
    ICONED_PREVIOUS,
    ICONED_NEXT,
    ICONED_FIND,
};

// Event codes the editor handles beside the dialog's.
enum IconEditEvent {
    ICONED_EV_LEFT_DOWN = 2,
    ICONED_EV_RIGHT_DOWN = 5,
    ICONED_EV_FOCUS_GAINED = 6,
    ICONED_EV_FOCUS_LOST = 7,
    ICONED_EV_MOVE = 8,
    ICONED_EV_COPY = 12,
    ICONED_EV_CENTRE_DOWN = 13,
    ICONED_EV_TIMER = 99,
    ICONED_EV_RIGHT = 513,
    ICONED_EV_DOWN = 514,
    ICONED_EV_LEFT = 516,
    ICONED_EV_UP = 520,
};

// Data-level operations (the window callbacks and the dialog buttons call these).
void ICONED_Init(IconEditData &data, const std::string &fileName);
// Either number given (position INT64_MAX) or position given (number INT_MAX).
void ICONED_Load(IconEditData &data, int number, std::int64_t position);
// 1 when written back; 0 with an error message when not.
int ICONED_Save(IconEditData &data);
// The icon text in the editor's format (the signature falling back to run-length rows), no brackets.
std::string ICONED_EncodeText(const IconEditData &data);
void ICONED_Layout(IconEditData &data, int cellWidth, int cellHeight);
// Handles the editor's own event codes (not the dialog's); x and y are pixel positions of the pointer
// in the window's content for the mouse codes. window may be null (no mark, clipboard or timer then).
// Returns 0 when the code is not handled.
int ICONED_HandleEvent(WinRecord *window, IconEditData &data, int code, int x, int y);
// Whether an action's item is enabled, and running it (0 when it is disabled or not available).
bool ICONED_ActionEnabled(const IconEditData &data, int action);
int ICONED_DoAction(WinRecord *window, IconEditData &data, int action);
// The "Nr:" field entered.
void ICONED_EnterNumber(IconEditData &data, const char *text);
// The editor data of a BITMAPEDIT window (null for other windows).
IconEditData *ICONED_Data(WinRecord *window);
// Opens the editor window on a file (the command's work after its arguments).
WinRecord *ICONED_Open(const char *fileName);
// Where the file views publish a position (the Track option follows it); source identifies the publisher.
void ICONED_PublishPosition(const void *source, const std::string &fileName, std::int64_t offset);

// Tool-row transformations.
void ICONED_Roll(IconEditData &data, int dx, int dy);
void ICONED_MirrorLeftRight(IconEditData &data);
void ICONED_MirrorTopBottom(IconEditData &data);
void ICONED_RotateClockwise(IconEditData &data);
void ICONED_Clear(IconEditData &data);
void ICONED_Copy(const IconEditData &data);
// buffer 1 or 2; 0 when that buffer is empty.
int ICONED_Paste(IconEditData &data, int buffer);
int ICONED_BufferCount();
const IconPixels &ICONED_Buffer(int buffer);
// The text of a preview item: "[" + 16 rows of 16 codes, ","-separated, "]"; "[:empty]" for none.
std::string ICONED_PreviewText(const IconPixels *icon);
// The "Nr:" field: a decimal number, optionally followed by '.'; 1 for empty or below 1; -1 invalid.
int ICONED_ParseNumber(const char *text);
// The Encode choice: a text beginning 'R' gives RLE, 'S' SIGNATURE, else NATIVE; a change marks modified.
void ICONED_SetFormatChoice(IconEditData &data, const char *choice);
// The pixel colours of the drawing follow the scheme flag.
void ICONED_ApplyColours(IconEditData &data);

// The editor's dialog: group 2 the control rows, group 1 the tool rows; the buttons and check
// boxes carry their IconEditAction in the value word and act on the current window's editor.
WinDialogItem *ICONED_DialogItems();
// Show: a window that shows the icon on an enabled and a disabled button, as static text and in a
// local menu; null when no icon is loaded.
WinRecord *ICONED_ShowPreview(const IconEditData &data);
// Find...: a small dialog whose "Find Next" searches the file for a text (from behind the icon
// shown, then from the start) and loads the icon at or after the hit.
WinRecord *ICONED_OpenFind(WinRecord *editor);
// The search itself: 1 when found (the icon loaded), 0 with a message when not.
int ICONED_FindText(IconEditData &data, const char *text);

// Window callbacks.
void ICONED_Periodic(WinRecord *window);
int ICONED_Update(WinRecord *window);
int ICONED_Event(WinRecord *window, int code);
void ICONED_Close(WinRecord *window);

// The BITMAPEDIT command group, for the root command table.
CBF_entry *ICONED_CommandTable();

// Process-wide state (copy buffers, the Track source) reset for start-up and tests.
void ICONED_Reset();
