// The built-in simulator target: with no debug hardware every message the debugger core sends to
// the debug module is answered here, by running one simulator context per core. Memory, time,
// interrupt inputs and the models belong to the simulator's model host, reached only through the
// seam below (app/ fills it).
#pragma once

#include <cstdint>

struct EmuMessage;
struct IssContext;

// The run state the target and the model host share: the host's run control changes it, the
// target's message answers and run loop read it.
struct SimRunStatus {
    std::uint8_t running = 0; // the cores are started
    int singleCore = 0;       // 0 all cores run, n only core n - 1
    int stopReason = 0;       // 0 none, 1 software breakpoint, 2 on-chip, 3 recorder, 4 exception
    std::uint16_t stopCore = 0xFFFF;
    std::uint32_t onchipNumber = 0; // the comparator number of an on-chip stop (reason 2)
    std::uint64_t instructions = 0; // executed instructions, every core counted
    bool simulatorUp = false;
    bool cacheModel = false; // the model's cache engine takes the accesses
};
SimRunStatus &SIM_RunStatus();

// Flags of the cached debugger accesses.
enum SimCachedAccess : int {
    SIM_ACCESS_TRANSLATE = 1,
    SIM_ACCESS_DATA_VIEW = 2,
    SIM_ACCESS_INSTRUCTION_VIEW = 4
};

// What the target needs of the model host. Every member is set together by app/; while the seam
// is empty the target answers every message with status 10.
struct SimModelSeam {
    // (Re)creates n contexts when fewer exist; the model's per-core records with them.
    void (*allocCores)(int n) = nullptr;
    int (*coreCount)() = nullptr;
    IssContext *(*core)(int index) = nullptr;
    void (*attachCoreModel)(IssContext *ctx) = nullptr;
    void (*releaseModels)() = nullptr;
    void (*dropTranslations)(IssContext *ctx) = nullptr;
    // The simulator's callbacks: [0] without, [1] with the cache model.
    std::int64_t (*fetchInstruction[2])(IssContext *ctx, std::uint32_t address, std::uint32_t access) = {};
    int (*readData[2])(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t *value,
                       std::uint32_t addressStatus, std::uint32_t *valueStatus) = {};
    int (*writeData[2])(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t value,
                        std::uint32_t addressStatus, std::uint32_t valueStatus) = {};
    // Debugger accesses: the reply status (1 done).
    int (*readMemory)(IssContext *ctx, std::uint8_t *buffer, std::uint32_t address, std::uint32_t length,
                      std::uint32_t width) = nullptr;
    int (*writeMemory)(IssContext *ctx, const std::uint8_t *buffer, std::uint32_t address,
                       std::uint32_t length, std::uint32_t width) = nullptr;
    int (*readMemoryCached)(IssContext *ctx, std::uint8_t *buffer, std::uint32_t address,
                            std::uint32_t length, std::uint32_t width, int flags) = nullptr;
    int (*writeMemoryCached)(IssContext *ctx, const std::uint8_t *buffer, std::uint32_t address,
                             std::uint32_t length, std::uint32_t width, int flags) = nullptr;
    void (*invalidateInstructionModel)(IssContext *ctx) = nullptr;
    // Simulated time (its cell, read after every round) and the model's own step when no component
    // advanced it (the time after it).
    const std::uint64_t *now = nullptr;
    std::uint64_t (*timeStep)() = nullptr;
    // After a stop: the recorder's stop records; the final state word.
    int (*stopBookkeeping)() = nullptr;
    void (*notifyReset)() = nullptr;
    // Core c's inputs: bit 0 reset, bits 1-32 interrupt lines.
    std::uint64_t (*coreInputs)(int core) = nullptr;
    int (*setLine)(int port, int level) = nullptr;
    void (*requestStop)(IssContext *ctx, int reason) = nullptr;
    void (*stopAll)() = nullptr;
    void (*startRun)() = nullptr;
    // The state poll's time slice: its start (0 when stopped), whether it goes on, and the wait that
    // keeps simulated time in step with real time.
    std::uint32_t (*sliceStart)(std::uint32_t flags) = nullptr;
    bool (*keepRunning)(std::uint32_t sliceStart) = nullptr;
    void (*realTimeThrottle)() = nullptr;
    // The host's reset at a system-configuration request (sub-code nonzero while coming up).
    void (*resetHost)(int subCode) = nullptr;
    // The configuration the cores are built from: core count, and the CPU options into
    // ISS_CpuConfig().
    int (*configuredCores)() = nullptr;
    void (*loadCpuConfig)() = nullptr;
};
SimModelSeam &SIM_ModelSeam();

// The transport: answers one message in place; the bytes the reply occupies.
int SIM_HandleMessage(EmuMessage *message, int totalLength);
void SIM_SetupCores();
void SIM_ResetCore(IssContext *ctx);
// Runs up to rounds rounds (one instruction per running core each); the model's final state word
// after a stop, else the run state.
int SIM_RunRounds(IssContext *first, int rounds);
void SIM_SetInterruptLine(int line, int level);
