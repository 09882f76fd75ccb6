#include <cstring>
#include <random>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/sysconfig.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/target/tests/memoryfixture.h"
#include "emu/target/translist.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"

namespace {

using Sent = MemorySent;

std::uint8_t Old(std::uint32_t address) {
    return static_cast<std::uint8_t>(0x80 ^ address);
}
std::uint8_t New(std::uint32_t i) {
    return static_cast<std::uint8_t>(i * 13 + 1);
}

class MemoryWriteTest : public MemoryAccessTest {
protected:
    static std::vector<Sent> Requests() { return MemoryRequestsSent(); }
};

constexpr int R = EMU_MSG_MEMORY_READ, W = EMU_MSG_MEMORY_WRITE;

// Block cutting and read-merge-write at unaligned ends: the requests sent and what memory holds.
TEST_F(MemoryWriteTest, BlocksAndMergesAsTable) {
    struct Case {
        const char *name;
        std::uint64_t address;
        std::uint32_t length;
        int width;
        std::uint32_t flags;
        int bus;
        std::vector<Sent> sent; // empty: not checked
    };
    const Case cases[] = {
        {"one block", 0x1FFE, 5, 1, 0, 0, {{0x1FFE, 5, 1, W}}},
        {"nothing", 0x1000, 0, 4, 0, 0, {}},
        {"blocks are not rounded", 0x1001, 20000, 0, 0, 0, {{0x1001, 15360, 0, W}, {0x4C01, 4640, 0, W}}},
        {"BUS16 odd three bytes", 0x1001, 3, 0, 0, 2, {{0x1000, 4, 2, R}, {0x1000, 4, 2, W}}},
        {"BUS16 aligned", 0x1000, 6, 4, 0, 2, {{0x1000, 6, 2, W}}},
        {"BUS16 long, both ends",
         0x1001,
         40,
         0,
         0,
         2,
         {{0x1000, 2, 2, R}, {0x1028, 2, 2, R}, {0x1000, 42, 2, W}}},
        {"BUS16 long, odd start only", 0x1001, 41, 0, 0, 2, {{0x1000, 2, 2, R}, {0x1000, 42, 2, W}}},
        {"BUS16 long, odd end only", 0x1000, 41, 0, 0, 2, {{0x1028, 2, 2, R}, {0x1000, 42, 2, W}}},
        {"forced width 4", 0x1002, 6, 4, EMU_MAF_FORCE_WIDTH, 0, {{0x1000, 8, 4, R}, {0x1000, 8, 4, W}}},
        {"forced width 3", 0x1001, 4, 3, EMU_MAF_FORCE_WIDTH, 0, {{0xFFF, 6, 3, R}, {0xFFF, 6, 3, W}}},
        {"forced width 16",
         0x1004,
         8,
         16,
         EMU_MAF_FORCE_WIDTH,
         0,
         {{0x1000, 16, 16, R}, {0x1000, 16, 16, W}}},
        {"wraps at the top", 0xFFFFFFFE, 4, 1, 0, 0, {{0xFFFFFFFE, 4, 1, W}}},
        {"BUS16 unaligned beyond a block", 0x3001, 20000, 0, 0, 2, {}},
        {"forced width 5 beyond a block", 0x3003, 30001, 5, EMU_MAF_FORCE_WIDTH, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NextCase(c.bus);
        const auto first = static_cast<std::uint32_t>(c.address - 32);
        for (std::uint32_t a = first; a != static_cast<std::uint32_t>(c.address + c.length + 32); ++a)
            Module().Set(a, Old(a));
        std::vector<std::uint8_t> data(c.length);
        for (std::uint32_t i = 0; i < c.length; ++i)
            data[i] = New(i);
        ASSERT_EQ(EMU_WriteMemoryEx(-1, At(c.address), c.length, c.width, data.data(), c.flags), 1);
        if (!c.sent.empty() || c.length == 0) {
            EXPECT_EQ(Requests(), c.sent);
        }
        for (std::uint32_t i = 0; i < c.length + 64; ++i) {
            const auto a = static_cast<std::uint32_t>(first + i);
            const bool written = i >= 32 && i < 32 + c.length;
            ASSERT_EQ(Module().Get(a), written ? New(i - 32) : Old(a)) << "address 0x" << std::hex << a;
        }
    }
}

TEST_F(MemoryWriteTest, FailingBlockEndsTheWriteAndKeepsEarlierBlocks) {
    Module().refused.push_back({0x1000 + 16000, 0x1000 + 16000, 16});
    std::vector<std::uint8_t> data(20000, 0x5A);
    EXPECT_EQ(EMU_WriteMemory(-1, At(0x1000), 20000, 0, data.data()), 16);
    EXPECT_EQ(Module().Get(0x1000 + 15359), 0x5A);
    EXPECT_EQ(Module().Get(0x1000 + 16001), 0);
}

// The verify modes: result, failure address, whether the target was written, the difference kept.
TEST_F(MemoryWriteTest, VerifyModesAsTable) {
    static int differences;
    static ParAddress lastDifference;
    struct Case {
        const char *name;
        int mode;
        bool memoryEqual;     // memory already holds the data
        bool dropWrites;      // the module ignores writes (so a read-back differs)
        std::uint32_t unread; // an unreadable offset, 0 none
        int result;
        std::uint32_t failureOffset;
        bool writes;
        int recorded;
    };
    const Case cases[] = {
        {"write only", 0, false, true, 0, 1, 0, true, 0},
        {"write and verify", 1, false, false, 0, 1, 0, true, 0},
        {"write and verify differs at 5", 1, false, true, 0, 15, 5, true, 0},
        {"compare equal writes nothing", 2, true, false, 0, 1, 0, false, 0},
        {"compare differs at 5", 2, false, false, 0, 15, 5, false, 0},
        {"compare unreadable returns the error", 2, true, false, 9, 16, 9, false, 0},
        {"remember the first difference", 3, false, false, 0, 1, 5, false, 1},
        {"remember an unreadable byte", 3, true, false, 8, 1, 8, false, 1},
        {"remember nothing when equal", 3, true, false, 0, 1, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        differences = 0;
        EMU_MemoryServices().searchResultSet = [] { return differences > 0; };
        EMU_MemoryServices().recordDifference = [](const ParAddress &a) {
            ++differences;
            lastDifference = a;
        };
        std::vector<std::uint8_t> data(16);
        for (std::uint32_t i = 0; i < 16; ++i) {
            data[i] = New(i);
            // Memory differs from the data only from offset 5 on unless it is equal.
            Module().Set(0x2000 + i, c.memoryEqual || i < 5 ? data[i] : Old(i));
        }
        if (c.unread)
            Module().refused.push_back({0x2000 + c.unread, 0x2000 + c.unread, 16});
        const int writesBefore = Module().writes;
        if (c.dropWrites) {
            // The module acknowledges writes without storing them.
            Module().null = false;
            ScriptedLink::The().responder = [](EmuMessage *m, int n) {
                if (m->Code() == EMU_MSG_MEMORY_WRITE) {
                    ++MemoryModule::The().writes;
                    m->bytes[EMU_MSG_STATUS] = 1;
                    m->SetU16(EMU_MSG_REPLYLEN, 0);
                    return EMU_MSG_HEADER;
                }
                return MemoryModule::Answer(m, n);
            };
        }
        EXPECT_EQ(EMU_WriteMemoryVerify(-1, At(0x2000), 16, 0, data.data(), 0, c.mode), c.result);
        EXPECT_EQ(Module().writes > writesBefore, c.writes);
        if (c.result == 15) {
            EXPECT_EQ(EMU_TargetStatus().code, 15);
            EXPECT_TRUE(EMU_TargetStatus().addressValid);
            EXPECT_EQ(EMU_TargetStatus().address.address, 0x2000u + c.failureOffset);
        }
        EXPECT_EQ(differences, c.recorded);
        if (c.recorded) {
            EXPECT_EQ(lastDifference.address, 0x2000u + c.failureOffset);
        }
    }
}

TEST_F(MemoryWriteTest, CompareKeepsTheFirstDifferenceOfTwoCalls) {
    static int differences;
    static std::uint64_t first;
    differences = 0;
    EMU_MemoryServices().searchResultSet = [] { return differences > 0; };
    EMU_MemoryServices().recordDifference = [](const ParAddress &a) {
        if (differences++ == 0)
            first = a.address;
    };
    const std::vector<std::uint8_t> data = {1, 2, 3, 4};
    EXPECT_EQ(EMU_WriteMemoryVerify(-1, At(0x3000), 4, 0, data.data(), 0, 3), 1);
    EXPECT_EQ(EMU_WriteMemoryVerify(-1, At(0x4000), 4, 0, data.data(), 0, 3), 1);
    EXPECT_EQ(differences, 1);
    EXPECT_EQ(first, 0x3000u);
}

TEST_F(MemoryWriteTest, MergedWriteWidensToWholeWords) {
    Module().Fill(0x1000, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
    const std::uint8_t data[] = {0xA1, 0xA2, 0xA3};
    ASSERT_EQ(EMU_WriteMemoryMerged(At(0x1003), data, 3, 0), 1);
    const std::vector<Sent> sent = Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, R);
    EXPECT_EQ(sent[0].address, 0x1000u);
    EXPECT_EQ(sent[0].length, 8u);
    EXPECT_EQ(sent[1], (Sent{0x1000, 8, 0, W}));
    const std::uint8_t expected[] = {0x10, 0x11, 0x12, 0xA1, 0xA2, 0xA3, 0x16, 0x17};
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(Module().Get(0x1000 + i), expected[i]) << i;

    // An unreadable neighbour abandons the merge: only the given bytes are written.
    ScriptedLink::The().requests.clear();
    Module().refused.push_back({0x2000, 0x2000, 16});
    ASSERT_EQ(EMU_WriteMemoryMerged(At(0x2001), data, 2, 0), 1);
    EXPECT_EQ(Requests().back(), (Sent{0x2001, 2, 0, W}));
    EXPECT_EQ(Module().Get(0x2002), 0xA2);
}

TEST_F(MemoryWriteTest, ValueWritesInTheTargetsByteOrder) {
    struct Case {
        bool little;
        int size;
        std::uint64_t value;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {true, 1, 0xAB, {0xAB}},
        {true, 2, 0x1122, {0x22, 0x11}},
        {false, 2, 0x1122, {0x11, 0x22}},
        {true, 3, 0xFF112233, {0x33, 0x22, 0x11}},
        {false, 3, 0xFF112233, {0x11, 0x22, 0x33}},
        {true, 4, 0x11223344, {0x44, 0x33, 0x22, 0x11}},
        {false, 4, 0x11223344, {0x11, 0x22, 0x33, 0x44}},
        {false, 8, 0x1122334455667788, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {true, 8, 0x1122334455667788, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " little " << c.little);
        MemoryModule::Install();
        Module().Fill(0x5000, std::vector<std::uint8_t>(9, 0xEE));
        SYS_ConfigSeam().littleEndian = c.little;
        const ParAddress a = At(0x5000);
        const auto v8 = static_cast<std::uint8_t>(c.value);
        const auto v16 = static_cast<std::uint16_t>(c.value);
        const auto v32 = static_cast<std::uint32_t>(c.value);
        const std::uint64_t v64 = c.value;
        const int r = c.size == 1   ? EMU_WriteByte(a, &v8)
                      : c.size == 2 ? EMU_WriteWord(a, &v16)
                      : c.size == 3 ? EMU_WriteTriByte(a, &v32)
                      : c.size == 4 ? EMU_WriteLong(a, &v32)
                                    : EMU_WriteQuad(a, &v64);
        ASSERT_EQ(r, 1);
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(Module().Get(0x5000 + static_cast<std::uint32_t>(i)), c.bytes[i]) << i;
        EXPECT_EQ(Module().Get(0x5000 + static_cast<std::uint32_t>(c.bytes.size())), 0xEE);
    }
}

TEST_F(MemoryWriteTest, QueuedWritesOnlyWhereNothingIntervenes) {
    static bool flash;
    // The ring of a pipelined channel; the interface flags say whether the module queues.
    ScriptedLink::UsePipelinedChannel();
    static std::uint32_t mask;
    struct Case {
        bool queued, flash, busWidths;
        std::uint32_t hookMask;
        bool translation;
        bool expected;
    };
    const Case cases[] = {
        {true, false, false, 0, false, true}, {false, false, false, 0, false, false},
        {true, true, false, 0, false, false}, {true, false, true, 0, false, false},
        {true, false, false, 2, true, false}, {true, false, false, 8, true, false},
        {true, false, false, 8, false, true}, {true, false, false, 5, true, true},
    };
    for (const Case &c : cases) {
        EMU_MemoryServices() = EmuMemoryServices{};
        flash = c.flash;
        mask = c.hookMask;
        EMU_SetInterfaceMode(c.queued ? EMU_IF_PIPELINED : 0);
        EmuAccessServices services;
        services.flashHookActive = [] { return flash; };
        services.mapHasBusWidths = c.busWidths;
        EMU_SetAccessServices(services);
        EMU_MemoryServices().awarenessHookMask = [] { return mask; };
        EMU_MemoryServices().awarenessHook = [](int, const ParAddress &, std::uint8_t *, std::uint32_t) {
            return true;
        };
        MMU_TargetMemorySeam().translationEnabled = c.translation;
        EXPECT_EQ(EMU_CanQueueWrites(), c.expected) << c.queued << c.flash << c.busWidths << " mask "
                                                    << c.hookMask << " translation " << c.translation;
    }
}

// Random reads and writes of every form against a plain byte array keyed by logical address, over
// a region whose static translation ranges shuffle its physical pages (one range longer than a link
// block) and with a BUS16 range in its physical middle; blocks cross ranges and link blocks.
TEST_F(MemoryWriteTest, RandomSequencesMatchAByteArray) {
    constexpr std::uint32_t kBase = 0x100000, kSize = 0x10000;
    static constexpr std::uint32_t kBusFirst = kBase + 0x6000, kBusLast = kBase + 0x9FFF;
    MapAttributes(
        [](const ParAddress &p) {
            const auto a = static_cast<std::uint32_t>(p.address);
            return a >= kBusFirst && a <= kBusLast ? 2u : 0u;
        },
        true);
    struct Range {
        std::uint32_t logical, size, physical;
    };
    // Every physical page of the region once.
    const Range ranges[] = {{0x0000, 0x6000, 0xA000},
                            {0x6000, 0x1000, 0x9000},
                            {0x7000, 0x2000, 0x0000},
                            {0x9000, 0x1000, 0x8000},
                            {0xA000, 0x6000, 0x2000}};
    const std::uint32_t generic = 0x3F100000u;
    for (const Range &r : ranges)
        ASSERT_EQ(TRANS_AddEntry(
                      {kBase + r.logical, generic, 0}, {kBase + r.logical + r.size - 1, generic, 0},
                      {kBase + r.physical, generic, 0}, {kBase + r.physical + r.size - 1, generic, 0}, 0),
                  1);
    TRANS_RebuildIndex();
    MMU_TargetMemorySeam().translationEnabled = true;
    auto physicalOf = [&](std::uint32_t logical) {
        for (const Range &r : ranges)
            if (logical >= r.logical && logical < r.logical + r.size)
                return kBase + r.physical + (logical - r.logical);
        return 0u;
    };
    auto crossesRange = [&](std::uint32_t offset, std::uint32_t n) {
        return n > 0 && physicalOf(offset + n - 1) - physicalOf(offset) != n - 1;
    };

    std::vector<std::uint8_t> model(kSize);
    std::mt19937 random(20261217);
    for (std::uint32_t i = 0; i < kSize; ++i) {
        model[i] = static_cast<std::uint8_t>(random());
        Module().Set(physicalOf(i), model[i]);
    }
    int crossings = 0, overOneBlock = 0;

    const int widths[] = {0, 1, 2, 4, 3, 8};
    for (int step = 0; step < 400; ++step) {
        const std::uint32_t length = random() % 4 == 0 ? random() % 40000 : random() % 64;
        const std::uint32_t offset = random() % (kSize - std::min(length, kSize - 1));
        const std::uint32_t n = std::min(length, kSize - offset);
        const int width = widths[random() % 6];
        const std::uint32_t flags = random() % 3 == 0 ? std::uint32_t{EMU_MAF_FORCE_WIDTH} : 0u;
        const ParAddress a{kBase + offset, generic, 0};
        SCOPED_TRACE(testing::Message() << "step " << step << " offset 0x" << std::hex << offset << " length "
                                        << std::dec << n << " width " << width << " flags " << flags);
        switch (random() % 4) {
        case 0: {
            std::vector<std::uint8_t> data(n);
            for (auto &b : data)
                b = static_cast<std::uint8_t>(random());
            ASSERT_EQ(EMU_WriteMemoryEx(-1, a, n, width, data.data(), flags), 1);
            std::copy(data.begin(), data.end(), model.begin() + offset);
            break;
        }
        case 1: {
            std::vector<std::uint8_t> back(n + 1, 0xCC);
            std::uint32_t done = 0;
            ASSERT_EQ(EMU_ReadMemoryBlocks(-1, a, n, width, back.data(), nullptr, flags, &done), 1);
            ASSERT_EQ(done, n);
            ASSERT_TRUE(std::equal(back.begin(), back.begin() + n, model.begin() + offset));
            ASSERT_EQ(back[n], 0xCC);
            break;
        }
        case 2: {
            const std::uint32_t m = std::min(n, 15000u);
            std::vector<std::uint8_t> back(m), status(m);
            ASSERT_EQ(EMU_ReadMemoryAligned(-1, a, m, back.data(), status.data(), EMU_MAF_TOLERANT), 1);
            ASSERT_TRUE(std::equal(back.begin(), back.end(), model.begin() + offset));
            break;
        }
        default: {
            const std::uint32_t m = std::min(n, 4096u);
            std::vector<std::uint8_t> data(m);
            for (auto &b : data)
                b = static_cast<std::uint8_t>(random());
            ASSERT_EQ(EMU_WriteMemoryMerged(a, data.data(), m, 1), 1);
            std::copy(data.begin(), data.end(), model.begin() + offset);
            break;
        }
        }
        crossings += crossesRange(offset, n);
        overOneBlock += n > EMU_MaxBlockSize();
    }
    // Every byte where the translation puts it, not where an identity view would.
    for (std::uint32_t i = 0; i < kSize; ++i)
        ASSERT_EQ(Module().Get(physicalOf(i)), model[i]) << "logical offset " << i;
    EXPECT_GT(crossings, 0) << "no access crossed a translation range";
    EXPECT_GT(overOneBlock, 0) << "no access was longer than a link block";
    TRANS_FreeList();
}

} // namespace
