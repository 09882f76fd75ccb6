// The configuration apply and commit: the mode request's apply step, the configuration block sent
// with message code 1, the system-options message (code 58), the configuration change sequence
// and the binding to the target-system components.
#pragma once

#include <cstdint>

struct EmuMessage;

inline constexpr int SYS_CONFIG_BLOCK_SIZE = 104;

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
