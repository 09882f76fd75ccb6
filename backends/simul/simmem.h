// The simulator's sparse memory: rows of 64 KiB pages with an attribute map over them, the plain
// access paths of the simulated cores (fetch, read, write), the bus callbacks of peripheral models
// with their width splitting, and the rebuild of the attribute map.
//
// The paths return 1 for success and a negative value for failure; they never unwind, because they
// run inside the simulator's instruction loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "backends/simul/simulapi.h"

// Access word, low half: width in bytes (bits 0-4), cycle kind (bits 8-15), memory class (bits
// 16-27), I/O access (bit 28), cache memory-side marks (bits 29, 30).
enum : uint32_t {
    SIMUL_CYCLE_DEBUG = 0,
    SIMUL_CYCLE_FETCH = 2,
    SIMUL_CYCLE_READ = 4,
    SIMUL_CYCLE_WRITE = 5,
    SIMUL_ACCESS_IO = 1u << 28,
    SIMUL_ACCESS_NOTRACE = 1u << 29,
};
constexpr uint32_t SIMUL_AccessWord(uint32_t memClass, uint32_t cycle, uint32_t width) {
    return (memClass << 16) | (cycle << 8) | width;
}

constexpr int SIMUL_ROW_COUNT = 1536;
constexpr uint32_t SIMUL_PAGE_SIZE = 0x10000;
constexpr std::size_t SIMUL_MAX_ATTRIBUTES = 65536;

// The row of a memory class: classes 256 and from 1536 up share rows with others.
constexpr int SIMUL_RowOfClass(uint32_t memClass) {
    return memClass == 256 ? 0 : memClass >= SIMUL_ROW_COUNT ? 256 : static_cast<int>(memClass);
}

// A model's bus callback: processor record, bus access record (either form), private word. 0 not
// handled, positive handled, negative bus error.
using SimulBusCallback = int (*)(void *processor, void *record, void *priv);

struct SimulCallbackSlot {
    SimulBusCallback callback = nullptr;
    void *priv = nullptr;
    void *model = nullptr;
    bool wide = false; // the model registered the 64-bit record form
};

struct SimulAttribute {
    uint32_t special = 0;
    uint32_t widthLimit = 0;
    uint32_t readWait = 0;
    uint32_t writeWait = 0;
    uint32_t readMarks = 0;
    uint32_t writeMarks = 0;
    uint32_t fetchMarks = 0;
    uint32_t triggerItem = 0;
    uint32_t writeProtected = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    SimulCallbackSlot readCallback;
    SimulCallbackSlot writeCallback;
};

// Bits of the read, write and fetch marks.
enum : uint32_t { SIMUL_MARK_ENDSLICE = 1, SIMUL_MARK_BREAK = 2, SIMUL_MARK_TRIGGER = 4 };

struct SimulMemoryPage;

// One-entry cache of the last page found in a 64 KiB block.
struct SimulBlockSlot {
    bool valid = false;
    uint32_t base = 0;
    uint32_t memClass = 0;
    SimulMemoryPage *page = nullptr;
    bool uniform = false; // one attribute index for the block and it is not special
    bool swap = false;    // the target's byte order is not the host's
    int index = -1;       // the attribute of a uniform block
    uint32_t wait = 0;    // a uniform block's wait in clock-0 cycles: in a write slot the write wait
    uint8_t *data = nullptr;
};

// What the memory paths keep per simulated core. The core context owns it; the paths own its
// contents.
struct SimulCoreMemory {
    int core = 0;
    SimulBlockSlot readSlots[8];
    SimulBlockSlot writeSlots[8];
    SimulBlockSlot fetchSlots[8];
    int lastDataIndex = -1;
    int lastFetchIndex = -1;
    uint8_t stopRequest = 0;
    uint32_t stopping = 0;
    bool hold = false;
};

// The services of the rest of the simulator that the memory paths use. Every member may stay
// null; the paths then behave as if the service had nothing to say.
struct SimulMemoryHooks {
    void *processor = nullptr; // handed to the models' callbacks
    bool (*littleEndian)() = nullptr;
    uint64_t (*now)() = nullptr;
    uint64_t (*clock0PeriodPs)() = nullptr;
    void (*advanceTime)(uint64_t ps) = nullptr;  // fires the events that fall due
    void (*warning)(const char *text) = nullptr; // reports and stops the simulation
    void (*endRunSlice)() = nullptr;
    void (*stopSimulation)(int core, int reason) = nullptr;
    bool (*checkBreakpointRange)(uint32_t address, uint32_t data, uint32_t width, int kind) = nullptr;
    int (*checkDataTrigger)(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t data,
                            int kind, int item) = nullptr;
    int (*checkFetchTrigger)(SimulCoreMemory &core, uint32_t address, uint32_t accessWord,
                             int item) = nullptr;
    bool (*spaceIds)() = nullptr;
};
void SIM_SetMemoryHooks(const SimulMemoryHooks &hooks);

// The slot of a block of plain memory the core already found for an access of class 0, else null
// (the full path takes the access). The paths of every instruction read and write through it with
// no call.
inline const SimulBlockSlot *SIM_PlainSlot(const SimulBlockSlot *slots, uint32_t address) {
    const SimulBlockSlot &slot = slots[(address >> 16) & 7];
    return slot.uniform && slot.valid && slot.base == (address & 0xFFFF0000u) && slot.memClass == 0 ? &slot
                                                                                                    : nullptr;
}

// A whole unit of 1, 2 or 4 bytes, swapped when the target's byte order is not the host's.
inline uint32_t SIM_LoadUnit(const uint8_t *bytes, uint32_t width, bool swap) {
    if (width == 1)
        return bytes[0];
    if (width == 2) {
        uint16_t half;
        std::memcpy(&half, bytes, 2);
        return swap ? __builtin_bswap16(half) : half;
    }
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return swap ? __builtin_bswap32(word) : word;
}

inline void SIM_StoreUnit(uint8_t *bytes, uint32_t width, uint32_t value, bool swap) {
    if (width == 1) {
        bytes[0] = static_cast<uint8_t>(value);
    } else if (width == 2) {
        const uint16_t half = static_cast<uint16_t>(value);
        const uint16_t stored = swap ? __builtin_bswap16(half) : half;
        std::memcpy(bytes, &stored, 2);
    } else {
        const uint32_t stored = swap ? __builtin_bswap32(value) : value;
        std::memcpy(bytes, &stored, 4);
    }
}

inline uint32_t SIM_PlainLoad(const SimulBlockSlot &slot, uint32_t address, uint32_t width) {
    return SIM_LoadUnit(slot.data + (address & 0xFFFF), width, slot.swap);
}

inline void SIM_PlainStore(const SimulBlockSlot &slot, uint32_t address, uint32_t width, uint32_t value) {
    SIM_StoreUnit(slot.data + (address & 0xFFFF), width, value, slot.swap);
}

// --- attribute map ---

// A region of the memory map as the rebuild needs it.
struct SimulMapRegion {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t busWidth = 0; // bytes; 0 = default
    bool protect = false;
    int wait = 0; // extra wait states
};
// A range whose accesses are watched (terminal channels, breakpoint and trigger items).
struct SimulMarkRange {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t readMarks = 0;
    uint32_t writeMarks = 0;
    uint32_t fetchMarks = 0;
    uint32_t triggerItem = 0;
};
struct SimulMapSettings {
    uint32_t baseWait = 1;
    uint32_t clockRatio = 1;
    uint32_t defaultBusWidth = 4;
    std::vector<SimulMapRegion> regions;
    std::vector<SimulMarkRange> marks;
    bool marksInRow256 = false; // the cache model is on
};
void SIM_SetMapSettings(const SimulMapSettings &settings);
// The memory attribute map's regions in place of the last ones; the other settings stay.
void SIM_ApplyMemoryMap(std::vector<SimulMapRegion> regions);

// Registers a model's bus callback over [start, end] of a bus (which selects the row like a memory
// class); it takes effect at the next rebuild. The handle names the registration.
int SIM_AddBusCallback(void *model, bool write, SimulBusCallback callback, void *priv, uint32_t bus,
                       uint32_t start, uint32_t end, bool wide);
// Moves a registration and requests a rebuild.
bool SIM_RelocateBus(int handle, uint32_t bus, uint32_t start, uint32_t end);
// Drops every registration of a model (it is unloaded).
void SIM_RemoveBusCallbacks(void *model);
bool SIM_RebuildRequested();
void SIM_RequestRebuild();
// Rebuilds the attribute map; false (with the warning reported) when it had to drop the special
// attributes.
bool SIM_RebuildAttributeMap();
// The attribute record that covers an address of a memory class.
const SimulAttribute &SIM_AttributeAt(uint32_t memClass, uint32_t address);
std::size_t SIM_AttributeCount();

void SIM_RegisterCore(SimulCoreMemory &core);
void SIM_UnregisterCore(SimulCoreMemory &core);
// Invalidates the core's shortcuts; null: every registered core.
void SIM_ResetShortcuts(SimulCoreMemory *core);

// --- access paths ---

int SIM_BusRead(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t *value);
int SIM_BusReadReg(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t *value,
                   uint32_t ignored, uint32_t *status);
int SIM_BusFetchPart(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t *value);
// The instruction word in the low half; all ones when a fetch breakpoint or a split access failed.
uint64_t SIM_BusFetch(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t accessHigh);
int SIM_BusWrite(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t value);
int SIM_MemoryWrite(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, uint32_t value);
int SIM_SplitRead(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, const SimulAttribute &attr,
                  uint32_t *value, bool fetch);
int SIM_SplitWrite(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, const SimulAttribute &attr,
                   uint32_t value);
int SIM_CallBusRead(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, const SimulAttribute &attr,
                    uint32_t *wait, uint32_t *value);
int SIM_CallBusWrite(SimulCoreMemory &core, uint32_t address, uint32_t accessWord, const SimulAttribute &attr,
                     uint32_t *wait, uint32_t value);
int SIM_MemoryReadLine(SimulCoreMemory &core, uint8_t *line, uint32_t memClass, uint32_t address,
                       uint32_t count);
int SIM_MemoryWriteLine(SimulCoreMemory &core, const uint8_t *line, uint32_t memClass, uint32_t address,
                        uint32_t count);

void SIM_ResetCallbackBudget();
int SIM_CallbackBudget();

// --- what the debugger's access and the tests need ---

bool SIM_IsLittleEndian();
bool SIM_SpaceIdsOn();
// The page of a block, or null when it was never written.
SimulMemoryPage *SIM_FindPage(uint32_t memClass, uint32_t address);
// The page of a block, created on first touch; null when it cannot be allocated.
SimulMemoryPage *SIM_TouchPage(uint32_t memClass, uint32_t address);
uint8_t *SIM_PageData(SimulMemoryPage *page);
std::size_t SIM_PageCount();
// The attribute index of an address inside a page (or the table word where there is no page).
int SIM_AttributeIndexAt(uint32_t memClass, uint32_t address);
const SimulAttribute &SIM_Attribute(int index);
// The page data of the block at an address when the core's write slot marks the block as uniform
// (plain memory throughout), so that a debugger write may copy bytes straight in; else null.
uint8_t *SIM_UniformWriteBlock(SimulCoreMemory &core, uint32_t memClass, uint32_t address);
uint32_t SIM_LoadBytes(const uint8_t *bytes, uint32_t width);
void SIM_StoreBytes(uint8_t *bytes, uint32_t width, uint32_t value);

// The simulator reset: frees every page and table and rebuilds the attribute map; the models'
// registrations and the map settings stay.
void SIM_ResetMemory();
