// Message line and AREA windows as the host level needs them. This is a thin stand-in until the
// window system takes them over; the interface is the window system's.
#pragma once

#include <cstdarg>
#include <cstddef>

// Message-line levels (flags of WIN_ShowMessageLine).
enum : int {
    WIN_MSG_ERROR = 2,
    WIN_MSG_EXECUTED_ERROR = 16,
    WIN_MSG_CANDIDATES = 32,
    WIN_MSG_BANNER = 128,
};

// Message state that the host's message functions write.
struct WinMessageState {
    int level;      // 2 error, 1 warning
    int state;      // 16 error shown, 24 warning shown, 32 information shown; bit 0x2 error queued
    char text[4096]; // the message-line text
    void (*callback)();
    char areaText[4352]; // AREA text of the last message
    int areaTextLength;
    unsigned attribute; // attribute of the message-line text
    char helpContext[128];
};
WinMessageState& WIN_MessageState();

// Unwinds to the innermost recovery point after reporting the text (null: nothing more shown).
[[noreturn]] void WIN_ThrowError(const char* idOrText);
void WIN_ShowFatalError(const char* text);
void WIN_Beep();
int WIN_ShowMessageLine(void (*callback)(), int levelFlags, const char* id);
void WIN_ClearMessageState(int mask);
void WIN_PrintInfoNoArea(const char* text);
void WIN_PrintNote(const char* text);

// AREA windows: 20 AREAs, AREA 0 the default. Each line of AREA 0 is copied to the console
// (standard output) while the screen is off, so headless runs show what the AREA shows.
void AREA_WriteLine(int area, const char* line, std::size_t length);
void AREA_Print(int area, const char* text);
void AREA_Printf(int area, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AREA_ShowWindow(int area);
bool AREA_IsShown(int area);
void AREA_WriteConsole(const char* text, int stream);
// The lines AREA n holds (oldest first), for tests and remote readers.
std::size_t AREA_LineCount(int area);
const char* AREA_Line(int area, std::size_t index);
void AREA_Clear(int area);
// Resets the message state and the AREAs (start-up and tests).
void WIN_ResetMessages();
