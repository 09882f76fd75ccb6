// The debug-hardware link and system configuration as the host level needs them: a thin
// stand-in until the debugger core replaces it.
#pragma once

#include <cstddef>
#include <cstdint>

// Connects at start; false with a message in the buffer ends the start.
bool EMU_ConnectAtStart(char *message, std::size_t size);
// Refreshes the link state; mode 0 partial, 1 full; returns 2 when the state changed.
int EMU_RefreshState(int mode);
void EMU_FinishRefresh(int full);
// Moves the host input queue into the main thread's event list and stores the heartbeat.
void EMU_ReadScreenInput();
// Waits for events up to the time-out (calls screen slot 12 first when asked).
void EMU_WaitForEvents(int timeoutMs, int preWait);
// Deadlines on the host millisecond clock (EMU_TimeNowMs, a 32-bit count since start that wraps):
// reached when now minus the deadline is greater than 0.
bool EMU_TimeReached(std::uint32_t deadlineMs);
std::uint32_t EMU_TimeNowMs();
// True when the deadline is reached or the user interrupts (pending input; while a script runs,
// only a break).
bool EMU_TimeoutOrBreak(std::uint32_t deadlineMs);
// The interrupt test of long operations: false until the soft deadline has passed, true once the
// hard one has; in between it looks at the input at most every 10 ms.
bool EMU_PollBreak(std::uint32_t softDeadlineMs, std::uint32_t hardDeadlineMs);
int EMU_DiagHandler(int code, int argument, int count, std::int64_t value);
// Disconnect request set when the user agrees to leave unresponsive hardware.
void EMU_SetDisconnectRequest();
bool EMU_DisconnectRequested();
// The six Ethernet link counters read by diagnostic switch 0x12.
void EMU_EthCounters(std::int64_t out[6]);

// The debugger device's shutdown entry: the feature modules go down.
void EMU_ShutdownDevice();

// Feature modules: registered by name, called in list order at system up, down and initialisation.
enum SysModuleCall : int { SYS_MODULE_INIT = 0, SYS_MODULE_UP = 1, SYS_MODULE_DOWN = 2 };
void SYS_RegisterModule(const char *name, void (*handler)(int call));
void SYS_PrepareModules();
void SYS_CallModules(int call);

void EMU_Reset();
