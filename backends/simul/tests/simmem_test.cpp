#include "backends/simul/simdebug.h"
#include "backends/simul/simmem.h"
#include "backends/simul/simtime.h"

#include "backends/simul/tests/bigstack.h"
#include "testing/fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the rest of the simulator would see of the memory paths.
struct Env {
    bool little = true;
    bool spaceIds = false;
    uint64_t now = 0;
    uint64_t period = 1000;
    std::vector<std::string> warnings;
    std::vector<int> stopReasons;
    int slicesEnded = 0;
    bool breakpointHits = false;
};
Env env;

struct BusCall {
    uint32_t kind;
    uint32_t address;
    uint32_t data;
    uint32_t bits;
    uint32_t cycle;
    bool operator==(const BusCall &) const = default;
};

// A peripheral model: records every call, answers reads with the low byte of the address (or a
// fixed value) and may change the wait clocks.
struct Model {
    std::vector<BusCall> calls;
    int result = 1;
    uint32_t readValue = 0;
    bool addressAsValue = false;
    uint32_t newWait = 0;
};

int ModelCallback(void *, void *record, void *priv) {
    auto &model = *static_cast<Model *>(priv);
    auto &r = *static_cast<SimulBusRecord32 *>(record);
    model.calls.push_back({r.kind, r.address, r.data, r.width, r.cycle});
    if (r.kind == 1)
        r.data = model.addressAsValue ? (r.address & 0xFF) : model.readValue;
    if (model.newWait)
        r.wait = model.newWait;
    return model.result;
}

int WideCallback(void *, void *record, void *priv) {
    auto &model = *static_cast<Model *>(priv);
    auto &r = *static_cast<SimulBusRecord64 *>(record);
    model.calls.push_back(
        {r.kind, static_cast<uint32_t>(r.address), static_cast<uint32_t>(r.data), r.width, r.cycle});
    if (r.kind == 1)
        r.data = 0xFFFFFFFF00000000ull | model.readValue;
    return model.result;
}

class SimMemTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        env = Env{};
        SimulMemoryHooks hooks;
        hooks.littleEndian = [] { return env.little; };
        hooks.now = [] { return env.now; };
        hooks.clock0PeriodPs = [] { return env.period; };
        hooks.advanceTime = [](uint64_t ps) { env.now += ps; };
        hooks.warning = [](const char *text) { env.warnings.push_back(text); };
        hooks.endRunSlice = [] { ++env.slicesEnded; };
        hooks.stopSimulation = [](int, int reason) { env.stopReasons.push_back(reason); };
        hooks.checkBreakpointRange = [](uint32_t, uint32_t, uint32_t, int) { return env.breakpointHits; };
        hooks.spaceIds = [] { return env.spaceIds; };
        SIM_SetMemoryHooks(hooks);
        SIM_RegisterCore(core);
        Rebuild({});
    }

    void Rebuild(const SimulMapSettings &settings) {
        SIM_SetMapSettings(settings);
        SIM_RebuildAttributeMap();
    }

    uint32_t Read(uint32_t address, uint32_t width, uint32_t memClass = 0) {
        uint32_t value = 0xBADBAD;
        EXPECT_EQ(SIM_BusRead(core, address, SIMUL_AccessWord(memClass, SIMUL_CYCLE_READ, width), &value), 1);
        return value;
    }
    int Write(uint32_t address, uint32_t width, uint32_t value, uint32_t memClass = 0) {
        return SIM_BusWrite(core, address, SIMUL_AccessWord(memClass, SIMUL_CYCLE_WRITE, width), value);
    }
    std::vector<uint8_t> Peek(uint32_t address, uint32_t length, uint32_t memClass = 0) {
        std::vector<uint8_t> bytes(length);
        EXPECT_EQ(SIM_DebugRead(core, bytes.data(), memClass, address, length, 1), 1);
        return bytes;
    }
    void Poke(uint32_t address, const std::vector<uint8_t> &bytes, uint32_t memClass = 0) {
        ASSERT_EQ(
            SIM_DebugWrite(core, bytes.data(), memClass, address, static_cast<uint32_t>(bytes.size()), 1), 1);
    }

    SimulCoreMemory core;
};

TEST_F(SimMemTest, UntouchedMemoryReadsZeroWithoutCreatingPages) {
    for (uint32_t width : {1u, 2u, 3u, 4u, 8u}) {
        EXPECT_EQ(Read(0x12340000 + 6, width), 0u) << width;
        uint32_t word = 1;
        EXPECT_EQ(SIM_BusFetchPart(core, 0x4000, SIMUL_AccessWord(0, SIMUL_CYCLE_FETCH, width), &word), 1);
        EXPECT_EQ(word, 0u);
    }
    EXPECT_EQ(SIM_BusFetch(core, 0x100, 0x204, 0), 0u);
    EXPECT_EQ(Peek(0xFFFF0000, 0x20000), std::vector<uint8_t>(0x20000, 0));
    EXPECT_EQ(SIM_PageCount(), 0u);

    Poke(0x20010, {0x5A});
    EXPECT_EQ(SIM_PageCount(), 1u);
    EXPECT_EQ(Read(0x20010, 1), 0x5Au);
    EXPECT_EQ(Read(0x2FFF0, 4), 0u);
    EXPECT_EQ(Write(0x2FFFC, 4, 7), 1);
    EXPECT_EQ(SIM_PageCount(), 1u);
}

TEST_F(SimMemTest, WidthsFollowTheTargetByteOrder) {
    struct Case {
        bool little;
        uint32_t width;
        uint32_t expected;
    } cases[] = {
        {true, 1, 0x11},       {true, 2, 0x2211},      {true, 3, 0x332211},    {true, 4, 0x44332211},
        {true, 8, 0x44332211}, {true, 5, 0},           {false, 1, 0x11},       {false, 2, 0x1122},
        {false, 3, 0x112233},  {false, 4, 0x11223344}, {false, 8, 0x55667788}, {false, 7, 0},
    };
    Poke(0x1000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    for (const Case &c : cases) {
        env.little = c.little;
        EXPECT_EQ(Read(0x1000, c.width), c.expected) << c.little << " width " << c.width;
    }

    struct WriteCase {
        bool little;
        uint32_t width;
        std::vector<uint8_t> bytes;
    } writes[] = {
        {true, 8, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}},
        {false, 8, {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}},
        {true, 3, {0x78, 0x56, 0x34, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {false, 3, {0x34, 0x56, 0x78, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {true, 6, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const WriteCase &c : writes) {
        env.little = c.little;
        Poke(0x2000, std::vector<uint8_t>(8, 0xEE));
        EXPECT_EQ(Write(0x2000, c.width, 0x12345678), 1);
        EXPECT_EQ(Peek(0x2000, 8), c.bytes) << c.little << " width " << c.width;
        if (c.width == 8) {
            EXPECT_EQ(Read(0x2000, 8), 0x12345678u);
        }
    }
    // Width 3 on a big-endian target keeps the three low bytes of the value, most significant first.
    env.little = false;
    EXPECT_EQ(Write(0x2000, 3, 0xAA563478), 1);
    EXPECT_EQ(Read(0x2000, 3), 0x563478u);
}

TEST_F(SimMemTest, MemoryClassesSelectRows) {
    EXPECT_EQ(Write(0x500, 4, 0xCAFE, 256), 1);
    EXPECT_EQ(Read(0x500, 4, 0), 0xCAFEu);
    EXPECT_EQ(Write(0x600, 4, 0xF00D, 1536), 1);
    EXPECT_EQ(Read(0x600, 4, 4095), 0xF00Du);
    EXPECT_EQ(Read(0x600, 4, 256), 0u);
    EXPECT_EQ(Read(0x600, 4, 1), 0u);
}

TEST_F(SimMemTest, NarrowBusSplitsWritesAndReads) {
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        SIM_ResetMemory();
        env.little = little;
        Model model;
        model.result = 0; // lets the pieces reach memory
        SIM_AddBusCallback(&model, true, ModelCallback, &model, 0, 0x8000, 0x80FF, false);
        SimulMapSettings settings;
        settings.regions = {{0x8000, 0x80FF, 2, false, 0}};
        Rebuild(settings);

        EXPECT_EQ(Write(0x8010, 4, 0xAABBCCDD), 1);
        const std::vector<BusCall> expected = {
            {2, 0x8010, little ? 0xCCDDu : 0xAABBu, 16, SIMUL_CYCLE_WRITE},
            {2, 0x8012, little ? 0xAABBu : 0xCCDDu, 16, SIMUL_CYCLE_WRITE},
        };
        EXPECT_EQ(model.calls, expected);
        EXPECT_EQ(Read(0x8010, 4), 0xAABBCCDDu);
        SIM_RemoveBusCallbacks(&model);
    }
}

TEST_F(SimMemTest, ByteWideModelIsReadByteByByte) {
    for (bool little : {true, false}) {
        SIM_ResetMemory();
        env.little = little;
        Model model;
        model.addressAsValue = true;
        SIM_AddBusCallback(&model, false, ModelCallback, &model, 0, 0x9000, 0x90FF, false);
        SimulMapSettings settings;
        settings.regions = {{0x9000, 0x90FF, 1, false, 0}};
        Rebuild(settings);

        EXPECT_EQ(Read(0x9040, 4), little ? 0x43424140u : 0x40414243u);
        ASSERT_EQ(model.calls.size(), 4u);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(model.calls[i], (BusCall{1, 0x9040 + i, 0, 8, SIMUL_CYCLE_READ}));
        SIM_RemoveBusCallbacks(&model);
    }
}

TEST_F(SimMemTest, WriteCallbackResultDecidesTheStore) {
    struct Case {
        int result;
        int expected;
        uint8_t memory;
    } cases[] = {{0, 1, 0x42}, {5, 1, 0x00}, {-1, -1, 0x00}};
    for (const Case &c : cases) {
        SIM_ResetMemory();
        Model model;
        model.result = c.result;
        SIM_AddBusCallback(&model, true, ModelCallback, &model, 0, 0xA000, 0xA003, false);
        Rebuild({});
        EXPECT_EQ(Write(0xA000, 1, 0x42), c.expected) << c.result;
        EXPECT_EQ(Peek(0xA000, 1)[0], c.memory) << c.result;
        ASSERT_EQ(model.calls.size(), 1u);
        SIM_RemoveBusCallbacks(&model);
    }
}

TEST_F(SimMemTest, ModelsSeeTheirRecordFormAndDebuggerCycles) {
    Model narrow, wide;
    wide.readValue = 0x1234;
    SIM_AddBusCallback(&narrow, true, ModelCallback, &narrow, 0, 0xB000, 0xB0FF, false);
    SIM_AddBusCallback(&wide, false, WideCallback, &wide, 0, 0xB000, 0xB0FF, true);
    Rebuild({});
    // The host takes back only the low 32 bits of a wide record's data.
    EXPECT_EQ(Read(0xB004, 4), 0x1234u);
    std::vector<uint8_t> bytes = {1, 2};
    EXPECT_EQ(SIM_DebugWrite(core, bytes.data(), 0, 0xB008, 2, 0), 1);
    EXPECT_EQ(narrow.calls, (std::vector<BusCall>{{2, 0xB008, 0x0201, 16, SIMUL_CYCLE_DEBUG}}));
    EXPECT_EQ(Peek(0xB004, 1)[0], 0x34);
    EXPECT_EQ(wide.calls.back().cycle, SIMUL_CYCLE_DEBUG);
}

TEST_F(SimMemTest, OverlappingWriteCallbacksDropEveryCallback) {
    Model first, second, reader;
    SIM_AddBusCallback(&reader, false, ModelCallback, &reader, 0, 0xC000, 0xC0FF, false);
    SIM_AddBusCallback(&first, true, ModelCallback, &first, 0, 0xC000, 0xC0FF, false);
    SIM_AddBusCallback(&second, true, ModelCallback, &second, 0, 0xC080, 0xC17F, false);
    SIM_SetMapSettings({});
    EXPECT_FALSE(SIM_RebuildAttributeMap());
    EXPECT_EQ(env.warnings, std::vector<std::string>{"multiple callbacks defined"});
    EXPECT_EQ(Write(0xC090, 4, 0x77), 1);
    EXPECT_EQ(Read(0xC090, 4), 0x77u);
    EXPECT_TRUE(first.calls.empty() && second.calls.empty() && reader.calls.empty());

    // The same bus on other rows, and reads beside writes, do not collide.
    SIM_RemoveBusCallbacks(&second);
    SIM_AddBusCallback(&second, true, ModelCallback, &second, 3, 0xC080, 0xC17F, false);
    env.warnings.clear();
    EXPECT_TRUE(SIM_RebuildAttributeMap());
    EXPECT_TRUE(env.warnings.empty());
    EXPECT_EQ(Write(0xC090, 4, 0x78, 3), 1);
    EXPECT_EQ(second.calls.size(), 1u);
}

TEST_F(SimMemTest, ReversedRangesCoverNothing) {
    Model model;
    SIM_AddBusCallback(&model, true, ModelCallback, &model, 0, 0xC010, 0xC00F, false);
    SimulMapSettings settings;
    settings.regions = {{0xC020, 0xC01F, 1, true, 3}};
    settings.marks = {{0xC030, 0xC02F, SIMUL_MARK_ENDSLICE, 0, 0, 0}};
    SIM_SetMapSettings(settings);
    EXPECT_TRUE(SIM_RebuildAttributeMap());
    EXPECT_EQ(SIM_AttributeCount(), 1u);
    EXPECT_EQ(Write(0xC00C, 4, 0x01020304), 1);
    EXPECT_EQ(Write(0xC01C, 4, 0x05060708), 1);
    EXPECT_EQ(Read(0xC02C, 4), 0u);
    EXPECT_EQ(Peek(0xC00F, 2), (std::vector<uint8_t>{0x01, 0}));
    EXPECT_EQ(Peek(0xC01F, 1)[0], 0x05);
    EXPECT_TRUE(model.calls.empty());
    EXPECT_EQ(env.slicesEnded, 0);
}

// A model whose read callback reads its own address again, as a faulty model would.
struct Recursive {
    SimulCoreMemory *core;
    int calls = 0;
};
int RecursiveCallback(void *, void *record, void *priv) {
    auto &self = *static_cast<Recursive *>(priv);
    ++self.calls;
    auto &r = *static_cast<SimulBusRecord32 *>(record);
    uint32_t value = 0;
    const int inner = SIM_BusRead(*self.core, r.address, 0x404, &value);
    r.data = value + 1;
    return inner < 0 ? -1 : 1;
}

TEST_F(SimMemTest, CallbackRecursionEndsAtTheBudget) {
    Recursive model{&core};
    SIM_AddBusCallback(&model, false, RecursiveCallback, &model, 0, 0xD000, 0xD003, false);
    Rebuild({});
    uint32_t value = 0;
    RunOnLargeStack([&] { EXPECT_EQ(SIM_BusRead(core, 0xD000, 0x404, &value), 1); });
    EXPECT_EQ(model.calls, SIMUL_CALLBACK_NESTING - 1);
    EXPECT_EQ(value, static_cast<uint32_t>(SIMUL_CALLBACK_NESTING - 1));
    EXPECT_EQ(env.warnings, std::vector<std::string>{"too many callbacks, possible callback recursion"});
    // The refused call took nothing: every unit is back once the chain unwound.
    EXPECT_EQ(SIM_CallbackBudget(), SIMUL_CALLBACK_NESTING);
    // A debugger access through the same callback is refused at the same depth.
    std::vector<uint8_t> bytes(4);
    RunOnLargeStack([&] { EXPECT_EQ(SIM_DebugRead(core, bytes.data(), 0, 0xD000, 4, 0), 1); });
    EXPECT_EQ(SIM_CallbackBudget(), SIMUL_CALLBACK_NESTING);
}

TEST_F(SimMemTest, WriteProtectionHoldsOffOnlyTheBus) {
    SimulMapSettings settings;
    settings.regions = {{0xE000, 0xE0FF, 0, true, 0}};
    Rebuild(settings);
    Poke(0xE010, {1, 2, 3, 4});
    EXPECT_EQ(Write(0xE010, 4, 0xFFFFFFFF), 1);
    EXPECT_EQ(Peek(0xE010, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Write(0xE100, 1, 9), 1);
    EXPECT_EQ(Peek(0xE100, 1)[0], 9);
}

TEST_F(SimMemTest, WaitStatesAdvanceSimulatedTime) {
    Model model;
    model.newWait = 3;
    SIM_AddBusCallback(&model, true, ModelCallback, &model, 0, 0xF000, 0xF0FF, false);
    SimulMapSettings settings;
    settings.clockRatio = 2;
    settings.regions = {{0x10000, 0x1FFFF, 0, false, 4}, {0x20000, 0x2FFFF, 0, false, -1}};
    Rebuild(settings);
    struct Case {
        const char *what;
        std::function<void()> access;
        uint64_t ps;
    } cases[] = {
        {"plain read: base wait x ratio", [&] { Read(0x100, 4); }, 2 * env.period},
        {"region with 4 extra states", [&] { Read(0x10100, 4); }, 10 * env.period},
        {"region whose sum is zero", [&] { Write(0x20100, 4, 1); }, 0},
        {"model raises the wait clocks", [&] { Write(0xF010, 4, 1); }, 3 * env.period},
        {"fetch from a plain block", [&] { SIM_BusFetch(core, 0x200, 0x204, 0); }, 2 * env.period},
        {"debugger read", [&] { Peek(0x10100, 4); }, 0},
    };
    Poke(0x200, {0});
    for (const Case &c : cases) {
        const uint64_t before = env.now;
        c.access();
        EXPECT_EQ(env.now - before, c.ps) << c.what;
    }
    // Repeated fetches keep costing the block's wait.
    const uint64_t before = env.now;
    SIM_BusFetch(core, 0x204, 0x204, 0);
    SIM_BusFetch(core, 0x208, 0x204, 0);
    EXPECT_EQ(env.now - before, 4 * env.period);
}

TEST_F(SimMemTest, BreakpointMarksStopTheCore) {
    SimulMapSettings settings;
    settings.marks = {{0x3000, 0x30FF, SIMUL_MARK_BREAK, 0, SIMUL_MARK_BREAK, 0}};
    Rebuild(settings);
    Poke(0x3000, {0x78, 0x56, 0x34, 0x12});
    env.breakpointHits = true;

    EXPECT_EQ(SIM_BusFetch(core, 0x3000, 0x204, 0), ~uint64_t{0});
    EXPECT_EQ(core.stopRequest, 1);
    EXPECT_EQ(env.stopReasons, std::vector<int>{2});

    // A read breakpoint delivers the data; a core that is already stopping records no new stop.
    EXPECT_EQ(Read(0x3000, 4), 0x12345678u);
    EXPECT_EQ(env.stopReasons, std::vector<int>{2});
    core.stopping = 0;
    EXPECT_EQ(Read(0x3000, 4), 0x12345678u);
    EXPECT_EQ(env.stopReasons, (std::vector<int>{2, 2}));
    // The debugger reads past breakpoints.
    EXPECT_EQ(Peek(0x3000, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(env.stopReasons.size(), 2u);
}

TEST_F(SimMemTest, DebuggerAccessUnits) {
    struct Case {
        uint32_t address, length, width;
        std::vector<uint32_t> bits;
    } cases[] = {
        {0x9002, 6, 0, {16, 16, 16}}, {0x9000, 5, 0, {8, 8, 8, 8, 8}}, {0x9000, 8, 0, {32, 32}},
        {0x9000, 8, 8, {32, 32}},     {0x9001, 4, 4, {8, 8, 8, 8}},    {0x9000, 4, 2, {16, 16}},
    };
    Model model;
    SIM_AddBusCallback(&model, false, ModelCallback, &model, 0, 0x9000, 0x90FF, false);
    Rebuild({});
    for (const Case &c : cases) {
        model.calls.clear();
        std::vector<uint8_t> bytes(c.length);
        EXPECT_EQ(SIM_DebugRead(core, bytes.data(), 0, c.address, c.length, c.width), 1);
        std::vector<uint32_t> bits;
        for (const BusCall &call : model.calls)
            bits.push_back(call.bits);
        EXPECT_EQ(bits, c.bits) << std::hex << c.address << " " << c.length << " " << c.width;
    }
}

TEST_F(SimMemTest, DebuggerRequestsWrapIntoTheNextSpace) {
    for (bool spaceIds : {false, true}) {
        SIM_ResetMemory();
        env.spaceIds = spaceIds;
        Poke(0xFFFFFFFE, {1, 2, 3, 4}, 5);
        EXPECT_EQ(Peek(0, 2, 5), spaceIds ? (std::vector<uint8_t>{0, 0}) : (std::vector<uint8_t>{3, 4}));
        EXPECT_EQ(Peek(0, 2, 6), spaceIds ? (std::vector<uint8_t>{3, 4}) : (std::vector<uint8_t>{0, 0}));
        EXPECT_EQ(Peek(0xFFFFFFFE, 4, 5), (std::vector<uint8_t>{1, 2, 3, 4}));
    }
}

TEST_F(SimMemTest, DownloadsKeepModelsAndBlocksApart) {
    Model model;
    model.result = 5; // the model keeps what is written to it
    SIM_AddBusCallback(&model, true, ModelCallback, &model, 0, 0x18000, 0x18003, false);
    Rebuild({});
    std::vector<uint8_t> image(0x30000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
    Poke(0x4, image);
    std::vector<uint8_t> expected = image;
    // The four bytes of the model's register went to the model, not to memory.
    std::fill_n(expected.begin() + (0x18000 - 4), 4, 0);
    EXPECT_EQ(Peek(0x4, static_cast<uint32_t>(image.size())), expected);
    ASSERT_EQ(model.calls.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(model.calls[i].address, 0x18000u + i);
    EXPECT_EQ(SIM_PageCount(), 4u);
}

TEST_F(SimMemTest, TooManyAttributesDropsTheSpecialOnes) {
    SimulMapSettings settings;
    for (uint32_t i = 0; i < SIMUL_MAX_ATTRIBUTES; ++i)
        settings.regions.push_back({0x100000 + 2 * i, 0x100000 + 2 * i, 0, true, 0});
    SIM_SetMapSettings(settings);
    EXPECT_FALSE(SIM_RebuildAttributeMap());
    EXPECT_EQ(env.warnings, std::vector<std::string>{"too many memory attributes"});
    EXPECT_EQ(SIM_AttributeIndexAt(0, 0x100000), 0);
    EXPECT_EQ(SIM_AttributeCount(), 1u);
    EXPECT_EQ(Write(0x100000, 1, 5), 1);
    EXPECT_EQ(Read(0x100000, 1), 5u);
}

} // namespace
