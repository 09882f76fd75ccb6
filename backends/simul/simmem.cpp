#include "backends/simul/simmem.h"

#include "backends/simul/simmodels.h"
#include "backends/simul/simtime.h"

#include "host/zrtl/resetreg.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

// The leaf of the sparse memory. The spare bytes behind the data let an access of up to 8 bytes at
// the last offset stay inside the page.
struct SimulMemoryPage {
    uint16_t index = 0;                     // the attribute of the whole page, unless indices is set
    std::unique_ptr<uint16_t[]> indices;    // one attribute per byte
    uint8_t data[SIMUL_PAGE_SIZE + 8] = {}; // fill byte 0
};

namespace {

// A table word: an attribute index for the whole block until the block has a page.
struct BlockEntry {
    uint16_t index = 0;
    std::unique_ptr<SimulMemoryPage> page;
};
// Addresses are 32 bits, so the upper two table levels of a row are always entry 0; a row keeps
// only the level indexed by address bits 16-31.
struct Row {
    BlockEntry blocks[0x10000];
};

struct BusRegistration {
    int handle = 0;
    void *model = nullptr;
    bool write = false;
    SimulBusCallback callback = nullptr;
    void *priv = nullptr;
    uint32_t bus = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    bool wide = false;
};

struct MapError {
    const char *text;
};

struct SimMemState {
    std::array<std::unique_ptr<Row>, SIMUL_ROW_COUNT> rows;
    std::vector<SimulAttribute> attributes = std::vector<SimulAttribute>(1);
    std::size_t pageCount = 0;
    SimulMemoryHooks hooks;
    SimulMapSettings settings;
    std::vector<BusRegistration> registrations;
    int nextHandle = 1;
    bool rebuildRequested = false;
    std::vector<SimulCoreMemory *> cores;
};
SimMemState g;

bool LittleEndian() {
    return g.hooks.littleEndian ? g.hooks.littleEndian() : true;
}

uint64_t Clock0Period() {
    return g.hooks.clock0PeriodPs ? g.hooks.clock0PeriodPs() : 1;
}

void AddWait(uint32_t wait) {
    if (wait != 0 && g.hooks.advanceTime)
        g.hooks.advanceTime(wait * Clock0Period());
}

int IndexInPage(const SimulMemoryPage &page, uint32_t offset) {
    return page.indices ? page.indices[offset] : page.index;
}

// Walks the map without creating anything: the page, or the table word in its place.
SimulMemoryPage *WalkRead(uint32_t memClass, uint32_t address, int *index) {
    const Row *row = g.rows[SIMUL_RowOfClass(memClass)].get();
    if (!row) {
        *index = 0;
        return nullptr;
    }
    const BlockEntry &entry = row->blocks[address >> 16];
    if (!entry.page) {
        *index = entry.index;
        return nullptr;
    }
    *index = IndexInPage(*entry.page, address & 0xFFFF);
    return entry.page.get();
}

// Walks the map creating what is missing; throws std::bad_alloc when memory runs out.
BlockEntry &EntryFor(uint32_t memClass, uint32_t address) {
    std::unique_ptr<Row> &row = g.rows[SIMUL_RowOfClass(memClass)];
    if (!row)
        row = std::make_unique<Row>();
    return row->blocks[address >> 16];
}

SimulMemoryPage &TouchPage(BlockEntry &entry) {
    if (!entry.page) {
        entry.page = std::make_unique<SimulMemoryPage>();
        entry.page->index = entry.index;
        ++g.pageCount;
    }
    return *entry.page;
}

bool IsUniform(const SimulMemoryPage &page) {
    return !page.indices && g.attributes[page.index].special == 0;
}

SimulBlockSlot &SlotOf(SimulBlockSlot *slots, uint32_t address) {
    return slots[(address >> 16) & 7];
}

bool Trusted(const SimulBlockSlot &slot, uint32_t memClass, uint32_t address) {
    return slot.valid && slot.base == (address & 0xFFFF0000u) && slot.memClass == memClass;
}

void FillSlot(SimulBlockSlot &slot, uint32_t memClass, uint32_t address, SimulMemoryPage *page, bool write) {
    slot.valid = true;
    slot.base = address & 0xFFFF0000u;
    slot.memClass = memClass;
    slot.page = page;
    slot.uniform = IsUniform(*page);
    slot.swap = LittleEndian() != (std::endian::native == std::endian::little);
    slot.data = page->data;
    slot.index = slot.uniform ? page->index : -1;
    // In cycles: the period of clock 0 may change while the slot stays.
    const SimulAttribute &attr = g.attributes[page->index];
    slot.wait = slot.uniform ? (write ? attr.writeWait : attr.readWait) : 0;
}

// The page of a read or fetch through the core's slots; null with the table word's index where the
// block was never written.
SimulMemoryPage *PageForRead(SimulBlockSlot *slots, uint32_t memClass, uint32_t address, int *index) {
    SimulBlockSlot &slot = SlotOf(slots, address);
    if (Trusted(slot, memClass, address)) {
        *index = IndexInPage(*slot.page, address & 0xFFFF);
        return slot.page;
    }
    SimulMemoryPage *page = WalkRead(memClass, address, index);
    if (page)
        FillSlot(slot, memClass, address, page, false);
    return page;
}

SimulMemoryPage *PageForWrite(SimulCoreMemory &core, uint32_t memClass, uint32_t address, int *index) {
    SimulBlockSlot &slot = SlotOf(core.writeSlots, address);
    if (Trusted(slot, memClass, address)) {
        *index = IndexInPage(*slot.page, address & 0xFFFF);
        return slot.page;
    }
    SimulMemoryPage *page = WalkRead(memClass, address, index);
    if (!page) {
        try {
            page = &TouchPage(EntryFor(memClass, address));
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    }
    FillSlot(slot, memClass, address, page, true);
    return page;
}

uint32_t LoadValue(const uint8_t *bytes, uint32_t width) {
    if (width == 8)
        return SIM_LoadBytes(bytes + (LittleEndian() ? 0 : 4), 4);
    return SIM_LoadBytes(bytes, width);
}

void StoreValue(uint8_t *bytes, uint32_t width, uint32_t value) {
    if (width == 8) {
        SIM_StoreBytes(bytes + (LittleEndian() ? 0 : 4), 4, value);
        SIM_StoreBytes(bytes + (LittleEndian() ? 4 : 0), 4, 0);
        return;
    }
    SIM_StoreBytes(bytes, width, value);
}

constexpr uint8_t kFillBytes[8] = {};

void StopOnBreakpoint(SimulCoreMemory &core) {
    core.stopRequest = 1;
    if (core.stopping == 0) {
        core.stopping = 1;
        if (!core.hold && g.hooks.stopSimulation)
            g.hooks.stopSimulation(core.core, 2);
    }
}

// Breakpoint, trigger and slice marks of a data access; evaluated only when the attribute changed.
void EvaluateData(SimulCoreMemory &core, int index, uint32_t address, uint32_t accessWord, uint32_t data,
                  bool write) {
    if (index == core.lastDataIndex)
        return;
    core.lastDataIndex = index;
    const SimulAttribute &attr = g.attributes[index];
    const uint32_t marks = write ? attr.writeMarks : attr.readMarks;
    const uint32_t other = write ? attr.readMarks : attr.writeMarks;
    const int kind = write ? 16 : 8;
    const int item = (marks & SIMUL_MARK_TRIGGER) ? static_cast<int>(attr.triggerItem) : -1;
    if (marks & SIMUL_MARK_BREAK) {
        core.lastDataIndex = -1;
        if (g.hooks.checkBreakpointRange &&
            g.hooks.checkBreakpointRange(address, data, accessWord & 0x1F, kind))
            StopOnBreakpoint(core);
    }
    if (marks & SIMUL_MARK_ENDSLICE) {
        core.lastDataIndex = -1;
        if (g.hooks.endRunSlice)
            g.hooks.endRunSlice();
    }
    if (other != 0)
        core.lastDataIndex = -1;
    if (g.hooks.checkDataTrigger &&
        g.hooks.checkDataTrigger(core, address, accessWord, data, kind, item) != 0)
        core.lastDataIndex = -1;
}

// The fetch marks; false when a fetch breakpoint stopped the access.
bool EvaluateFetch(SimulCoreMemory &core, int index, uint32_t address, uint32_t accessWord) {
    if (index == core.lastFetchIndex)
        return true;
    core.lastFetchIndex = index;
    const SimulAttribute &attr = g.attributes[index];
    const uint32_t marks = attr.fetchMarks;
    const int item = (marks & SIMUL_MARK_TRIGGER) ? static_cast<int>(attr.triggerItem) : -1;
    if (marks & SIMUL_MARK_BREAK) {
        core.lastFetchIndex = -1;
        if (((accessWord >> 8) & 0xFF) != 0 && g.hooks.checkBreakpointRange &&
            g.hooks.checkBreakpointRange(address, 0, accessWord & 0x1F, 1)) {
            StopOnBreakpoint(core);
            return false;
        }
    }
    if (marks & SIMUL_MARK_ENDSLICE) {
        core.lastFetchIndex = -1;
        if (g.hooks.endRunSlice)
            g.hooks.endRunSlice();
    }
    if (g.hooks.checkFetchTrigger && g.hooks.checkFetchTrigger(core, address, accessWord, item) != 0)
        core.lastFetchIndex = -1;
    return true;
}

[[gnu::noinline, gnu::cold]] int RefuseModelCall(bool *exhausted) {
    const char *text = "too many callbacks, possible callback recursion";
    g.hooks.warning ? g.hooks.warning(text) : SIMUL_ReportWarning(text);
    if (exhausted)
        *exhausted = true;
    return -1;
}

// Every call holds one unit of the model-call counter it shares with the timers and the ports while
// it runs, so a chain of callbacks that call back into the bus ends at the limit instead of
// overflowing the stack.
int CallModel(const SimulCallbackSlot &slot, uint32_t kind, uint32_t address, uint32_t accessWord,
              uint32_t *wait, uint32_t *data, bool *exhausted = nullptr) {
    if (!SIMUL_EnterModelCall())
        return RefuseModelCall(exhausted);
    const uint64_t now = g.hooks.now ? g.hooks.now() : SIMUL_CurrentTime();
    void *processor = g.hooks.processor ? g.hooks.processor : SIMUL_Processor();
    const uint32_t bits = 8 * (accessWord & 0x1F);
    const uint32_t cycle = (accessWord >> 8) & 0xFF;
    int result;
    if (slot.wide) {
        SimulBusRecord64 record{kind, 0, now, address, *data, bits, cycle, *wait};
        result = slot.callback(processor, &record, slot.priv);
        *data = static_cast<uint32_t>(record.data);
        *wait = record.wait;
    } else {
        SimulBusRecord32 record{kind, 0, now, address, *data, bits, cycle, *wait};
        result = slot.callback(processor, &record, slot.priv);
        *data = record.data;
        *wait = record.wait;
    }
    SIMUL_LeaveModelCall();
    return result;
}

// The read stage shared by data reads and fetches.
int ReadStage(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t *value, bool fetch) {
    const uint32_t memClass = (accessWord >> 16) & 0xFFF;
    const uint32_t width = accessWord & 0x1F;
    const uint32_t cycle = (accessWord >> 8) & 0xFF;
    int index = 0;
    SimulMemoryPage *page = PageForRead(fetch ? core.fetchSlots : core.readSlots, memClass, address, &index);
    const SimulAttribute &attr = g.attributes[index];
    if (fetch && cycle != 0 && !EvaluateFetch(core, index, address, accessWord)) {
        *value = 0;
        return -1;
    }
    uint32_t wait = attr.readWait;
    bool fromModel = false;
    if (attr.special) {
        if (attr.widthLimit != 0 && attr.widthLimit < width)
            return SIM_SplitRead(core, address, accessWord, attr, value, fetch);
        if (attr.readCallback.callback) {
            uint32_t got = 0;
            bool exhausted = false;
            const int handled = CallModel(attr.readCallback, 1, address, accessWord, &wait, &got, &exhausted);
            if (exhausted) {
                *value = 0;
                return -1;
            }
            if (handled != 0) {
                *value = got;
                fromModel = true;
            } else {
                wait = attr.readWait;
            }
        }
    }
    if (!fromModel)
        *value = LoadValue(page ? page->data + (address & 0xFFFF) : kFillBytes, width);
    if (cycle == 0)
        return 1;
    if (!fetch)
        EvaluateData(core, index, address, accessWord, *value, false);
    AddWait(wait);
    return 1;
}

struct Run {
    uint32_t start;
    uint32_t end;
    uint16_t index;
};

// The runs of equal attribute index over [s, e] of a row.
std::vector<Run> RunsOf(int rowNumber, uint32_t s, uint32_t e) {
    std::vector<Run> runs;
    auto add = [&runs](uint32_t a, uint32_t b, uint16_t index) {
        if (!runs.empty() && runs.back().index == index && runs.back().end + 1 == a)
            runs.back().end = b;
        else
            runs.push_back({a, b, index});
    };
    const Row *row = g.rows[rowNumber].get();
    uint32_t a = s;
    for (;;) {
        const uint32_t blockEnd = a | 0xFFFF;
        const uint32_t b = std::min(blockEnd, e);
        const BlockEntry *entry = row ? &row->blocks[a >> 16] : nullptr;
        if (!entry || !entry->page) {
            add(a, b, entry ? entry->index : 0);
        } else if (!entry->page->indices) {
            add(a, b, entry->page->index);
        } else {
            for (uint32_t x = a;; ++x) {
                add(x, x, entry->page->indices[x & 0xFFFF]);
                if (x == b)
                    break;
            }
        }
        if (b == e)
            break;
        a = b + 1;
    }
    return runs;
}

void SetRange(int rowNumber, uint32_t a, uint32_t b, uint16_t index) {
    std::unique_ptr<Row> &row = g.rows[rowNumber];
    if (!row)
        row = std::make_unique<Row>();
    for (;;) {
        const uint32_t blockStart = a & 0xFFFF0000u;
        const uint32_t end = std::min(a | 0xFFFF, b);
        BlockEntry &entry = row->blocks[a >> 16];
        if (a == blockStart && end == (a | 0xFFFF)) {
            entry.index = index;
            if (entry.page) {
                entry.page->index = index;
                entry.page->indices.reset();
            }
        } else {
            SimulMemoryPage &page = TouchPage(entry);
            if (!page.indices) {
                page.indices = std::make_unique<uint16_t[]>(SIMUL_PAGE_SIZE);
                std::fill_n(page.indices.get(), SIMUL_PAGE_SIZE, page.index);
            }
            std::fill(page.indices.get() + (a & 0xFFFF), page.indices.get() + (end & 0xFFFF) + 1, index);
        }
        if (end == b)
            break;
        a = end + 1;
    }
}

// Takes the record it copies by value: growing the table moves the records.
uint16_t NewRecord(SimulAttribute from, uint32_t start, uint32_t end) {
    if (g.attributes.size() >= SIMUL_MAX_ATTRIBUTES)
        throw MapError{"too many memory attributes"};
    try {
        if (g.attributes.size() == g.attributes.capacity())
            g.attributes.reserve(std::min<std::size_t>(2 * g.attributes.size() + 256, SIMUL_MAX_ATTRIBUTES));
    } catch (const std::bad_alloc &) {
        throw MapError{"memory attributes out of memory"};
    }
    g.attributes.push_back(from);
    g.attributes.back().start = start;
    g.attributes.back().end = end;
    return static_cast<uint16_t>(g.attributes.size() - 1);
}

// Gives [s, e] of a row records of its own and lets the change act on each of them.
template <class Change> void ChangeRange(int rowNumber, uint32_t s, uint32_t e, Change change) {
    // A reversed range from a model or the memory map covers nothing.
    if (e < s)
        return;
    for (const Run &run : RunsOf(rowNumber, s, e)) {
        const uint16_t index = NewRecord(g.attributes[run.index], run.start, run.end);
        change(g.attributes[index]);
        SetRange(rowNumber, run.start, run.end, index);
    }
}

void ClearRows() {
    for (auto &row : g.rows) {
        if (!row)
            continue;
        for (BlockEntry &entry : row->blocks) {
            entry.index = 0;
            if (entry.page) {
                entry.page->index = 0;
                entry.page->indices.reset();
            }
        }
    }
}

void Compact() {
    for (auto &row : g.rows) {
        if (!row)
            continue;
        for (BlockEntry &entry : row->blocks) {
            SimulMemoryPage *page = entry.page.get();
            if (!page || !page->indices)
                continue;
            const uint16_t first = page->indices[0];
            if (std::all_of(page->indices.get(), page->indices.get() + SIMUL_PAGE_SIZE,
                            [first](uint16_t i) { return i == first; })) {
                page->index = first;
                page->indices.reset();
            }
        }
    }
}

void BuildMap() {
    const SimulMapSettings &set = g.settings;
    SimulAttribute base;
    base.start = 0;
    base.end = 0xFFFFFFFFu;
    base.readWait = base.writeWait = set.baseWait * set.clockRatio;
    g.attributes.assign(1, base);
    ClearRows();
    for (const SimulMapRegion &region : set.regions) {
        const bool narrow = region.busWidth != 0 && region.busWidth < set.defaultBusWidth;
        if (region.wait == 0 && !narrow && !region.protect)
            continue;
        const long long sum = static_cast<long long>(set.baseWait) + region.wait;
        const uint32_t wait = sum > 0 ? static_cast<uint32_t>(sum) * set.clockRatio : 0;
        ChangeRange(0, region.start, region.end, [&](SimulAttribute &attr) {
            attr.widthLimit = narrow ? region.busWidth : 0;
            attr.writeProtected = region.protect ? 1 : 0;
            if (narrow || region.protect)
                attr.special = 1;
            attr.readWait = attr.writeWait = wait;
        });
    }
    for (const BusRegistration &reg : g.registrations) {
        ChangeRange(SIMUL_RowOfClass(reg.bus), reg.start, reg.end, [&](SimulAttribute &attr) {
            SimulCallbackSlot &slot = reg.write ? attr.writeCallback : attr.readCallback;
            if (slot.callback)
                throw MapError{"multiple callbacks defined"};
            slot = {reg.callback, reg.priv, reg.model, reg.wide};
            attr.special = 1;
        });
    }
    const int markRow = set.marksInRow256 ? 256 : 0;
    for (const SimulMarkRange &mark : set.marks) {
        ChangeRange(markRow, mark.start, mark.end, [&](SimulAttribute &attr) {
            attr.readMarks |= mark.readMarks;
            attr.writeMarks |= mark.writeMarks;
            attr.fetchMarks |= mark.fetchMarks;
            attr.triggerItem = mark.triggerItem;
            attr.special = 1;
        });
    }
}

} // namespace

void SIM_SetMemoryHooks(const SimulMemoryHooks &hooks) {
    g.hooks = hooks;
    // The shortcuts hold the byte order the old hooks gave.
    SIM_ResetShortcuts(nullptr);
}

void SIM_SetMapSettings(const SimulMapSettings &settings) {
    g.settings = settings;
    g.rebuildRequested = true;
}

void SIM_ApplyMemoryMap(std::vector<SimulMapRegion> regions) {
    g.settings.regions = std::move(regions);
    g.rebuildRequested = true;
}

int SIM_AddBusCallback(void *model, bool write, SimulBusCallback callback, void *priv, uint32_t bus,
                       uint32_t start, uint32_t end, bool wide) {
    const int handle = g.nextHandle++;
    g.registrations.push_back({handle, model, write, callback, priv, bus, start, end, wide});
    g.rebuildRequested = true;
    return handle;
}

bool SIM_RelocateBus(int handle, uint32_t bus, uint32_t start, uint32_t end) {
    for (BusRegistration &reg : g.registrations) {
        if (reg.handle != handle)
            continue;
        reg.bus = bus;
        reg.start = start;
        reg.end = end;
        g.rebuildRequested = true;
        if (g.hooks.endRunSlice)
            g.hooks.endRunSlice();
        return true;
    }
    return false;
}

void SIM_RemoveBusCallbacks(void *model) {
    std::erase_if(g.registrations, [model](const BusRegistration &reg) { return reg.model == model; });
    g.rebuildRequested = true;
}

bool SIM_RebuildRequested() {
    return g.rebuildRequested;
}
void SIM_RequestRebuild() {
    g.rebuildRequested = true;
}

bool SIM_RebuildAttributeMap() {
    const char *failure = nullptr;
    try {
        BuildMap();
    } catch (const MapError &error) {
        failure = error.text;
    } catch (const std::bad_alloc &) {
        failure = "callbacks out of memory";
    }
    g.rebuildRequested = false;
    if (failure) {
        ClearRows();
        g.attributes.resize(1);
    }
    Compact();
    SIM_ResetShortcuts(nullptr);
    if (failure)
        g.hooks.warning ? g.hooks.warning(failure) : SIMUL_ReportWarning(failure);
    return failure == nullptr;
}

const SimulAttribute &SIM_AttributeAt(uint32_t memClass, uint32_t address) {
    return g.attributes[SIM_AttributeIndexAt(memClass, address)];
}

std::size_t SIM_AttributeCount() {
    return g.attributes.size();
}

void SIM_RegisterCore(SimulCoreMemory &core) {
    if (std::find(g.cores.begin(), g.cores.end(), &core) == g.cores.end())
        g.cores.push_back(&core);
    SIM_ResetShortcuts(&core);
}

void SIM_UnregisterCore(SimulCoreMemory &core) {
    std::erase(g.cores, &core);
}

void SIM_ResetShortcuts(SimulCoreMemory *core) {
    if (!core) {
        for (SimulCoreMemory *each : g.cores)
            SIM_ResetShortcuts(each);
        return;
    }
    for (auto *slots : {core->readSlots, core->writeSlots, core->fetchSlots})
        std::fill_n(slots, 8, SimulBlockSlot{});
    core->lastDataIndex = -1;
    core->lastFetchIndex = -1;
}

int SIM_BusRead(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t *value) {
    return ReadStage(core, address, accessWord, value, false);
}

int SIM_BusReadReg(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t *value, uint32_t,
                   uint32_t *status) {
    const int result = ReadStage(core, address, accessWord, value, false);
    *status = result > 0 ? 0xFFFFFFFFu : 0;
    return result;
}

int SIM_BusFetchPart(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t *value) {
    return ReadStage(core, address, accessWord, value, true);
}

uint64_t SIM_BusFetch(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t) {
    const uint32_t memClass = (accessWord >> 16) & 0xFFF;
    const SimulBlockSlot &slot = SlotOf(core.fetchSlots, address);
    // The common case of every instruction: a block of plain memory already found.
    if (slot.uniform && Trusted(slot, memClass, address)) {
        const uint32_t word = LoadValue(slot.page->data + (address & 0xFFFF), accessWord & 0x1F);
        if (((accessWord >> 8) & 0xFF) != 0)
            AddWait(slot.wait);
        return word;
    }
    uint32_t word = 0;
    if (ReadStage(core, address, accessWord, &word, true) < 0)
        return ~uint64_t{0};
    return word;
}

int SIM_MemoryWrite(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t value) {
    const uint32_t memClass = (accessWord >> 16) & 0xFFF;
    const uint32_t width = accessWord & 0x1F;
    const uint32_t cycle = (accessWord >> 8) & 0xFF;
    int index = 0;
    SimulMemoryPage *page = PageForWrite(core, memClass, address, &index);
    if (!page) {
        if (cycle != 0)
            AddWait(g.attributes[index].writeWait);
        return -1;
    }
    const SimulAttribute &attr = g.attributes[index];
    uint32_t wait = attr.writeWait;
    int result = 1;
    bool store = true;
    if (attr.special) {
        if (attr.widthLimit != 0 && attr.widthLimit < width)
            return SIM_SplitWrite(core, address, accessWord, attr, value);
        const int handled =
            attr.writeCallback.callback ? SIM_CallBusWrite(core, address, accessWord, attr, &wait, value) : 0;
        if (handled != 0) {
            store = false;
            result = handled > 0 ? 1 : -1;
        } else {
            wait = attr.writeWait;
            store = !(attr.writeProtected && cycle != 0);
        }
    }
    if (store)
        StoreValue(page->data + (address & 0xFFFF), width, value);
    if (cycle == 0)
        return result;
    EvaluateData(core, index, address, accessWord, value, true);
    AddWait(wait);
    return result;
}

int SIM_BusWrite(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t value) {
    return SIM_MemoryWrite(core, address, accessWord, value);
}

// The piece access word keeps cycle kind and class and takes the piece width.
static uint32_t PieceWord(uint32_t accessWord, uint32_t piece) {
    return (accessWord & 0x0FFFFF00u) | piece;
}

// Shift of piece i of a split access in the target's byte order.
static uint32_t PieceShift(uint32_t i, uint32_t width, uint32_t piece) {
    return LittleEndian() ? 8 * i * piece : 8 * (width - piece - i * piece);
}

int SIM_SplitRead(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, const SimulAttribute &attr,
                  uint32_t *value, bool fetch) {
    const uint32_t piece = attr.widthLimit;
    const uint32_t width = accessWord & 0x1F;
    const uint32_t word = PieceWord(accessWord, piece);
    uint32_t result = 0;
    for (uint32_t i = 0; i * piece < width; ++i) {
        uint32_t part = 0;
        const uint32_t at = address + i * piece;
        const int ok = fetch ? SIM_BusFetchPart(core, at, word, &part) : SIM_BusRead(core, at, word, &part);
        if (ok < 0) {
            *value = 0;
            return -1;
        }
        const uint32_t shift = PieceShift(i, width, piece);
        if (shift < 32)
            result |= part << shift;
    }
    *value = result;
    return 1;
}

int SIM_SplitWrite(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, const SimulAttribute &attr,
                   uint32_t value) {
    const uint32_t piece = attr.widthLimit;
    const uint32_t width = accessWord & 0x1F;
    const uint32_t word = PieceWord(accessWord, piece);
    for (uint32_t i = 0; i * piece < width; ++i) {
        const uint32_t shift = PieceShift(i, width, piece);
        // A piece carries only the bytes of its width, as a narrow bus would.
        const uint32_t mask = piece >= 4 ? 0xFFFFFFFFu : (1u << (8 * piece)) - 1;
        if (SIM_MemoryWrite(core, address + i * piece, word, shift < 32 ? (value >> shift) & mask : 0) < 0)
            return -1;
    }
    return 1;
}

// Calls a model's bus callback with the record in the form it registered.
int SIM_CallBusRead(SimulCoreMemory &, uint32_t address, uint32_t accessWord, const SimulAttribute &attr,
                    uint32_t *wait, uint32_t *value) {
    uint32_t data = 0;
    const int result = CallModel(attr.readCallback, 1, address, accessWord, wait, &data);
    *value = data;
    return result;
}

int SIM_CallBusWrite(SimulCoreMemory &, uint32_t address, uint32_t accessWord, const SimulAttribute &attr,
                     uint32_t *wait, uint32_t value) {
    return CallModel(attr.writeCallback, 2, address, accessWord, wait, &value);
}

int SIM_MemoryReadLine(SimulCoreMemory &core, uint8_t *line, uint32_t memClass, uint32_t address,
                       uint32_t count) {
    for (uint32_t at = 0; at + 4 <= count; at += 4) {
        uint32_t word = 0;
        if (SIM_BusRead(core, address + at, ((memClass | 0x2000) << 16) | 0x404, &word) < 0)
            return -1;
        SIM_StoreBytes(line + at, 4, word);
    }
    return 1;
}

int SIM_MemoryWriteLine(SimulCoreMemory &core, const uint8_t *line, uint32_t memClass, uint32_t address,
                        uint32_t count) {
    for (uint32_t at = 0; at + 4 <= count; at += 4) {
        if (SIM_MemoryWrite(core, address + at, ((memClass | 0x2000) << 16) | 0x504,
                            SIM_LoadBytes(line + at, 4)) < 0)
            return -1;
    }
    return 1;
}

void SIM_ResetCallbackBudget() {
    SIMUL_ResetModelCalls();
}
int SIM_CallbackBudget() {
    return SIMUL_ModelCallsLeft();
}

bool SIM_IsLittleEndian() {
    return LittleEndian();
}
bool SIM_SpaceIdsOn() {
    return g.hooks.spaceIds && g.hooks.spaceIds();
}

SimulMemoryPage *SIM_FindPage(uint32_t memClass, uint32_t address) {
    int index = 0;
    return WalkRead(memClass, address, &index);
}

SimulMemoryPage *SIM_TouchPage(uint32_t memClass, uint32_t address) {
    try {
        return &TouchPage(EntryFor(memClass, address));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

uint8_t *SIM_PageData(SimulMemoryPage *page) {
    return page->data;
}
std::size_t SIM_PageCount() {
    return g.pageCount;
}

int SIM_AttributeIndexAt(uint32_t memClass, uint32_t address) {
    int index = 0;
    WalkRead(memClass, address, &index);
    return index;
}

const SimulAttribute &SIM_Attribute(int index) {
    return g.attributes[index];
}

uint8_t *SIM_UniformWriteBlock(SimulCoreMemory &core, uint32_t memClass, uint32_t address) {
    const SimulBlockSlot &slot = SlotOf(core.writeSlots, address);
    return slot.uniform && Trusted(slot, memClass, address) ? slot.page->data : nullptr;
}

// Every fetch and data access comes through these two: whole units move at once, in the target's
// byte order.
uint32_t SIM_LoadBytes(const uint8_t *bytes, uint32_t width) {
    const bool swap = LittleEndian() != (std::endian::native == std::endian::little);
    switch (width) {
    case 1:
    case 2:
    case 4:
        return SIM_LoadUnit(bytes, width, swap);
    case 3: {
        uint32_t value = 0;
        for (uint32_t i = 0; i < 3; ++i)
            value |= uint32_t{bytes[i]} << (LittleEndian() ? 8 * i : 8 * (2 - i));
        return value;
    }
    default:
        return 0;
    }
}

void SIM_StoreBytes(uint8_t *bytes, uint32_t width, uint32_t value) {
    const bool swap = LittleEndian() != (std::endian::native == std::endian::little);
    switch (width) {
    case 1:
    case 2:
    case 4:
        SIM_StoreUnit(bytes, width, value, swap);
        return;
    case 3:
        for (uint32_t i = 0; i < 3; ++i)
            bytes[i] = static_cast<uint8_t>(value >> (LittleEndian() ? 8 * i : 8 * (2 - i)));
        return;
    default:
        return;
    }
}

void SIM_ResetMemory() {
    for (auto &row : g.rows)
        row.reset();
    g.pageCount = 0;
    SIMUL_ResetModelCalls();
    // The cores' shortcuts point into the pages just freed.
    SIM_ResetShortcuts(nullptr);
    SIM_RebuildAttributeMap();
}

static void SIM_ResetMemoryModule() {
    g = SimMemState{};
}
QVX_REGISTER_RESET(SIM_ResetMemoryModule, QVX_RESET_SUBSYSTEM)
