// AREA message windows: up to 20 named rings of text lines with a time stamp per line, into which
// the program writes its messages, command echoes and script output. AREA 0 always exists and
// receives every message of the message line. Every finished line can also go to a file, a pipe,
// the standard output or the standard error stream.
//
// While the screen is off (or console copy is on) every line of AREA 0 is also written to the
// standard output, error lines to the standard error stream, so headless runs show what AREA 0
// shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct WinCell;
struct WinRecord;
struct FileObject;
struct FilePipe;

inline constexpr int AREA_COUNT = 20;
inline constexpr int AREA_MIN_COLUMNS = 10;
inline constexpr int AREA_MAX_COLUMNS = 4095;
inline constexpr int AREA_MIN_LINES = 2;
inline constexpr int AREA_MAX_LINES = 32767;
inline constexpr int AREA_DEFAULT_LINES = 256;
inline constexpr std::uint32_t AREA_ATTR_NORMAL = 0x9000;
inline constexpr std::uint32_t AREA_CELL_BIT = 0x2000000;
// Window tags: "AREA" + n for an AREA window, "ILRA" for the list window.
inline constexpr std::uint32_t AREA_WINDOW_TAG = 0x41524541;
inline constexpr std::uint32_t AREA_LIST_TAG = 0x494C5241;

// Output channels of an AREA (host/file/areaout.h writes a line to them).
enum : unsigned {
    AREA_OUT_FILE = 1,
    AREA_OUT_PIPE = 2,
    AREA_OUT_STDOUT = 4,
    AREA_OUT_STDERR = 8,
};
struct AreaOutputs {
    FileObject *logFile = nullptr; // none: null
    FilePipe *pipe = nullptr;      // none: null
    unsigned flags = 0;            // AREA_OUT_STDOUT, AREA_OUT_STDERR
};

// ---- Writing (main thread; an invalid or unused AREA number does nothing) ----
void AREA_Print(int area, const char *text);
void AREA_Printf(int area, const char *format, ...) __attribute__((format(printf, 2, 3)));
void AREA_PrintSelected(const char *text);
// UTF-8 text as one new line; a line feed in the text begins a further line.
void AREA_WriteTextLine(int area, const char *text, std::uint32_t attribute);
// As AREA_Print for error texts: their console copy goes to the standard error stream.
void AREA_WriteErrorLine(int area, const char *text, std::size_t length);
void AREA_WriteLine(int area, const WinCell *cells, int count);
void AREA_AppendText(int area, const char *text, int length, bool endLine);
void AREA_AppendUtf8Text(int area, const char *text, int length, bool endLine);
void AREA_WriteText(const char *text, const unsigned char *table, bool newLine);
void AREA_WriteTextToSink(int area, const char *text, const unsigned char *table);
void AREA_ContinueLine(int area);
void AREA_WriteSeparator(int area);
void AREA_NewLine(int area);
int AREA_BeginLineOutput(int area);
void AREA_TakeColumnFromSink(int area);
void AREA_HomeCursor(int area);
void AREA_FlushLineToOutputs(int area);
void AREA_SetInputText(int area, const char *text);

// ---- Reading ----
// n from 1 (oldest) to lines, or 0 (newest) down to -(lines-1); bytes written or -1.
int AREA_GetLineText(int area, int n, char *buffer, int size);
int AREA_GetCurrentLine(int area, char *buffer, int size);
const char *AREA_GetName(int area);
int AREA_FindByName(const char *name);
bool AREA_IsAreaWindow(const WinRecord *window);
// Sizes and counts; 0 for an unused AREA.
int AREA_GetColumns(int area);
int AREA_GetLines(int area);
int AREA_GetValidLines(int area);
bool AREA_InUse(int area);
int AREA_Count();
int AREA_Selected();
void AREA_SetSelected(int area);
int AREA_DiagnosticArea();
void AREA_SetDiagnosticArea(int area);
// The i-th AREA (from 0) of the list sorted by name, -1 past the end or for a free record.
int AREA_SortedAt(int i);
// The valid lines of an AREA as text, oldest first (index 0 .. AREA_LineCount-1).
std::size_t AREA_LineCount(int area);
const char *AREA_Line(int area, std::size_t index); // valid until the next call

// ---- Management ----
int AREA_Allocate(int columns, int lines);
// A new cell block of that size; the AREA is cleared (AREA.Create with other sizes).
void AREA_Resize(int area, int columns, int lines);
void AREA_Clear(int area);
void AREA_CloseOutputs(int area);
void AREA_Free(int area);
void AREA_ResetAll();
// Start-up and tests: outputs closed, every AREA freed, AREA 0 allocated anew.
void AREA_ResetModule();
void AREA_ShowWindow(int area);
bool AREA_IsShown(int area);
void AREA_RefreshWindows();
// Reads an <area> argument: 0 for an empty one; "##com_invarea" for an unknown name.
int AREA_ParseArgument();
// The AREA's channels; null for a number out of range.
AreaOutputs *AREA_GetOutputs(int area);
const char *AREA_GetOutputName(int area);
// Writes the text and a line end to standard output (stream 0) or standard error (1).
void AREA_WriteConsole(const char *text, int stream);
// Initial line count of AREA 0 (start-up option); values outside 2..32767 are ignored.
void AREA_SetDefaultLines(int lines);
void AREA_SetConsoleCopy(bool on);
// The AREA of the command log (-1 = none).
int AREA_LogArea();
void AREA_SetLogArea(int area);

// A window of a script dialog that shows an AREA.
void AREA_InitDialogView(int area, WinRecord *window);
void AREA_PlaceInputCursor(WinRecord *window);
// The AREA a window shows, -1 for a window of no AREA.
int AREA_WindowArea(const WinRecord *window);
// A script's input line in the AREA's window: on asks the screen to show it and send the line
// typed there (input event 0x620E); off ends it (enter: the line belongs to ENTER).
void AREA_SetInputMode(int area, bool on, bool enter);

// The STOre lines of the AREAs, one per call of the sink.
void AREA_StoreSettings(void (*line)(const char *text));
