// The Nios II instruction-set simulator: the simulator context with its callbacks and the
// execution of one instruction word on it. The handlers know nothing of the target: whoever owns a
// context decides through the callbacks what a load, store, fetch or cache operation reaches.
#pragma once

#include <cstdint>
#include <memory>

#include "cmd/par/address.h"
#include "emu/registerblock.h"

struct IssContext;

// A value copied from the target and not confirmed since; a status word is a mask of known bits.
inline constexpr std::uint32_t ISS_FROM_TARGET = 0x01010404u;
inline constexpr std::uint32_t ISS_KNOWN = 0xFFFFFFFFu;
// baseCorrection while no traced address has corrected a base register.
inline constexpr std::int32_t ISS_NO_CORRECTION = INT32_MIN;

// Access word bits of ReadData, WriteData and FetchInstruction.
inline constexpr std::uint32_t ISS_ACCESS_SIZE = 0x1F;
inline constexpr std::uint32_t ISS_ACCESS_WRITE = 0x100;
inline constexpr std::uint32_t ISS_ACCESS_FETCH = 0x200;
inline constexpr std::uint32_t ISS_ACCESS_DATA = 0x400;
inline constexpr std::uint32_t ISS_ACCESS_UNCACHED = 0x10000000;
// Bits an owner's accessor refuses.
inline constexpr std::uint32_t ISS_ACCESS_RESERVED = 0x0FFF0000;

// Register words of the image (beyond those of emu/registerblock.h).
enum IssRegister : int {
    ISS_R_SP = 27,
    ISS_R_EA = 29,
    ISS_R_BA = 30,
    ISS_R_RA = 31,
    ISS_CTL = 32, // ctl0
    ISS_STATUS = 32,
    ISS_ESTATUS = 33,
    ISS_BSTATUS = 34,
    ISS_IENABLE = 35,
    ISS_IPENDING = 36,
    ISS_CPUID = 37,
    ISS_EXCEPT = 39,
    ISS_PTEADDR = 40,
    ISS_TLBACC = 41,
    ISS_TLBMISC = 42,
    ISS_BADADDR = 44,
    ISS_PC = 64,
    ISS_EXCEPTION_ADDRESS = 66, // the general exception address the simulator keeps
    ISS_MMU_WORD = 70,
    ISS_FAST_TLB_MISS_ADDRESS = 71,
    ISS_SHADOW_WORD = 72,
};
// The words of the target image that ISS_LoadTargetRegisters copies, and those it marks.
inline constexpr int ISS_IMAGE_WORDS = 106;
inline constexpr int ISS_MARKED_WORDS = 65;

// Status register bits.
inline constexpr std::uint32_t ISS_STATUS_PIE = 1u << 0;
inline constexpr std::uint32_t ISS_STATUS_U = 1u << 1;
inline constexpr std::uint32_t ISS_STATUS_EH = 1u << 2;

// Exception causes (written to the exception register as cause × 4).
enum IssCause : std::uint32_t {
    ISS_CAUSE_INTERRUPT = 2,
    ISS_CAUSE_TRAP = 3,
    ISS_CAUSE_UNIMPLEMENTED = 4,
    ISS_CAUSE_MISALIGNED_DATA = 6,
    ISS_CAUSE_MISALIGNED_DESTINATION = 7,
    ISS_CAUSE_DIVISION = 8,
    ISS_CAUSE_SUPERVISOR_ADDRESS = 9,
    ISS_CAUSE_SUPERVISOR_INSTRUCTION = 10,
    ISS_CAUSE_SUPERVISOR_DATA = 11,
    ISS_CAUSE_FAST_TLB_MISS = 12,
    ISS_CAUSE_TLB_EXECUTE = 13,
    ISS_CAUSE_TLB_READ = 14,
    ISS_CAUSE_TLB_WRITE = 15,
};

// Handler results.
enum IssResult : int { ISS_DONE = 0, ISS_ACCESS_FAILED = 1, ISS_STOP = 2, ISS_UNSUPPORTED = 4 };

// ISS_ExecuteInstruction results.
inline constexpr int ISS_EXEC_OK = 0;
inline constexpr int ISS_EXEC_SP_KNOWN = -1;
inline constexpr int ISS_EXEC_FAILED = -2;

// Fetch result: the fetch raised a target exception that has already been entered.
inline constexpr std::int64_t ISS_FETCH_EXCEPTION_ENTERED = -2;

// Stop reasons the instruction stream requests.
inline constexpr int ISS_STOP_BREAK = 1;
inline constexpr int ISS_STOP_EXCEPTION = 4;

// Run state shared with the simulator's run loop.
enum IssRunState : int { ISS_RUN_STOPPED = 0, ISS_RUN_RUNNING = 1, ISS_RUN_REEVALUATE = 2 };

// The callbacks, in the order of the record's slots. Statuses are known-bit masks.
using IssReadDataFn = int (*)(IssContext *ctx, std::uint32_t address, std::uint32_t access,
                              std::uint32_t *value, std::uint32_t addressStatus, std::uint32_t *valueStatus);
using IssWriteDataFn = int (*)(IssContext *ctx, std::uint32_t address, std::uint32_t access,
                               std::uint32_t value, std::uint32_t addressStatus, std::uint32_t valueStatus);
using IssAuxAccessFn = int (*)(IssContext *ctx);
using IssFetchInstructionFn = std::int64_t (*)(IssContext *ctx, std::uint32_t address, std::uint32_t access);
using IssTranslateAddressFn = int (*)(IssContext *ctx, std::uint32_t access, int mode, std::uint32_t address,
                                      int *result, std::uint32_t *physical);
using IssNotifyFn = void (*)(IssContext *ctx);
using IssContextForCoreFn = IssContext *(*)(IssContext *ctx, int core);
using IssCacheFn = int (*)(IssContext *ctx, int cache, std::uint32_t address, std::uint32_t addressStatus,
                           int byLine);

struct IssCallbacks {
    IssReadDataFn ReadData = nullptr;
    IssWriteDataFn WriteData = nullptr;
    IssAuxAccessFn AuxAccess = nullptr;
    IssFetchInstructionFn FetchInstruction = nullptr;
    void *reserved = nullptr; // never set or called
    IssTranslateAddressFn TranslateAddress = nullptr;
    IssNotifyFn NotifyEvent = nullptr;
    IssNotifyFn ModeChanged = nullptr;
    IssContextForCoreFn ContextForCore = nullptr;
    IssCacheFn CacheInvalidate = nullptr;
    IssCacheFn CacheFlush = nullptr;
};

struct IssContext {
    RegisterBlock regs;
    IssCallbacks cb;
    std::uint32_t tracedLoadAddress = 0;
    std::uint32_t tracedStoreAddress = 0;
    std::uint32_t spare = 0;
    std::uint32_t tracedStoreValueValid = 0;
    std::uint32_t branchOverride = 0;
    // The owner's words: free for whoever drives the context.
    std::uintptr_t owner[7] = {};
    std::uint16_t coreId = 0;
    std::int32_t runMode = 0;
    std::uint8_t stopRequested = 0;
    std::uint32_t coreNumberPlusOne = 0;
    std::uint8_t spTracking = 0;
    std::int32_t baseCorrection = 0;
    // Set by ISS_LoadTargetRegisters mode 1 for mode 2.
    std::uint32_t resumeSp = 0;
    std::uint32_t resumeSpStatus = 0;
    void *ownerExtension = nullptr;
    void *modelState = nullptr;

    std::uint32_t &Value(int word) { return regs.values.regs[word]; }
    std::uint32_t &Status(int word) { return regs.status.regs[word]; }
    std::uint32_t Value(int word) const { return regs.values.regs[word]; }
    std::uint32_t Status(int word) const { return regs.status.regs[word]; }
};

// The CPU options the simulator honours, filled by the caller from the configuration.
enum IssMulDiv : int { ISS_MULDIV_NONE = 0, ISS_MULDIV_MUL = 1, ISS_MULDIV_DIV = 2, ISS_MULDIV_BOTH = 3 };
struct IssCpuConfig {
    std::uint32_t exceptionAddress = 0x20; // EXCADDR
    std::uint32_t fastTlbMissAddress = 0;  // FEXCADDR
    std::uint32_t mmuConfig = 0;           // SIMMMU: 0 = no MMU
    std::int32_t ivrCode = -1;             // IVRCode: -1 = none
    int mulDiv = ISS_MULDIV_BOTH;          // MULDIV
    bool floatingPoint = false;            // the floating-point custom instructions
    bool bigEndian = false;                // instruction words stored big-endian
};
IssCpuConfig &ISS_CpuConfig();
// Sets SIMMMU and its mirror in word 70 of the given register block (value | 0x80000000, or 0).
void ISS_SetMmuConfig(std::uint32_t mmuConfig, RegisterBlock *current);

// The run state shared with the run loop.
int &ISS_RunState();

// What the instruction handlers need of the layers that own them; null members do the least.
struct IssServices {
    // Requests a stop (break instruction, misaligned access without MMU); null: only sets
    // stopRequested.
    void (*requestStop)(IssContext *ctx, int reason) = nullptr;
    // Lets the simulator model reset its per-core state.
    void (*resetCoreModel)(IssContext *ctx) = nullptr;
    // Reports that a traced address disagrees with a base register that was fully known.
    void (*baseMismatch)(IssContext *ctx, std::uint32_t traced, std::uint32_t computed) = nullptr;
    // The TLB effect of a wrctl to pteaddr, tlbacc or tlbmisc (register number 8, 9, 10).
    void (*tlbWrite)(IssContext *ctx, int ctl) = nullptr;
    // The target store value known from a trace (target byte order).
    std::uint32_t (*tracedStoreValue)() = nullptr;
};
IssServices &ISS_Services();

// The floating-point handlers, indexed by N - 224; null entries are not supported.
using IssHandler = int (*)(IssContext *ctx, std::uint32_t word);
IssHandler *ISS_FloatTable();

void ISS_AllocContext(std::unique_ptr<IssContext> &slot);
void ISS_InitContext(IssContext *ctx, const RegisterBlock *registerBlock);
// Loads from the target image of the given block (the current core's).
int ISS_LoadTargetRegisters(IssContext *ctx, const RegisterBlock &target, int mode, int flag);
void ISS_SetProgramCounter(IssContext *ctx, const ParAddress *address, const std::uint8_t *instruction);
int ISS_ExecuteInstruction(IssContext *ctx, const ParAddress *address, const std::uint8_t *instruction);
// Dispatches one instruction word (the PC already advanced past it); a handler result.
int ISS_Dispatch(IssContext *ctx, std::uint32_t word);
// Enters an exception in the register image; the caller writes the cause and the new PC.
void ISS_EnterException(IssContext *ctx);
// Enters the exception, writes cause × 4 and sets PC.
void ISS_RaiseException(IssContext *ctx, std::uint32_t cause, std::uint32_t pc);
int ISS_BranchOutcome(IssContext *ctx, const ParAddress *address, const std::uint8_t *instruction, int length,
                      int previous);
void ISS_HookBeforeRun(IssContext *ctx);
void ISS_HookAfterStep(IssContext *ctx);
bool ISS_MmuConfigured();
