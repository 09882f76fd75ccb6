// The window system's steps of the main loop and of start-up, the input events the host hands to
// it, and the command-line side of the screen. A thin stand-in until the window system replaces it:
// it draws nothing (AREA 0 is copied to the console instead), and of the input events it knows
// only the command line (0x6202 with Enter) and the closing of the main window (0x6215).
#pragma once

#include <cstddef>
#include <cstdint>

// Input events (16-bit words; text packed two bytes a word, low byte first).
inline constexpr std::uint16_t WIN_EVENT_QUEUE_OVERFLOW = 0x2000;
inline constexpr std::uint16_t WIN_EVENT_BREAK = 0x5000;
// {0x6202, text length, cursor (low 12 bits), kind (bit 15: text was cut), text words}
inline constexpr std::uint16_t WIN_EVENT_COMMAND_LINE = 0x6202;
// The main window was closed: the program quits.
inline constexpr std::uint16_t WIN_EVENT_MAIN_WINDOW_CLOSED = 0x6215;
inline constexpr std::uint16_t WIN_LINE_KIND_ENTER = 1;
inline constexpr std::uint16_t WIN_LINE_TEXT_CUT = 0x8000;
// The longest command line with its terminator.
inline constexpr std::size_t WIN_COMMAND_LINE_SIZE = 4200;
// Screen-output request (code byte of the request) asking the screen driver for its protocol
// level; the reply's first payload byte is the level.
inline constexpr std::uint8_t WIN_SCREEN_REQUEST_LEVEL = 'L';

// Number of words of the event at words[0] (count words available), 1 for codes it does not know,
// 0 when the event is not complete.
std::size_t WIN_InputEventSize(const std::uint16_t *words, std::size_t count);

// Start-up.
// Creates the window tables, applies the "--qvx-" options and prints the option lists.
void WIN_Init();
// The screen driver's protocol level (0 when it does not answer); a level of 20 or more sets
// the switch WIN_HasNewScreenProtocol reports.
int WIN_QueryScreenLevel();
bool WIN_HasNewScreenProtocol();
// The first synchronisation with the screen driver.
void WIN_SyncWithScreen();
void WIN_SendUiSwitches();
// Sends the start-up state flags to the operating-system driver (request 38).
void WIN_SendStartFlags(std::uint32_t flags);
void WIN_RedrawCommandLine();
// Loads the default menu file (the stand-in has no menus: it only remembers the file).
void WIN_LoadMenuFile(const char *file);
const char *WIN_LoadedMenuFile();

// Main-loop passes.
void WIN_UpdatePass();
void WIN_StateChangePass();
void WIN_AltUpdatePass();
void WIN_PartialRefresh(int mode);
// Encodes the pending display changes into the current display block and hands it over.
void WIN_BuildDisplayList();
void WIN_RunEventHooks();
// Arms the refresh timers of long computations (now + 100 ms and now + 20 ms).
void WIN_StartRefreshTimer();
void WIN_PollDisplay();
// Progress value and status text (screen-driver status line).
void WIN_ShowProgress(int value, const char *text);
void WIN_ClearProgress();
void WIN_ApplyPendingRefresh();
void WIN_PollBreak();
void WIN_ShutdownDevices();

// Input. Each works on the main thread's event list (emu/services.h).
// Offered the events 0x6200 to 0x6230 at the head of the list; false when it consumed the event.
bool WIN_FilterEvent();
// The command-line editor's key handlers; true when they took the key at the head of the list.
bool WIN_EditorKey();
bool WIN_EditorKey2();
// Removes the first n events of the event list.
void WIN_ConsumeEvent(int n);
// Break key: clears the command line and stops what runs.
void WIN_HandleBreak();
void WIN_StoreIllegalKey(std::uint16_t key);
std::uint16_t WIN_LastIllegalKey();
// Command-line events that arrive while the program is busy (start-up, a running script) are put
// aside and given back to the event list when the main loop is idle; true when any came back.
void WIN_DeferInputEvent(const std::uint16_t *words, std::size_t count);
bool WIN_RestoreDeferredInput();
std::size_t WIN_DeferredInputCount();

void WIN_ResetPasses();
