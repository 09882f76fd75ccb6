#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/device.h"
#include "cmd/execute.h"
#include "emu/connmode.h"
#include "emu/core/corestate.h"
#include "emu/core/init.h"
#include "emu/core/layers.h"
#include "emu/core/start.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/file/path.h"
#include "host/loophooks.h"
#include "host/mainloop.h"
#include "remote/devevents.h"
#include "testing/fixture.h"
#include "testing/logcapture.h"
#include "trace/list/track.h"

namespace {

int Ok(std::intptr_t) {
    return 1;
}

// Stand-ins for the command groups the back end decides about; entered in the root table once.
CBF_entry backEndGroups[] = {
    {CBF_TYPECOMMAND, "LOADRBF", "LOADRBF", "LOADRBF", 0, Ok, nullptr, nullptr},
    {CBF_TYPECOMMAND, "GDB", "GDB", "GDB", 0, Ok, nullptr, nullptr},
    {CBF_TYPECOMMAND, "VE", "VE", "VE", 0, Ok, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

bool Locked(const char *group) {
    return CBF_GetEntryLockState(backEndGroups, group) != 0;
}

void AcceptMode(int mode, const char *name) {
    char error[256] = {};
    ASSERT_TRUE(EMU_AcceptConnectionMode(mode, name, "", error, sizeof error)) << error;
}

class InitTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        CBF_RegisterRootTable(backEndGroups);
        for (const char *group : {"LOADRBF", "GDB", "VE"})
            CBF_SetEntryLocked(backEndGroups, group, false);
    }
    char error[256] = "stale";
};

TEST_F(InitTest, BackEndLocksTheGroupsItCannotServe) {
    // The start of the debugger chooses the back end by the connection mode (0: none accepted,
    // the debugger stays disabled).
    struct Case {
        int mode;
        const char *name;
        std::uint32_t flags;
        bool loadrbf, gdb, ve;
    } cases[] = {
        {10, "VIEWER", EMU_IF_NO_HARDWARE, true, true, true},
        {8, "SIM", EMU_IF_SIMULATOR, true, true, false},
        {22, "GDB", EMU_IF_GDB, true, false, false},
        {6, "ICD", EMU_IF_PIPELINED, false, true, false},
        {34, "MCISERVER", EMU_IF_MCI, false, true, false},
        {0, "", EMU_IF_DISABLED, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        if (c.mode)
            AcceptMode(c.mode, c.name);
        EXPECT_EQ(EMU_Init(error, sizeof error), 1);
        EXPECT_EQ(error[0], 0) << error;
        EXPECT_EQ(EMU_InitPhase(), 4);
        EXPECT_EQ(EMU_InterfaceFlags(), c.flags);
        EXPECT_EQ(Locked("LOADRBF"), c.loadrbf);
        EXPECT_EQ(Locked("GDB"), c.gdb);
        EXPECT_EQ(Locked("VE"), c.ve);
    }
}

TEST_F(InitTest, InstanceWithoutDebuggerStopsAfterTheTitleAndExitDoesNothing) {
    AcceptMode(7, "INTERACTIVECONNECTION");
    EMU_SetInterfaceMode(EMU_IF_NO_HARDWARE);
    MMU_TargetMemorySeam().pcAccess = 0x77;
    EXPECT_EQ(EMU_Init(error, sizeof error), 1);
    EXPECT_EQ(EMU_InitPhase(), 0);
    EXPECT_TRUE(CBF_DebuggerDevice()->noDebugger);
    EXPECT_FALSE(Locked("VE"));
    EXPECT_EQ(MMU_TargetMemorySeam().pcAccess, 0x77u);
    EMU_Exit();
    EXPECT_EQ(EMU_InitPhase(), 0);
}

TEST_F(InitTest, InitialisationForgetsTheCoresRunStates) {
    EmuRunState &run = EMU_Run();
    run.cores[0].xrunning = 1;
    run.cores[0].known = true;
    run.cores[0].stateText = "running";
    run.cores[5].runningConfirmed = true;
    run.someCoreRunning = true;
    run.lastStoppedCore = 2;
    ASSERT_EQ(EMU_Init(error, sizeof error), 1);
    EXPECT_EQ(run.cores[0].xrunning, 0);
    EXPECT_FALSE(run.cores[0].known);
    EXPECT_EQ(run.cores[0].stateText, nullptr);
    EXPECT_FALSE(run.cores[5].runningConfirmed);
    EXPECT_FALSE(run.someCoreRunning);
    EXPECT_EQ(run.lastStoppedCore, -1);
}

TEST_F(InitTest, InitialisationSetsAccessClassesWidthsAndLeavesPhasesForExit) {
    struct Case {
        std::uint8_t spaceIds;
        int address, symbol;
    } cases[] = {{0, 12, 22}, {0x01, 19, 29}, {0x10, 19, 29}, {0x20, 12, 22}};
    for (const Case &c : cases) {
        SYS_ConfigSeam().spaceIdSetting = c.spaceIds;
        ASSERT_EQ(EMU_Init(error, sizeof error), 1);
        EXPECT_EQ(LIST_TrackSeam().addressColumnWidth, c.address) << int(c.spaceIds);
        EXPECT_EQ(LIST_TrackSeam().symbolColumnWidth, c.symbol) << int(c.spaceIds);
    }
    const MmuMemorySeam &registers = MMU_TargetMemorySeam();
    EXPECT_EQ(registers.pcAccess, EMU_DEFAULT_PROGRAM_ACCESS);
    EXPECT_EQ(registers.pcAttribute, 0u);
    EXPECT_EQ(registers.dataAccess, EMU_DEFAULT_DATA_ACCESS);
    EXPECT_EQ(registers.dataAttribute, 0u);
    EXPECT_EQ(CBF_GetCurrentDevice(), CBF_DebuggerDevice());
    EMU_Exit();
    EXPECT_EQ(EMU_InitPhase(), 7);
}

TEST_F(InitTest, FailingModuleInterfaceEndsTheStartWithItsText) {
    static std::vector<std::string> calls;
    calls.clear();
    EmuLayer coverage;
    coverage.name = "coverage";
    coverage.id = EMU_LAYER_GROUPS;
    coverage.start = [] { calls.push_back("create"); };
    EMU_RegisterLayer(coverage);
    EmuHookServices &services = EMU_HookServices();
    services.initModuleInterfaces = [] {
        calls.push_back("init");
        return false;
    };
    MMU_TargetMemorySeam().pcAccess = 0x77;
    EXPECT_EQ(EMU_Init(error, sizeof error), 0);
    EMU_UnregisterLayer(EMU_LAYER_GROUPS);
    EXPECT_EQ(calls, (std::vector<std::string>{"create", "init"}));
    EXPECT_EQ(EMU_InitPhase(), 2);
    // Nothing of the later steps ran.
    EXPECT_EQ(MMU_TargetMemorySeam().pcAccess, 0x77u);
}

TEST_F(InitTest, BootErrorsAreListedByNameOrNumber) {
    QvxLogCapture log;
    EMU_HookServices().bootErrors = [] {
        static const int errors[] = {20, 3, 16, 17, 0};
        return errors;
    };
    EMU_SystemStart();
    const std::string three = std::string("fcc.qvx boot error : ") + EMU_BootErrorName(3);
    const std::string sixteen = std::string("fcc.qvx boot error : ") + EMU_BootErrorName(16);
    EXPECT_TRUE(log.Has("fcc.qvx boot error : 20"));
    EXPECT_TRUE(log.Has(three));
    EXPECT_TRUE(log.Has(sixteen));
    EXPECT_TRUE(log.Has("fcc.qvx boot error : 17"));
    int reports = 0;
    for (const std::string &line : QVX_AreaLines(0))
        reports += line.find("fcc.qvx had boot errors, see area window.") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(EMU_SystemMode(), EMU_MODE_DOWN);
    EXPECT_EQ(EMU_MsgRingSize(), 1);
}

TEST_F(InitTest, SystemStartWithoutBootErrorsReportsNothing) {
    QvxLogCapture log;
    EMU_HookServices().bootErrors = [] {
        static const int none[] = {0};
        return none;
    };
    EMU_SystemStart();
    for (const std::string &line : log.Lines())
        EXPECT_EQ(line.find("boot error"), std::string::npos) << line;
    for (const std::string &line : QVX_AreaLines(0))
        EXPECT_EQ(line.find("boot errors"), std::string::npos) << line;
}

TEST_F(InitTest, BoxWithoutModulesProposesTheFirstFirmwareUpdateScriptThatExists) {
    if (EMU_ModuleScanDeviceMask() != 0x1000001)
        GTEST_SKIP() << "the module scan of this set-up reports devices";
    char error[128] = {};
    ASSERT_TRUE(EMU_AcceptConnectionMode(6, "USB", "", error, sizeof error)) << error; // a debug box
    const std::string firmware = "demo/etc/firmware/icd_firmwareupdate.kph";
    const std::string hardware = "demo/etc/hardware/icd_firmwareupdate.kph";
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> directories;
        const char *command;
    } cases[] = {
        {{}, {}, "VERSION.HARDWARE"},
        {{hardware}, {}, "CD.RUN ~~/demo/etc/hardware/icd_firmwareupdate.kph"},
        {{firmware, hardware}, {}, "CD.RUN ~~/demo/etc/firmware/icd_firmwareupdate.kph"},
        {{hardware}, {firmware}, "CD.RUN ~~/demo/etc/hardware/icd_firmwareupdate.kph"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::filesystem::path system = TempDir() / ("system" + std::to_string(n++));
        for (const std::string &file : c.files) {
            std::filesystem::create_directories((system / file).parent_path());
            std::ofstream(system / file) << "PRINT 1\n";
        }
        for (const std::string &directory : c.directories)
            std::filesystem::create_directories(system / directory);
        FILE_SetHostText(FILE_TEXT_SYSTEM, system.string().c_str());
        CBF_EditText().clear();
        EMU_SystemStart();
        EXPECT_EQ(CBF_EditText(), c.command) << n;
    }
    // The viewer has no module bus: nothing to update.
    ASSERT_TRUE(EMU_AcceptConnectionMode(11, "VIEWER", "", error, sizeof error)) << error;
    CBF_EditText().clear();
    EMU_SystemStart();
    EXPECT_EQ(CBF_EditText(), "");
}

class HookClockTest : public QvxClockTest {};

int g_lengthRequests = 0;
int g_lastLength = 0;

TEST_F(HookClockTest, KeepAliveEveryEleventhCommandAtMostEveryHalfSecondOnASharedLink) {
    g_lengthRequests = 0;
    EMU_HookServices().sendLengthRequest = [](int length) {
        ++g_lengthRequests;
        g_lastLength = length;
    };
    EmuLinkServices link;
    link.linkKind = [] { return 2; };
    EMU_SetLinkServices(link);
    for (int i = 0; i < 10; ++i)
        EMU_AfterCommand(false);
    EXPECT_EQ(g_lengthRequests, 0);
    EMU_AfterCommand(false);
    EXPECT_EQ(g_lengthRequests, 1);
    EXPECT_EQ(g_lastLength, 20);
    // The next eleventh call comes too soon.
    for (int i = 0; i < 11; ++i)
        EMU_AfterCommand(false);
    EXPECT_EQ(g_lengthRequests, 1);
    AdvanceMs(500);
    for (int i = 0; i < 11; ++i)
        EMU_AfterCommand(false);
    EXPECT_EQ(g_lengthRequests, 2);

    // A link that is not shared gets no length request.
    link.linkKind = [] { return 1; };
    EMU_SetLinkServices(link);
    AdvanceMs(500);
    for (int i = 0; i < 11; ++i)
        EMU_AfterCommand(false);
    EXPECT_EQ(g_lengthRequests, 2);
}

std::vector<std::string> g_calls;

// The program's wiring: commands end in the after-command hook, turns run the per-turn hook,
// device events reach the device-event hook and the test-only diagnostic code switches the mode.
TEST_F(HookClockTest, ProgramRunsTheHooksFromCommandsTurnsEventsAndTheTestEntry) {
    g_lengthRequests = 0;
    g_calls.clear();
    EmuHookServices &services = EMU_HookServices();
    services.sendLengthRequest = [](int) { ++g_lengthRequests; };
    services.applyModulePending = [] {
        g_calls.push_back("turn");
        return 1;
    };
    MMU_TargetMemorySeam().refreshStop = [] { g_calls.push_back("refresh stop"); };
    EmuLinkServices link;
    link.linkKind = [] { return 2; };
    EMU_SetLinkServices(link);

    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(QVX_RunCommand("PRINT 1").status, 1);
    EXPECT_EQ(g_lengthRequests, 1);
    HOST_MainLoopTurn();
    EXPECT_EQ(g_calls, std::vector<std::string>{"turn"});
    HOST_BroadcastDeviceEvent(HOST_DEVICE_EVENT_WINDOW_CLOSED);
    EXPECT_EQ(g_calls.back(), "refresh stop");

    HOST_RunStartHooks(); // the diagnostic handlers are entered at the system's start
    EXPECT_EQ(QVX_RunCommand("DIAG.CODE 0x7E01 0x0B").status, 1);
    EXPECT_EQ(EMU_SystemMode(), EMU_MODE_UP);
    EXPECT_EQ(QVX_RunCommand("DIAG.CODE 0x7E01 0").status, 1);
    EXPECT_EQ(EMU_SystemMode(), EMU_MODE_DOWN);
}

TEST_F(InitTest, PerTurnAppliesEveryPendingWorkAndRecordsAFailure) {
    g_calls.clear();
    EmuHookServices &services = EMU_HookServices();
    services.applyModulePending = [] {
        g_calls.push_back("modules");
        return 1;
    };
    services.syncSharedResources = [] {
        g_calls.push_back("sync");
        return 6;
    };
    services.releaseClientLock = [] {
        g_calls.push_back("lock");
        return 1;
    };
    EMU_PerTurn();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"modules", "sync", "lock"}));
    EXPECT_EQ(EMU_TargetStatus().code, 6);
}

TEST_F(InitTest, StopOfAStepHookIsProcessedOncePerStopAndNotInStandBy) {
    static int processed = 0;
    static bool hookActive = true;
    processed = 0;
    hookActive = true;
    EmuHookServices &services = EMU_HookServices();
    services.stepHookActive = [] { return hookActive; };
    services.runStopProcessing = [] { ++processed; };
    EMU_SetSystemMode(EMU_MODE_UP);
    EmuCoreState &core = EMU_CurrentCoreState();

    core.xrunning = 1;
    EMU_AfterCommand(false);
    EXPECT_EQ(processed, 0) << "the core still runs";
    EXPECT_TRUE(EMU_Run().windowUpdate);
    core.xrunning = 0;
    EMU_AfterCommand(false);
    EMU_AfterCommand(false);
    EXPECT_EQ(processed, 1);
    core.xrunning = 1;
    EMU_AfterCommand(false);
    core.xrunning = 0;
    EMU_AfterCommand(false);
    EXPECT_EQ(processed, 2) << "a new stop is processed again";

    hookActive = false;
    EMU_AfterCommand(false);
    hookActive = true;
    EMU_SetSystemMode(EMU_MODE_STANDBY);
    EMU_AfterCommand(false);
    EXPECT_EQ(processed, 2) << "nothing in StandBy";
    EMU_SetSystemMode(EMU_MODE_UP);
    EMU_AfterCommand(false);
    EXPECT_EQ(processed, 3);
}

TEST_F(InitTest, DeviceEventsReachTheirServices) {
    g_calls.clear();
    EmuHookServices &services = EMU_HookServices();
    services.listHardware = [](bool detailed) { g_calls.push_back(detailed ? "hw detailed" : "hw short"); };
    services.listSoftware = [](bool detailed) { g_calls.push_back(detailed ? "sw detailed" : "sw short"); };
    MMU_TargetMemorySeam().refreshStop = [] { g_calls.push_back("refresh stop"); };
    struct Case {
        int kind;
        int result;
        const char *call; // null: none
    } cases[] = {
        {1, 1, nullptr},        {-2, 0, "hw detailed"},  {-3, 0, "hw short"},      {-4, 0, "sw short"},
        {-7, 0, "sw detailed"}, {-9, 0, "refresh stop"}, {-10, 0, "refresh stop"}, {-12, 0, "refresh stop"},
        {-11, 0, nullptr},      {-99, 0, nullptr},
    };
    for (const Case &c : cases) {
        g_calls.clear();
        EXPECT_EQ(EMU_DeviceEventHook(c.kind), c.result) << c.kind;
        EXPECT_EQ(g_calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.kind;
    }
}

TEST_F(InitTest, BusKindsOutsideTheTableHaveNoRoutines) {
    EMU_InstallCallbacks();
    std::uint8_t info[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_NE(EMU_BusAccess(11).read, nullptr);
    EXPECT_EQ(EMU_BusAccess(11).read(11, 0, info, 8), 1);
    for (std::uint8_t byte : info)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(EMU_BusAccess(-1).read, nullptr);
    EXPECT_EQ(EMU_BusAccess(EMU_BUS_KINDS).read, nullptr);
    EMU_RegisterBusAccess(EMU_BUS_KINDS,
                          {[](int, std::uint32_t, std::uint8_t *, int) { return 1; }, nullptr});
    EXPECT_EQ(EMU_BusAccess(EMU_BUS_KINDS).read, nullptr);
}

TEST_F(InitTest, GdbAndQnxBackEndsDoNotCommitTheConfiguration) {
    static int commits = 0;
    commits = 0;
    SYS_ConfigSeam().commitSystemConfig = [] { return ++commits; };
    EMU_Run().currentCore = 3;
    for (std::uint32_t flags : {std::uint32_t(EMU_IF_GDB), std::uint32_t(EMU_IF_QNX)}) {
        EMU_SetInterfaceMode(flags);
        EMU_CommitConfigAllCores(0);
    }
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(EMU_Run().currentCore, 0);
    EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    EMU_CommitConfigAllCores(0);
    EXPECT_EQ(commits, 1);
}

} // namespace
