// The message line (the status line under the windows), error reporting that ends a command, and
// the break polling of long operations. Every message can also reach AREA 0 (win/input/area.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "win/input/area.h"

#include "cmd/cmdtable.h"

// Message-line levels (flags of WIN_SetMessageLevel).
enum : int {
    WIN_MSG_ERROR = 2,
    WIN_MSG_REFUSABLE = 4, // refused while an error or fatal message is on the line
    WIN_MSG_SEVERE = 8,
    WIN_MSG_EXECUTED_ERROR = 16, // fatal; with WIN_MSG_SEVERE a severe error
    WIN_MSG_CANDIDATES = 32,     // notes and status messages
    WIN_MSG_INFO = 64,
    WIN_MSG_BANNER = 128,
};
inline constexpr int WIN_MSG_NOTE = WIN_MSG_CANDIDATES;
inline constexpr int WIN_MSG_FATAL = WIN_MSG_EXECUTED_ERROR;

// Attributes of message-line and AREA text.
enum : unsigned {
    WIN_ATTR_TEXT = 0x8000,
    WIN_ATTR_SEPARATOR = 0x8100,
    WIN_ATTR_TYPED = 0x8400,
    WIN_ATTR_ERROR = 0x8500,
    WIN_ATTR_HIGHLIGHT = 0x8900, // warnings
    WIN_ATTR_DIGIT_GROUPS = 0x8B00,
    WIN_ATTR_SEVERE = 0x8D00,
    WIN_ATTR_AREA = 0x9000,
};

inline constexpr int WIN_MESSAGE_CELLS = 4095;

// The single message line. The host's message functions (host/messages.h) write the text, the
// state word and the AREA copy; the message line's own writers below fill the cells as well.
struct WinMessageLine {
    int level;           // level flags; 0 = nothing shown
    int state;           // host view: 16 error shown, 24 warning shown, 32 information; 0x2 queued
    int errorShown;      // error kind: 1 severe, 2 fatal (set with level 16)
    char text[4096];     // the message text
    void (*callback)();  // draws the line (WIN_DrawMessageCells while cells are set)
    char areaText[4352]; // AREA text of the last host message
    int areaTextLength;
    unsigned attribute;      // attribute of the text
    char helpContext[4096];  // shown by the help key for the message
    bool shown;              // a fatal or info message waits to be shown
    std::uint32_t shownTime; // host milliseconds when the display pass first showed it; 0 = not yet
    // Last error, for scripts and remote clients.
    bool lastErrorSet;
    char lastErrorHelp[256];
    char lastErrorCommand[4199];
    char firstErrorHelp[256];
    bool firstErrorKept;
    // Holds an error on the line until the user acts: the update pass clears errors only while
    // this is zero, so an error is seen on the screen and not gone by the next display pass.
    int hold;
};
using WinMessageState = WinMessageLine;
WinMessageLine &WIN_MessageState();
// The cells of the line (at most WIN_MESSAGE_CELLS) and their count.
const WinCell *WIN_MessageCells(int *count);

// ---- Writers ----
// The gate of every message: 0 when refused (see the level flags), else 1.
int WIN_SetMessageLevel(void (*callback)(), int level, const char *help);
// Stand-in name of the gate kept for its callers: the text goes into the message text as well.
int WIN_ShowMessageLine(void (*callback)(), int levelFlags, const char *id);
// Text with level, AREA echo, character bits ORed into every cell and attribute; 0 when refused
// or when the text went to the AREA, else 1.
int WIN_SetMessageLine(const char *text, int level, bool toArea, std::uint32_t characterBits,
                       std::uint32_t attribute);
void WIN_StatusMessage(const char *text);
void WIN_StatusMessagef(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The first enabled command entry (types 1, 2, 3, 16, 17, 21, 22) whose handler is the given one
// (any when null) and whose value ANDed with the mask equals value; includes are searched unless
// locked, continuation entries followed. Null when none.
CBF_entry *CBF_FindEntryByHandler(CBF_entry *table, CbfHandler handler, std::intptr_t value,
                                  std::intptr_t mask);
void WIN_StatusMessageKeyword(const char *prefix, CBF_entry *table, int handlerValue);
void WIN_StatusMessageList(const char *prefix, CBF_entry *list);
// Writes the prefix and the label of the entry with that handler value (no message); false when
// no entry has it.
bool WIN_FormatEntryLabel(char *buffer, std::size_t size, const char *prefix, CBF_entry *table,
                          int handlerValue);
void WIN_PrintOnOffState(const char *name, bool on);
void WIN_PrintInfo(const char *text);
void WIN_PrintWarning(const char *text);
void WIN_PrintInfoNoArea(const char *text);
// The same with an attribute for each byte of the text (a character takes its first byte's), so
// that parts of the line stand out: completion candidates, the typed word, digit groups.
void WIN_PrintInfoCellsNoArea(const char *text, const unsigned *attributes);
// AREA 0 always; the message line only while no error is on it.
void WIN_PrintNote(const char *text);
void WIN_PrintNoteHighlighted(const char *text);
// Error colour, AREA 0, beep, help context "@(=)_win_fatalerror".
void WIN_ShowFatalError(const char *text);
void WIN_ShowFatalErrorNoArea(const char *text);
void WIN_ShowSevereError(const char *text);
void WIN_ShowSevereErrorNoArea(const char *text);
void WIN_PrintInterrupted();
// Clears the line when its level has a bit of the mask; returns the old level.
int WIN_ClearMessageState(int mask);
// Forgets the last and the first error kept for scripts and the AREA text of the last message,
// and clears the line whatever its level (ERROR.RESet).
void WIN_ForgetLastMessage();
// The display pass calls it when it sent the line: clears the shown flag, records the time.
void WIN_NoteMessageShown();
// A real user action (an input event other than repaints and geometry notices) releases the hold
// of an error on the line; the next update pass then clears it.
void WIN_ReleaseMessageHold();

// ---- Errors ----
// Reports the text like HOST_ErrorText (shown, queued, or handed to a running script), then
// unwinds to the innermost recovery point; null unwinds without showing anything.
[[noreturn]] void WIN_ThrowError(const char *idOrText);
[[noreturn]] void WIN_ThrowErrorF(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void WIN_ThrowMemoryOverflow();
[[noreturn]] void WIN_ThrowNotImplemented();
[[noreturn]] void WIN_UnwindToCommandLoop();

// ---- Break polling and refresh timers ----
// 1 when the operation should stop: a break deadline passed or the user asked for a break.
int WIN_PollBreak();
int WIN_PollBreakSimple();
// Status refresh and link keep-alive of long operations, on threads registered with the host; the
// slow form only when the refresh is more than 5 s overdue, on any thread.
void WIN_PollDisplay();
void WIN_PollDisplaySlow();
void WIN_KeepLinkAlive(std::uint32_t now);
void WIN_DeferStatusRefresh();
void WIN_SetBusy();
void WIN_SetRefreshDeadline(int ms);
// Refresh timers of long computations: deadline B = now + 100 ms, deadline A = now + 20 ms; mode 1
// lets a pending break or input end the wait after A.
void WIN_StartRefreshTimer(int mode = 0);
bool WIN_RefreshDue();
// Break request set by the input events (break key); cleared by the poll that reports it.
void WIN_RequestBreak();
bool WIN_BreakRequested();
// Break deadlines in host milliseconds (0 = none): the absolute one and the one-shot one of the
// script command TIMEOUT; reaching the one-shot deadline sets the timed-out flag.
void WIN_SetBreakDeadline(std::uint32_t ms);
void WIN_SetOneShotBreakDeadline(std::uint32_t ms);
bool WIN_TimedOut();
void WIN_ClearTimedOut();
// Drops the queued key events in front of the next other event (see the break polling).
void WIN_DropKeyEvents();

// The error beep through the sound driver (host driver slot 7), at most once every 500 ms and only
// while that slot holds a driver.
void WIN_Beep();

// Resets the message state and the AREAs (start-up and tests).
void WIN_ResetMessages();
