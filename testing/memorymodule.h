// A debug module for tests, written from the message table: a sparse byte memory and a register
// image answering memory reads and writes (10, 11), port reads and writes (65, 66), register
// messages (29, 30, 31) and software-breakpoint requests (64). It can refuse ranges with a chosen status,
// answer reads short or long, report a chosen status for the next requests, and count what it was asked.
// Install it behind the scripted link: `MemoryModule::Install()` after `ScriptedLink::Install()`, or derive
// the test from MemoryModuleTest below.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/message.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"

struct MemoryModule {
    struct Refusal {
        std::uint32_t first, last; // inclusive
        int status;                // e.g. 16 (bus error)
    };
    std::unordered_map<std::uint32_t, std::array<std::uint8_t, 4096>> pages;
    std::vector<Refusal> refused;
    std::uint32_t registers[8][128] = {};
    // The next requests answer with this status (1: normal) while forcedCount > 0.
    int forcedStatus = 1;
    int forcedCount = 0;
    // Reads answer at most this many data bytes (-1: all) with status 1 ...
    int shortReply = -1;
    // ... or this many bytes more than asked (0: exact).
    int extraReply = 0;
    // Only count and acknowledge, copy nothing (for benchmarks).
    bool null = false;
    int reads = 0, writes = 0;

    static MemoryModule &The() {
        static MemoryModule module;
        return module;
    }
    static MemoryModule &Install() {
        The() = MemoryModule{};
        ScriptedLink::The().responder = Answer;
        EMU_SetTransport(ScriptedLink::Transport);
        return The();
    }

    std::uint8_t Get(std::uint32_t address) const {
        auto it = pages.find(address >> 12);
        return it == pages.end() ? 0 : it->second[address & 0xFFF];
    }
    void Set(std::uint32_t address, std::uint8_t value) {
        auto it = pages.find(address >> 12);
        if (it == pages.end())
            it = pages.emplace(address >> 12, std::array<std::uint8_t, 4096>{}).first;
        it->second[address & 0xFFF] = value;
    }
    void Fill(std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            Set(address + static_cast<std::uint32_t>(i), bytes[i]);
    }
    int RefusedStatus(std::uint32_t address) const {
        for (const Refusal &r : refused)
            if (address >= r.first && address <= r.last)
                return r.status;
        return 1;
    }

    // Software-breakpoint requests (sub-code 1 validate, 2 insert, 3 remove): the entries from the
    // payload, their count at offset 16; each entry's address at 8, code length at 3, break code at
    // 40 and saved instruction at 48, its status byte at 1.
    static constexpr int kSoftBreakpoints = 64;
    static constexpr int kSoftEntrySize = 56;
    int SoftBreakpoints(EmuMessage *message) {
        const int count = message->bytes[16];
        for (int i = 0; i < count; ++i) {
            std::uint8_t *entry = message->Payload() + kSoftEntrySize * i;
            const std::uint32_t address =
                entry[8] | entry[9] << 8 | entry[10] << 16 | static_cast<std::uint32_t>(entry[11]) << 24;
            const int length = std::min<int>(entry[3], 8);
            const int status = RefusedStatus(address);
            entry[1] = static_cast<std::uint8_t>(status);
            if (status != 1)
                continue;
            for (int k = 0; k < length; ++k) {
                const std::uint32_t at = address + static_cast<std::uint32_t>(k);
                if (message->SubCode() == 3) {
                    Set(at, entry[48 + k]);
                } else {
                    entry[48 + k] = Get(at);
                    if (message->SubCode() == 2)
                        Set(at, entry[40 + k]);
                }
            }
        }
        message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(kSoftEntrySize * count));
        return EMU_MSG_HEADER + kSoftEntrySize * count;
    }

    static int Answer(EmuMessage *message, int) {
        MemoryModule &m = The();
        message->SetU16(EMU_MSG_REPLYLEN, 0);
        if (m.forcedCount > 0) {
            --m.forcedCount;
            message->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(m.forcedStatus);
            return EMU_MSG_HEADER;
        }
        message->bytes[EMU_MSG_STATUS] = 1;
        const int code = message->Code();
        const std::uint32_t address = message->GetU32(EMU_MSG_ADDRESS);
        const std::uint32_t length = message->GetU32(EMU_MSG_LENGTH);
        const bool tolerant = (message->GetU32(EMU_MSG_WIDTH) >> 8) & 0x10;
        if (code == 10 || code == 65) {
            ++m.reads;
            if (m.null) {
                message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(length));
                return EMU_MSG_HEADER + static_cast<int>(length);
            }
            std::uint32_t n = length;
            if (m.shortReply >= 0 && n > static_cast<std::uint32_t>(m.shortReply))
                n = static_cast<std::uint32_t>(m.shortReply);
            std::uint8_t *data = message->Payload();
            int status = 1;
            std::uint32_t i = 0;
            for (; i < n; ++i) {
                const int s = m.RefusedStatus(address + i);
                if (s != 1 && !tolerant) {
                    status = s;
                    break;
                }
                data[i] = s == 1 ? m.Get(address + i) : 0;
                if (tolerant)
                    data[length + i] = static_cast<std::uint8_t>(s == 1 ? 1 : 0);
            }
            std::uint32_t reply = status == 1 ? n : i;
            if (status == 1 && m.extraReply > 0) {
                for (int k = 0; k < m.extraReply; ++k)
                    data[n + static_cast<std::uint32_t>(k)] = 0xEE;
                reply = n + static_cast<std::uint32_t>(m.extraReply);
            }
            if (tolerant && status == 1)
                reply = 2 * length;
            message->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(status);
            message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(reply));
            return EMU_MSG_HEADER + static_cast<int>(reply);
        }
        if (code == 11 || code == 66) {
            ++m.writes;
            if (m.null)
                return EMU_MSG_HEADER;
            for (std::uint32_t i = 0; i < length; ++i) {
                const int s = m.RefusedStatus(address + i);
                if (s != 1) {
                    message->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(s);
                    return EMU_MSG_HEADER;
                }
                m.Set(address + i, message->Payload()[i]);
            }
            return EMU_MSG_HEADER;
        }
        if (code == 30) {
            std::memcpy(message->Payload(), m.registers[0], 73 * 4);
            message->SetU16(EMU_MSG_REPLYLEN, 424);
            return EMU_MSG_HEADER + 424;
        }
        if (code == 31) {
            const std::uint32_t set = (address >> 16) & 7, number = (address & 0xFFFF) / 4;
            if (number < 128)
                m.registers[set][number] = message->GetU32(EMU_MSG_PAYLOAD);
            return EMU_MSG_HEADER;
        }
        if (code == kSoftBreakpoints)
            return m.SoftBreakpoints(message);
        return EMU_MSG_HEADER; // 29 and everything else: acknowledged
    }
};

// A test against the module: the link's transport installed, the system up.
class MemoryModuleTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        ScriptedLink::Install();
        EMU_SetInterfaceMode(0);
        MemoryModule::Install();
        EMU_SetSystemMode(EMU_MODE_UP);
    }
    static MemoryModule &Module() { return MemoryModule::The(); }
};
