// The update pass: once per main-loop turn every window that needs it redraws its cells through its
// update callback, before the display pass sends what changed. Periodic (live) windows are served
// round robin under a 20 ms budget so that many of them cannot stall the main loop. Also the
// scroll-bar state each window hands to the screen driver and the one-line window message.
// Main thread only.
#pragma once

#include <cstdint>

struct WinRecord;

// Update flags.
inline constexpr std::uint32_t WIN_UPDATE_FULL = 0x02;
inline constexpr std::uint32_t WIN_UPDATE_NEEDED = 0x0E;
inline constexpr std::uint32_t WIN_UPDATE_PERIODIC = 0x10;
inline constexpr std::uint32_t WIN_UPDATE_SEND = 0x800;
// Pending update flag that keeps periodic windows waiting for one pass.
inline constexpr std::uint32_t WIN_UPDATE_NO_PERIODIC = 0x4000;
inline constexpr int WIN_UPDATE_BUDGET_MS = 20;

void WIN_UpdatePass();
void WIN_UpdateAll();
void WIN_UpdateDirtyAndArea();
void WIN_RunPeriodicHooks();
void WIN_AfterUpdate(WinRecord *window, int result);
void WIN_MarkForPeriodicUpdate(WinRecord *window, int ignored);

// Flags ORed into every window by the next WIN_RunPeriodicHooks.
void WIN_AddPendingUpdateFlags(std::uint32_t flags);
// The two another-pass flags: the main loop schedules another update soon while either is set;
// it clears them when it does.
bool WIN_AnotherPassRequested();
void WIN_ClearAnotherPass();
// The host's nested-wait depth: periodic updates pause while it is non-zero.
void WIN_SetNestedWait(int depth);
int WIN_RoundRobinIndex();
int WIN_UpdateCycleCount();

// Scroll bars of the current window (totals, positions and visible sizes in columns or lines).
void WIN_SetHScrollBar(int total, int position, int visible);
void WIN_SetVScrollBar(int total, int position, int visible);
void WIN_UpdateHScrollBar();
void WIN_UpdateVScrollBar();
void WIN_NoScrollBars(WinRecord *window);

void WIN_ShowWindowMessage(WinRecord *window, const char *text, int onlyIfRedrawn);
void WIN_ShowMessage(const char *text);
void WIN_DrawCommandHeader();

void WIN_NoOpCallback(WinRecord *window);
int WIN_TrueCallback(WinRecord *window);

void WIN_ResetUpdatePass();
