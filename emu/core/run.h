// Go, step and break requests to the back end, the wait for a stop, the stop conditions and the
// sampling of a running target.
#pragma once

#include <cstdint>

bool EMU_GoStep(std::uint32_t flags);
// Starts the target with the go/step flags (the run control's entry; EMU_GoStep underneath).
bool EMU_Go(std::uint32_t flags);
int EMU_SendRunRequest(int runKind, int code, int subCode, std::uint32_t flags);
bool EMU_BreakRequest(int kind);
// Stops the target (break kind); true when the request succeeded.
bool EMU_Break(int kind);
bool EMU_StopAfterStep();
void EMU_SetStepKind(std::uint32_t flags);
bool EMU_CheckStopCondition(std::uint32_t *outFlags);
void EMU_ClearStopConditionState();
int EMU_StepAndWait(std::uint32_t flags);
int EMU_StepAndWait3();
int EMU_StepAndWaitQuiet();
int EMU_WaitStopped(int timeoutMs);
int EMU_WaitStoppedQuiet(int timeoutMs);
int EMU_WaitStoppedEx(int timeoutMs, std::uint32_t flags);
int EMU_WriteBackRegisters();
