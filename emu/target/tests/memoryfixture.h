// The fixture of the memory read and write tests: the memory-backed test module behind the
// scripted link with the system Up, and the memory requests the link was sent.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "testing/fixture.h"
#include "testing/memorymodule.h"

// One memory request as sent; code 0 in a list of one code only.
struct MemorySent {
    std::uint32_t address = 0, length = 0;
    int width = 0;
    int code = 0;
    friend bool operator==(const MemorySent &, const MemorySent &) = default;
};
inline std::ostream &operator<<(std::ostream &out, const MemorySent &s) {
    return out << "{" << s.code << " 0x" << std::hex << s.address << ", " << std::dec << s.length << ", w"
               << s.width << "}";
}

// The answer of a host memory image whose every byte is fill: the shared record, complete.
inline EmuMessage *AnswerFromImage(const ParAddress &address, std::uint32_t length, std::uint8_t fill) {
    EmuMessage *m = EMU_MsgAllocShared();
    EMU_SetAccessParameters(m, address, length, 1, 0);
    std::memset(m->Payload(), fill, length);
    m->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(length));
    m->bytes[EMU_MSG_STATUS] = 1;
    return m;
}

class MemoryAccessTest : public MemoryModuleTest {
protected:
    static ParAddress At(std::uint64_t offset) { return ParAddress{offset, PAR_ACC_DATA, 0}; }
    // The reads and writes sent; with a code only those, their code left 0.
    static std::vector<MemorySent> MemoryRequestsSent(int onlyCode = 0) {
        std::vector<MemorySent> sent;
        for (const ScriptedRequest &r : ScriptedLink::The().requests) {
            const int code = r.Code();
            if (onlyCode ? code != onlyCode : code != EMU_MSG_MEMORY_READ && code != EMU_MSG_MEMORY_WRITE)
                continue;
            std::uint32_t a, n, w;
            std::memcpy(&a, r.header + EMU_MSG_ADDRESS, 4);
            std::memcpy(&n, r.header + EMU_MSG_LENGTH, 4);
            std::memcpy(&w, r.header + EMU_MSG_WIDTH, 4);
            sent.push_back({a, n, static_cast<int>(w & 0xFF), onlyCode ? 0 : code});
        }
        return sent;
    }
    // The access flags of the request at index of the link's list.
    static std::uint32_t FlagsSent(std::size_t index) {
        std::uint32_t w;
        std::memcpy(&w, ScriptedLink::The().requests.at(index).header + EMU_MSG_WIDTH, 4);
        return w >> 8;
    }
    // A fresh module, link list and services for the next case of a table; bus > 0 maps that width.
    static void NextCase(int bus = 0) {
        MemoryModule::Install();
        ScriptedLink::The().requests.clear();
        EMU_MemoryServices() = EmuMemoryServices{};
        EMU_SetAccessServices(EmuAccessServices{});
        if (bus)
            MapBusWidth(bus);
    }
    // A memory map whose attribute word of a physical address is given; its ranges go on to the end.
    static void MapAttributes(std::uint32_t (*attributes)(const ParAddress &), bool busWidths) {
        static std::uint32_t (*of)(const ParAddress &);
        of = attributes;
        EmuAccessServices services = EMU_AccessServices();
        services.mapHasBusWidths = busWidths;
        services.mapAttributes = [](const ParAddress &physical, std::uint32_t *) { return of(physical); };
        EMU_SetAccessServices(services);
    }
    // A memory map that prescribes one bus width everywhere.
    static void MapBusWidth(int width) {
        static int bus;
        bus = width;
        MapAttributes([](const ParAddress &) { return static_cast<std::uint32_t>(bus); }, true);
    }
};
