// The run state the debugger core shares between its state poll, mode switch, run requests, state
// line and notifications: one record per core and the global target state. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Cores the core keeps state for; the system configuration's core count is at most this.
inline constexpr int EMU_MAX_CORES = 64;

// SystemMode values. 17 and 18 are requests only; modes above 4 other than 13 mean the debug
// connection is up.
enum EmuSystemMode : int {
    EMU_MODE_DOWN = 0,
    EMU_MODE_STANDBY = 1,
    EMU_MODE_NODEBUG = 2,
    EMU_MODE_STANDBY_WAKE = 3,
    EMU_MODE_PREPARE = 4,
    EMU_MODE_UP = 11,
    EMU_MODE_UP_STANDBY = 12,
    EMU_MODE_PREPARE_STANDBY = 13,
    EMU_MODE_GO = 17,
    EMU_MODE_ATTACH = 18,
};

struct EmuCoreState {
    // 0 stopped, 1 running, 2 and 3 waiting for a synchronised start (no state poll is sent).
    int xrunning = 0;
    bool known = false;
    // Accumulated from the poll: bit 1 core reset seen, bit 2 breakpoints lost.
    std::uint32_t stateFlags = 0;
    // The core's state text: one of the fixed texts, the buffer below, or null.
    const char *stateText = nullptr;
    char textBuffer[32] = {};
    bool runningConfirmed = false;
    // Events of the core not yet reported (cleared with the run state).
    std::uint32_t eventWord = 0;
    // Set when the run state was written by the mode switch or the poll (the mirror of the state).
    bool mirrored = false;
    int source = 0;

    // The state byte an attach query reported for the core.
    std::uint8_t attachState = 0;
};

struct EmuRunState {
    EmuCoreState cores[EMU_MAX_CORES];
    int currentCore = 0;
    // The logical core count set by the core assignment; 0 follows the configured core count.
    int logicalCoreCount = 0;
    int lastStoppedCore = -1;
    bool someCoreRunning = false;

    // Written by the state poll.
    bool targetPower = true;
    bool runModeActive = false;
    bool runModeStopPending = false;
    bool resetLine = false;
    bool resetSeen = false;
    std::uint32_t resetSeenUntilMs = 0;
    std::uint32_t powerBits = 0;
    std::uint32_t lastPollMs = 0;
    bool thermalOverload = false;
    std::uint8_t runModeRequest = 0;
    std::uint32_t fastPollDeadlineMs = 0; // 0 = none
    bool stateChanged = false;            // poll soon
    bool windowUpdate = false;
    // The restarting indication after a stop condition let the target continue (held 1 s).
    std::uint32_t restartingUntilMs = 0;
    // The poll saw event bit 8 of the module state ("I" in the state line for a second).
    std::uint32_t eventIndicatorUntilMs = 0;
    // The poll interval setting in ms.
    std::uint32_t pollIntervalMs = 100;

    // Owned by the mode switch.
    int systemMode = EMU_MODE_DOWN;
    bool standByArmed = false;
    bool systemReady = false;
    bool registerWriteBack = false;

    // Run requests and stop reasons.
    int stepping = 0; // 0 idle, 2 stepping, other non-zero going
    bool spot = false;
    std::uint32_t spotUntilMs = 0;
    std::uint32_t runIndicatorUntilMs = 0; // "RUN" after a start of kind 7, 8 or 9
    int startState = 0;                    // 0 none, 1 started by a go, 2 by a step
    std::uint32_t stopReasonFlags[5] = {};
    std::uint8_t stopFlag = 0;
    std::uint32_t stopWord = 0;
    std::uint8_t stopCause = 0;
    char stopMessage[128] = {}; // first character below 32: the state class
    int debugMode = 1;          // 0 assembler, 1 mixed, 2 HLL; bit 2 fast mode

    // Hardware flags of the state text.
    bool hardwareDisconnected = false;
    bool moduleInitialised = true;
    bool notConnected = false;
    bool cpuPowerDown = false;

    // Written by the state poll for the run-control layer: the signal of the last GDB or QNX stop
    // that reported one.
    std::uint16_t stopSignal = 0;

    // Read by the state text, the state line and the STATE.* functions.
    bool virtualExecution = false; // the instruction-set simulator runs the program
    int reverseSteps = 0;          // GDB back end: reverse steps done (nonzero: reverse mode)
    bool monitorPresent = false;   // the run-time monitor, as the poll reports it
    bool monitorRunning = false;
    bool lockSetting = false; // the configuration's lock setting (message code 17)
    // Written by the run notifications and the global reset (the SETUP switches of the options
    // come later and read these).
    std::uint32_t startTimeMs = 0; // when the target was last seen starting
    bool coreColourCoding = true;
    bool stepAllCores = false;
    bool stepBySteps = false;
    bool stepMulticoreSecond = false;
    bool stepWithinTask = false;
    bool verifyBreakpointSet = false;
};

EmuRunState &EMU_Run();
// The logical core count (the configured one until an assignment sets it), 1 to EMU_MAX_CORES.
int EMU_CoreCount();
EmuCoreState &EMU_CurrentCoreState();
// Some configured core is in run state 1.
bool EMU_AnyCoreRunning();

// The current SystemMode; setting it also tells the system configuration's view.
int EMU_SystemMode();
void EMU_SetSystemMode(int mode);
// Modes above 4 other than 13: the debug connection is up.
bool EMU_ConnectionUp(int mode);

// Stores a state text the module sent (at most available bytes, ended early by a zero) in the
// core's buffer: at most 31 characters, always terminated; an empty text leaves the core none.
void EMU_SetCoreStateText(EmuCoreState &core, const char *text, std::size_t available);

void EMU_ResetCoreState();
