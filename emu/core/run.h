// Go, step and break requests to the back end, the wait for a stop, the stop conditions and the
// sampling of a running target.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

// Go/step flags; the low 4 bits are the start kind.
enum EmuGoStepFlags : std::uint32_t {
    EMU_GO_KIND_MASK = 0xF,
    EMU_GO_RUNKIND_2 = 0x10,
    EMU_GO_RUNKIND_4 = 0x20,
    EMU_GO_RUNKIND_8 = 0x40,
    EMU_GO_NO_SYNC = 0x100,
    EMU_GO_SYNCHRONISED = 0x200,
    EMU_GO_NO_SYNC_PARTNERS = 0x400,
    EMU_GO_SUBCODE_BIT5 = 0x800,
    EMU_GO_PARTNERS_TOLD = 0x1000,
    EMU_GO_SUBCODE_BIT4 = 0x2000,
    EMU_GO_SPECIAL = 0x4000,
    EMU_GO_SKIP_STOP_HOOKS = 0x8000,
    EMU_GO_KIND78_SUBCODE_BIT0 = 0x100000,
    EMU_GO_CURRENT_CORE_ONLY = 0x2000000,
    EMU_GO_SKIP_STOP_CAUSE = 0x8000000,
    EMU_GO_NO_FAST_POLL = 0x40000000,
};

// Start kinds of the low 4 bits.
enum EmuStartKind : int {
    EMU_START_GO = 0,
    EMU_START_GO_AWARE = 1,
    EMU_START_STEP = 2,
    EMU_START_STEP_ALT = 3,
    EMU_START_CONTINUE = 12,
};

// Message codes of the run requests.
enum EmuRunCode : int {
    EMU_RUN_SPECIAL_GO = 34,
    EMU_RUN_SAMPLE = 38,
    EMU_RUN_STEP = 41,
    EMU_RUN_STEP_SYNC = 42,
    EMU_RUN_GO = 44,
    EMU_RUN_BREAK = 45,
    EMU_RUN_GO_SYNC = 60,
};

// The request a start sends: message code, sub-code and the run kind of the GDB back end and the
// run-mode monitor.
struct EmuRunRequest {
    int code = 0;
    int subCode = 0;
    int runKind = 0;
};
EmuRunRequest EMU_ChooseRunRequest(std::uint32_t flags);

bool EMU_GoStep(std::uint32_t flags);
// Starts the target with the go/step flags (the run control's entry; EMU_GoStep underneath).
bool EMU_Go(std::uint32_t flags);
int EMU_SendRunRequest(int runKind, int code, int subCode, std::uint32_t flags);
bool EMU_BreakRequest(int kind);
// Stops the target (break kind); true when the request succeeded.
bool EMU_Break(int kind);
bool EMU_StopAfterStep();
void EMU_SetStepKind(std::uint32_t flags);
bool EMU_GoTillAddress(const ParAddress &address);
// True when the stop stands; outFlags gets 0x200000 when a spot lets the target continue.
bool EMU_CheckStopCondition(std::uint32_t *outFlags);
void EMU_ClearStopConditionState();
int EMU_StepAndWait(std::uint32_t flags);
int EMU_StepAndWait3();
int EMU_StepAndWaitQuiet();
int EMU_RunAtAndWait(std::uint64_t address, bool noWait);
int EMU_WaitStopped(int timeoutMs);
int EMU_WaitStoppedQuiet(int timeoutMs);
int EMU_WaitStoppedEx(int timeoutMs, std::uint32_t flags);
int EMU_WriteBackRegisters();
// The stop-cause hook after a step: true once when the step cleared the interrupt enable bit of
// register 32, which it must set again.
bool EMU_TakeMaskedInterruptEnable();

// Sampling program counters (and a value) of the cores.
struct EmuSampleResult {
    std::uint64_t pc = 0;
    std::uint32_t pcAccess = 0;
    std::uint32_t pcAttribute = 0;
    std::int32_t status = 1; // the module's per-core status (pipelined link)
    std::uint64_t value = 0;
    bool valueRead = false;
};
struct EmuSampleRequest {
    int core = -1; // -1 all cores
    bool hasValue = false;
    ParAddress valueAddress;
    int valueWidth = 4; // 2, 3, 4, 8; other widths read one byte
    int mode = 0;
    std::uint32_t jitterUs = 0;
    EmuSampleResult *results = nullptr; // one per core (index of the core), or null
    bool reportErrors = false;
    bool strict = false;
};
int EMU_SampleTargetState(const EmuSampleRequest &request);

// Back ends without these registers: record status 127 and return it.
int EMU_RegisterAccessUnsupported();
// The same after copying the 16-byte register part (from to to).
int EMU_RegisterPartUnsupported(std::uint8_t *to, const std::uint8_t *from);

// One 64-bit flag word per address for count addresses from address (and the second word when
// outFlags2 is given) from the breakpoint range list. Modes 2 and -2 mask the words with the
// breakpoint-mark mask. Always 1.
int EMU_QueryBreakpointFlags(int core, const ParAddress &address, int count, std::uint64_t *outFlags,
                             int mode);
int EMU_QueryBreakpointFlagPairs(int core, const ParAddress &address, int count, std::uint64_t *outFlags,
                                 std::uint64_t *outFlags2, int mode);
