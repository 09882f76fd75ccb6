#include "emu/core/notify.h"

#include <algorithm>
#include <utility>

#include "cmd/cmdline.h"
#include "cmd/execute.h"
#include "emu/argcomplete.h"
#include "emu/core/corestate.h"
#include "emu/core/events.h"
#include "emu/core/layers.h"
#include "emu/core/poll.h"
#include "emu/core/runstate.h"
#include "emu/core/start.h"
#include "emu/core/sysmode.h"
#include "emu/hbx/timebase.h"
#include "emu/message.h"
#include "emu/runcontrol.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "hll/context.h"
#include "host/display.h"
#include "remote/rapievents.h"
#include "sr/sharedresource.h"
#include "win/changeword.h"
#include "win/message.h"
#include "win/passes.h"

namespace {

// Wiring made once by the subsystems that own the objects; the reset of everything keeps it.
struct NotifyWiring {
    std::vector<EmuTraceObject *> (*traceObjects)() = nullptr;
    int (*saveCoreDump)(int reason) = nullptr;
};
NotifyWiring g_wiring;

constexpr int kCoreDumpReasonCommand = 16;
constexpr const char *kSelfTestText = "Testing SDRAM...";

// The global reset's fixed order is the order of the layer ids up to the CoreSight components,
// with these layers reset once more right after the first one of each pair.
constexpr std::pair<EmuLayerId, EmuLayerId> kResetAgainAfter[] = {
    {EMU_LAYER_PATTERN_GENERATOR, EMU_LAYER_PROBE},
    {EMU_LAYER_PROLOG_EPILOG, EMU_LAYER_PODS},
    {EMU_LAYER_JAVA, EMU_LAYER_PATTERN_GENERATOR},
};

constexpr EmuLayerId kArmOrder[] = {
    EMU_LAYER_EVENT_COUNTER, EMU_LAYER_ANALYZER,      EMU_LAYER_NUVETTE, EMU_LAYER_TANALYZER,
    EMU_LAYER_BRILLOW,       EMU_LAYER_HOST_ANALYZER, EMU_LAYER_ONCHIP,
};

// Before the analyzer's recording switch, and after it.
constexpr EmuLayerId kRunningOrder[] = {
    EMU_LAYER_ART,
    EMU_LAYER_FDX,
    EMU_LAYER_LOGGER,
    EMU_LAYER_ATRACE,
    EMU_LAYER_ATRACE_BUFFERS,
    EMU_LAYER_RUNTIME,
    EMU_LAYER_BENCHMARK_COUNTERS,
    EMU_LAYER_ZIVIZUV,
    EMU_LAYER_ONCHIP,
    EMU_LAYER_LA,
    EMU_LAYER_ANALYZER,
};
constexpr EmuLayerId kRunningAfterSwitch[] = {EMU_LAYER_TANALYZER, EMU_LAYER_PORT_ANALYZER, EMU_LAYER_PERF};

constexpr EmuLayerId kStopOrder[] = {
    EMU_LAYER_TANALYZER,
    EMU_LAYER_PORT_ANALYZER,
    EMU_LAYER_ANALYZER,
    EMU_LAYER_LA,
    EMU_LAYER_ONCHIP,
    EMU_LAYER_ZIVIZUV,
    EMU_LAYER_RUNTIME,
    EMU_LAYER_ATRACE,
    EMU_LAYER_LOGGER,
    EMU_LAYER_FDX,
    EMU_LAYER_BENCHMARK_COUNTERS,
    EMU_LAYER_PERF,
};

// Closes the module interfaces' reset bracket however the reset ends.
class ModuleResetBracket {
public:
    ModuleResetBracket() {
        if (const auto bracket = SYS_ConfigSeam().moduleResetBracket) {
            bracket(true);
            open_ = true;
        }
    }
    ~ModuleResetBracket() { Close(); }
    ModuleResetBracket(const ModuleResetBracket &) = delete;
    ModuleResetBracket &operator=(const ModuleResetBracket &) = delete;
    void Close() {
        if (!open_)
            return;
        open_ = false;
        if (const auto bracket = SYS_ConfigSeam().moduleResetBracket)
            bracket(false);
    }

private:
    bool open_ = false;
};

void TellModules(int flags) {
    if (const auto reset = SYS_ConfigSeam().moduleReset)
        reset(flags);
}

void RecordAndShow(int status) {
    EMU_SetError(status);
    EMU_RaiseDeviceError();
}

// A self test of the module's memory would disturb the other program instances on the box, and
// the MCI back end has no such memory: those get a plain reset.
int SelfTestOrPlain(int flags) {
    if (!(flags & EMU_RESET_SELF_TEST))
        return flags;
    const int instance = EMU_InstanceNumber();
    const auto countInstances = SR_SharedResourceSeam().countInstances;
    const bool shared = instance != 0 && countInstances && (instance != 1 || countInstances() != 1);
    if ((EMU_InterfaceFlags() & EMU_IF_MCI) || shared)
        return (flags & ~EMU_RESET_SELF_TEST) | EMU_RESET_PLAIN;
    return flags;
}

void SendHostTime() {
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 15;
    message->bytes[EMU_MSG_SUBCODE] = 7;
    const std::uint64_t us = HOST_GetTimeMicroseconds();
    message->SetU32(16, static_cast<std::uint32_t>(us));
    message->SetU32(20, static_cast<std::uint32_t>(us >> 32));
    EMU_MsgTransact(message, 32, 32);
}

void TestModuleMemory() {
    for (int step = 1; step <= 8; ++step) {
        WIN_ShowProgress(25 * step, kSelfTestText);
        if (!EMU_MsgPipelined())
            continue;
        EmuMessage *message = EMU_MsgAlloc();
        message->bytes[EMU_MSG_CODE] = 15;
        message->bytes[EMU_MSG_SUBCODE] = 8;
        message->SetU16(16, static_cast<std::uint16_t>(step));
        EMU_MsgTransact(message, 18, 18);
    }
    WIN_ClearProgress();
}

void ClearResetStepOptions() {
    EmuRunState &run = EMU_Run();
    run.stepAllCores = false;
    run.stepBySteps = false;
    run.stepMulticoreSecond = false;
    run.stepWithinTask = false;
    run.verifyBreakpointSet = false;
}

std::vector<EmuTraceObject *> TraceObjects() {
    return g_wiring.traceObjects ? g_wiring.traceObjects() : std::vector<EmuTraceObject *>{};
}

bool RecordsOnTheFly(const EmuTraceObject *object) {
    return object->type == 1 || object->type == 3 || object->type == 8;
}

bool IsCouplable(const EmuTraceObject *object) {
    return (object->type >= 0 && object->type <= 3) || object->type == 8;
}

// 1, or the status of a failed read.
int ReadSources(const EmuTraceObject *object, std::vector<EmuTraceSource> &sources) {
    sources.clear();
    if (!object->readSources)
        return 1;
    const int status = object->readSources(object, sources);
    if (sources.size() > EMU_TRACE_SOURCES_MAX)
        sources.resize(EMU_TRACE_SOURCES_MAX);
    return status;
}

bool SharesASource(const std::vector<EmuTraceSource> &a, const std::vector<EmuTraceSource> &b) {
    return std::any_of(a.begin(), a.end(),
                       [&b](const EmuTraceSource &s) { return std::find(b.begin(), b.end(), s) != b.end(); });
}

bool SynchronisedGoPending() {
    const int state = EMU_CurrentCoreState().xrunning;
    return state == 2 || state == 3;
}

int CmdReset(std::intptr_t flags) {
    if (!CBF_EndOfArguments())
        return 1;
    WIN_SetBusy();
    EMU_LayerCommandReset(EMU_LAYER_OS_AWARENESS);
    EMU_SwitchSystemMode(EMU_MODE_DOWN);
    EMU_LayerCommandReset(EMU_LAYER_BREAK_COMMANDS);
    EMU_LayerCommandReset(EMU_LAYER_SYMBOLS);
    EMU_GlobalReset(static_cast<int>(flags));
    return 1;
}

int CmdCoreScc(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    if (!g_wiring.saveCoreDump)
        CBF_Error("#notimp");
    if (const int status = g_wiring.saveCoreDump(kCoreDumpReasonCommand); status != 1)
        RecordAndShow(status);
    return 1;
}

CBF_entry commandTable[] = {
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", EMU_RESET_PLAIN, CmdReset, nullptr, "@(=):reset"},
    {CBF_TYPECOMMAND, "SELFTEST", "SELFTEST", "SELFTEST", EMU_RESET_SELF_TEST, CmdReset, nullptr,
     "@(=):selftest"},
    {CBF_TYPECOMMAND, "CORESCC", "CORESCC", "CORESCC", 0, CmdCoreScc, nullptr, "@(=):corescc"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

void EMU_GlobalReset(int flags) {
    // The bracket's destructor is the recovery point: an error of a layer passes on with the
    // bracket closed.
    RAPI_EventSeam().vadarUdoHandler = EMU_VadarUdoDispatch;
    CBF_SetSymbolCompletionHandler(EMU_SymbolCompletionHandler);
    ModuleResetBracket bracket;

    flags = SelfTestOrPlain(flags);
    TellModules(flags);
    if ((flags & (EMU_RESET_START_DEBUGGER | EMU_RESET_SELF_TEST)) && !EMU_StartDebugger(flags))
        return;

    EmuRunState &run = EMU_Run();
    run.debugMode = 1;
    EMU_RunControlSeam().debugModeWord = 1;
    EMU_LayerReset(EMU_LAYER_EVENT_COUNTER, flags);
    if (flags == EMU_RESET_START_DEBUGGER)
        EMU_LayerReset(EMU_LAYER_TRACE_METHOD_CHECKS, flags);

    if (EMU_MsgPipelined() && HBX_TimebaseState().valid)
        SendHostTime();
    if (flags & EMU_RESET_SELF_TEST)
        TestModuleMemory();

    run.coreColourCoding = true;
    TellModules(flags | EMU_RESET_BEFORE_LAYERS);
    EMU_LayerReset(EMU_LAYER_HARDWARE_INFO, flags);

    for (int i = flags & EMU_RESET_START_DEBUGGER ? EMU_LAYER_LIST_ENGINE : EMU_LAYER_SYMBOLS;
         i <= EMU_LAYER_CORESIGHT; ++i) {
        const auto id = static_cast<EmuLayerId>(i);
        EMU_LayerReset(id, flags);
        for (const auto &[after, again] : kResetAgainAfter)
            if (after == id)
                EMU_LayerReset(again, flags);
    }

    ClearResetStepOptions();
    bracket.Close();
    TellModules(flags | EMU_RESET_AFTER_LAYERS);

    EMU_LayerReset(EMU_LAYER_BENCHMARK_COUNTERS, flags);
    EMU_PollState(0);
    EMU_LayerReset(EMU_LAYER_TRACE_HW_SELECTION, flags);
    EMU_LayerReset(EMU_LAYER_FLOW_TRACE, flags);
    EMU_LayerReset(EMU_LAYER_ANALYZER_FUNCTIONS, flags);
    EMU_LayerReset(EMU_LAYER_CHANNEL_NAME_LISTS, flags);

    if (const auto apply = SYS_ConfigSeam().modulesApplyAll)
        if (const int status = apply(); status != 1)
            RecordAndShow(status);
}

void EMU_ClearStopReasons() {
    EmuRunState &run = EMU_Run();
    for (std::uint32_t &word : run.stopReasonFlags)
        word = 0;
    run.stopFlag = 0;
    run.stopWord = 0;
    run.stopCause = 0;
    run.stopMessage[0] = 0;
}

void EMU_MarkViewsChanged() {
    WinChangeSeam &win = WIN_ChangeSeam();
    win.changeWord |= WIN_CHANGED_TRACE_VIEWS | WIN_CHANGED_TRACE_LISTS;
    win.viewChangeCount = std::max(win.viewChangeCount, 1);
}

void EMU_MarkRunStateChanged() {
    WIN_ChangeSeam().changeWord |= WIN_CHANGED_STATE | WIN_CHANGED_MEMORY | WIN_CHANGED_REGISTERS;
}

void EMU_ArmStopHooks(int flags) {
    for (const EmuLayerId id : kArmOrder)
        EMU_LayerArm(id, flags);
}

void EMU_NotifyTargetRunning(std::uint32_t flags) {
    EmuRunState &run = EMU_Run();
    if (!(flags & EMU_RUNNING_KEEP_STOP_REASONS))
        EMU_ClearStopReasons();
    if (EMU_SelectCurrentCoreContext(false) != 0)
        EMU_RefreshCoreContext(0);

    const std::uint32_t kind = flags & EMU_START_KIND_MASK;
    if (kind >= 7 && kind <= 9) {
        const std::uint32_t until = EMU_TimeNowMs() + EMU_RUN_INDICATOR_MS;
        run.runIndicatorUntilMs = until ? until : 1;
        if (kind != 9 && SynchronisedGoPending())
            return;
    }

    run.startTimeMs = EMU_TimeNowMs();
    if (const auto running = HLL_Context().targetRunning)
        running(3);
    if (run.startState == 0) {
        run.startState = 1;
        EMU_FireGo();
    }

    WinChangeSeam &win = WIN_ChangeSeam();
    win.changeWord |=
        WIN_CHANGED_STATE | WIN_CHANGED_REGISTERS | WIN_CHANGED_TRACE_VIEWS | WIN_CHANGED_TRACE_LISTS;
    if (win.markMemoryViews)
        win.markMemoryViews();

    for (const EmuLayerId id : kRunningOrder)
        EMU_LayerRunning(id, flags);
    if (kind != EMU_START_FOUND_RUNNING || (flags & EMU_RUNNING_ANALYZER_ON))
        EMU_LayerRecording(EMU_LAYER_ANALYZER, true);
    else if (!(flags & EMU_RUNNING_ANALYZER_UNCHANGED))
        EMU_LayerRecording(EMU_LAYER_ANALYZER, false);
    for (const EmuLayerId id : kRunningAfterSwitch)
        EMU_LayerRunning(id, flags);
    EMU_LayerRunning(EMU_LAYER_CONTEXT_TRACKING, flags);
}

void EMU_NotifyGoStarted(std::uint32_t flags) {
    const std::uint32_t kind = flags & EMU_START_KIND_MASK;
    if ((kind == 7 || kind == 8) && SynchronisedGoPending())
        return;
    for (EmuTraceObject *object : TraceObjects())
        if (object && RecordsOnTheFly(object))
            EMU_TraceObjectStarted(object);
    EMU_LayerGoStarted(EMU_LAYER_NUVETTE, flags);
    EMU_LayerGoStarted(EMU_LAYER_PROBE, flags);
    EMU_LayerGoStarted(EMU_LAYER_BRILLOW, flags);
}

void EMU_RunStopHooks() {
    for (const EmuLayerId id : kStopOrder)
        EMU_LayerStop(id);
}

void EMU_RunStopHooksTrace() {
    EMU_LayerStopTrace(EMU_LAYER_PROBE);
    EMU_LayerStopTrace(EMU_LAYER_NUVETTE);
    for (EmuTraceObject *object : TraceObjects())
        if (object && object->recording && IsCouplable(object))
            EMU_TraceObjectStopped(object);
}

void EMU_RunIndicatorUpdate() {
    const std::uint32_t until = EMU_Run().runIndicatorUntilMs;
    if (until == 0)
        return;
    if (EMU_TimeReached(until)) {
        EMU_Run().runIndicatorUntilMs = 0;
        return;
    }
    if (const auto redraw = WIN_ChangeSeam().requestStateLineRedraw)
        redraw();
}

CBF_entry *EMU_ResetCommandTable() {
    return commandTable;
}

void EMU_VadarUdoDispatch(const std::uint8_t *record, std::size_t length) {
    if (!record || length < 2 || record[0] != 16)
        return;
    const int subKind = record[1];
    switch (subKind) {
    case 1:
    case 2:
        EMU_LayerVadarUdo(EMU_LAYER_INSTANCE_SYNC, subKind, record, length);
        break;
    case 3:
        EMU_LayerVadarUdo(EMU_LAYER_EXTENSIONS, subKind, record, length);
        break;
    case 7:
        EMU_LayerVadarUdo(EMU_LAYER_RTS, subKind, record, length);
        break;
    default:
        break;
    }
}

void EMU_NoOperation() {}

void EMU_SetTraceObjectSource(std::vector<EmuTraceObject *> (*source)()) {
    g_wiring.traceObjects = source;
}

void EMU_TraceObjectStarted(EmuTraceObject *object) {
    if (object && object->started)
        object->started(object);
}

void EMU_TraceObjectStopped(EmuTraceObject *object) {
    if (!object)
        return;
    if (object->simulatorStop)
        object->simulatorStop(object);
    if (object->traceIdBookkeeping)
        object->traceIdBookkeeping(object);
}

void EMU_TraceObjectSetState(EmuTraceObject *object, int state) {
    if (!object)
        return;
    if (object->moduleSetState)
        if (const int status = object->moduleSetState(object, state); status != 1)
            RecordAndShow(status);
    if (const auto request = SYS_ConfigSeam().requestModuleApply)
        request();
}

void EMU_TraceObjectArm(EmuTraceObject *object, int state) {
    if (!object)
        return;
    if (state == 0)
        EMU_ResetCoupledTraceObjects(object, TraceObjects());
    if (object->moduleArm)
        if (const int status = object->moduleArm(object, state); status != 1)
            RecordAndShow(status);
}

void EMU_ResetCoupledTraceObjects(EmuTraceObject *object, const std::vector<EmuTraceObject *> &list) {
    if (!object)
        return;
    std::vector<EmuTraceSource> own, other;
    if (const int status = ReadSources(object, own); status != 1) {
        RecordAndShow(status);
        return;
    }
    std::vector<EmuTraceObject *> coupled;
    for (EmuTraceObject *candidate : list) {
        if (!candidate || candidate == object || !IsCouplable(candidate))
            continue;
        if (std::find(coupled.begin(), coupled.end(), candidate) != coupled.end())
            continue;
        bool shares =
            (object->coupled && candidate->coupled) || (object->synchronised && candidate->synchronised);
        if (!shares) {
            if (const int status = ReadSources(candidate, other); status != 1) {
                RecordAndShow(status);
                return;
            }
            shares = SharesASource(own, other);
        }
        if (shares)
            coupled.push_back(candidate);
    }
    for (EmuTraceObject *candidate : coupled) {
        if (candidate->reset)
            candidate->reset(candidate);
        if (candidate->raiseResetEvent)
            candidate->raiseResetEvent(candidate);
    }
    if (!coupled.empty())
        if (const auto commit = SR_SharedResourceSeam().commitChanges)
            commit();
}

void EMU_TraceHookNone(EmuTraceObject *) {}

void EMU_SetCoreDumpSaver(int (*save)(int reason)) {
    g_wiring.saveCoreDump = save;
}
