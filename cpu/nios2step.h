// The Nios II part of run control: why the target stopped (the stop message of the status line)
// and the prediction of the next program counter before a single step.
#pragma once

#include <cstdint>

// What the stop report needs of the breakpoint core's hit identification; app/ fills it. While
// an entry is null: the breakpoint at the PC is the hit, no trigger word identifies one, and the
// on-chip resources need nothing after a stop.
struct Nios2StopServices {
    bool (*identifyStop)(int pcDelta1, int pcDelta2) = nullptr;
    bool (*findHitByTriggerWord)(std::uint32_t triggerWord) = nullptr;
    void (*programOnchipForStep)() = nullptr;
};
Nios2StopServices &EMU_Nios2StopServices();

// After a stop: settles the stop message (1) or leaves it to the breakpoint core's result (0).
int EMU_StopReasonNios2(int triggerNumber);
// The text of the last stop ("" when none was set here).
const char *EMU_Nios2StopMessage();
bool EMU_Nios2StoppedAtSoftwareBreakpoint();

// The registers a prediction reads: general registers 0-31.
struct Nios2PredictRegisters {
    std::uint32_t r[32] = {};
};
// The address of the instruction after the one in word at pc: the branch target when a
// conditional branch is taken, the register of an indirect jump, the target of a direct one.
std::uint32_t EMU_PredictNextPcNios2(std::uint32_t word, std::uint32_t pc, const Nios2PredictRegisters &regs);

// Starts a single step (EMU_GoStep with the flags) after predicting the next program counter; the
// back ends that read the prediction get it refined from the instruction under the PC.
bool EMU_StepNios2(std::uint32_t modeFlags);
std::uint32_t EMU_Nios2NextPc();
