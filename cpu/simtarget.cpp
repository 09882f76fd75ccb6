// The built-in simulator target: the message answers, the set-up and reset of the cores and the
// run loop.

#include "cpu/simtarget.h"

#include <algorithm>
#include <cstring>

#include "cpu/iss.h"
#include "cpu/mmu.h"
#include "cpu/nios2onchip.h"
#include "emu/message.h"
#include "emu/pollreply.h"
#include "emu/registerblock.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr int kMaxCores = 64;
constexpr int kRoundsPerCall = 1000;
// The words of the register image the simulator exposes (a register read returns them).
constexpr int kExposedWords = REG_READ_WORDS;
constexpr std::uint32_t kDeadBeef = 0xDEADBEEFu;
constexpr std::uint32_t kFetchAccess = ISS_ACCESS_FETCH | 4;
constexpr std::uint32_t kClassMask = 0x000F0000u;
constexpr std::uint32_t kClassDbg = 0x000C0000u;
constexpr std::uint32_t kClassIc = 0x00030000u;
constexpr std::uint32_t kClassNc = 0x00060000u;
constexpr std::uint32_t kNoTranslation = 0x40000000u;

// The debug module's trigger slots the simulator models: instruction and data slots, reported in
// the slot-count debug word.
constexpr std::uint32_t kModelledSlots = static_cast<std::uint32_t>(NIOS2_ONCHIP_SLOTS) << 24 |
                                         static_cast<std::uint32_t>(NIOS2_ONCHIP_SLOTS) << 16;
constexpr int kOnchipStopReason = 2;

using OnchipImage = std::uint32_t[NIOS2_ONCHIP_IMAGE_WORDS];

struct SimTargetState {
    SimRunStatus status;
    SimModelSeam seam;
    // Per core: the trigger slots as the debugger last programmed them.
    OnchipImage onchip[kMaxCores] = {};
    bool onchipArmed[kMaxCores] = {};
    // A single step executes the instruction at the PC even when a slot watches it.
    bool singleStep = false;
    int accessVariant = 0;
};
SimTargetState g;

void ResetSimTarget() {
    g.status = SimRunStatus{};
    for (int i = 0; i < kMaxCores; ++i) {
        std::fill(std::begin(g.onchip[i]), std::end(g.onchip[i]), 0u);
        g.onchipArmed[i] = false;
    }
    g.singleStep = false;
}
// The seam stays: it is wired once, like the registrations in app/.
QVX_REGISTER_RESET(ResetSimTarget, QVX_RESET_SUBSYSTEM)

// The translating paths: with the cache model, and with an MMU, whose addresses mean nothing to
// the memory untranslated (the cache engine itself is not built, so they act as plain paths).
bool Translating() {
    return g.status.cacheModel || ISS_CpuConfig().mmuConfig != 0;
}

bool Wired() {
    return g.seam.allocCores && g.seam.core && g.seam.coreCount;
}

int Reply(EmuMessage *m, int status, int length = 0) {
    m->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(status);
    m->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(length));
    return EMU_MSG_HEADER + length;
}

int CoreOfMessage(const EmuMessage *m) {
    return m->bytes[EMU_MSG_CORE] | (m->bytes[EMU_MSG_INSTANCE] >> 5) << 8;
}

// Words 70, 71, 66 and 72 as the configuration gives them.
void SetConfigurationWords(IssContext *ctx) {
    const IssCpuConfig &config = ISS_CpuConfig();
    ctx->Value(ISS_MMU_WORD) = config.mmuConfig ? (config.mmuConfig | 0x80000000u) : 0;
    ctx->Value(ISS_FAST_TLB_MISS_ADDRESS) = config.mmuConfig ? config.fastTlbMissAddress : 0;
    ctx->Value(ISS_EXCEPTION_ADDRESS) = config.exceptionAddress;
    ctx->Value(ISS_SHADOW_WORD) = 3;
    ctx->Value(NIOS2_SLOT_COUNT_WORD) = kModelledSlots;
}

int CoreSlot(const IssContext *ctx) {
    return ctx->coreId < kMaxCores ? ctx->coreId : 0;
}

void OnchipStop(IssContext *ctx, std::uint32_t triggerNumber) {
    g.status.onchipNumber = triggerNumber;
    g.seam.requestStop(ctx, kOnchipStopReason);
}

// The instruction slot that stops the core at pc, or -1.
int InstructionSlotAt(const IssContext *ctx, std::uint32_t pc) {
    const int core = CoreSlot(ctx);
    if (!g.onchipArmed[core])
        return -1;
    const OnchipImage &image = g.onchip[core];
    for (int i = 0; i < NIOS2_ONCHIP_SLOTS; ++i) {
        const std::uint32_t control = image[NIOS2_IMAGE_INSTRUCTION_CONTROL + i];
        if ((control & NIOS2_CTRL_INSTRUCTION) == NIOS2_CTRL_INSTRUCTION && (control & NIOS2_CTRL_STOP) &&
            image[NIOS2_IMAGE_INSTRUCTION_ADDRESS + i] == pc)
            return i;
    }
    return -1;
}

// A data access of size bytes at address with value (in its low bytes): the data slot whose
// address and value match, or -1.
int DataSlotFor(const IssContext *ctx, std::uint32_t address, std::uint32_t size, std::uint32_t value,
                bool write) {
    const int core = CoreSlot(ctx);
    if (!g.onchipArmed[core] || size == 0)
        return -1;
    const OnchipImage &image = g.onchip[core];
    const std::uint32_t last = address + size - 1;
    for (int i = 0; i < NIOS2_ONCHIP_SLOTS; ++i) {
        const std::uint32_t control = image[NIOS2_IMAGE_DATA_CONTROL + i];
        if (!(control & NIOS2_CTRL_STOP))
            continue;
        const std::uint32_t kind = control & NIOS2_CTRL_DATA_READ_WRITE;
        const bool takesWrite = kind == NIOS2_CTRL_DATA_WRITE || kind == NIOS2_CTRL_DATA_READ_WRITE;
        const bool takesRead = kind == NIOS2_CTRL_DATA_READ || kind == NIOS2_CTRL_DATA_READ_WRITE;
        if (write ? !takesWrite : !takesRead)
            continue;
        const bool pair = (control & NIOS2_CTRL_PAIR) && i + 1 < NIOS2_ONCHIP_SLOTS;
        const std::uint32_t lower = image[NIOS2_IMAGE_DATA_ADDRESS + i];
        const std::uint32_t upper = pair ? image[NIOS2_IMAGE_DATA_ADDRESS + i + 1] : lower;
        if (last < lower || address > upper)
            continue;
        if (control & NIOS2_CTRL_COMPARE_VALUE) {
            const std::uint32_t care = pair ? image[NIOS2_IMAGE_DATA_VALUE + i + 1] : 0xFFFFFFFFu;
            const int lane = static_cast<int>(address & 3);
            const std::uint32_t widthMask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
            const std::uint32_t lanes = widthMask << (8 * lane);
            const std::uint32_t placed = (value & widthMask) << (8 * lane);
            if (((placed ^ image[NIOS2_IMAGE_DATA_VALUE + i]) & care & lanes) != 0)
                continue;
        }
        return i;
    }
    return -1;
}

int ReadDataWatched(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t *value,
                    std::uint32_t addressStatus, std::uint32_t *valueStatus) {
    const int r = g.seam.readData[g.accessVariant](ctx, address, access, value, addressStatus, valueStatus);
    if (r >= 0) {
        const int slot = DataSlotFor(ctx, address, access & ISS_ACCESS_SIZE, *value, false);
        if (slot >= 0)
            OnchipStop(ctx, static_cast<std::uint32_t>(slot) + 1);
    }
    return r;
}

int WriteDataWatched(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t value,
                     std::uint32_t addressStatus, std::uint32_t valueStatus) {
    const int r = g.seam.writeData[g.accessVariant](ctx, address, access, value, addressStatus, valueStatus);
    if (r >= 0) {
        const int slot = DataSlotFor(ctx, address, access & ISS_ACCESS_SIZE, value, true);
        if (slot >= 0)
            OnchipStop(ctx, static_cast<std::uint32_t>(slot) + 1);
    }
    return r;
}

// Code 66: sub-code 0 programs the trigger slots; the other settings words need no answer.
int OnchipMessage(EmuMessage *m, int totalLength, const IssContext *ctx) {
    if (m->SubCode() != 0)
        return Reply(m, 1);
    constexpr int kImageBytes = 4 * NIOS2_ONCHIP_IMAGE_WORDS;
    if (totalLength < EMU_MSG_HEADER + kImageBytes)
        return Reply(m, 157);
    const int core = CoreSlot(ctx);
    bool armed = false;
    for (int i = 0; i < NIOS2_ONCHIP_IMAGE_WORDS; ++i) {
        g.onchip[core][i] = m->GetU32(EMU_MSG_PAYLOAD + 4 * i);
        armed = armed || g.onchip[core][i] != 0;
    }
    g.onchipArmed[core] = armed;
    return Reply(m, 1);
}

void SystemUp() {
    if (g.seam.loadCpuConfig)
        g.seam.loadCpuConfig();
    if (g.seam.resetHost)
        g.seam.resetHost(1);
    SIM_SetupCores();
    g.status.simulatorUp = true;
}

void SystemDown() {
    if (g.seam.stopAll && g.status.running)
        g.seam.stopAll();
    if (g.seam.resetHost)
        g.seam.resetHost(0);
    if (g.seam.releaseModels)
        g.seam.releaseModels();
    g.status.simulatorUp = false;
}

// The simulator's answer to each mode parameter: Down releases the cores, every other mode the
// debugger may ask for brings them up once. None starts a run (code 44 does).
int ModeMessage(EmuMessage *m) {
    switch (m->SubCode()) {
    case 0: // Down, also the 0x100 variant
        if (g.status.simulatorUp)
            SystemDown();
        return Reply(m, 1);
    case 1:  // NoDebug
    case 2:  // Go
    case 3:  // StandBy: a simulator never lacks power
    case 4:  // Attach
    case 8:  // Up
    case 16: // Prepare
        if (!g.status.simulatorUp)
            SystemUp();
        return Reply(m, 1);
    case 255: // the configuration block: the simulator takes its settings when it comes up
        return Reply(m, 1);
    default:
        return Reply(m, 10);
    }
}

void RunSlice() {
    const std::uint32_t start = g.seam.sliceStart ? g.seam.sliceStart(0x40) : 0;
    IssContext *first = g.seam.core(0);
    do {
        SIM_RunRounds(first, kRoundsPerCall);
    } while (g.status.running && g.seam.keepRunning && g.seam.keepRunning(start));
    if (g.seam.realTimeThrottle)
        g.seam.realTimeThrottle();
}

int StatePoll(EmuMessage *m) {
    const int length = EMU_EncodePollReplySimulator(m->Payload(), g.status.running != 0, 0,
                                                    g.status.stopCore == 0xFFFF ? -1 : g.status.stopCore);
    if (g.status.running)
        RunSlice();
    return Reply(m, 1, length);
}

// Debugger memory accesses (codes 10 and 11).
int MemoryAccess(EmuMessage *m, int totalLength, IssContext *ctx, bool write) {
    const std::uint32_t address = m->GetU32(EMU_MSG_ADDRESS);
    const std::uint32_t access = m->GetU32(EMU_MSG_ACCESS);
    const std::uint32_t length = m->GetU32(EMU_MSG_LENGTH);
    const std::uint32_t width = m->bytes[EMU_MSG_WIDTH];
    if (length > static_cast<std::uint32_t>(EMU_MSG_PAYLOAD_MAX))
        return Reply(m, 157);
    // Only what was sent can be written.
    if (write &&
        (totalLength < EMU_MSG_HEADER || length > static_cast<std::uint32_t>(totalLength - EMU_MSG_HEADER)))
        return Reply(m, 157);
    std::uint8_t *payload = m->Payload();
    const int replyLength = write ? 0 : static_cast<int>(length);

    if ((access & kClassMask) == kClassDbg) {
        std::uint32_t words[3];
        if (write || address < 0x10000000u || address > 0x2FFFFFFFu || !MMU_TlbImage(address, words))
            return Reply(m, 16);
        std::uint8_t bytes[12];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                bytes[4 * i + k] = static_cast<std::uint8_t>(words[i] >> (8 * k));
        std::memset(payload, 0, length);
        std::memcpy(payload, bytes, std::min<std::uint32_t>(length, sizeof bytes));
        return Reply(m, 1, replyLength);
    }

    int status;
    if (Translating()) {
        int flags = (access & kNoTranslation) ? 0 : SIM_ACCESS_TRANSLATE;
        const std::uint32_t memClass = access & kClassMask;
        if (memClass == kClassIc)
            flags |= SIM_ACCESS_INSTRUCTION_VIEW;
        else if (memClass != kClassNc && !(access & ISS_ACCESS_UNCACHED))
            flags |= SIM_ACCESS_DATA_VIEW;
        if (write) {
            status = g.seam.writeMemoryCached(ctx, payload, address, length, width, flags);
            if (!(flags & (SIM_ACCESS_DATA_VIEW | SIM_ACCESS_INSTRUCTION_VIEW)) &&
                g.seam.invalidateInstructionModel)
                g.seam.invalidateInstructionModel(ctx);
        } else {
            status = g.seam.readMemoryCached(ctx, payload, address, length, width, flags);
        }
    } else if (write) {
        status = g.seam.writeMemory(ctx, payload, address & 0x7FFFFFFFu, length, width);
    } else {
        status = g.seam.readMemory(ctx, payload, address & 0x7FFFFFFFu, length, width);
    }
    return Reply(m, status, status == 1 ? replyLength : 0);
}

int ReadRegisters(EmuMessage *m, IssContext *ctx) {
    for (int i = 0; i < kExposedWords; ++i)
        m->SetU32(EMU_MSG_PAYLOAD + 4 * i, ctx->Value(i));
    return Reply(m, 1, 4 * kExposedWords);
}

// An offset beyond the exposed words would write past the register image: refused, nothing
// written.
int WriteRegister(EmuMessage *m, IssContext *ctx) {
    if (m->GetU32(EMU_MSG_LENGTH) == 0)
        return Reply(m, 1);
    const std::uint32_t word = (m->GetU32(EMU_MSG_ADDRESS) & ~3u) / 4;
    if (word >= static_cast<std::uint32_t>(kExposedWords))
        return Reply(m, 10);
    ctx->Value(static_cast<int>(word)) = m->GetU32(EMU_MSG_PAYLOAD);
    return Reply(m, 1);
}

void StartRun() {
    g.status.onchipNumber = 0;
    if (g.seam.startRun)
        g.seam.startRun();
}

void StopRun() {
    if (g.seam.stopAll)
        g.seam.stopAll();
    if (g.seam.stopBookkeeping)
        g.seam.stopBookkeeping();
}

} // namespace

SimRunStatus &SIM_RunStatus() {
    return g.status;
}

SimModelSeam &SIM_ModelSeam() {
    return g.seam;
}

int SIM_HandleMessage(EmuMessage *m, int totalLength) {
    if (!Wired())
        return Reply(m, 10);
    m->bytes[EMU_MSG_STATUS] = 1;
    const int cores = g.seam.coreCount();
    const int core = cores > 1 ? CoreOfMessage(m) : 0;
    if (cores == 0 && core == 0) {
        g.seam.allocCores(g.seam.configuredCores ? std::max(1, g.seam.configuredCores()) : 1);
        for (int i = 0; i < g.seam.coreCount(); ++i)
            ISS_InitContext(g.seam.core(i), nullptr);
    }
    if (core >= g.seam.coreCount())
        return Reply(m, 4);
    IssContext *ctx = g.seam.core(core);
    const bool multiCore = g.seam.coreCount() > 1;

    switch (m->Code()) {
    case 1:
        return ModeMessage(m);
    case 2:
        return StatePoll(m);
    case 8:
    case 12:
    case 19:
    case 29:
    case 39:
        return Reply(m, 1);
    case 10:
        return MemoryAccess(m, totalLength, ctx, false);
    case 11:
        return MemoryAccess(m, totalLength, ctx, true);
    case 30:
        return ReadRegisters(m, ctx);
    case 31:
        return WriteRegister(m, ctx);
    case 32:
    case 33:
        return Reply(m, 1);
    case 66:
        return OnchipMessage(m, totalLength, ctx);
    case 38:
        std::memset(m->Payload(), 0, 12);
        m->SetU32(EMU_MSG_PAYLOAD + 8, __builtin_bswap32(ctx->Value(ISS_PC)));
        return Reply(m, 1, 12);
    case 41:
        StartRun();
        if (multiCore)
            g.status.singleCore = core + 1;
        g.singleStep = true;
        SIM_RunRounds(g.seam.core(0), 1);
        g.singleStep = false;
        StopRun();
        return Reply(m, 1);
    case 44:
        StartRun();
        if (multiCore && (m->SubCode() & 8))
            g.status.singleCore = core + 1;
        SIM_RunRounds(g.seam.core(0), kRoundsPerCall);
        return Reply(m, 1);
    case 45:
        StopRun();
        return Reply(m, 1);
    case 65:
        if (m->SubCode() != 3)
            return Reply(m, 10);
        for (int i = 0; i < 8; ++i)
            m->SetU32(EMU_MSG_PAYLOAD + 4 * i, ctx->Value(65 + i));
        return Reply(m, 1, 32);
    default:
        return Reply(m, 10);
    }
}

void SIM_SetupCores() {
    const int n = std::clamp(g.seam.configuredCores ? g.seam.configuredCores() : 1, 1, kMaxCores);
    g.seam.allocCores(n);
    const int cores = g.seam.coreCount();
    const int variant = Translating() ? 1 : 0;
    g.accessVariant = variant;
    for (int i = 0; i < cores; ++i) {
        IssContext *ctx = g.seam.core(i);
        ISS_InitContext(ctx, nullptr);
        ctx->runMode = 0;
        ctx->coreId = static_cast<std::uint16_t>(i);
        ctx->coreNumberPlusOne = cores > 1 ? static_cast<std::uint32_t>(i + 1) : 0;
        if (g.seam.attachCoreModel)
            g.seam.attachCoreModel(ctx);
        ctx->cb.FetchInstruction = g.seam.fetchInstruction[variant];
        // The data slots watch every access of the program.
        ctx->cb.ReadData = g.seam.readData[variant] ? ReadDataWatched : nullptr;
        ctx->cb.WriteData = g.seam.writeData[variant] ? WriteDataWatched : nullptr;
        ctx->cb.TranslateAddress = MMU_TranslateSim;
        if (g.seam.dropTranslations)
            ctx->cb.ModeChanged = g.seam.dropTranslations;
        ctx->tracedLoadAddress = ctx->tracedStoreAddress = 0;
        ctx->tracedStoreValueValid = ctx->spare = 0;
        SetConfigurationWords(ctx);
    }
    if (ISS_CpuConfig().mmuConfig)
        MMU_SetupTlb();
    for (int i = 0; i < cores; ++i)
        SIM_ResetCore(g.seam.core(i));
}

void SIM_ResetCore(IssContext *ctx) {
    if (!g.status.simulatorUp) {
        EMU_RegisterBlockClearKnown(ctx->regs);
        for (int r = 1; r < 32; ++r)
            ctx->Value(r) = kDeadBeef;
    }
    ctx->Value(0) = 0;
    ctx->regs.coreIndex = ctx->coreId;
    for (int w = ISS_CTL; w <= ISS_PC; ++w)
        ctx->Value(w) = 0;
    SetConfigurationWords(ctx);
}

int SIM_RunRounds(IssContext *, int rounds) {
    SimRunStatus &st = g.status;
    SimModelSeam &seam = g.seam;
    int &runState = ISS_RunState();
    IssContext *set[kMaxCores];
    int count = 0;
    if (st.singleCore > 0) {
        if (st.singleCore <= seam.coreCount())
            set[count++] = seam.core(st.singleCore - 1);
    } else {
        count = std::min(seam.coreCount(), kMaxCores);
        for (int i = 0; i < count; ++i)
            set[i] = seam.core(i);
    }
    if (st.running)
        runState = ISS_RUN_RUNNING;

    while (rounds > 0 && runState != ISS_RUN_STOPPED) {
        runState = ISS_RUN_RUNNING;
        bool inputsTaken = false;
        for (int i = 0; i < count; ++i) {
            IssContext *ctx = set[i];
            SetConfigurationWords(ctx);
            const std::uint64_t inputs = seam.coreInputs ? seam.coreInputs(ctx->coreId) : 0;
            if (inputs & 1) {
                SIM_ResetCore(ctx);
                if (seam.notifyReset)
                    seam.notifyReset();
                inputsTaken = true;
                continue;
            }
            const std::uint32_t pending = static_cast<std::uint32_t>(inputs >> 1) & ctx->Value(ISS_IENABLE);
            ctx->Value(ISS_IPENDING) = pending;
            if (pending && (ctx->Value(ISS_STATUS) & ISS_STATUS_PIE)) {
                ctx->Value(ISS_PC) += 4;
                ISS_RaiseException(ctx, ISS_CAUSE_INTERRUPT, ctx->Value(ISS_EXCEPTION_ADDRESS));
                inputsTaken = true;
            }
        }
        if (inputsTaken) {
            --rounds;
            continue;
        }
        const std::uint64_t *now = seam.now;
        std::uint64_t time = *now;
        while (runState == ISS_RUN_RUNNING && rounds > 0) {
            for (int i = 0; i < count; ++i) {
                IssContext *ctx = set[i];
                const std::uint32_t pc = ctx->Value(ISS_PC);
                if (!g.singleStep) {
                    const int slot = InstructionSlotAt(ctx, pc);
                    if (slot >= 0) {
                        OnchipStop(ctx, static_cast<std::uint32_t>(slot) + NIOS2_INSTRUCTION_TRIGGER_BASE);
                        continue;
                    }
                }
                ctx->Value(ISS_PC) = pc + 4;
                const std::int64_t word = ctx->cb.FetchInstruction(ctx, pc, kFetchAccess);
                bool stop;
                if (word >= 0) {
                    const int r = ISS_Dispatch(ctx, static_cast<std::uint32_t>(word));
                    // A failed access is an instruction-level failure like an unsupported one; a
                    // handler that stopped the simulation itself (break) has requested its stop.
                    stop = r == ISS_UNSUPPORTED || r == ISS_ACCESS_FAILED;
                } else {
                    stop = word != ISS_FETCH_EXCEPTION_ENTERED;
                }
                if (stop) {
                    ctx->Value(ISS_PC) = pc;
                    seam.requestStop(ctx, ISS_STOP_EXCEPTION);
                }
            }
            st.instructions += static_cast<std::uint64_t>(count);
            --rounds;
            const std::uint64_t after = *now;
            time = after == time ? seam.timeStep() : after;
        }
    }
    if (!st.running)
        return seam.stopBookkeeping ? seam.stopBookkeeping() : 0;
    return runState;
}

void SIM_SetInterruptLine(int line, int level) {
    if (g.seam.setLine)
        g.seam.setLine(-line - 2, level ? 1 : 0);
}
