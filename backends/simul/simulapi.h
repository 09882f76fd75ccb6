// The interface between the simulator and its peripheral-model libraries: the processor record
// with its host functions, the records the host passes to the models' callbacks, and the entry
// export a model library provides. A model library includes this header and nothing else of ours.
//
// The record keeps its slot order, but every slot is pointer-sized and every function uses the
// host's native calling convention: 64-bit quantities still travel by pointer. The formatting
// functions take a pointer to the caller's va_list in place of the address of its stacked
// arguments.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct SimulProcessor;
struct SimulTimer;

// Kinds of the callback records (the first word of every record).
enum : std::uint32_t {
    SIMUL_CALL_INIT = 0,
    SIMUL_CALL_BUSREAD = 1,
    SIMUL_CALL_BUSWRITE = 2,
    SIMUL_CALL_PORT = 4,
    SIMUL_CALL_TIMER = 16,
    SIMUL_CALL_EXIT = 32,
    SIMUL_CALL_RESET = 64,
    SIMUL_CALL_TERMINAL = 128,
    SIMUL_CALL_COMMAND = 256,
    SIMUL_CALL_GO = 512,
    SIMUL_CALL_BREAK = 1024,
};

// Time flags: argument of SIMUL_StartTimer and SIMUL_Stall, and clock selector of the clock functions.
constexpr int SIMUL_TIME_CLOCK_MASK = 0x0F;
constexpr int SIMUL_TIME_RELATIVE = 0x100;
constexpr int SIMUL_TIME_PERIODIC = 0x200;
constexpr int SIMUL_TIME_CYCLES = 0x400;

// Header of every record the host passes to a model callback.
struct SimulCallbackHeader {
    std::uint32_t kind;
    std::uint32_t unset;
    std::uint64_t time;
};

// callback(processor record, callback record, private word).
using SimulCallback = int (*)(SimulProcessor *processor, void *record, void *privateWord);

// Bus access record handed to a model's bus callback, in the two forms a model may register.
struct SimulBusRecord32 {
    std::uint32_t kind; // 1 read, 2 write
    std::uint32_t unused;
    std::uint64_t time;
    std::uint32_t address;
    std::uint32_t data;
    std::uint32_t width; // in bits
    std::uint32_t cycle;
    std::uint32_t wait;
};
struct SimulBusRecord64 {
    std::uint32_t kind;
    std::uint32_t unused;
    std::uint64_t time;
    std::uint64_t address;
    std::uint64_t data;
    std::uint32_t width;
    std::uint32_t cycle;
    std::uint32_t wait;
};
static_assert(offsetof(SimulBusRecord32, address) == 16 && offsetof(SimulBusRecord32, wait) == 32);
static_assert(offsetof(SimulBusRecord64, data) == 24 && offsetof(SimulBusRecord64, wait) == 40);

// Port-change record (kind 4): the new and the old value of the callback's port range.
struct SimulPortRecord32 {
    std::uint32_t kind;
    std::uint32_t unused;
    std::uint64_t time;
    std::uint32_t newValue;
    std::uint32_t oldValue;
};
struct SimulPortRecord64 {
    std::uint32_t kind;
    std::uint32_t unused;
    std::uint64_t time;
    std::uint64_t newValue;
    std::uint64_t oldValue;
};

// Terminal record (kind 128).
struct SimulTerminalRecord {
    std::uint32_t kind;
    std::uint32_t unused;
    std::uint64_t time;
    std::uint32_t value;
};

constexpr int SIMUL_MAX_ARGUMENTS = 256;

// The record of a model's initialisation (kind 0) and of a command (kind 256): the command line
// split into arguments. The selected pointers point at the 32-bit or the 64-bit array of a pair,
// chosen by the callback's record width; they are null in the initialisation call.
struct SimulInitRecord {
    std::uint32_t kind;
    std::uint32_t unset;
    std::uint64_t time;
    std::uint32_t one;
    char *name; // 256 bytes; the model may write its name here
    const char *text;
    int argc;
    char **argv;
    std::uint32_t *intValue;
    void *address;
    std::uint32_t *address32;
    std::uint64_t *address64;
    std::uint32_t *numValue;
    std::uint32_t *spare;
    void *rangeStart;
    std::uint32_t *rangeStart32;
    std::uint64_t *rangeStart64;
    std::uint64_t *numValue64;
    void *addressEnd;
    std::uint32_t *addressEnd32;
    std::uint64_t *addressEnd64;
    void *rangeEnd;
    std::uint32_t *rangeEnd32;
    std::uint64_t *rangeEnd64;
};

// The host functions, slot by slot (slots 8 to 55 of the processor record).
struct SimulHostFunctions {
    void (*SIMUL_Printf)(SimulProcessor *, const char *format, va_list *args);
    void (*SIMUL_Warning)(SimulProcessor *, const char *format, va_list *args);
    void (*SIMUL_Stop)(SimulProcessor *);
    void (*SIMUL_EndSlice)(SimulProcessor *);
    void *(*SIMUL_Alloc)(SimulProcessor *, int size);
    void (*SIMUL_Free)(SimulProcessor *, void *block);
    void *(*SIMUL_RegisterCommandCallback)(SimulProcessor *, SimulCallback, void *priv, int recordWidth);
    void *(*SIMUL_RegisterResetCallback)(SimulProcessor *, SimulCallback, void *priv);
    void *(*SIMUL_RegisterExitCallback)(SimulProcessor *, SimulCallback, void *priv);
    void (*SIMUL_GetClockFrequency)(SimulProcessor *, int selector, std::uint64_t *result);
    int (*SIMUL_SetClockFrequency)(SimulProcessor *, int selector, const std::uint64_t *hz);
    void (*SIMUL_GetClockPeriod)(SimulProcessor *, int selector, std::uint64_t *result);
    int (*SIMUL_SetClockPeriod)(SimulProcessor *, int selector, const std::uint64_t *ps);
    void (*SIMUL_GetTime)(SimulProcessor *, std::uint64_t *result);
    std::uint64_t (*SIMUL_GetClockCycles)(SimulProcessor *, int selector, std::uint64_t *result);
    int (*SIMUL_Stall)(SimulProcessor *, int flags, const std::uint64_t *time);
    int (*SIMUL_StartTimer)(SimulProcessor *, SimulTimer *timer, int flags, const std::uint64_t *time);
    int (*SIMUL_StopTimer)(SimulProcessor *, SimulTimer *timer);
    void (*SIMUL_StopAllTimers)(SimulProcessor *);
    SimulTimer *(*SIMUL_RegisterTimerCallback)(SimulProcessor *, SimulCallback, void *priv);
    int (*SIMUL_ReadMemory)(SimulProcessor *, int bus, const std::uint32_t *address, int widthBits,
                            int busCycle, std::uint32_t *result);
    int (*SIMUL_GetMemory)(SimulProcessor *, int bus, const std::uint32_t *address, int widthBits,
                           int busCycle, std::uint64_t *result);
    int (*SIMUL_WriteMemory)(SimulProcessor *, int bus, const std::uint32_t *address, int widthBits,
                             int busCycle, const std::uint32_t *data);
    int (*SIMUL_SetMemory)(SimulProcessor *, int bus, const std::uint32_t *address, int widthBits,
                           int busCycle, const std::uint64_t *data);
    void *(*SIMUL_RegisterBusReadCallback)(SimulProcessor *, SimulCallback, void *priv, int bus,
                                           const std::uint32_t *start, const std::uint32_t *end,
                                           int recordWidth);
    void *(*SIMUL_RegisterBusWriteCallback)(SimulProcessor *, SimulCallback, void *priv, int bus,
                                            const std::uint32_t *start, const std::uint32_t *end,
                                            int recordWidth);
    int (*SIM_RelocateBus)(SimulProcessor *, void *handle, int bus, const std::uint32_t *start,
                           const std::uint32_t *end);
    int (*SIMUL_GetPort)(SimulProcessor *, int port, int width, std::uint32_t *result);
    int (*SIMUL_GetPort64)(SimulProcessor *, int port, int width, std::uint64_t *result);
    int (*SIMUL_SetPort)(SimulProcessor *, int port, int width, const std::uint32_t *value);
    int (*SIMUL_SetPort64)(SimulProcessor *, int port, int width, const std::uint64_t *value);
    void *(*SIMUL_RegisterPortChangeCallback)(SimulProcessor *, SimulCallback, void *priv, int port,
                                              int width, int recordWidth);
    int (*SIMUL_CreateSharedResource)(SimulProcessor *, int size);
    int (*SIMUL_ReadSharedResource)(SimulProcessor *, int offset, int length, void *buffer);
    int (*SIMUL_WriteSharedResource)(SimulProcessor *, int offset, int length, const void *buffer);
    void *(*SIMUL_OpenFile)(SimulProcessor *, const char *name, int flags);
    void (*SIMUL_CloseFile)(SimulProcessor *, void *file);
    int (*SIMUL_ReadFile)(SimulProcessor *, void *file, void *buffer, int length);
    int (*SIMUL_WriteFile)(SimulProcessor *, void *file, const void *buffer, int length);
    int (*SIMUL_ReadLine)(SimulProcessor *, void *file, char *buffer, int size);
    int (*SIMUL_WriteLine)(SimulProcessor *, void *file, const char *text);
    int (*SIMUL_SeekFile)(SimulProcessor *, void *file, int offset, int origin);
    int (*SIMUL_ReadTerminal)(SimulProcessor *, int terminal);
    int (*SIMUL_WriteTerminal)(SimulProcessor *, int terminal, int character);
    int (*SIMUL_StateTerminal)(SimulProcessor *, int terminal);
    void *(*SIMUL_RegisterTerminalCallback)(SimulProcessor *, SimulCallback, void *priv, int terminal);
    void *(*SIMUL_RegisterGoCallback)(SimulProcessor *, SimulCallback, void *priv);
    void *(*SIMUL_RegisterBreakCallback)(SimulProcessor *, SimulCallback, void *priv);
};

// The record every host function and model callback receives first. Words 0 to 4: 1 when the
// target is big-endian, then 4, 4, 0 and 1.
struct SimulProcessor {
    std::uintptr_t words[8];
    SimulHostFunctions f;
};
static_assert(sizeof(SimulHostFunctions) == 48 * sizeof(void *));
static_assert(offsetof(SimulProcessor, f) == 8 * sizeof(void *));

// The entry export of a model library: 1 when the model initialised.
using SimulInterfaceFunction = int (*)(SimulProcessor *processor, SimulInitRecord *record);
