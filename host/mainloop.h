// The system main routine and the main loop: start-up under a recovery point, the automatic
// start-up scripts, the turn in its fixed order, recovery from errors raised inside a turn, and
// shutdown. Also the posted-callback queue (the entry for other threads), the posted command line,
// the input dispatch, the waits that keep remote requests flowing and the forced screen updates.
// Everything here runs on the main thread except HOST_PostCallback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A headless run ends with this exit code when nothing is left to do: no script runs, nothing is
// posted or queued, no socket is watched and standard input is not a terminal.
inline constexpr int HOST_EXIT_NOTHING_TO_DO = 3;

// Headless, with nothing left to do (no script runs, or it waits for a key no screen can give;
// nothing is posted, queued or watched): without a terminal on standard input the run ends with
// HOST_EXIT_NOTHING_TO_DO and says so (true); at a terminal it says once that it waits.
bool HOST_EndIdleHeadlessRun();

// Autostart flags.
enum HostAutostartFlag : std::uint32_t {
    HOST_AUTOSTART_DONE = 0x1,
    HOST_AUTOSTART_FATAL = 0x2,
    HOST_AUTOSTART_POSTPONED = 0x4,
    HOST_AUTOSTART_SAFESTART = 0x8,
    HOST_AUTOSTART_HELP = 0x10,
};

// Host-interface slot 30: empties the temporary memory, runs the system main routine and returns the
// exit code. The system main routine brings the command framework up, runs the registered start
// hooks (host/loophooks.h: feature modules, diagnostic switches ...) and turns the loop.
extern "C" int HOST_Run();
void HOST_SystemMain();
// One turn of the main loop.
void HOST_MainLoopTurn();

// Any thread: fn(argument) runs on the main thread at the start of the next turn. 0, or -1 when
// the record cannot be allocated.
int HOST_PostCallback(void (*fn)(void *), void *argument);
// Posts one command line, executed at the next turn (a running script is stopped first). 0; -1
// while another line waits; -2 for a line longer than the command framework takes.
int HOST_PostCommandLine(const char *text);
bool HOST_CommandLinePosted();

// The input step of a turn: the window events at the head go to the window system's dispatcher
// while it takes them; the event left at the head is handled here ("#win_queueover",
// "#win_illegalchar", the break key). HOST_DispatchInputEvent is the same step.
void HOST_InputStep();
void HOST_DispatchInputEvent();
// Long work (a running script, a wait typed at the command line, any command that polls the
// break key) lets the screen driver read its keys and draw here, at most once per 10 ms: the
// driver reads and draws only inside the host's waits, so without this the break key and the
// echo of typed keys would wait until the work ends. Events that arrived are sized, which sets
// the break request for a break key among them.
void HOST_PollScreen();
// While a script runs: consumes queued input so that the queue never blocks (layout events are
// served, command lines deferred, the rest dropped).
void HOST_DrainInputQueue();
// One partial or full update outside the loop; HOST_ForceUpdate (kind 1, 2 with the state-changed
// flag, 3 with the alternative pass) always runs a full update.
void HOST_UpdateScreen();
void HOST_ForceUpdate(int kind);
// The update of long work (a running script): the windows and the message line at most once per
// update period, else the partial update.
void HOST_UpdateScreenIdle();
// Waits while *flag is nonzero, at most timeoutMs, keeping remote requests (and in mode 1 input)
// served; returns the flag's last value. The record form reads the record's first word.
int HOST_WaitWhileFlag(volatile int *flag, int timeoutMs, int mode);
int HOST_WaitWhileFlagRecord(void *record, int timeoutMs, int mode);

// Completion callback of the remote client whose request runs now (clients 1 to 15; client 0 is
// the default, also set when none is set yet).
using HostRemoteCallback = void (*)();
void HOST_SetRemoteCallback(HostRemoteCallback fn);
HostRemoteCallback HOST_GetRemoteCallback(int client);

// The automatic start-up scripts (once).
void HOST_RunAutostart();
// Builds the start-up script's parameter text from its parameters (quote mode 0, 1 or 2), at
// most 4199 characters.
std::string HOST_BuildStartupParameters(const char *const *parameters, int count, int quoteMode);

// The same reset as CBF_ResetArgumentList, without a result.
void CBF_ResetCurrentFrame();

// Update timer: a command asks that the next turn may skip the full update; other parts shorten
// the next wait.
void HOST_SetPartialUpdate();
void HOST_SetNoWait();
void HOST_SetWakeDeadline(std::uint32_t ms);
void HOST_SetUpdatePeriod(std::uint32_t ms);

// Start-up state flags (HOST_FLAG_* of host/osdriver.h) and autostart flags.
std::uint32_t HOST_GetStartupFlags();
std::uint32_t HOST_GetAutostartFlags();
void HOST_SetAutostartFlags(std::uint32_t flags);
bool HOST_IsStartupOver();

// Back to the state at program start (start-up and tests).
void HOST_ResetMainLoop();
