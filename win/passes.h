// The window system's steps of the main loop and of start-up. Input events are dispatched by
// win/input/events.h, the command line is kept by win/input/cmdline.h; the display pass sends
// windows, message line, command line and softkeys to the screen driver. AREA 0 is still copied to
// the console, so headless runs show what it shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/input/events.h"

// Screen-output request (code byte of the request) asking the screen driver for its protocol
// level; the reply's first payload byte is the level.
inline constexpr std::uint8_t WIN_SCREEN_REQUEST_LEVEL = 'L';

// Start-up.
// Creates the window tables, applies the "--qvx-" options and prints the option lists.
void WIN_Init();
// The screen driver's protocol level (0 when it does not answer); a level of 20 or more sets
// the switch WIN_HasNewScreenProtocol reports.
int WIN_QueryScreenLevel();
bool WIN_HasNewScreenProtocol();
// The first synchronisation with the screen driver: reads the screen information.
void WIN_SyncWithScreen();
// Reads the screen size and the cell sizes of the three fonts from the screen driver (request 3);
// also the metrics reader of the user-interface settings. A driver that does not answer changes
// nothing.
void WIN_ReadScreenInfo();
// True once the screen driver answered the screen information: it draws the windows, dialogs and
// message boxes of the display lists (the console driver and the headless mode do not).
bool WIN_ScreenDrawsWindows();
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
// Progress value and status text (screen-driver status line).
void WIN_ShowProgress(int value, const char *text);
void WIN_ClearProgress();
void WIN_ApplyPendingRefresh();
void WIN_ShutdownDevices();

// Input. Each works on the main thread's event list (host/eventlist.h).
// Removes the first n events of the event list.
void WIN_ConsumeEvent(int n);
// Break key: clears the command line and stops what runs.
void WIN_HandleBreak();
void WIN_StoreIllegalKey(std::uint16_t key);
std::uint16_t WIN_LastIllegalKey();

void WIN_ResetPasses();
