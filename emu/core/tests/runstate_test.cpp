#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "awareness/tasks.h"
#include "emu/core/corestate.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "sym/lines.h"
#include "testing/fixture.h"
#include "trace/contexttracking.h"
#include "trace/probes/probes.h"
#include "trace/tracecore.h"

namespace {

struct TextCase {
    const char *name;
    std::function<void(EmuRunState &)> setup;
    const char *text;
    int fieldClass;
};

void Up(EmuRunState &run) {
    run.systemMode = EMU_MODE_UP;
}

void ModuleText(EmuRunState &run, const char *text) {
    std::snprintf(run.cores[0].textBuffer, sizeof run.cores[0].textBuffer, "%s", text);
    run.cores[0].stateText = run.cores[0].textBuffer;
}

bool LineStartsAt0x100(const ParAddress &, SymLine *out, int) {
    out->start.address = 0x100;
    return true;
}

void CtsPosition(char *buffer, std::size_t size) {
    std::snprintf(buffer, size, "CTS (%d.)", 12);
}

std::string StateText(int *fieldClass = nullptr) {
    char text[EMU_STATE_TEXT_SIZE];
    EMU_BuildStateText(text, fieldClass);
    return text;
}

} // namespace

class RunStateTest : public QvxClockTest {};

// First match wins: each case sets what the rule looks at and, where it matters, what a later
// rule would also match.
TEST_F(RunStateTest, StateTextFollowsItsRulesInOrder) {
    const std::vector<TextCase> cases = {
        {"thermal before disconnected",
         [](EmuRunState &r) { r.thermalOverload = r.hardwareDisconnected = true; }, "THERMAL OVERLOAD", 1},
        {"disconnected", [](EmuRunState &r) { r.hardwareDisconnected = true; }, "hardware disconnected", 1},
        {"module booting", [](EmuRunState &r) { r.moduleInitialised = false; }, "selftest", 0},
        {"virtual execution", [](EmuRunState &r) { r.virtualExecution = true; }, "VE", 1},
        {"reconstructed context",
         [](EmuRunState &) {
             CTS_Seam().shown = true;
             CTS_Seam().positionText = CtsPosition;
         },
         "CTS (12.)", 3},
        {"reverse on GDB",
         [](EmuRunState &r) {
             Up(r);
             r.reverseSteps = -3;
             EMU_SetInterfaceMode(EMU_IF_GDB);
         },
         "reverse (-3.)", 3},
        {"reverse counter without GDB",
         [](EmuRunState &r) {
             Up(r);
             r.reverseSteps = 4;
         },
         "stopped", 0},
        {"power down", [](EmuRunState &r) { r.targetPower = false; }, "power down", 1},
        {"not connected before power", [](EmuRunState &r) { r.notConnected = true, r.targetPower = false; },
         "not connected", 1},
        {"cpu power down", [](EmuRunState &r) { r.cpuPowerDown = true; }, "cpu power down", 5},
        {"cpu power down, module text with F",
         [](EmuRunState &r) {
             r.cpuPowerDown = true;
             ModuleText(r, ";Fdeep sleep");
         },
         "deep sleep", 4},
        {"mode down", [](EmuRunState &r) { r.systemMode = EMU_MODE_DOWN; }, "system down", 7},
        {"standby wake-up", [](EmuRunState &r) { r.systemMode = EMU_MODE_STANDBY_WAKE; }, "system down", 7},
        {"standby", [](EmuRunState &r) { r.systemMode = EMU_MODE_STANDBY; }, "system standby", 7},
        {"nodebug", [](EmuRunState &r) { r.systemMode = EMU_MODE_NODEBUG; }, "system nodebug", 7},
        {"prepare", [](EmuRunState &r) { r.systemMode = EMU_MODE_PREPARE; }, "system prepare", 7},
        {"prepare from standby with module text",
         [](EmuRunState &r) {
             r.systemMode = EMU_MODE_PREPARE_STANDBY;
             ModuleText(r, ";Nbooting");
         },
         "booting", 7},
        {"running",
         [](EmuRunState &r) {
             Up(r);
             r.cores[0].xrunning = 1;
         },
         "running", 2},
        {"waiting for a synchronised start",
         [](EmuRunState &r) {
             Up(r);
             r.cores[0].xrunning = 3;
         },
         "waiting for synch", 2},
        {"running with module text",
         [](EmuRunState &r) {
             Up(r);
             r.cores[0].xrunning = 1;
             ModuleText(r, "sleep");
         },
         "running (sleep)", 2},
        {"running, codes I and P",
         [](EmuRunState &r) {
             Up(r);
             r.cores[0].xrunning = 1;
             ModuleText(r, ";I;Pwaiting");
         },
         "waiting", 6},
        {"running, ;; ends the codes",
         [](EmuRunState &r) {
             Up(r);
             r.cores[0].xrunning = 1;
             ModuleText(r, ";O;;x");
         },
         "running (;x)", 5},
        {"stopped with module text before spot",
         [](EmuRunState &r) {
             Up(r);
             r.spot = true;
             ModuleText(r, "HALTED");
         },
         "HALTED", 0},
        {"spotted before stepping",
         [](EmuRunState &r) {
             Up(r);
             r.spot = true;
             r.stepping = 2;
         },
         "spotted", 6},
        {"stepping",
         [](EmuRunState &r) {
             Up(r);
             r.stepping = 2;
         },
         "stepping", 6},
        {"going",
         [](EmuRunState &r) {
             Up(r);
             r.stepping = 1;
         },
         "going", 6},
        {"stop message with class",
         [](EmuRunState &r) {
             Up(r);
             std::strcpy(r.stopMessage, "\x01"
                                        "bus error");
             r.stopReasonFlags[0] = 1;
         },
         "bus error", 1},
        {"stop message without class",
         [](EmuRunState &r) {
             Up(r);
             std::strcpy(r.stopMessage, "watchdog");
         },
         "watchdog", 0},
        {"by inexact breakpoint",
         [](EmuRunState &r) {
             Up(r);
             r.stopReasonFlags[0] = 1 | 0x40 | 1u << 13;
         },
         "stopped by inexact breakpoint", 0},
        {"by breakpoint",
         [](EmuRunState &r) {
             Up(r);
             r.stopReasonFlags[0] = 1 | 1u << 13;
         },
         "stopped by breakpoint", 0},
        {"at inexact breakpoint",
         [](EmuRunState &r) {
             Up(r);
             r.stopReasonFlags[0] = 1 | 0x1000;
         },
         "stopped at inexact breakpoint", 0},
        {"at breakpoint",
         [](EmuRunState &r) {
             Up(r);
             r.stopReasonFlags[0] = 1;
         },
         "stopped at breakpoint", 0},
        {"by inexact r/w breakpoint",
         [](EmuRunState &r) {
             Up(r);
             r.stopReasonFlags[0] = 2 | 0x10 | 1u << 13;
         },
         "stopped by inexact r/w breakpoint", 0},
        {"by r/w breakpoint",
         [](EmuRunState &r) {
             Up(r);
             r.stopReasonFlags[0] = 2 | 1u << 13;
         },
         "stopped by r/w breakpoint", 0},
        {"at inexact r/w breakpoint",
         [](EmuRunState &r) {
             Up(r);
             r.stopReasonFlags[0] = 2 | 0x20;
         },
         "stopped at inexact r/w breakpoint", 0},
        {"at r/w breakpoint",
         [](EmuRunState &r) {
             Up(r);
             r.stopReasonFlags[0] = 2;
         },
         "stopped at r/w breakpoint", 0},
        {"system ready",
         [](EmuRunState &r) {
             Up(r);
             r.systemReady = true;
         },
         "system ready", 0},
        {"inside a line in HLL mode",
         [](EmuRunState &r) {
             Up(r);
             r.debugMode = 2;
             EMU_LiveContext(0).values.valid = true;
             EMU_LiveContext(0).pc.address = 0x104;
             SYM_LineSeam().findLineAtAddress = LineStartsAt0x100;
         },
         "stopped (inside line)", 0},
        {"at the start of a line",
         [](EmuRunState &r) {
             Up(r);
             r.debugMode = 2;
             EMU_LiveContext(0).values.valid = true;
             EMU_LiveContext(0).pc.address = 0x100;
             SYM_LineSeam().findLineAtAddress = LineStartsAt0x100;
         },
         "stopped", 0},
        {"inside a line in mixed mode",
         [](EmuRunState &r) {
             Up(r);
             r.debugMode = 1;
             EMU_LiveContext(0).values.valid = true;
             EMU_LiveContext(0).pc.address = 0x104;
             SYM_LineSeam().findLineAtAddress = LineStartsAt0x100;
         },
         "stopped", 0},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        c.setup(EMU_Run());
        int fieldClass = -1;
        EXPECT_EQ(StateText(&fieldClass), c.text);
        EXPECT_EQ(fieldClass, c.fieldClass);
    }
}

// The module may send as many characters as the buffer holds: the text ends at the buffer.
TEST_F(RunStateTest, ModuleTextFillingItsBufferIsCutThere) {
    EmuRunState &run = EMU_Run();
    Up(run);
    run.cores[0].xrunning = 1;
    std::memset(run.cores[0].textBuffer, 'a', sizeof run.cores[0].textBuffer);
    run.cores[0].stateText = run.cores[0].textBuffer;
    EXPECT_EQ(StateText(), "running (" + std::string(32, 'a') + ")");
    EXPECT_TRUE(EMU_BuildStateText(nullptr, nullptr));
}

namespace {

std::vector<EmuStateLineField> Build(int mode = 0) {
    std::vector<EmuStateLineField> fields(EMU_STATELINE_MAX_FIELDS);
    fields.resize(EMU_StateLineBuild(fields.data(), mode));
    return fields;
}

std::vector<std::string> Texts(const std::vector<EmuStateLineField> &fields) {
    std::vector<std::string> texts;
    for (const EmuStateLineField &f : fields)
        texts.push_back(f.text);
    return texts;
}

int CoreLabelC(char *buffer, int index, int) {
    return std::sprintf(buffer, "C%d", index);
}

} // namespace

TEST_F(RunStateTest, StateLineFieldsWidthsAndCoreField) {
    Up(EMU_Run());
    const std::vector<EmuStateLineField> one = Build();
    const std::string state = "stopped" + std::string(41, ' ');
    EXPECT_EQ(Texts(one), (std::vector<std::string>{state, "   ", " ", "   ", "     ", "MIX ", "UP"}));
    const std::vector<std::uint32_t> widths = {
        48 | 24u << 16, 3 | 1u << 16, 1, 3 | 1u << 16, 5, 4 | 3u << 16, 2};
    for (std::size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(one[i].width, widths[i]) << i;

    SYS_ConfigSeam().coreNames = {"a", "b"};
    EMU_RegisterAccessSeam().formatCoreLabel = CoreLabelC;
    EMU_Run().currentCore = 1;
    std::vector<EmuStateLineField> two = Build();
    ASSERT_EQ(two.size(), one.size() + 1);
    EXPECT_STREQ(two[0].text, "C1");
    EXPECT_EQ(two[0].width, 2u);
    EXPECT_EQ(two[0].fieldClass, 0);
    EMU_Run().cores[0].eventWord = 4;
    EXPECT_EQ(Build()[0].fieldClass, 9);
}

TEST_F(RunStateTest, TraceStateFieldFollowsMethodAndRunState) {
    struct Case {
        int method;
        bool running;
        const char *text;
        int fieldClass;
    };
    const Case cases[] = {
        {TRACE_STATE_OFF, true, "OFF", 0},
        {TRACE_STATE_OFF, false, "   ", 0},
        {TRACE_STATE_ARM, true, "   ", 0},
        {TRACE_STATE_ARM, false, "ARM", 2},
        {2, false, "BRK", 5},
        {3, true, "TRG", 9},
        {4, false, "DIS", 7},
        {5, false, "DIS", 7},
        {7, false, "DIS", 7},
        {8, false, "SPY", 6},
        {6, false, "X  ", 1},
        {9, false, "X  ", 1},
    };
    Up(EMU_Run());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << (c.running ? " running" : " stopped"));
        TRACE_CoreSeam().methodState = c.method;
        EMU_Run().cores[0].xrunning = c.running;
        const EmuStateLineField field = Build()[1];
        EXPECT_STREQ(field.text, c.text);
        EXPECT_EQ(field.fieldClass, c.fieldClass);
    }
    // While the module boots neither the trace state nor the debug mode is shown.
    EMU_Run().moduleInitialised = false;
    const std::vector<EmuStateLineField> booting = Build();
    EXPECT_STREQ(booting[1].text, "   ");
    EXPECT_STREQ(booting[5].text, "    ");
}

TEST_F(RunStateTest, ModeMonitorLockAndDebugModeFields) {
    struct Case {
        int systemMode, debugMode;
        bool monitorPresent, monitorRunning, lock, reset;
        const char *mode, *debug, *monitor, *lockReset;
        int monitorClass, lockClass;
    };
    const Case cases[] = {
        {EMU_MODE_UP, 0, false, false, false, false, "UP", "ASM ", " ", "     ", 0, 0},
        {EMU_MODE_STANDBY, 2, true, false, false, true, "SB", "HLL ", "M", "reset", 0, 1},
        {EMU_MODE_DOWN, 5, true, true, true, true, "  ", "FAST", "M", "lock ", 2, 1},
        {EMU_MODE_PREPARE, 3, false, false, false, false, "PR", "----", " ", "     ", 0, 0},
        {10, 1, false, false, false, false, "XX", "MIX ", " ", "     ", 0, 0},
        {16, 1, false, false, false, false, "PR", "MIX ", " ", "     ", 0, 0},
        {99, 1, false, false, false, false, "XX", "MIX ", " ", "     ", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.systemMode);
        EmuRunState &run = EMU_Run();
        run.systemMode = c.systemMode;
        run.debugMode = c.debugMode;
        run.monitorPresent = c.monitorPresent;
        run.monitorRunning = c.monitorRunning;
        run.lockSetting = c.lock;
        run.resetLine = c.reset;
        const std::vector<EmuStateLineField> f = Build();
        EXPECT_STREQ(f[6].text, c.mode);
        EXPECT_STREQ(f[5].text, c.debug);
        EXPECT_STREQ(f[2].text, c.monitor);
        EXPECT_EQ(f[2].fieldClass, c.monitorClass);
        EXPECT_STREQ(f[4].text, c.lockReset);
        EXPECT_EQ(f[4].fieldClass, c.lockClass);
    }
}

TEST_F(RunStateTest, ActivityFieldFadesOverOneSecond) {
    EmuRunState &run = EMU_Run();
    Up(run);
    const std::uint32_t now = EMU_TimeNowMs();
    run.spotUntilMs = now + 1000;
    run.runIndicatorUntilMs = now + 1500;
    EXPECT_STREQ(Build()[3].text, "S  ");
    EXPECT_EQ(Build()[3].fieldClass, 26);
    AdvanceMs(420);
    EXPECT_EQ(Build()[3].fieldClass, 16 + 6);
    AdvanceMs(600);
    EXPECT_STREQ(Build()[3].text, "RUN");
    EXPECT_EQ(Build()[3].fieldClass, 32 + 5);
    AdvanceMs(500);
    EXPECT_STREQ(Build()[3].text, "   ");
    EXPECT_EQ(Build()[3].fieldClass, 0);
    run.eventIndicatorUntilMs = EMU_TimeNowMs() + 300;
    EXPECT_STREQ(Build()[3].text, "I  ");

    const std::uint32_t t = EMU_TimeNowMs();
    const std::pair<std::int32_t, int> countdowns[] = {{-1, 0}, {0, 0},     {49, 0},
                                                       {50, 1}, {1000, 10}, {5000, 10}};
    for (const auto &[offset, tenths] : countdowns)
        EXPECT_EQ(EMU_CountdownTenths(t + static_cast<std::uint32_t>(offset)), tenths) << offset;
}

namespace {

int g_taskKind = 0;
int TaskText(char *buffer, const RegisterBlock &) {
    std::strcpy(buffer, "idle_task");
    return g_taskKind;
}

} // namespace

TEST_F(RunStateTest, TaskFieldWhileAwarenessIsActiveAndReusedInModeOne) {
    Up(EMU_Run());
    EXPECT_EQ(Build().size(), 7u);
    TASK_AwarenessSeam().active = true;
    TASK_AwarenessSeam().contextLocationText = TaskText;
    const std::pair<int, int> kinds[] = {{0, 0}, {2, 1}, {3, 7}};
    for (const auto &[kind, fieldClass] : kinds) {
        g_taskKind = kind;
        const std::vector<EmuStateLineField> f = Build();
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(f[0].text, "idle_task" + std::string(23, ' '));
        EXPECT_EQ(f[0].width, 32u);
        EXPECT_EQ(f[0].fieldClass, fieldClass) << kind;
    }
    EMU_LiveContext(0).viewKind = REG_VIEW_TASK;
    EXPECT_EQ(Build()[0].fieldClass, 8);
    // Mode 1 keeps the last task text; mode 2 keeps the last state text.
    TASK_AwarenessSeam().contextLocationText = nullptr;
    EXPECT_STREQ(Build(1)[0].text, ("idle_task" + std::string(23, ' ')).c_str());
    EMU_Run().cores[0].xrunning = 1;
    EXPECT_EQ(std::string(Build(2)[1].text).substr(0, 8), "stopped ");
    EXPECT_EQ(std::string(Build(0)[1].text).substr(0, 8), "running ");
}

TEST_F(RunStateTest, SetCoreRunningReportsStartAndStopEventsOnlyWhenUp) {
    struct Case {
        int mode;
        int before;
        bool running;
        int source;
        int result;
    };
    const Case cases[] = {
        {EMU_MODE_UP, 0, true, 1, 1},      {EMU_MODE_UP, 1, false, 1, 2},
        {EMU_MODE_PREPARE, 0, true, 1, 0}, {EMU_MODE_UP, 1, true, 1, 0},
        {EMU_MODE_UP, 0, true, 0, 0},      {EMU_MODE_PREPARE_STANDBY, 1, false, 1, 0},
    };
    for (const Case &c : cases) {
        EmuRunState &run = EMU_Run();
        run.systemMode = c.mode;
        run.cores[0].xrunning = c.before;
        EXPECT_EQ(EMU_SetCoreRunning(0, c.running, c.source), c.result) << c.mode << " " << c.before;
        EXPECT_EQ(run.cores[0].xrunning, c.running ? 1 : 0);
    }
    EXPECT_EQ(EMU_SetCoreRunning(EMU_MAX_CORES, true, 1), 0);
    EXPECT_EQ(EMU_SetCoreRunning(-1, true, 1), 0);

    SYS_ConfigSeam().coreNames = {"a", "b", "c"};
    EmuRunState &run = EMU_Run();
    run.cores[0].xrunning = 1;
    run.cores[1].stateText = "x";
    run.cores[2].eventWord = 5;
    run.lastStoppedCore = 2;
    EXPECT_EQ(EMU_SetAllCoresRunning(true), 1);
    EXPECT_EQ(run.cores[1].stateText, nullptr);
    EXPECT_EQ(run.cores[2].eventWord, 0u);
    EXPECT_EQ(run.lastStoppedCore, -1);
    EXPECT_TRUE(run.someCoreRunning);
    EXPECT_EQ(EMU_SetAllCoresRunning(true), 0);
    run.cores[1].xrunning = 0;
    EXPECT_EQ(EMU_SetAllCoresRunning(false), 2);
    EXPECT_FALSE(run.someCoreRunning);
}

namespace {

struct FakeRegisters {
    std::vector<std::string> calls;
    int readStatus = 1;
    int writeStatus = 1;
};
FakeRegisters g_regs;

int ReadContext(int core, RegisterBlock &block, int mode) {
    g_regs.calls.push_back("context " + std::to_string(core) + " mode " + std::to_string(mode) + " current " +
                           std::to_string(EMU_Run().currentCore));
    block.values.readStatus = g_regs.readStatus;
    block.values.valid = g_regs.readStatus == 1;
    if (block.values.valid)
        block.values.regs[REG_PC] = 0x1000;
    return g_regs.readStatus;
}
int ReadSpecial(int core, RegisterBlock &) {
    g_regs.calls.push_back("special " + std::to_string(core));
    return 1;
}
int ReadBank(int core, RegisterBlock &, int bank) {
    g_regs.calls.push_back("bank " + std::to_string(core) + " " + std::to_string(bank));
    return 1;
}
int SetRegisters(const RegisterBlock &block) {
    g_regs.calls.push_back("set " + std::to_string(block.values.regs[REG_PC]));
    return g_regs.writeStatus;
}

void InstallFakeRegisters() {
    g_regs = FakeRegisters{};
    RegisterAccessSeam &seam = EMU_RegisterAccessSeam();
    seam.readContext = ReadContext;
    seam.readSpecial = ReadSpecial;
    seam.readBank = ReadBank;
    seam.setRegisters = SetRegisters;
}

} // namespace

TEST_F(RunStateTest, ReadCoreContextReadsOnlyWhatIsMissing) {
    struct Case {
        int flags;
        std::uint32_t banksPresent;
        std::vector<std::string> calls;
        int bankStatus;
    };
    const Case cases[] = {
        {0, 0x3, {"context 1 mode 0 current 1"}, REG_STATUS_NOT_READ},
        {0x100, 0x3, {"context 1 mode 3 current 1"}, REG_STATUS_NOT_READ},
        {0x2100, 0x3, {"context 1 mode 0 current 1"}, REG_STATUS_NOT_READ},
        {0x300, 0x3, {"context 1 mode 3 current 1", "special 1"}, REG_STATUS_NOT_READ},
        {0x105, 0x3, {"context 1 mode 3 current 1", "bank 1 0"}, 1},
        {0x1, 0x0, {}, REG_STATUS_NO_BANKS},
        {-1, 0x6, {"context 1 mode 0 current 1", "special 1", "bank 1 1", "bank 1 2"}, 1},
    };
    SYS_ConfigSeam().coreNames = {"a", "b"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        QVX_TestResetAll();
        SYS_ConfigSeam().coreNames = {"a", "b"};
        InstallFakeRegisters();
        EMU_LiveContext(1).banksPresent = c.banksPresent;
        EMU_ReadCoreContext(1, c.flags);
        EXPECT_EQ(g_regs.calls, c.calls);
        EXPECT_EQ(EMU_LiveContext(1).bankStatus, c.bankStatus);
        EXPECT_EQ(EMU_Run().currentCore, 0);
    }
    // What was read is not read again.
    g_regs.calls.clear();
    EMU_ReadCoreContext(1, -1);
    EXPECT_TRUE(g_regs.calls.empty());
    // A core beyond the configured count is not read.
    EMU_ReadCoreContext(5, 0);
    EXPECT_TRUE(g_regs.calls.empty());
}

TEST_F(RunStateTest, ContextSelectionValidityAndResetOfCoreStates) {
    InstallFakeRegisters();
    EXPECT_EQ(EMU_SelectCurrentCoreContext(true), 0);
    EXPECT_FALSE(EMU_Run().windowUpdate);

    RegisterBlock frame = EMU_LiveContext(0);
    frame.frameLevel = 2;
    EMU_SetActiveContext(&frame);
    CTS_Seam().shown = true;
    EMU_Run().virtualExecution = true;
    EXPECT_EQ(EMU_SelectCurrentCoreContext(true), 1);
    EXPECT_EQ(&EMU_ActiveContext(), &EMU_LiveContext(0));
    EXPECT_FALSE(CTS_Seam().shown);
    EXPECT_FALSE(EMU_Run().virtualExecution);
    EXPECT_TRUE(EMU_Run().windowUpdate);

    g_regs.readStatus = 0x31;
    EXPECT_EQ(EMU_ContextValidOrError(), 0x31);
    EXPECT_EQ(EMU_TargetStatus().code, 0x31);
    g_regs.readStatus = 1;
    EXPECT_EQ(EMU_ContextValidOrError(), 1);
    EXPECT_TRUE(EMU_LiveContext(0).values.valid);

    EMU_LiveContext(0).banksRead = 3;
    EMU_LiveContext(0).stateWords[1] = 7;
    EMU_Run().cores[0].eventWord = 1;
    EMU_ResetCoreStates();
    const RegisterBlock &reset = EMU_LiveContext(0);
    EXPECT_FALSE(reset.values.valid);
    EXPECT_EQ(reset.values.readStatus, REG_STATUS_NOT_READ);
    EXPECT_EQ(reset.special.specialReadStatus, REG_STATUS_NOT_READ);
    EXPECT_EQ(reset.bankStatus, REG_STATUS_NOT_READ);
    EXPECT_EQ(reset.banksRead, 0u);
    EXPECT_EQ(reset.pc.address, 0xFFFFFFFFu);
    EXPECT_EQ(reset.pc.access, 0x00FFFFFFu);
    EXPECT_EQ(reset.stateWords[1], 0);
    EXPECT_EQ(EMU_Run().cores[0].eventWord, 0u);
}

TEST_F(RunStateTest, ResizeKeepsTheCoresAndResetInvalidatesEveryCore) {
    SYS_ConfigSeam().coreNames = {"a"};
    EMU_ResizeRegisterBlocks();
    RegisterBlock &first = EMU_LiveContext(0);
    first.values.regs[5] = 0x55;
    first.values.valid = 1;
    first.values.readStatus = 1;
    first.values.extraCapacity = 8; // forces the table to be rebuilt without extra buffers
    first.values.extra.assign(8, 1);

    SYS_ConfigSeam().coreNames = {"a", "b"};
    EXPECT_EQ(&EMU_ResizeRegisterBlocks(), &EMU_LiveContext(0));
    EXPECT_EQ(first.values.regs[5], 0x55u);
    EXPECT_EQ(first.values.readStatus, 1);
    EXPECT_EQ(first.values.extraCapacity, 0u);
    EXPECT_TRUE(first.values.extra.empty());
    EXPECT_FALSE(EMU_LiveContext(1).values.valid);
    for (int core = 0; core < 2; ++core) {
        EXPECT_EQ(EMU_LiveContext(core).kind, REG_KIND_LIVE);
        EXPECT_EQ(EMU_LiveContext(core).coreIndex, core);
        EXPECT_EQ(EMU_LiveContext(core).status.regs[REG_PC], 0xFFFFFFFFu);
        EXPECT_EQ(EMU_TraceGoContext(core).kind, REG_KIND_TRACEGO);
        EXPECT_EQ(EMU_TraceGoContext(core).coreIndex, core);
    }

    EMU_LiveContext(1).values.valid = 1;
    EMU_LiveContext(1).values.taskKnown = 1;
    EMU_LiveContext(1).values.fpuReadStatus = 1;
    EMU_LiveContext(1).values.vmActive = 1;
    EMU_ResetCoreStates();
    for (int core = 0; core < 2; ++core) {
        const RegisterPart &v = EMU_LiveContext(core).values;
        EXPECT_EQ(v.valid, 0);
        EXPECT_EQ(v.readStatus, REG_READ_INVALIDATED);
        EXPECT_EQ(v.taskKnown, 4);
        EXPECT_EQ(v.taskMagicLow, REG_TASK_MAGIC_NONE_LOW);
        EXPECT_EQ(v.taskMagicHigh, REG_TASK_MAGIC_NONE_HIGH);
        EXPECT_EQ(v.fpuReadStatus, REG_READ_INVALIDATED);
        EXPECT_EQ(v.extraReadStatus, REG_READ_INVALIDATED);
        EXPECT_EQ(v.vmActive, 0);
        EXPECT_FALSE(EMU_Run().cores[core].known);
    }
    EXPECT_EQ(EMU_LiveContext(0).values.regs[5], 0x55u); // invalidated, not cleared
}

TEST_F(RunStateTest, SavedContextIsWrittenBackAndKeptWhenTheWriteFails) {
    InstallFakeRegisters();
    EMU_SaveCoreContextCopy();
    ASSERT_NE(EMU_SavedCoreContext(), nullptr);
    EXPECT_EQ(EMU_SavedCoreContext()->kind, REG_KIND_SAVED);
    EXPECT_EQ(EMU_SavedCoreContext()->values.regs[REG_PC], 0x1000u);

    g_regs.calls.clear();
    g_regs.writeStatus = 0x22;
    EXPECT_EQ(EMU_RestoreCoreContextCopy(), 0x22);
    EXPECT_EQ(g_regs.calls, (std::vector<std::string>{"set 4096"}));
    ASSERT_NE(EMU_SavedCoreContext(), nullptr);
    EXPECT_EQ(EMU_SavedCoreContext()->values.regs[REG_PC], 0x1000u);

    g_regs.calls.clear();
    g_regs.writeStatus = 1;
    EXPECT_EQ(EMU_RestoreCoreContextCopy(), 1);
    EXPECT_EQ(g_regs.calls,
              (std::vector<std::string>{"set 4096", "context 0 mode 0 current 0", "special 0"}));
}

namespace {

int LoadTask(RegisterBlock &context, std::uint64_t task, std::uint64_t) {
    if (task == 0)
        return 0x30;
    context.coreIndex = static_cast<int>(task) - 1;
    return 1;
}

} // namespace

TEST_F(RunStateTest, TaskContextBecomesATaskViewOrSwitchesTheCore) {
    EXPECT_EQ(EMU_EnterTaskContext(1, 0), 6); // no awareness layer: nothing to load
    TASK_AwarenessSeam().loadRegisters = LoadTask;
    SYS_ConfigSeam().coreNames = {"a", "b"};
    EXPECT_EQ(EMU_EnterTaskContext(0, 0), 0x30);
    EXPECT_EQ(&EMU_ActiveContext(), &EMU_LiveContext(0));

    EXPECT_EQ(EMU_EnterTaskContext(1, 0), 1); // the task runs on the current core
    EXPECT_EQ(EMU_ActiveContext().viewKind, REG_VIEW_TASK);
    EXPECT_NE(&EMU_ActiveContext(), &EMU_LiveContext(0));
    EXPECT_TRUE(EMU_Run().windowUpdate);

    EMU_SelectCurrentCoreContext(false);
    EXPECT_EQ(EMU_EnterTaskContext(2, 0), 1); // the task's core becomes current
    EXPECT_EQ(EMU_Run().currentCore, 1);
    EXPECT_EQ(&EMU_ActiveContext(), &EMU_LiveContext(1));
}

namespace {

int Symbolic(char *buffer, std::size_t length, const ParAddress &address) {
    return std::snprintf(buffer, length, "\\\\demo\\main+0x%X",
                         static_cast<unsigned>(address.address - 0x1000));
}
bool ModulePc(int, ParAddress *pc) {
    pc->address = 0x2000;
    return true;
}

std::string Location(int *fieldClass = nullptr) {
    char text[256];
    int cls = -1;
    if (!EMU_StateLineLocationText(text, sizeof text, &cls))
        return "<none>";
    if (fieldClass)
        *fieldClass = cls;
    return text;
}

} // namespace

TEST_F(RunStateTest, StateLineLocationShowsTheProgramCounterAndTheContextMarks) {
    SYM_LineSeam().formatAddressSymbolic = Symbolic;
    EXPECT_EQ(Location(), "<none>"); // no registers, system down
    EMU_RegisterAccessSeam().modulePc = ModulePc;
    EXPECT_EQ(Location(), "<none>");
    Up(EMU_Run());
    EXPECT_NE(Location().find("  \\\\demo\\main+0x1000"), std::string::npos);

    RegisterBlock &live = EMU_LiveContext(0);
    live.values.valid = true;
    live.pc.address = 0x1010;
    int fieldClass = -1;
    const std::string plain = Location(&fieldClass);
    EXPECT_NE(plain.find("  \\\\demo\\main+0x10"), std::string::npos) << plain;
    EXPECT_EQ(fieldClass, 0);
    live.pendingRead = 3;
    EXPECT_EQ(Location(), "<none>");
    live.pendingRead = -1;

    struct Case {
        int kind, viewKind, frameLevel;
        const char *mark;
        int fieldClass;
    };
    const Case cases[] = {
        {REG_KIND_RECONSTRUCTED, 0, 0, " (CTS)", 3},     {REG_KIND_VIRTUAL, 0, 0, " (VE)", 1},
        {REG_KIND_SKIPPED, 0, 0, " (skipped)", 8},       {REG_KIND_TEMPORARY, 0, 0, " (Temporary)", 8},
        {REG_KIND_GUEST, 0, 0, " (Guest)", 8},           {REG_KIND_LIVE, REG_VIEW_GUEST, 0, " (Guest)", 8},
        {REG_KIND_LIVE, REG_VIEW_TASK, 0, " (task)", 8}, {REG_KIND_LIVE, 0, 2, " (2)", 8},
    };
    for (const Case &c : cases) {
        RegisterBlock view = live;
        view.kind = c.kind;
        view.viewKind = c.viewKind;
        view.frameLevel = c.frameLevel;
        EMU_SetActiveContext(&view);
        EXPECT_EQ(Location(&fieldClass), plain + c.mark);
        EXPECT_EQ(fieldClass, c.fieldClass) << c.mark;
    }
    EMU_SetActiveContext(nullptr);
    EMU_Run().hardwareDisconnected = true;
    Location(&fieldClass);
    EXPECT_EQ(fieldClass, 1);
}

namespace {

std::vector<std::string> g_published;
int g_instance = 0;
const char *g_instanceName = nullptr;
bool g_ownTitle = false;

} // namespace

TEST_F(RunStateTest, MainTitleNamesFamilyAndInstance) {
    g_published.clear();
    EMU_SetTitleSources({.instanceNumber = [] { return g_instance; },
                         .instanceName = [] { return g_instanceName; },
                         .screenHasOwnTitle = [] { return g_ownTitle; },
                         .publishTitle = [](const char *t) { g_published.push_back(t); }});
    EMU_UpdateTitleAndClients();
    EXPECT_STREQ(EMU_MainTitle(), "");
    EXPECT_TRUE(g_published.empty());

    EMU_SetCpuFamilyNios();
    struct Case {
        int number;
        const char *name;
        const char *title;
    };
    const Case cases[] = {
        {0, nullptr, "QUORVEX Korrinth for Nios II"},
        {105, nullptr, "QUORVEX Korrinth for Nios II #5"},
        {3, "left", "QUORVEX Korrinth for Nios II: left"},
    };
    for (const Case &c : cases) {
        g_instance = c.number;
        g_instanceName = c.name;
        EMU_UpdateTitleAndClients();
        EXPECT_STREQ(EMU_MainTitle(), c.title);
        EXPECT_EQ(g_published.back(), c.title);
    }
    EMU_SuppressTitleUpdates(true);
    g_instanceName = "right";
    EMU_UpdateTitleAndClients();
    EXPECT_EQ(g_published.size(), 3u);
}

TEST_F(RunStateTest, StartErrorTextIsCutAndTerminated) {
    EMU_StartErrorText("nothing registered");
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EMU_SetStartErrorBuffer(buffer, sizeof buffer);
    EMU_StartErrorText("cable not connected");
    EXPECT_STREQ(buffer, "cable n");
}

TEST_F(RunStateTest, StateFunctionsAnswerFromTheRunState) {
    EmuRunState &run = EMU_Run();
    Up(run);
    auto print = [](const char *expression) {
        const QvxCommandResult r = QVX_RunCommand(std::string("PRINT ") + expression);
        EXPECT_EQ(r.error, "") << expression;
        if (r.lines.empty())
            return std::string("<none>");
        std::string line = r.lines.back();
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    };
    EXPECT_EQ(print("STATE.TARGET()"), "stopped");
    EXPECT_EQ(print("STATE.RUN()"), "FALSE");
    run.stateChanged = false;
    run.stepping = 1;
    EXPECT_EQ(print("RUN()"), "TRUE");
    EXPECT_TRUE(run.stateChanged);
    run.stepping = 0;
    run.cores[0].xrunning = 1;
    EXPECT_EQ(print("STATE.RUN()"), "TRUE");
    EXPECT_EQ(print("STATE.TARGET()"), "running");
    EXPECT_EQ(print("STATE.POWER()"), "TRUE");
    run.targetPower = false;
    EXPECT_EQ(print("STATE.POWER()"), "FALSE");
    EXPECT_EQ(print("STATE.RESET()"), "FALSE");
    run.resetLine = true;
    EXPECT_EQ(print("STATE.RESET()"), "TRUE");
    EXPECT_EQ(print("STATE.MONITOR.RUN()"), "FALSE");
    run.monitorRunning = true;
    EXPECT_EQ(print("STATE.MONITOR.RUN()"), "TRUE");

    run.cores[0].stateText = "HALTED";
    EXPECT_EQ(print("STATE.HALT()"), "FALSE");
    EMU_SetInterfaceMode(EMU_IF_MCD);
    EXPECT_EQ(print("STATE.HALT()"), "TRUE");
}

namespace {

std::vector<std::string> g_menus;
void PresentMenu(const EmuFieldMenu &menu) {
    std::string text = menu.title;
    for (int i = 0; i < 3; ++i)
        text += std::string(" ") + (i == menu.checked ? "*" : "") + menu.labels[i] + "=" + menu.commands[i];
    g_menus.push_back(text);
}

} // namespace

TEST_F(RunStateTest, FieldMenusCheckTheCurrentModeAndTraceState) {
    g_menus.clear();
    EMU_SetFieldMenuPresenter(PresentMenu);
    Up(EMU_Run());
    const std::vector<EmuStateLineField> fields = Build();
    ASSERT_NE(fields[1].click, nullptr);
    ASSERT_NE(fields[5].click, nullptr);
    const std::pair<int, const char *> modes[] = {
        {0, "Mode *Asm=Mode.Asm Mix=Mode.Mix Hll=Mode.Hll"},
        {2, "Mode Asm=Mode.Asm Mix=Mode.Mix *Hll=Mode.Hll"},
        {6, "Mode Asm=Mode.Asm Mix=Mode.Mix Hll=Mode.Hll"},
    };
    for (const auto &[mode, menu] : modes) {
        EMU_Run().debugMode = mode;
        fields[5].click(EMU_FIELD_EVENT_MENU);
        EXPECT_EQ(g_menus.back(), menu);
    }
    const std::pair<int, const char *> states[] = {
        {TRACE_STATE_OFF, "Trace DISable=Trace.DISable *OFF=Trace.OFF ARM=Trace.ARM"},
        {TRACE_STATE_ARM, "Trace DISable=Trace.DISable OFF=Trace.OFF *ARM=Trace.ARM"},
        {TRACE_STATE_DISABLED, "Trace *DISable=Trace.DISable OFF=Trace.OFF ARM=Trace.ARM"},
        {TRACE_STATE_SPY, "Trace DISable=Trace.DISable OFF=Trace.OFF ARM=Trace.ARM"},
    };
    for (const auto &[state, menu] : states) {
        TRACE_CoreSeam().methodState = state;
        fields[1].click(EMU_FIELD_EVENT_MENU);
        EXPECT_EQ(g_menus.back(), menu);
    }
    // Other event kinds show help, not a menu.
    const std::size_t shown = g_menus.size();
    fields[1].click(0);
    fields[5].click(2);
    EXPECT_EQ(g_menus.size(), shown);
}

namespace {

bool InFunctionAt0x1000(const ParAddress &address, const ParAddress &function) {
    return function.address == 0x1000 && address.address >= 0x1000 && address.address < 0x1100;
}
bool CounterTime(std::int64_t *microseconds) {
    *microseconds = 3;
    return true;
}

} // namespace

TEST_F(RunStateTest, MenuEntryNeedsTheProgramCounterOutsideTheFunction) {
    SYM_LineSeam().inSameFunction = InFunctionAt0x1000;
    EMU_SetContextMenuAddress(ParAddress{0x1000, 0, 0});
    RegisterBlock &live = EMU_LiveContext(0);
    live.pc.address = 0x1040;
    EXPECT_EQ(EMU_MenuEntryPcInFunction() & 0x80, 0x80u); // registers not read: nothing known
    live.values.valid = true;
    EXPECT_EQ(EMU_MenuEntryPcInFunction() & 0x80, 0u);
    live.frameSelected = true;
    live.framePc.address = 0x2000; // the selected frame's program counter counts
    EXPECT_EQ(EMU_MenuEntryPcInFunction() & 0x80, 0x80u);
}

TEST_F(RunStateTest, TimeZeroTakesTheEventCounterWhileItSuppliesTheTime) {
    auto zero = [] {
        const QvxCommandResult r = QVX_RunCommand("PRINT TIME.ZERO()");
        EXPECT_EQ(r.error, "");
        return r.lines.empty() ? std::string("<none>") : r.lines.back();
    };
    EXPECT_EQ(zero(), "0.000000000s");
    QL_ProbeSeam().eventCounterTimeUs = CounterTime;
    EXPECT_EQ(zero(), "0.000003000s");
}
