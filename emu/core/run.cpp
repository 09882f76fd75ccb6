#include "emu/core/run.h"

// Placeholders until the run requests are built.
bool EMU_GoStep(std::uint32_t) {
    return false;
}
bool EMU_Go(std::uint32_t flags) {
    return EMU_GoStep(flags);
}
int EMU_SendRunRequest(int, int, int, std::uint32_t) {
    return 1;
}
bool EMU_BreakRequest(int) {
    return true;
}
bool EMU_Break(int kind) {
    return EMU_BreakRequest(kind);
}
bool EMU_StopAfterStep() {
    return true;
}
void EMU_SetStepKind(std::uint32_t) {}
bool EMU_CheckStopCondition(std::uint32_t *) {
    return true;
}
void EMU_ClearStopConditionState() {}
int EMU_StepAndWait(std::uint32_t) {
    return 1;
}
int EMU_StepAndWait3() {
    return EMU_StepAndWait(3);
}
int EMU_StepAndWaitQuiet() {
    return EMU_StepAndWait(0x2083);
}
int EMU_WaitStopped(int timeoutMs) {
    return EMU_WaitStoppedEx(timeoutMs, 0);
}
int EMU_WaitStoppedQuiet(int timeoutMs) {
    return EMU_WaitStoppedEx(timeoutMs, 8);
}
int EMU_WaitStoppedEx(int, std::uint32_t) {
    return 0;
}
int EMU_WriteBackRegisters() {
    return 1;
}
