// Single stepping and the runs to temporary breakpoints: Step (one instruction, or one source
// line in HLL mode), Step.Over, Go.Next, Go.Return and Go.Up. Every step feeds the reached-code
// record; where temporary breakpoints cannot be placed the runs fall back to single steps.
#pragma once

#include <cstdint>
#include <vector>

#include "cmd/par/address.h"

// What the steps need of the decoder beyond the code-flow analysis: the instruction at an address
// (its length and control-flow bits); 1 or the status of the failed read.
struct EmuStepServices {
    int (*decodeAt)(const ParAddress &address, std::uint32_t *length, std::uint32_t *flags) = nullptr;
    // The caller frame of the current context: its return address (levels > 0 frames up, or with
    // levels 0 the first frame running the function at address); false after reporting why.
    bool (*findCallerFrame)(int levels, const ParAddress &address, ParAddress *returnAddress) = nullptr;
    // Trace statistics: false when the address lies in a group marked hidden.
    bool (*isAddressShown)(const ParAddress &address) = nullptr;
    // The CPU's stop report after a machine step (the step's own wait skips the one of a go).
    void (*stopReason)() = nullptr;
};
EmuStepServices &EMU_StepServices();

// The program address of the current context.
ParAddress EMU_ProgramAddress();

// 0, or -1 when the breakpoint list became invalid.
int EMU_SetTempBreakpoint(const ParAddress &address, int divergeCondition);
int EMU_SetTempBreakpointAt(const ParAddress &address);

// Runs to the targets with temporary breakpoints (kind 0 or 1 of EMU_Go), or single-steps there
// when they cannot be placed. True when the run started or the stepping arrived.
bool EMU_RunToTargets(const std::vector<ParAddress> &targets, int startKind, std::uint32_t stepFlags,
                      bool shownGroupsOnly);

// False when the step was refused or failed (the reason is shown): a repeated step ends there.
bool EMU_Step();
bool EMU_StepAsm();
void EMU_StepOverAsm();
bool EMU_StepHll();
void EMU_StepOver();
bool EMU_StepLineOver();
void EMU_StepLineInto(const ParAddress &address, bool analyseOnly);

void EMU_GoNext();
bool EMU_GoReturn();
void EMU_GoUp(int levels, const ParAddress *address);

// The exit lists of the function at the address (analysed once per function); false when no
// function covers it. An empty list with analysed set means the function has no exit.
struct EmuFunctionExits {
    std::uint64_t functionStart = 0;
    bool epilogsAnalysed = false;
    bool returnsAnalysed = false;
    std::vector<ParAddress> epilogStarts;
    std::vector<ParAddress> returnInstructions;
};
const EmuFunctionExits *EMU_GetFunctionExits(const ParAddress &address);
