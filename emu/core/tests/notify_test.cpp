// The global reset and the run notifications as the feature layers see them: which layer is
// called when, in which order, with which flags; the module interfaces' bracket; the self test;
// the trace objects; the VadarUdo dispatch; and the RESet, SELFTEST and CORESCC commands.
#include "emu/core/notify.h"
#include "emu/core/start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/connmode.h"
#include "emu/core/corestate.h"
#include "emu/core/layers.h"
#include "emu/hbx/timebase.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/error.h"
#include "remote/rapievents.h"
#include "remote/tcfagent.h"
#include "sr/sharedresource.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"
#include "win/changeword.h"
#include "win/message.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::string> g_log;

void Log(const std::string &entry) {
    g_log.push_back(entry);
}

std::string Hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%#x", value);
    return text;
}

// One recording layer per id; the hooks log "<hook> <layer name>".
const char *const kNames[EMU_LAYER_COUNT] = {
    "list engine",
    "symbols",
    "exception map",
    "os awareness",
    "mmu",
    "trace objects",
    "core selection",
    "target system window",
    "aux processor",
    "flash",
    "peripheral files",
    "terminals",
    "trigger bus",
    "instance sync",
    "trigger pod",
    "analyzer",
    "port analyzer",
    "tanalyzer",
    "host analyzer",
    "nuvette",
    "brillow",
    "probe",
    "pattern generator",
    "pods",
    "zivizuv",
    "logger",
    "atrace",
    "runtime",
    "atrace buffers",
    "fdx",
    "art",
    "onchip",
    "la",
    "trace registry",
    "context tracking",
    "rts",
    "memory cache",
    "exception",
    "break commands",
    "perf",
    "list",
    "model tool",
    "istat",
    "channel names",
    "data windows",
    "prolog epilog",
    "tronchip",
    "simulator models",
    "jtag",
    "bsdl",
    "java",
    "cache view",
    "groups",
    "bookmarks",
    "peripheral import",
    "stm channels",
    "coresight",
    "event counter",
    "trace method checks",
    "hardware info",
    "benchmark counters",
    "trace hw selection",
    "flow trace",
    "analyzer functions",
    "channel name lists",
    "trace",
    "task",
    "statistics",
    "extensions",
};

template <int Id> void RegisterRecordingLayer() {
    EmuLayer layer;
    layer.name = kNames[Id];
    layer.id = static_cast<EmuLayerId>(Id);
    layer.reset = [](int flags) { Log("reset " + std::string(kNames[Id]) + " " + Hex(flags)); };
    layer.arm = [](int) { Log("arm " + std::string(kNames[Id])); };
    layer.running = [](std::uint32_t) { Log("running " + std::string(kNames[Id])); };
    layer.goStarted = [](std::uint32_t) { Log("started " + std::string(kNames[Id])); };
    layer.stop = [] { Log("stop " + std::string(kNames[Id])); };
    layer.stopTrace = [] { Log("stoptrace " + std::string(kNames[Id])); };
    layer.recording = [](bool on) { Log(std::string("recording ") + (on ? "on" : "off")); };
    layer.commandReset = [] { Log("clear " + std::string(kNames[Id])); };
    layer.vadarUdo = [](int subKind, const std::uint8_t *, std::size_t) {
        Log("vadarudo " + std::string(kNames[Id]) + " " + std::to_string(subKind));
    };
    EMU_RegisterLayer(layer);
}

template <int... Ids> void RegisterAll(std::integer_sequence<int, Ids...>) {
    (RegisterRecordingLayer<Ids>(), ...);
}

std::vector<std::string> With(const char *prefix) {
    std::vector<std::string> out;
    for (const std::string &entry : g_log)
        if (entry.rfind(prefix, 0) == 0)
            out.push_back(entry);
    return out;
}

class NotifyTest : public QvxClockTest {
protected:
    void SetUp() override {
        QvxClockTest::SetUp();
        g_log.clear();
        RegisterAll(std::make_integer_sequence<int, EMU_LAYER_COUNT>{});
        SysConfigSeam &sys = SYS_ConfigSeam();
        sys.moduleReset = [](int flags) { Log("modules " + Hex(flags)); };
        sys.moduleResetBracket = [](bool open) { Log(open ? "bracket open" : "bracket close"); };
        sys.modulesApplyAll = [] {
            Log("apply");
            return 1;
        };
    }
    void TearDown() override {
        for (int id = 0; id < EMU_LAYER_COUNT; ++id)
            EMU_UnregisterLayer(static_cast<EmuLayerId>(id));
        EMU_SetTraceObjectSource(nullptr);
        EMU_SetCoreDumpSaver(nullptr);
        QvxClockTest::TearDown();
    }
};

TEST_F(NotifyTest, GlobalResetCallsTheLayersInTheFixedOrderInsideTheModuleBracket) {
    EmuRunState &run = EMU_Run();
    run.debugMode = 0;
    run.coreColourCoding = false;
    run.stepAllCores = run.stepWithinTask = run.verifyBreakpointSet = true;
    EMU_GlobalReset(EMU_RESET_PLAIN);

    const char *const order[] = {
        "symbols",
        "exception map",
        "os awareness",
        "mmu",
        "trace objects",
        "core selection",
        "target system window",
        "aux processor",
        "flash",
        "peripheral files",
        "terminals",
        "trigger bus",
        "instance sync",
        "trigger pod",
        "analyzer",
        "port analyzer",
        "tanalyzer",
        "host analyzer",
        "nuvette",
        "brillow",
        "probe",
        "pattern generator",
        "probe",
        "pods",
        "zivizuv",
        "logger",
        "atrace",
        "runtime",
        "atrace buffers",
        "fdx",
        "art",
        "onchip",
        "la",
        "trace registry",
        "context tracking",
        "rts",
        "memory cache",
        "exception",
        "break commands",
        "perf",
        "list",
        "model tool",
        "istat",
        "channel names",
        "data windows",
        "prolog epilog",
        "pods",
        "tronchip",
        "simulator models",
        "jtag",
        "bsdl",
        "java",
        "pattern generator",
        "cache view",
        "groups",
        "bookmarks",
        "peripheral import",
        "stm channels",
        "coresight",
    };
    std::vector<std::string> expected = {"bracket open", "modules 0x4", "reset event counter 0x4",
                                         "modules 0x24", "reset hardware info 0x4"};
    for (const char *name : order)
        expected.push_back("reset " + std::string(name) + " 0x4");
    for (const char *entry :
         {"bracket close", "modules 0x44", "reset benchmark counters 0x4", "reset trace hw selection 0x4",
          "reset flow trace 0x4", "reset analyzer functions 0x4", "reset channel name lists 0x4", "apply"})
        expected.emplace_back(entry);
    EXPECT_THAT(g_log, ElementsAreArray(expected));

    EXPECT_EQ(run.debugMode, 1);
    EXPECT_TRUE(run.coreColourCoding);
    EXPECT_FALSE(run.stepAllCores || run.stepWithinTask || run.verifyBreakpointSet);
    EXPECT_NE(RAPI_EventSeam().vadarUdoHandler, nullptr);
}

TEST_F(NotifyTest, StartUpResetAlsoResetsTheListEngineAndTheTraceMethodChecks) {
    EMU_GlobalReset(EMU_RESET_START_DEBUGGER);
    const std::vector<std::string> resets = With("reset ");
    ASSERT_GE(resets.size(), 4u);
    EXPECT_EQ(resets[0], "reset event counter 0x1");
    EXPECT_EQ(resets[1], "reset trace method checks 0x1");
    EXPECT_EQ(resets[3], "reset list engine 0x1");
}

TEST_F(NotifyTest, AnErrorOfALayerPassesOnWithTheBracketClosed) {
    EmuLayer failing;
    failing.name = "flash";
    failing.id = EMU_LAYER_FLASH;
    failing.reset = [](int) { WIN_ThrowError("##flash_broken"); };
    EMU_RegisterLayer(failing);
    try {
        EMU_GlobalReset(EMU_RESET_PLAIN);
        ADD_FAILURE() << "the error did not pass on";
    } catch (const HostErrorUnwind &e) {
        EXPECT_EQ(e.Id(), "##flash_broken");
    }
    EXPECT_EQ(g_log.back(), "bracket close");
    EXPECT_THAT(With("reset peripheral files"), ElementsAre());
    EXPECT_THAT(With("modules 0x44"), ElementsAre());
}

TEST_F(NotifyTest, FailedModuleApplyIsRecordedAndTheResetCompletes) {
    SYS_ConfigSeam().modulesApplyAll = [] { return 7; };
    EMU_GlobalReset(EMU_RESET_PLAIN);
    EXPECT_EQ(EMU_TargetStatus().code, 7);
    EXPECT_EQ(With("reset channel name lists").size(), 1u);
}

// The self test exchanges with the module on a pipelined link; another instance on the box or the
// MCI back end turns it into a plain reset.
TEST_F(NotifyTest, SelfTestRunsOnlyForTheOneInstanceOnTheBox) {
    // The start of the debugger chooses the interface by the connection mode: 6 the debug module
    // (pipelined), 34 the MCI back end.
    constexpr int kModule = 6;
    constexpr int kMci = 34;
    struct Case {
        int connectionMode;
        int instance;
        int instancesOnBox; // 0: the instance services are not installed
        bool selfTest;
    };
    const Case cases[] = {
        {kModule, 0, 0, true},  {kModule, 0, 3, true}, {kModule, 1, 1, true}, {kModule, 1, 2, false},
        {kModule, 2, 2, false}, {kModule, 2, 0, true}, {kMci, 0, 0, false},
    };
    static int instances = 0;
    for (const Case &c : cases) {
        ScriptedLink &link = ScriptedLink::Install();
        link.responder = [](EmuMessage *message, int) {
            message->bytes[EMU_MSG_STATUS] = 1;
            return EMU_MSG_HEADER;
        };
        // The debug module answers on the controller channel of the link.
        EmuLinkServices services;
        services.linkKind = [] { return 1; };
        services.sendControllerMessage = ScriptedLink::Transport;
        EMU_SetLinkServices(services);
        char error[128] = {};
        ASSERT_TRUE(EMU_AcceptConnectionMode(c.connectionMode, "ICD", "", error, sizeof error)) << error;
        // The interface as the previous start chose it: it decides between self test and plain reset.
        EMU_SelectInterfaceMode(c.connectionMode, false);
        // A debug module with the module-bus controller: the start makes the ring of six for it.
        const std::uint8_t bus[] = {34, 0xFF};
        EMU_SetModuleBusDevices(bus, sizeof bus);
        EMU_SetInstanceNumber(c.instance);
        instances = c.instancesOnBox;
        SR_SharedResourceSeam().countInstances = c.instancesOnBox ? +[] { return instances; } : nullptr;
        g_log.clear();

        EMU_GlobalReset(EMU_RESET_SELF_TEST);

        std::vector<int> steps;
        for (const ScriptedRequest &request : link.requests)
            if (request.Code() == 15 && request.SubCode() == 8) {
                EXPECT_EQ(request.totalLength, 18);
                steps.push_back(request.header[16] | request.header[17] << 8);
            }
        const std::string told = c.selfTest ? "modules 0x2" : "modules 0x4";
        EXPECT_EQ(With("modules 0x")[0], told) << c.instance << "/" << c.instancesOnBox;
        if (c.selfTest)
            EXPECT_THAT(steps, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8)) << c.instance << "/" << c.instancesOnBox;
        else
            EXPECT_THAT(steps, ElementsAre()) << c.instance << "/" << c.instancesOnBox;
    }
}

TEST_F(NotifyTest, PipelinedLinkWithATimeBaseGetsTheHostTime) {
    ScriptedLink &link = ScriptedLink::Install();
    link.responder = [](EmuMessage *message, int) {
        message->bytes[EMU_MSG_STATUS] = 1;
        return EMU_MSG_HEADER;
    };
    EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    EMU_MsgCreateRing(EMU_MSG_RING_MAX);
    EMU_SetTransport(ScriptedLink::Transport);
    // Only the module's own requests count: the reset's state poll has its own tests.
    auto moduleRequests = [&link] {
        std::vector<ScriptedRequest> out;
        for (const ScriptedRequest &request : link.requests)
            if (request.Code() == 15)
                out.push_back(request);
        return out;
    };
    EMU_GlobalReset(EMU_RESET_PLAIN);
    EXPECT_TRUE(moduleRequests().empty()) << "no time base, no time message";

    HBX_TimebaseUpdate(5000000, 7000000, 10);
    SetUs(0x123456789);
    EMU_GlobalReset(EMU_RESET_PLAIN);
    const std::vector<ScriptedRequest> sent = moduleRequests();
    ASSERT_EQ(sent.size(), 1u);
    const ScriptedRequest &request = sent[0];
    EXPECT_EQ(request.Code(), 15);
    EXPECT_EQ(request.SubCode(), 7);
    EXPECT_EQ(request.totalLength, 32);
    std::uint64_t us = 0;
    for (int i = 7; i >= 0; --i)
        us = us << 8 | request.header[16 + i];
    EXPECT_EQ(us, 0x123456789u);
}

TEST_F(NotifyTest, RunningNotifiesTheLayersInOrderAndSwitchesTheAnalyzer) {
    struct Case {
        std::uint32_t flags;
        const char *recording; // "" none
    };
    const Case cases[] = {
        {7, "recording on"},
        {EMU_START_FOUND_RUNNING, "recording off"},
        {EMU_START_FOUND_RUNNING | EMU_RUNNING_ANALYZER_UNCHANGED, ""},
        {EMU_START_FOUND_RUNNING | EMU_RUNNING_ANALYZER_ON, "recording on"},
    };
    for (const Case &c : cases) {
        g_log.clear();
        EMU_Run().startState = 2; // started by a step: no GO from here
        EMU_NotifyTargetRunning(c.flags);
        std::vector<std::string> expected = {"running art",
                                             "running fdx",
                                             "running logger",
                                             "running atrace",
                                             "running atrace buffers",
                                             "running runtime",
                                             "running benchmark counters",
                                             "running zivizuv",
                                             "running onchip",
                                             "running la",
                                             "running analyzer"};
        if (c.recording[0])
            expected.emplace_back(c.recording);
        for (const char *entry :
             {"running tanalyzer", "running port analyzer", "running perf", "running context tracking"})
            expected.emplace_back(entry);
        EXPECT_THAT(g_log, ElementsAreArray(expected)) << Hex(static_cast<int>(c.flags));
    }
    EXPECT_EQ(WIN_ChangeSeam().changeWord, 0xA05u);
}

TEST_F(NotifyTest, GoIsFiredOnceWhenTheStartWasNotMarked) {
    TCF_AgentSeam().systemEventHook = [](const char *name) { Log(std::string("event ") + name); };
    EmuRunState &run = EMU_Run();
    run.stopReasonFlags[0] = 0x10;
    std::snprintf(run.stopMessage, sizeof run.stopMessage, "stopped at breakpoint");
    EMU_NotifyTargetRunning(EMU_START_FOUND_RUNNING | EMU_RUNNING_KEEP_STOP_REASONS);
    EXPECT_EQ(run.stopReasonFlags[0], 0x10u) << "kept";
    EMU_NotifyTargetRunning(EMU_START_FOUND_RUNNING);
    EXPECT_EQ(run.stopReasonFlags[0], 0u);
    EXPECT_STREQ(run.stopMessage, "");
    EXPECT_EQ(run.startState, 1);
    EXPECT_THAT(With("event "), ElementsAre("event GO"));
}

TEST_F(NotifyTest, StartsOfKindSevenToNineShowTheRunIndicatorForOneSecond) {
    static int redraws = 0;
    redraws = 0;
    WIN_ChangeSeam().requestStateLineRedraw = [] { ++redraws; };
    AdvanceMs(5000);
    EMU_NotifyTargetRunning(9);
    AdvanceMs(999);
    EMU_RunIndicatorUpdate();
    EXPECT_EQ(redraws, 1);
    EXPECT_NE(EMU_Run().runIndicatorUntilMs, 0u);
    AdvanceMs(2);
    EMU_RunIndicatorUpdate();
    EMU_RunIndicatorUpdate();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(EMU_Run().runIndicatorUntilMs, 0u);

    // A start of another kind lights nothing.
    EMU_NotifyTargetRunning(EMU_START_FOUND_RUNNING);
    EMU_RunIndicatorUpdate();
    EXPECT_EQ(redraws, 1);
}

TEST_F(NotifyTest, SynchronisedGoPendingHoldsBackKindsSevenAndEight) {
    EMU_CurrentCoreState().xrunning = 2;
    EMU_NotifyTargetRunning(8);
    EMU_NotifyGoStarted(8);
    EXPECT_THAT(g_log, ElementsAre());
    EXPECT_NE(EMU_Run().runIndicatorUntilMs, 0u);
    EXPECT_EQ(EMU_Run().startState, 0);
    EMU_NotifyGoStarted(9);
    EXPECT_THAT(g_log, ElementsAre("started nuvette", "started probe", "started brillow"));
}

TEST_F(NotifyTest, ArmAndStopHooksRunInTheirOrders) {
    EMU_ArmStopHooks(0);
    EXPECT_THAT(g_log, ElementsAre("arm event counter", "arm analyzer", "arm nuvette", "arm tanalyzer",
                                   "arm brillow", "arm host analyzer", "arm onchip"));
    g_log.clear();
    EMU_RunStopHooks();
    EXPECT_THAT(g_log, ElementsAre("stop tanalyzer", "stop port analyzer", "stop analyzer", "stop la",
                                   "stop onchip", "stop zivizuv", "stop runtime", "stop atrace",
                                   "stop logger", "stop fdx", "stop benchmark counters", "stop perf"));
}

// Trace objects: {name, type, recording}; the hooks log the name.
struct TracedObject : EmuTraceObject {
    std::string name;
};
std::vector<TracedObject> g_objects;

std::string NameOf(const EmuTraceObject *object) {
    return static_cast<const TracedObject *>(object)->name;
}

TracedObject MakeObject(const std::string &name, int type, bool recording) {
    TracedObject object;
    object.name = name;
    object.type = type;
    object.recording = recording;
    object.started = [](EmuTraceObject *o) { Log("object started " + NameOf(o)); };
    object.simulatorStop = [](EmuTraceObject *o) { Log("object stopped " + NameOf(o)); };
    object.traceIdBookkeeping = [](EmuTraceObject *o) { Log("object ids " + NameOf(o)); };
    object.reset = [](EmuTraceObject *o) { Log("object reset " + NameOf(o)); };
    object.raiseResetEvent = [](EmuTraceObject *o) { Log("object event " + NameOf(o)); };
    return object;
}

std::vector<EmuTraceObject *> ObjectList() {
    std::vector<EmuTraceObject *> list;
    for (TracedObject &object : g_objects)
        list.push_back(&object);
    return list;
}

TEST_F(NotifyTest, TraceObjectsAreToldOfStartsAndStopsByTheirType) {
    g_objects = {MakeObject("t0", 0, true), MakeObject("t1", 1, true), MakeObject("t3 idle", 3, false),
                 MakeObject("t5", 5, true), MakeObject("t8", 8, true)};
    EMU_SetTraceObjectSource(ObjectList);
    EMU_NotifyGoStarted(0);
    EXPECT_THAT(With("object "),
                ElementsAre("object started t1", "object started t3 idle", "object started t8"));
    g_log.clear();
    EMU_RunStopHooksTrace();
    EXPECT_THAT(g_log,
                ElementsAre("stoptrace probe", "stoptrace nuvette", "object stopped t0", "object ids t0",
                            "object stopped t1", "object ids t1", "object stopped t8", "object ids t8"));
}

TEST_F(NotifyTest, ResettingAnObjectResetsTheObjectsCoupledToIt) {
    static int commits = 0;
    commits = 0;
    SR_SharedResourceSeam().commitChanges = [] { ++commits; };
    g_objects = {MakeObject("armed", 0, false),        MakeObject("same source", 1, false),
                 MakeObject("other source", 2, false), MakeObject("coupled", 3, false),
                 MakeObject("wrong type", 5, false),   MakeObject("synchronised", 8, false)};
    auto sources = [](const EmuTraceObject *o, std::vector<EmuTraceSource> &out) {
        const std::string name = NameOf(o);
        out = {{9, 9}};
        if (name == "armed" || name == "same source" || name == "wrong type")
            out.push_back({1, 2});
        if (name == "other source")
            out = {{1, 3}, {2, 2}};
        return 1;
    };
    for (TracedObject &object : g_objects)
        object.readSources = sources;
    g_objects[0].readSources = [](const EmuTraceObject *, std::vector<EmuTraceSource> &out) {
        out = {{1, 2}};
        return 1;
    };
    g_objects[0].coupled = g_objects[3].coupled = true;
    g_objects[0].synchronised = g_objects[5].synchronised = true;
    std::vector<EmuTraceObject *> list = ObjectList();
    list.push_back(list[1]); // listed twice, reset once

    EMU_ResetCoupledTraceObjects(list[0], list);
    EXPECT_THAT(g_log, ElementsAre("object reset same source", "object event same source",
                                   "object reset coupled", "object event coupled",
                                   "object reset synchronised", "object event synchronised"));
    EXPECT_EQ(commits, 1);

    // Arming in state 0 resets the coupled objects first; a failure of the module is recorded.
    g_log.clear();
    EMU_SetTraceObjectSource(ObjectList);
    g_objects[0].moduleArm = [](EmuTraceObject *, int) { return 9; };
    EMU_TraceObjectArm(&g_objects[0], 0);
    EXPECT_EQ(With("object reset").size(), 3u);
    EXPECT_EQ(EMU_TargetStatus().code, 9);

    // Sources that cannot be read: the status is recorded and nothing is reset.
    g_log.clear();
    g_objects[0].readSources = [](const EmuTraceObject *, std::vector<EmuTraceSource> &) { return 12; };
    EMU_ResetCoupledTraceObjects(&g_objects[0], ObjectList());
    EXPECT_THAT(g_log, ElementsAre());
    EXPECT_EQ(EMU_TargetStatus().code, 12);
    EXPECT_EQ(commits, 2);
}

TEST_F(NotifyTest, VadarUdoRecordsReachTheLayerOfTheirSubKind) {
    struct Case {
        std::vector<std::uint8_t> record;
        const char *reached; // "" none
    };
    const Case cases[] = {
        {{16, 1, 0}, "vadarudo instance sync 1"},
        {{16, 2}, "vadarudo instance sync 2"},
        {{16, 3, 5, 5}, "vadarudo extensions 3"},
        {{16, 7}, "vadarudo rts 7"},
        {{16, 4}, ""},
        {{16, 6}, ""},
        {{16, 9}, ""},
        {{15, 7}, ""},
        {{16}, ""},
        {{}, ""},
    };
    for (const Case &c : cases) {
        g_log.clear();
        RAPI_EventSeam().vadarUdoHandler = EMU_VadarUdoDispatch;
        RAPI_EventSeam().vadarUdoHandler(c.record.data(), c.record.size());
        if (c.reached[0])
            EXPECT_THAT(g_log, ElementsAre(c.reached));
        else
            EXPECT_THAT(g_log, ElementsAre()) << c.record.size();
    }
}

TEST_F(NotifyTest, ResetCommandsClearTheLayersThenResetWithTheirFlags) {
    EXPECT_EQ(QVX_RunCommand("RESet").error, "");
    EXPECT_THAT(With("clear "), ElementsAre("clear os awareness", "clear break commands", "clear symbols"));
    EXPECT_EQ(With("modules 0x")[0], "modules 0x4");

    g_log.clear();
    EXPECT_NE(QVX_RunCommand("RESet now").error, "");
    EXPECT_THAT(g_log, ElementsAre());

    EXPECT_EQ(QVX_RunCommand("SELFTEST").error, "");
    EXPECT_EQ(With("modules 0x")[0], "modules 0x2");
}

TEST_F(NotifyTest, CoreDumpCommandSavesWithReasonSixteen) {
    EXPECT_EQ(QVX_RunCommand("CORESCC").error, "#notimp");
    static int reason = 0;
    EMU_SetCoreDumpSaver([](int r) {
        reason = r;
        return 1;
    });
    EXPECT_EQ(QVX_RunCommand("CORESCC").error, "");
    EXPECT_EQ(reason, 16);
}

} // namespace
