#include "backends/simul/simdebug.h"

#include <algorithm>
#include <cstring>

uint64_t SIM_ChooseAccessUnit(uint32_t address, uint32_t length, uint32_t width) {
    uint32_t unit;
    if (width == 0)
        unit = (address % 4 == 0 && length % 4 == 0) ? 4 : ((address | length) & 1) ? 1 : 2;
    else
        unit = width >= 5 ? 4 : width;
    if (address % unit != 0 || length % unit != 0)
        unit = 1;
    return (static_cast<uint64_t>(length % unit) << 32) | unit;
}

namespace {

// Units of 2 and 4 move whole; everything else, and a tail shorter than the unit, byte by byte.
uint32_t UnitFor(uint32_t unit, uint32_t left) {
    return (unit == 2 || unit == 4 || unit == 8) && left >= unit ? unit : 1;
}

// The value width of a unit in the memory stage: a unit of 8 moves a 32-bit value.
void UnitToBuffer(uint8_t *buffer, uint32_t unit, uint32_t value) {
    if (unit == 8) {
        const bool little = SIM_IsLittleEndian();
        SIM_StoreBytes(buffer + (little ? 0 : 4), 4, value);
        SIM_StoreBytes(buffer + (little ? 4 : 0), 4, 0);
    } else {
        SIM_StoreBytes(buffer, unit, value);
    }
}

uint32_t UnitFromBuffer(const uint8_t *buffer, uint32_t unit) {
    if (unit == 8)
        return SIM_LoadBytes(buffer + (SIM_IsLittleEndian() ? 0 : 4), 4);
    return SIM_LoadBytes(buffer, unit);
}

// Advances past a unit; a request that wraps past the top of the address space goes on in the next
// memory class when space IDs are on.
void Advance(uint32_t &address, uint32_t &memClass, uint32_t by) {
    const uint32_t next = address + by;
    if (next < address && SIM_SpaceIdsOn())
        ++memClass;
    address = next;
}

// Runs a debugger request unit by unit. The step moves the unit at an offset of the request and
// returns how many bytes it moved (at least the unit), or 0 to end the request with 16.
template <class Step>
int EachUnit(uint32_t memClass, uint32_t address, uint32_t length, uint32_t width, Step step) {
    SIM_ResetCallbackBudget();
    const uint32_t unit = static_cast<uint32_t>(SIM_ChooseAccessUnit(address, length, width));
    uint32_t done = 0;
    while (done < length) {
        const uint32_t moved = step(memClass, address, done, UnitFor(unit, length - done));
        if (moved == 0)
            return 16;
        done += moved;
        Advance(address, memClass, moved);
    }
    return 1;
}

} // namespace

int SIM_DebugRead(SimulCoreMemory &core, uint8_t *buffer, uint32_t memClass, uint32_t address,
                  uint32_t length, uint32_t width) {
    return EachUnit(memClass, address, length, width,
                    [&](uint32_t cls, uint32_t at, uint32_t offset, uint32_t unit) -> uint32_t {
                        uint32_t value = 0;
                        // Cycle kind 0: the read stage skips breakpoints, wait states and trace,
                        // and a model's negative result still delivers its value.
                        if (SIM_BusRead(core, at, SIMUL_AccessWord(cls, SIMUL_CYCLE_DEBUG, unit), &value) < 0)
                            return 0;
                        UnitToBuffer(buffer + offset, unit, value);
                        return unit;
                    });
}

int SIM_DebugWrite(SimulCoreMemory &core, const uint8_t *buffer, uint32_t memClass, uint32_t address,
                   uint32_t length, uint32_t width) {
    return EachUnit(memClass, address, length, width,
                    [&](uint32_t cls, uint32_t at, uint32_t offset, uint32_t unit) -> uint32_t {
                        // Cycle kind 0: write protection does not hold the debugger off.
                        if (SIM_MemoryWrite(core, at, SIMUL_AccessWord(cls, SIMUL_CYCLE_DEBUG, unit),
                                            UnitFromBuffer(buffer + offset, unit)) < 0)
                            return 0;
                        const uint32_t next = at + unit;
                        if (offset + unit >= length || (next & 0xFFFF) == 0)
                            return unit;
                        // A download into plain memory copies the rest of the block at once.
                        uint8_t *data = SIM_UniformWriteBlock(core, cls, next);
                        if (!data)
                            return unit;
                        const uint32_t run = std::min(length - offset - unit, 0x10000 - (next & 0xFFFF));
                        std::memcpy(data + (next & 0xFFFF), buffer + offset + unit, run);
                        return unit + run;
                    });
}
