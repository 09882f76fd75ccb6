// The model host with a real model library: our own test model loaded, commanded, run through its
// timer, bus and port callbacks and unloaded with the SIM commands, and the model libraries and
// model calls that go wrong.
#include "backends/plugins/plugins.h"
#include "backends/simul/simmem.h"
#include "backends/simul/simmodels.h"
#include "backends/simul/simports.h"
#include "backends/simul/simtime.h"
#include "backends/simul/tests/bigstack.h"
#include "emu/debughardware.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "testing/paths.h"
#include "win/input/area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kBase = 0x20000000;

std::string ModelPath(const char *name = "qvxsimtestmodel.so") {
    return (TST_TestBinaryDir() / "testmodel" / name).string();
}

bool Has(const std::vector<std::string> &lines, const std::string &text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &line) { return line.find(text) != std::string::npos; });
}

int Count(const std::vector<std::string> &lines, const std::string &text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
        return line.find(text) != std::string::npos;
    }));
}

class SimModels : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(ModelPath())) << "the test model is built with this test program";
        SIM_ResetMemory();
        // The bus accesses of these tests stand for a model's view and take no simulated time;
        // the program's wiring would charge wait states to them and move the timers.
        SIM_SetMemoryHooks(SimulMemoryHooks{});
    }
    void TearDown() override {
        SIMUL_UnloadModels(nullptr);
        EMU_DebugHardwareSeam().interfaceFlags = 0;
        QvxTest::TearDown();
    }

    QvxCommandResult Load(const std::string &arguments = "") {
        return QVX_RunCommand("SIM.LOAD \"" + ModelPath() + "\"" +
                              (arguments.empty() ? "" : " " + arguments));
    }

    // A bus access as a simulated core makes it.
    std::uint32_t BusRead(std::uint32_t address, int *status = nullptr) {
        std::uint32_t value = 0;
        SIM_ResetShortcuts(&core_);
        const int s = SIM_BusRead(core_, address, SIMUL_AccessWord(0, SIMUL_CYCLE_READ, 4), &value);
        if (status)
            *status = s;
        return value;
    }
    int BusWrite(std::uint32_t address, std::uint32_t value) {
        SIM_ResetShortcuts(&core_);
        return SIM_MemoryWrite(core_, address, SIMUL_AccessWord(0, SIMUL_CYCLE_WRITE, 4), value);
    }
    void AdvanceCycles(std::uint64_t cycles) {
        std::uint64_t period = 0;
        SIMUL_GetClockPeriod(nullptr, 0, &period);
        SIMUL_AdvanceTo(SIMUL_CurrentTime() + cycles * period + 1);
    }
    bool LineRaised(int line) { return (SIM_CoreInputs(0) >> (line + 1)) & 1; }

    SimulCoreMemory core_;
};

TEST_F(SimModels, LoadListCommandAndUnload) {
    ASSERT_EQ(Load().status, 1);
    ASSERT_EQ(Load("0x30000000 5").status, 1);
    const std::vector<SimulModelInfo> models = SIMUL_ListModels();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].file, ModelPath());
    EXPECT_EQ(models[0].name, "testmodel@20000000");
    EXPECT_EQ(models[1].name, "testmodel@30000000");

    // The first model in registration order takes the command; the group's default is SIM.command.
    QvxCommandResult status = QVX_RunCommand("SIM.command TMSTATUS");
    EXPECT_EQ(status.lines,
              std::vector<std::string>{"testmodel@20000000: base 0x20000000 ticks 0 go 0 break 0 reset 0"});
    EXPECT_EQ(QVX_RunCommand("SIM TMSTATUS").lines, status.lines);
    // A text no model takes passes silently.
    QvxCommandResult ignored = QVX_RunCommand("SIM.command NOBODY 1 2");
    EXPECT_EQ(ignored.status, 1);
    EXPECT_TRUE(ignored.lines.empty());

    // A terminal hands its value to the first model registered for its number.
    EXPECT_EQ(SIMUL_CallTerminalCallback(1, 0x41), 0x42);
    EXPECT_EQ(SIMUL_CallTerminalCallback(2, 0x41), -1);

    SIMUL_CallGoCallbacks();
    SIMUL_CallBreakCallbacks();
    SIMUL_CallResetCallbacks();
    EXPECT_TRUE(Has(QVX_RunCommand("SIM TMSTATUS").lines, "go 1 break 1 reset 1"));

    // Unloading by a name that matches nothing does nothing; by the file, both go with their exit
    // callbacks, and their heaps are checked and freed.
    QVX_RunCommand("SIM.UNLOAD \"" + ModelPath("other.so") + "\"");
    EXPECT_EQ(SIMUL_ListModels().size(), 2u);
    QvxCommandResult unload = QVX_RunCommand("SIM.UNLOAD \"" + ModelPath() + "\"");
    EXPECT_EQ(unload.status, 1);
    EXPECT_EQ(Count(unload.lines, "testmodel: exit"), 2);
    EXPECT_TRUE(SIMUL_ListModels().empty());
    EXPECT_EQ(SIMUL_HeapBlockCount(), 0u);
    EXPECT_FALSE(SIMUL_HeapDestroyed());
    // With the model gone its registers are plain memory again.
    BusWrite(kBase + 12, 0x55);
    EXPECT_EQ(BusRead(kBase + 12), 0x55u);

    // SIM.LOAD without a file does nothing.
    EXPECT_EQ(QVX_RunCommand("SIM.LOAD").status, 1);
    EXPECT_TRUE(SIMUL_ListModels().empty());
}

TEST_F(SimModels, BusCallbacksInBothRecordForms) {
    for (const char *form : {"", "\"WIDE\""}) {
        SCOPED_TRACE(form);
        ASSERT_EQ(Load(std::string("0x20000000 3 ") + form).status, 1);
        EXPECT_EQ(BusWrite(kBase + 12, 0x12345678), 1);
        int status = 0;
        EXPECT_EQ(BusRead(kBase + 12, &status), 0x12345678u);
        EXPECT_EQ(status, 1);
        // The model saw the write and did not let it reach memory.
        SIMUL_UnloadModels(nullptr);
        SIM_ResetShortcuts(&core_);
        EXPECT_EQ(BusRead(kBase + 12), 0u);
    }
}

TEST_F(SimModels, TimerRaisesTheInterruptLineThroughItsPort) {
    ASSERT_EQ(Load("0x20000000 3").status, 1);
    BusWrite(kBase + 4, 4); // period: 4 cycles
    BusWrite(kBase + 0, 1); // run
    EXPECT_FALSE(LineRaised(3));
    AdvanceCycles(4);
    EXPECT_TRUE(LineRaised(3));
    EXPECT_EQ(BusRead(kBase + 8), 1u);
    EXPECT_TRUE(QVX_AreaHas("testmodel: line 3 0 -> 1"));
    AdvanceCycles(8);
    EXPECT_EQ(BusRead(kBase + 8), 3u);
    BusWrite(kBase + 8, 0); // acknowledge
    EXPECT_FALSE(LineRaised(3));
    BusWrite(kBase + 0, 0); // stop
    AdvanceCycles(20);
    EXPECT_EQ(BusRead(kBase + 8), 3u);

    // Unloading takes the timer out of the queue: nothing fires for a model that is gone.
    BusWrite(kBase + 0, 1);
    EXPECT_NE(SIMUL_NextEventTime(), SIMUL_TIME_NEVER);
    SIMUL_UnloadModels(nullptr);
    EXPECT_EQ(SIMUL_NextEventTime(), SIMUL_TIME_NEVER);
}

TEST_F(SimModels, CommandArgumentsFillTheRecordByType) {
    struct Case {
        const char *argument;
        const char *expected; // as the model prints argument 1
    } cases[] = {
        {"0x10", "1 [0x10] int 16 address 10 num 16 num64 16 end 0"},
        {"D:0x100", "1 [D:0x100] int 256 address 100 num 0 num64 0 end 0"},
        {"0x10--0x20", "1 [0x10--0x20] int 16 address 10 num 16 num64 16 end 20"},
        {"D:0x100--0x1ff", "1 [D:0x100--0x1ff] int 256 address 100 num 0 num64 0 end 1ff"},
        {"10ms", "1 [10ms] int 0 address 0 num 0 num64 10000000000 end 0"},
        {"\"abc\"", "1 [\"abc\"] int 0 address 0 num 0 num64 0 end 0"},
    };
    for (const char *form : {"", "\"WIDE\""}) {
        ASSERT_EQ(Load(std::string("0x20000000 3 ") + form).status, 1);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(form) + " " + c.argument);
            QvxCommandResult r = QVX_RunCommand(std::string("SIM.command TMARGS ") + c.argument + "   ");
            ASSERT_EQ(r.status, 1) << r.error;
            EXPECT_EQ(r.lines, std::vector<std::string>{c.expected});
        }
        SIMUL_UnloadModels(nullptr);
    }
}

TEST_F(SimModels, CommandLinesBeyondTheRecordsAreRefused) {
    ASSERT_EQ(Load().status, 1);
    auto line = [](int arguments) {
        std::string text = "SIM.command TMARGS";
        for (int i = 0; i < arguments; ++i)
            text += " " + std::to_string(i);
        return text;
    };
    QvxCommandResult fits = QVX_RunCommand(line(254));
    EXPECT_EQ(fits.status, 1);
    EXPECT_EQ(fits.lines.size(), 254u);
    EXPECT_EQ(fits.lines.back(), "254 [253] int 595 address 253 num 595 num64 595 end 0");
    QvxCommandResult refused = QVX_RunCommand(line(255));
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.error, "##cbf_tmitems");
    EXPECT_FALSE(Has(refused.lines, "1 [")) << testing::PrintToString(refused.lines);
    // The same bound holds for the model arguments of SIM.LOAD.
    std::string load = "SIM.LOAD \"" + ModelPath() + "\"";
    for (int i = 0; i < 255; ++i)
        load += " 1";
    EXPECT_EQ(QVX_RunCommand(load).error, "##cbf_tmitems");
    EXPECT_EQ(SIMUL_ListModels().size(), 1u);
}

TEST_F(SimModels, LibrariesThatDoNotLoadLeaveNothingBehind) {
    const std::string text = WriteFile("model.so", std::string(200, 'x') + "\n");
    struct Case {
        std::string file;
        std::string arguments;
        std::string message;
    } cases[] = {
        {text, "", "invalid ELF header"},
        {ModelPath("missing.so"), "", "No such file"},
        {ModelPath("qvxsimnointerface.so"), "", "SIMUL_Interface"},
        {ModelPath(), "0x20000000 3 \"FAIL\"", "Model initialization failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QvxCommandResult r =
            QVX_RunCommand("SIM.LOAD \"" + c.file + "\"" + (c.arguments.empty() ? "" : " " + c.arguments));
        EXPECT_EQ(r.status, 1) << r.error;
        EXPECT_TRUE(Has(r.lines, c.message)) << testing::PrintToString(r.lines);
        EXPECT_TRUE(SIMUL_ListModels().empty());
        EXPECT_EQ(SIMUL_HeapBlockCount(), 0u);
        // No bus callback of the failed model is left in the memory map.
        BusWrite(kBase + 12, 7);
        EXPECT_EQ(BusRead(kBase + 12), 7u);
        EXPECT_EQ(SIMUL_NextEventTime(), SIMUL_TIME_NEVER);
    }
}

TEST_F(SimModels, ModelsThatMisbehaveGetTheirWarnings) {
    struct Case {
        const char *option;
        const char *warning;
    } cases[] = {
        {"PASTTIMER", "trying to set timed event to past"},
        {"PERIODZERO", "trying to set timed event to past"},
        {"OVERLAP", "multiple callbacks defined"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        QvxCommandResult r = Load(std::string("0x20000000 3 \"") + c.option + "\"");
        EXPECT_EQ(r.status, 1) << r.error;
        EXPECT_TRUE(Has(r.lines, c.warning));
        EXPECT_EQ(SIMUL_ListModels().size(), 1u);
        SIMUL_UnloadModels(nullptr);
    }

    // Allocating from a timer callback is refused.
    ASSERT_EQ(Load("0x20000000 3 \"ALLOCLATER\"").status, 1);
    BusWrite(kBase + 4, 1);
    BusWrite(kBase + 0, 1);
    SIMUL_SetRunning(true);
    AdvanceCycles(1);
    EXPECT_TRUE(QVX_AreaHas("SIMUL_Alloc called from outside SIMUL_Init"));
    EXPECT_FALSE(SIMUL_IsRunning());
    SIMUL_UnloadModels(nullptr);
    EXPECT_EQ(SIMUL_HeapBlockCount(), 0u);
}

TEST_F(SimModels, RecursionThroughTheBusEndsAtTheLimit) {
    ASSERT_EQ(Load("0x20000000 3 \"RECURSE\"").status, 1);
    std::uint32_t value = 0;
    RunOnLargeStack([&] { value = BusRead(kBase + 12); });
    EXPECT_TRUE(QVX_AreaHas("too many callbacks, possible callback recursion"));
    // Each level adds one to what the level below read; the refused one read nothing.
    EXPECT_EQ(value, static_cast<std::uint32_t>(SIMUL_CALLBACK_NESTING - 1));
    EXPECT_EQ(SIMUL_ModelCallsLeft(), SIMUL_CALLBACK_NESTING);

    // Timers and bus callbacks count on one counter: a bus chain started from a timer callback
    // nested a level deep is refused one level earlier.
    struct Nested {
        static int Call(SimulProcessor *p, void *, void *) {
            const std::uint32_t address = kBase + 12;
            std::uint32_t inner = 0;
            p->f.SIMUL_ReadMemory(p, 0, &address, 32, 0, &inner);
            return static_cast<int>(inner);
        }
    };
    SimulCallbackHeader header{SIMUL_CALL_TIMER, 0, 0};
    int nested = 0;
    RunOnLargeStack([&] { nested = SIMUL_CallModel(Nested::Call, SIMUL_Processor(), &header, nullptr); });
    EXPECT_EQ(nested, SIMUL_CALLBACK_NESTING - 2);
}

TEST_F(SimModels, TheHeapCheckAtUnloading) {
    // A model that damaged the guard of its second block: reported, the model still goes; the block
    // checked before it was freed, from the damaged one on nothing is freed any more.
    ASSERT_EQ(Load("0x20000000 3 \"SMASH\"").status, 1);
    QvxCommandResult r = QVX_RunCommand("SIM.UNLOAD");
    EXPECT_TRUE(Has(r.lines, "SIMUL_Alloc heap destroyed"));
    EXPECT_TRUE(SIMUL_ListModels().empty());
    EXPECT_TRUE(SIMUL_HeapDestroyed());
    EXPECT_EQ(SIMUL_HeapBlockCount(), 1u);
}

TEST_F(SimModels, AModelThatFreesItsBlocksAtExitLeavesNoneForTheCheck) {
    ASSERT_EQ(Load("0x20000000 3 \"EXITFREE\"").status, 1);
    EXPECT_EQ(SIMUL_HeapBlockCount(), 2u);
    QvxCommandResult r = QVX_RunCommand("SIM.UNLOAD");
    EXPECT_FALSE(Has(r.lines, "heap destroyed"));
    EXPECT_EQ(SIMUL_HeapBlockCount(), 0u);
}

TEST_F(SimModels, PortChangeCallbacksSeeOnlyTheirOwnBits) {
    ASSERT_EQ(Load("0x20000000 3 \"PORTS\"").status, 1);
    // A 12-bit write at port 3 that changes only bit 10 (port 13): the watcher of port 13 sees it,
    // the one of ports 3 to 6 does not.
    QvxCommandResult r = QVX_RunCommand("SIM.command TMSETPORT 3. 12. 0x400");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"watch B 0x0 -> 0x1", "setport 1"}));
    r = QVX_RunCommand("SIM.command TMSETPORT 3. 12. 0x405");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"watch A 0x0 -> 0x5", "setport 1"}));
    // Writing the same value again calls nobody.
    r = QVX_RunCommand("SIM.command TMSETPORT 3. 12. 0x405");
    EXPECT_EQ(r.lines, std::vector<std::string>{"setport 1"});
    // A negative result ends the dispatch and is the result of the write.
    r = QVX_RunCommand("SIM.command TMSETPORT 100. 8. 0x5A");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"watch C 0x0 -> 0x5a", "setport -3"}));
    EXPECT_EQ(QVX_RunCommand("SIM.command TMGETPORT 104. 4.").lines,
              std::vector<std::string>{"getport 1 0x5"});
}

TEST_F(SimModels, PortsReadAndWrittenByWidth) {
    SimulProcessor *p = SIMUL_Processor();
    const std::uint32_t v5a = 0x5A;
    EXPECT_EQ(p->f.SIMUL_SetPort(p, 0, 8, &v5a), 1);
    struct Case {
        int port, width;
        int status;
        std::uint32_t value;
    } reads[] = {
        {4, 4, 1, 0x5}, {0, 8, 1, 0x5A}, {1, 1, 1, 1},    {2, 1, 1, 0},  {-257, 1, -1, 0},
        {0, 33, -1, 0}, {0, 0, -1, 0},   {9000, 8, 1, 0}, {-1, 1, 1, 0},
    };
    for (const Case &c : reads) {
        SCOPED_TRACE(std::to_string(c.port) + "/" + std::to_string(c.width));
        std::uint32_t value = 0xFFFFFFFF;
        EXPECT_EQ(p->f.SIMUL_GetPort(p, c.port, c.width, &value), c.status);
        EXPECT_EQ(value, c.value);
    }
    const std::uint32_t one = 1;
    EXPECT_EQ(p->f.SIMUL_SetPort(p, -257, 1, &one), -1);
    EXPECT_EQ(p->f.SIMUL_SetPort(p, 0, 33, &one), -1);
    EXPECT_EQ(p->f.SIMUL_SetPort(p, 0, 0, &one), 1);
    // A 64-bit field across bytes, read back through both widths.
    const std::uint64_t wide = 0x0123456789ABCDEFull;
    EXPECT_EQ(p->f.SIMUL_SetPort64(p, 37, 64, &wide), 1);
    std::uint64_t back = 0;
    EXPECT_EQ(p->f.SIMUL_GetPort64(p, 37, 64, &back), 1);
    EXPECT_EQ(back, wide);
    std::uint32_t middle = 0;
    EXPECT_EQ(p->f.SIMUL_GetPort(p, 41, 12, &middle), 1);
    EXPECT_EQ(middle, 0xCDEu);
    // Core 1's interrupt line 0 is array bit 41: port -42.
    EXPECT_EQ(SIM_SetLine(-42, 1), 1);
    EXPECT_EQ(SIM_CoreInputs(1), 2u);
    EXPECT_EQ(SIM_CoreInputs(0), 0u);
}

TEST_F(SimModels, HostFunctionsOutsideTheirPhase) {
    SimulProcessor *p = SIMUL_Processor();
    auto nop = [](SimulProcessor *, void *, void *) { return 0; };
    const std::uint32_t a = 0, b = 4;
    struct Case {
        std::function<bool()> call;
        const char *text;
    } cases[] = {
        {[&] { return p->f.SIMUL_Alloc(p, 4) == nullptr; }, "SIMUL_Alloc called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_RegisterCommandCallback(p, nop, nullptr, 4) == nullptr; },
         "SIMUL_RegisterCommandCallback called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_RegisterResetCallback(p, nop, nullptr) == nullptr; },
         "SIMUL_RegisterResetCallback called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_RegisterExitCallback(p, nop, nullptr) == nullptr; },
         "SIMUL_RegisterExitCallback called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_RegisterGoCallback(p, nop, nullptr) == nullptr; },
         "SIMUL_RegisterGoCallback called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_RegisterBreakCallback(p, nop, nullptr) == nullptr; },
         "SIMUL_RegisterBreakCallback called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_RegisterTerminalCallback(p, nop, nullptr, 1) == nullptr; },
         "SIMUL_RegisterTerminalCallback called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_RegisterTimerCallback(p, nop, nullptr) == nullptr; },
         "SIMUL_RegisterTimerCallback called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_RegisterBusReadCallback(p, nop, nullptr, 0, &a, &b, 4) == nullptr; },
         "SIMUL_RegisterBusReadCallback called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_RegisterBusWriteCallback(p, nop, nullptr, 0, &a, &b, 4) == nullptr; },
         "SIMUL_RegisterBusWriteCallback called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_RegisterPortChangeCallback(p, nop, nullptr, 0, 1, 4) == nullptr; },
         "SIMUL_RegisterPortChangeCallback called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_OpenFile(p, "x", 1) == nullptr; },
         "SIMUL_OpenFile called from outside SIMUL_Init"},
        {[&] { return p->f.SIMUL_CreateSharedResource(p, 16) == -1; },
         "SIMUL_CreateSharedResource called from outside SIMUL_Init"},
        {[&] {
             std::uint32_t v = 1;
             return p->f.SIMUL_ReadMemory(p, 0, &a, 32, 1, &v) == -1 && v == 0;
         },
         "SIMUL_ReadMemory called while stopped"},
        {[&] { return p->f.SIMUL_WriteMemory(p, 0, &a, 32, 1, &b) == -1; },
         "SIMUL_WriteMemory called while stopped"},
        {[&] { return p->f.SIMUL_StartTimer(p, nullptr, 0, nullptr) == -1; },
         "SIMUL_StartTimer called with zero timer id"},
        {[&] { return p->f.SIM_RelocateBus(p, nullptr, 0, &a, &b) == -1; }, "SIM_RelocateBus with zero id"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(c.call());
        EXPECT_TRUE(QVX_AreaHas(c.text));
    }
    // Without the bus-cycle flag a model's access is a debug access and works while stopped.
    EXPECT_EQ(p->f.SIMUL_WriteMemory(p, 0, &a, 32, 0, &b), 1);
    std::uint64_t v = 0;
    EXPECT_EQ(p->f.SIMUL_GetMemory(p, 0, &a, 32, 0, &v), 1);
    EXPECT_EQ(v, 4u);
    EXPECT_EQ(p->f.SIMUL_ReadMemory(p, 0, &a, 12, 0, nullptr), -1);
    EXPECT_EQ(p->f.SIMUL_StateTerminal(p, 1), 16);
    // A block the heap never handed out is left alone.
    int local = 0;
    p->f.SIMUL_Free(p, &local);
    EXPECT_FALSE(SIMUL_HeapDestroyed());
}

TEST_F(SimModels, InterruptResetAndAreaCommands) {
    ASSERT_EQ(Load().status, 1);
    // Without the simulator back end SIM.INTerrupt is refused and SIM.RESet only checks its line.
    EXPECT_EQ(QVX_RunCommand("SIM.INTerrupt 3 1").error, "##notimp");
    EXPECT_EQ(QVX_RunCommand("SIM.RESet").status, 1);
    EXPECT_EQ(SIMUL_ListModels().size(), 1u);
    EXPECT_EQ(QVX_RunCommand("SIM.RESet 1").status, 0);

    for (std::uint32_t flags : {EMU_IF_SIMULATOR, EMU_IF_NO_HARDWARE}) {
        EMU_DebugHardwareSeam().interfaceFlags = flags;
        EXPECT_EQ(QVX_RunCommand("SIM.INTerrupt 3 1").status, 1);
        EXPECT_EQ(SIM_CoreInputs(0), 1u << 4);
        EXPECT_EQ(QVX_RunCommand("SIM.INTerrupt 3").status, 1);
        EXPECT_EQ(SIM_CoreInputs(0), 0u);
        EXPECT_EQ(QVX_RunCommand("SIM.INTerrupt 255. 1").error, "##cbf_valtoolarge");
    }

    ASSERT_EQ(QVX_RunCommand("AREA.Create SIMOUT").status, 1);
    ASSERT_EQ(QVX_RunCommand("SIM.AREA SIMOUT").status, 1);
    EXPECT_TRUE(QVX_RunCommand("SIM TMSTATUS").lines.empty());
    EXPECT_TRUE(QVX_AreaHas("ticks 0", AREA_FindByName("SIMOUT")));

    QvxCommandResult reset = QVX_RunCommand("SIM.RESet");
    EXPECT_EQ(reset.status, 1);
    EXPECT_TRUE(SIMUL_ListModels().empty());
    EXPECT_EQ(SIMUL_OutputArea(), 0);

    // The debugger's own reset does the same.
    ASSERT_EQ(Load().status, 1);
    EXPECT_EQ(QVX_RunCommand("RESet").status, 1);
    EXPECT_TRUE(SIMUL_ListModels().empty());
}

TEST_F(SimModels, FilesAModelOpens) {
    const std::string file = (TempDir() / "model.txt").string();
    ASSERT_EQ(Load("0x20000000 3 \"FILE\" \"" + file + "\"").status, 1);
    EXPECT_EQ(QVX_RunCommand("SIM TMWRITE \"hello\"").lines, std::vector<std::string>{"write 5"});
    EXPECT_EQ(QVX_RunCommand("SIM TMSEEK 3 0").lines, std::vector<std::string>{"seek 3"});
    // An origin other than 0, 1 and 2 is refused and the position stays.
    EXPECT_EQ(QVX_RunCommand("SIM TMSEEK 0 3").lines, std::vector<std::string>{"seek -1"});
    EXPECT_EQ(QVX_RunCommand("SIM TMREAD").lines, std::vector<std::string>{"read 2 [lo]"});
    EXPECT_EQ(QVX_RunCommand("SIM TMSEEK -2 2").lines, std::vector<std::string>{"seek 3"});
    // Unloading closes the file the model left open.
    SIMUL_UnloadModels(nullptr);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "hello");
}

} // namespace
