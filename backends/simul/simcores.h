// The simulator model's side of the simulated cores: one simulator context per core with its
// memory records, the fetch, read and write paths the cores execute through, the debugger's
// accesses, and the stop, start and time services the built-in simulator target calls.
#pragma once

#include <cstdint>

struct IssContext;
struct SimulCoreMemory;

// (Re)creates n contexts (zero-filled, initialised, each with its memory record attached) when
// fewer exist; more are kept.
void SIM_AllocCores(int n);
int SIM_CoreCount();
IssContext *SIM_Core(int index);
// The memory record of a context (its core's); null for a context the model did not make.
SimulCoreMemory *SIM_CoreMemory(IssContext *ctx);
void SIM_AttachCoreModel(IssContext *ctx);
// Releases every core's model records (the contexts themselves stay).
void SIM_ReleaseModels();
// The context's last-access records start afresh.
void SIM_ResetCoreModel(IssContext *ctx);
// The simulator's ModeChanged: forgets what the core's cache model remembered of translations.
void SIM_DropTranslations(IssContext *ctx);

// The simulator's callbacks without the cache model: addresses untranslated.
std::int64_t SIM_FetchInstruction(IssContext *ctx, std::uint32_t address, std::uint32_t access);
int SIM_ReadData(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t *value,
                 std::uint32_t addressStatus, std::uint32_t *valueStatus);
int SIM_WriteData(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t value,
                  std::uint32_t addressStatus, std::uint32_t valueStatus);
// The variants with the cache model: every address through the context's TranslateAddress; -2 when
// it failed (the MMU exception has been entered).
std::int64_t SIM_FetchInstructionCached(IssContext *ctx, std::uint32_t address, std::uint32_t access);
int SIM_ReadDataCached(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t *value,
                       std::uint32_t addressStatus, std::uint32_t *valueStatus);
int SIM_WriteDataCached(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t value,
                        std::uint32_t addressStatus, std::uint32_t valueStatus);

// The debugger's accesses (message codes 10 and 11): the reply status, 1 done.
int SIM_ReadMemory(IssContext *ctx, std::uint8_t *buffer, std::uint32_t address, std::uint32_t length,
                   std::uint32_t width);
int SIM_WriteMemory(IssContext *ctx, const std::uint8_t *buffer, std::uint32_t address, std::uint32_t length,
                    std::uint32_t width);
// With the translate flag (SimCachedAccess) the address goes through TranslateAddress mode 1 (62
// when it fails); the cache engine is not built, so the views act as the plain accesses.
int SIM_ReadMemoryCached(IssContext *ctx, std::uint8_t *buffer, std::uint32_t address, std::uint32_t length,
                         std::uint32_t width, int flags);
int SIM_WriteMemoryCached(IssContext *ctx, const std::uint8_t *buffer, std::uint32_t address,
                          std::uint32_t length, std::uint32_t width, int flags);
void SIM_InvalidateInstructionModel(IssContext *ctx);

// Advances the simulated time by one step; due timer events fire. The time after the step.
std::uint64_t SIM_TimeStep();
// After a stop: the recorder's stop records (none kept yet); the final state word.
int SIM_StopBookkeeping();
// A core was reset: the models' Reset callbacks.
void SIM_NotifyReset();

// The memory paths' hooks into time, warnings and run control.
void SIM_InstallMemoryHooks();
