// Message line and AREA windows as the host level needs them. This is a thin stand-in until the
// window system takes them over; the interface is the window system's.
#pragma once

#include <cstdarg>
#include <cstddef>

// Message-line levels (flags of WIN_ShowMessageLine).
enum : int {
    WIN_MSG_ERROR = 2,
    WIN_MSG_REFUSABLE = 4, // refused while an error or fatal message is on the line
    WIN_MSG_SEVERE = 8,
    WIN_MSG_EXECUTED_ERROR = 16,
    WIN_MSG_CANDIDATES = 32,
    WIN_MSG_INFO = 64,
    WIN_MSG_BANNER = 128,
};

// Attributes of message-line and AREA text.
enum : unsigned {
    WIN_ATTR_TEXT = 0x8000,
    WIN_ATTR_SEPARATOR = 0x8100,
    WIN_ATTR_TYPED = 0x8400,
    WIN_ATTR_ERROR = 0x8500,
    WIN_ATTR_HIGHLIGHT = 0x8900, // warnings
    WIN_ATTR_DIGIT_GROUPS = 0x8B00,
    WIN_ATTR_AREA = 0x9000,
};

// Message state that the host's message functions write.
struct WinMessageState {
    int level;           // message-line level flags; the host writes 2 for errors, 1 for warnings
    int state;           // 16 error shown, 24 warning shown, 32 information shown; bit 0x2 error queued
    int errorShown;      // set by an executed-line error: 1 severe, 2 otherwise; ends a repeated line
    char text[4096];     // the message-line text
    void (*callback)();  // runs when the message is shown
    char areaText[4352]; // AREA text of the last message
    int areaTextLength;
    unsigned attribute; // attribute of the message-line text
    char helpContext[256];
};
WinMessageState &WIN_MessageState();

// Reports the text like HOST_ErrorText (shown, queued, or handed to a running script), then
// unwinds to the innermost recovery point; null unwinds without showing anything.
[[noreturn]] void WIN_ThrowError(const char *idOrText);
// Error colour, AREA 0, beep, help context "@(=)_win_fatalerror".
void WIN_ShowFatalError(const char *text);
// The error beep through the sound driver (host driver slot 7), at most once every 500 ms and only
// while that slot holds a driver.
void WIN_Beep();
// Puts a message identifier into the message line; 0 when the message on the line has priority.
int WIN_ShowMessageLine(void (*callback)(), int levelFlags, const char *id);
// Clears level, state, text, help context and callback when the level has a bit of the mask;
// returns the old level.
int WIN_ClearMessageState(int mask);
void WIN_PrintInfoNoArea(const char *text);
// AREA 0 always; the message line only while no error is on it.
void WIN_PrintNote(const char *text);

// AREA windows: 20 AREAs, AREA 0 the default, each a ring of lines. While the screen is off, or
// while console copy is on, every line of AREA 0 is also written to standard output, error lines
// to standard error, so headless runs show what the AREA shows.
inline constexpr int AREA_COUNT = 20;
inline constexpr int AREA_DEFAULT_LINES = 256;
void AREA_WriteLine(int area, const char *line, std::size_t length);
// As AREA_WriteLine for error and fatal texts (their console copy goes to standard error).
void AREA_WriteErrorLine(int area, const char *line, std::size_t length);
void AREA_Print(int area, const char *text);
void AREA_Printf(int area, const char *format, ...) __attribute__((format(printf, 2, 3)));
void AREA_ShowWindow(int area);
bool AREA_IsShown(int area);
// Writes the text and a line end to standard output (stream 0) or standard error (1).
void AREA_WriteConsole(const char *text, int stream);
// Number of lines each AREA keeps (older lines drop out); values below 1 are ignored.
void AREA_SetDefaultLines(int lines);
void AREA_SetConsoleCopy(bool on);
// The lines AREA n holds (oldest first), for tests and remote readers.
std::size_t AREA_LineCount(int area);
const char *AREA_Line(int area, std::size_t index);
void AREA_Clear(int area);
// Output channels of an AREA: every line it receives is copied to its log file, its pipe and,
// with the flags, to standard output or standard error (host/file/areaout.h).
struct FileObject;
struct FilePipe;
enum : unsigned {
    AREA_OUT_STDOUT = 4,
    AREA_OUT_STDERR = 8,
};
struct AreaOutputs {
    FileObject *logFile = nullptr; // none: null
    FilePipe *pipe = nullptr;      // none: null
    unsigned flags = 0;            // AREA_OUT_STDOUT, AREA_OUT_STDERR
};
// The AREA's channels; null for a number out of range.
AreaOutputs *AREA_GetOutputs(int area);
// Closes the AREA's log file and pipe (a failure is shown as an information message) and sets
// both to none.
void AREA_CloseOutputs(int area);
// Resets the message state and the AREAs (start-up and tests).
void WIN_ResetMessages();
