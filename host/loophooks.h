// What the main loop and the command framework ask of the services above them: the script engine,
// the remote-control request server, the debugger's link to its target, the program's exit and
// autostart log, the command history. The composition root registers them at start; the host and
// the command framework call them through here and include none of them. Unregistered, each
// answers as if its service were absent (no script runs, no request waits, the link is up).
//
// Subsystems also add their own work to every turn and to the start of the system.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostScriptEngine {
    bool (*isRunning)() = nullptr;
    void (*turnBookkeeping)() = nullptr; // every turn, before a running script's step
    void (*step)() = nullptr;
    bool (*signalIdleEvents)() = nullptr; // true: an event ran, the turn ends here
    void (*stop)() = nullptr;
    std::uint32_t (*timeDeadline)() = nullptr; // 0: no timed wait pending
    void (*runPrivateBlock)(const char *block, const char *parameters) = nullptr;
    int (*handleError)() = nullptr;  // a script line failed
    bool (*waitsForKey)() = nullptr; // a running script waits in INKEY
};

struct HostRequestServer {
    bool (*pending)() = nullptr;
    int (*currentClient)() = nullptr;
    void (*fetchRequests)() = nullptr;
    void (*serveRequests)(int flag) = nullptr;
    void (*serveReplies)() = nullptr;
    void (*turnPrepare)() = nullptr;
    void (*turnFinish)() = nullptr;
    void (*notifyStateSubscribers)() = nullptr;
};

struct HostDebuggerLink {
    // Called once at start; false with a message ends the start.
    bool (*connectAtStart)(char *message, std::size_t size) = nullptr;
    // Mode 0 partial, 1 full; 2 when the target state changed.
    int (*refreshState)(int mode) = nullptr;
    void (*finishRefresh)(int full) = nullptr;
    // Waits for input or target events, at most the time-out.
    void (*waitForEvents)(int timeoutMs, int preWait) = nullptr;
    void (*readScreenInput)() = nullptr;
    // After every executed command (the devices' turn-end work) and at program end (their
    // shutdown); null: nothing to do, and the stand-in's shutdown.
    void (*commandEnd)(int restore) = nullptr;
    void (*shutdownDevices)() = nullptr;
};

struct HostProgramServices {
    void (*quit)(int exitCode, const char *message) = nullptr;
    int (*exitState)() = nullptr; // the main loop turns while below 10
    int (*exitCode)() = nullptr;
    void (*shutdown)() = nullptr;
    void (*helpInit)() = nullptr;
    const char *(*autostartLogName)() = nullptr;
    bool (*autostartLogOpen)(const char *reason) = nullptr;
    void (*autostartLogLine)(const char *line) = nullptr;
    // A command line typed at the main line is about to run: it goes into the history.
    void (*recordHistory)(const char *prompt, const char *command, const char *directory) = nullptr;
    // A command that declared the kind of file it opened finished: it goes into the file history.
    void (*recordFile)(const char *kind, const char *command, const char *directory) = nullptr;
};

void HOST_SetScriptEngine(const HostScriptEngine &engine);
void HOST_SetRequestServer(const HostRequestServer &server);
void HOST_SetDebuggerLink(const HostDebuggerLink &link);
void HOST_SetProgramServices(const HostProgramServices &services);
const HostScriptEngine &HOST_ScriptEngine();
const HostRequestServer &HOST_RequestServer();
const HostDebuggerLink &HOST_DebuggerLink();
const HostProgramServices &HOST_ProgramServices();

// The answers the callers use; each stands for its service's absence when none is registered.
bool HOST_ScriptRunning();
bool HOST_ScriptWaitsForKey();
void HOST_StopScript();
bool HOST_RequestsPending();
int HOST_CurrentRequestClient();
void HOST_Quit(int exitCode, const char *message);
int HOST_ExitState();
int HOST_ExitCode();

// Work a subsystem adds to the main loop: every turn, after the posted callbacks (a poll of the
// target, a watchdog ...), and once when the system starts, after the command framework is up
// and before the connection to the target. Hooks run in registration order; a name registered
// again replaces its hook.
void HOST_RegisterTurnHook(const char *name, void (*hook)());
void HOST_RegisterStartHook(const char *name, void (*hook)());
void HOST_RunTurnHooks();
void HOST_RunStartHooks();
