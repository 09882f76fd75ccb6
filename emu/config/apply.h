// The configuration apply and commit: the mode request's apply step, the configuration block sent
// with message code 1, the system-options message (code 58), the configuration change sequence
// and the binding to the target-system components.
#pragma once

#include <cstdint>

struct EmuMessage;

inline constexpr int SYS_CONFIG_BLOCK_SIZE = 104;
// The message's mode byte of the configuration block and of the system-options message.
inline constexpr int SYS_CONFIG_BLOCK_MODE = 24;
inline constexpr int SYS_SYSTEM_OPTIONS_MODE = 39;

// The debug module's pipelined server connection, with pipelining not switched off.
bool SYS_PipelinedServer(std::uint32_t interfaceFlags);

void SYS_ApplySystemMode(std::uint32_t request);
// The status of the last message (1 success).
int SYS_CommitSystemConfig();
// Writes the block at payload offset 0; the block length (104), the reply mode in *replyMode.
int SYS_BuildConfigBlock(EmuMessage *message, int capacity, int *replyMode);
void SYS_SendSystemOptions();
void SYS_SetSystemOptionBits(std::uint32_t mask, bool on);
void SYS_ApplyConfigChange(int context);
int SYS_BindTargetSystemComponents(bool attach, std::uint32_t changeFlags, std::uint32_t extra);
void SYS_NotifyTargetSystemBinding(bool attach, std::uint32_t changeFlags, std::uint32_t extra);
// 1 or the status of the package exchange.
int SYS_PublishCoreSelection(int core, int chip);
// The breakpoint core asks before it sets or lists breakpoints; -1 would refuse.
std::int32_t SYS_CheckBreakpointConfig();
void SYS_GdbMonitorDiag(int code, int value);

// The layers around the apply and commit that are not built yet. A null entry: the layer is not
// there, nothing to do (no thread definitions pending, no other instance to synchronise with, no
// hook to run, no trace method to tell, nothing polls on its behalf).
struct SysApplySeam {
    // The debugger core's thread definitions are still pending: requests other than Down and
    // NoDebug are refused.
    bool (*threadDefinitionsPending)() = nullptr;
    // Synchronises the head mode with the other instances: a status (1 success), *abort set to
    // end the request without switching.
    int (*headModeSync)(std::uint32_t request, std::uint8_t *abort) = nullptr;
    // The preparation hooks of flash programming, virtual execution and context tracking.
    void (*prepareModeSwitch)(int mode) = nullptr;
    // The benchmark counters re-program their hardware for the new mode.
    void (*modeSwitched)(int mode) = nullptr;
    // The Analyzer trace method hears that the trace port came (true) or went (false).
    void (*tracePortAvailable)(bool available) = nullptr;
    // The debug cable's variant byte from the hardware information.
    std::uint8_t (*cableVariant)() = nullptr;
    // Byte 31 of the system options with the DEFault running mode: 1 when something polls while
    // running (run-time measurement, data benchmark, prolog/epilog, the core's own flag), 2 when
    // the run-time measurement asks continuous polling; 0 none.
    int (*runningPollRequest)() = nullptr;
    // The trigger-bus settings of the system options (TrBus.Out, TrBus.Set, TrBus.Out.Go).
    std::uint8_t trBusOut = 0, trBusSet = 0, trBusOutGo = 0;
    // Whether the back end offers memory access while the target runs, as its hardware
    // information says. Null: every back end that can offer it does (the request pipeline itself
    // admits run-time access only on those back ends).
    bool (*runtimeAccessOffered)() = nullptr;
};
SysApplySeam &SYS_ApplySeamOf();
