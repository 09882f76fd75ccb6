// The simulated cores as the model sees them: their contexts and memory records, the paths their
// instructions take to the simulated memory, and the debugger's accesses.

#include "backends/simul/simcores.h"

#include <memory>
#include <vector>

#include "backends/simul/simdebug.h"
#include "backends/simul/simmem.h"
#include "backends/simul/simmodels.h"
#include "backends/simul/simrun.h"
#include "backends/simul/simtime.h"
#include "cpu/iss.h"
#include "host/zrtl/resetreg.h"

namespace {

struct CoreRecord {
    std::unique_ptr<IssContext> ctx = std::make_unique<IssContext>();
    SimulCoreMemory memory;
    bool attached = false;
};

struct SimCoresState {
    // Records are held by pointer: the memory paths keep the addresses of the memory records.
    std::vector<std::unique_ptr<CoreRecord>> cores;
    // The memory paths charge their waits to the simulated time (the hooks are installed), so the
    // fetch shortcut may charge them itself.
    bool waitsToTime = false;
};
SimCoresState g;

void Detach(CoreRecord &record) {
    if (record.attached)
        SIM_UnregisterCore(record.memory);
    record.attached = false;
}

void ResetSimCores() {
    for (auto &record : g.cores)
        Detach(*record);
    g = SimCoresState{};
}
QVX_REGISTER_RESET(ResetSimCores, QVX_RESET_SUBSYSTEM)

// Access words of the memory paths.
constexpr std::uint32_t kFetchWord = SIMUL_AccessWord(0, SIMUL_CYCLE_FETCH, 4);

inline std::uint32_t DataWord(std::uint32_t access, bool write) {
    return SIMUL_AccessWord(0, write ? SIMUL_CYCLE_WRITE : SIMUL_CYCLE_READ, access & ISS_ACCESS_SIZE) |
           ((access & ISS_ACCESS_UNCACHED) ? std::uint32_t{SIMUL_ACCESS_IO} : 0u);
}

inline SimulCoreMemory &Memory(IssContext *ctx) {
    return *static_cast<SimulCoreMemory *>(ctx->modelState);
}

// A data access of plain memory whose attribute the core's last data access already evaluated
// (so its marks have nothing to say) may skip the full path.
const SimulBlockSlot *DataShortcut(const SimulCoreMemory &memory, const SimulBlockSlot *slots,
                                   std::uint32_t address, std::uint32_t access) {
    const std::uint32_t width = access & ISS_ACCESS_SIZE;
    if (!g.waitsToTime || (width != 1 && width != 2 && width != 4))
        return nullptr;
    const SimulBlockSlot *slot = SIM_PlainSlot(slots, address);
    return slot && slot->index == memory.lastDataIndex ? slot : nullptr;
}

// Translates through the context's TranslateAddress; false when the MMU refused (its exception has
// been entered).
bool Translate(IssContext *ctx, std::uint32_t access, int mode, std::uint32_t *address) {
    if (!ctx->cb.TranslateAddress)
        return true;
    int result = 0;
    std::uint32_t physical = *address;
    if (ctx->cb.TranslateAddress(ctx, access, mode, *address, &result, &physical) < 0)
        return false;
    *address = physical;
    return true;
}

} // namespace

void SIM_AllocCores(int n) {
    if (static_cast<int>(g.cores.size()) >= n)
        return;
    for (auto &record : g.cores)
        Detach(*record);
    g.cores.clear();
    for (int i = 0; i < n; ++i) {
        auto record = std::make_unique<CoreRecord>();
        record->memory.core = i;
        record->ctx->modelState = &record->memory;
        record->ctx->coreId = static_cast<std::uint16_t>(i);
        g.cores.push_back(std::move(record));
        SIM_AttachCoreModel(g.cores.back()->ctx.get());
    }
}

int SIM_CoreCount() {
    return static_cast<int>(g.cores.size());
}

IssContext *SIM_Core(int index) {
    return index >= 0 && index < SIM_CoreCount() ? g.cores[index]->ctx.get() : nullptr;
}

SimulCoreMemory *SIM_CoreMemory(IssContext *ctx) {
    for (auto &record : g.cores)
        if (record->ctx.get() == ctx)
            return &record->memory;
    return nullptr;
}

void SIM_AttachCoreModel(IssContext *ctx) {
    for (auto &record : g.cores) {
        if (record->ctx.get() != ctx)
            continue;
        ctx->modelState = &record->memory;
        if (!record->attached)
            SIM_RegisterCore(record->memory);
        record->attached = true;
        SIM_ResetShortcuts(&record->memory);
    }
}

void SIM_ReleaseModels() {
    for (auto &record : g.cores) {
        Detach(*record);
        SIM_ResetShortcuts(&record->memory);
    }
}

void SIM_ResetCoreModel(IssContext *ctx) {
    SimulCoreMemory *memory = SIM_CoreMemory(ctx);
    if (!memory)
        return;
    memory->lastDataIndex = memory->lastFetchIndex = -1;
    memory->stopRequest = 0;
    memory->stopping = 0;
}

// Without a cache engine there is nothing remembered of translations.
void SIM_DropTranslations(IssContext *) {}

std::int64_t SIM_FetchInstruction(IssContext *ctx, std::uint32_t address, std::uint32_t) {
    SimulCoreMemory &memory = Memory(ctx);
    if (g.waitsToTime) {
        if (const SimulBlockSlot *slot = SIM_PlainSlot(memory.fetchSlots, address)) {
            const std::uint32_t word = SIM_PlainLoad(*slot, address, 4);
            SIMUL_AdvanceCycles(slot->wait);
            return word;
        }
    }
    const std::uint64_t word = SIM_BusFetch(memory, address, kFetchWord, 0);
    return word == ~std::uint64_t{0} ? -1 : static_cast<std::int64_t>(word & 0xFFFFFFFFu);
}

int SIM_ReadData(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t *value,
                 std::uint32_t, std::uint32_t *valueStatus) {
    SimulCoreMemory &memory = Memory(ctx);
    if (const SimulBlockSlot *slot = DataShortcut(memory, memory.readSlots, address, access)) {
        *value = SIM_PlainLoad(*slot, address, access & ISS_ACCESS_SIZE);
        *valueStatus = ISS_KNOWN;
        SIMUL_AdvanceCycles(slot->wait);
        return 0;
    }
    const int result = SIM_BusRead(memory, address, DataWord(access, false), value);
    *valueStatus = result < 0 ? 0 : ISS_KNOWN;
    return result < 0 ? -1 : 0;
}

int SIM_WriteData(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t value,
                  std::uint32_t, std::uint32_t) {
    SimulCoreMemory &memory = Memory(ctx);
    if (const SimulBlockSlot *slot = DataShortcut(memory, memory.writeSlots, address, access)) {
        SIM_PlainStore(*slot, address, access & ISS_ACCESS_SIZE, value);
        SIMUL_AdvanceCycles(slot->wait);
        return 0;
    }
    return SIM_BusWrite(memory, address, DataWord(access, true), value) < 0 ? -1 : 0;
}

std::int64_t SIM_FetchInstructionCached(IssContext *ctx, std::uint32_t address, std::uint32_t access) {
    if (!Translate(ctx, access, 0, &address))
        return ISS_FETCH_EXCEPTION_ENTERED;
    return SIM_FetchInstruction(ctx, address, access);
}

int SIM_ReadDataCached(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t *value,
                       std::uint32_t addressStatus, std::uint32_t *valueStatus) {
    if (!Translate(ctx, access, 0, &address)) {
        *value = 0;
        *valueStatus = 0;
        return -2;
    }
    return SIM_ReadData(ctx, address, access, value, addressStatus, valueStatus);
}

int SIM_WriteDataCached(IssContext *ctx, std::uint32_t address, std::uint32_t access, std::uint32_t value,
                        std::uint32_t addressStatus, std::uint32_t valueStatus) {
    if (!Translate(ctx, access, 0, &address))
        return -2;
    return SIM_WriteData(ctx, address, access, value, addressStatus, valueStatus);
}

int SIM_ReadMemory(IssContext *ctx, std::uint8_t *buffer, std::uint32_t address, std::uint32_t length,
                   std::uint32_t width) {
    SimulCoreMemory *memory = SIM_CoreMemory(ctx);
    return memory ? SIM_DebugRead(*memory, buffer, 0, address, length, width) : 16;
}

int SIM_WriteMemory(IssContext *ctx, const std::uint8_t *buffer, std::uint32_t address, std::uint32_t length,
                    std::uint32_t width) {
    SimulCoreMemory *memory = SIM_CoreMemory(ctx);
    return memory ? SIM_DebugWrite(*memory, buffer, 0, address, length, width) : 16;
}

int SIM_ReadMemoryCached(IssContext *ctx, std::uint8_t *buffer, std::uint32_t address, std::uint32_t length,
                         std::uint32_t width, int flags) {
    if ((flags & 1) && !Translate(ctx, ISS_ACCESS_DATA, 1, &address))
        return 62;
    return SIM_ReadMemory(ctx, buffer, address, length, width);
}

int SIM_WriteMemoryCached(IssContext *ctx, const std::uint8_t *buffer, std::uint32_t address,
                          std::uint32_t length, std::uint32_t width, int flags) {
    if ((flags & 1) && !Translate(ctx, ISS_ACCESS_DATA | ISS_ACCESS_WRITE, 1, &address))
        return 62;
    return SIM_WriteMemory(ctx, buffer, address, length, width);
}

void SIM_InvalidateInstructionModel(IssContext *ctx) {
    if (SimulCoreMemory *memory = SIM_CoreMemory(ctx))
        SIM_ResetShortcuts(memory);
}

std::uint64_t SIM_TimeStep() {
    SIMUL_StepTime();
    return SIMUL_CurrentTime();
}

int SIM_StopBookkeeping() {
    return 0;
}

void SIM_NotifyReset() {
    SIMUL_CallResetCallbacks();
}

void SIM_InstallMemoryHooks() {
    SimulMemoryHooks hooks;
    hooks.processor = SIMUL_Processor();
    hooks.now = SIMUL_CurrentTime;
    hooks.clock0PeriodPs = [] { return SIMUL_PeriodMultiple(1); };
    hooks.advanceTime = SIMUL_AdvanceBy;
    hooks.warning = SIMUL_ReportWarning;
    hooks.endRunSlice = SIM_EndSlice;
    hooks.stopSimulation = [](int core, int reason) {
        if (IssContext *ctx = SIM_Core(core))
            SIM_RequestStop(ctx, reason);
        else
            SIM_StopSimulation();
    };
    SIM_SetMemoryHooks(hooks);
    g.waitsToTime = true;
    SIMUL_SetStopHook(SIM_StopSimulation);
}
