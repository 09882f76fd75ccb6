#include "emu/core/runstate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "awareness/tasks.h"
#include "cmd/par/functable.h"
#include "emu/addrtext.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/start.h"
#include "emu/debughardware.h"
#include "emu/hbx/timebase.h"
#include "emu/registerblock.h"
#include "emu/runcontrol.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"
#include "sym/lines.h"
#include "trace/contexttracking.h"
#include "trace/probes/probes.h"
#include "trace/tracecore.h"
#include "win/displaylist.h"
#include "win/output/format.h"

namespace {

struct State {
    // The per-core table (RegisterTable) and the TraceGo sets; allocatedCores of them are in use.
    // The storage never moves, so a pointer to a core's block stays good across a resize.
    RegisterBlock live[EMU_MAX_CORES];
    RegisterBlock traceGo[EMU_MAX_CORES];
    int allocatedCores = 0;
    RegisterBlock *active = nullptr; // null: the live context of the current core
    std::unique_ptr<RegisterBlock> saved;
    std::unique_ptr<RegisterBlock> taskView;

    // The location part of the state line, rebuilt only when its address changes.
    bool locationCached = false;
    ParAddress locationAddress;
    std::string locationText;

    // What mode 1 and mode 2 of the state-line build reuse.
    char taskField[EMU_STATE_TEXT_SIZE + 1] = {};
    int taskClass = 0;
    char stateText[EMU_STATE_TEXT_SIZE] = {};
    int stateClass = 0;

    char *startErrorBuffer = nullptr;
    std::size_t startErrorSize = 0;

    std::string familyDisplayName;
    std::string title;
    bool titleSuppressed = false;
    EmuTitleSources titleSources;

    ParAddress contextMenuAddress;
    std::uint32_t contextMenuEntryFlags = 0;

    void (*presentFieldMenu)(const EmuFieldMenu &menu) = nullptr;
    void (*systemModeClick)(int eventKind) = nullptr;
};

State g;

void ResetState() {
    g = State{};
    for (int i = 0; i < EMU_MAX_CORES; ++i)
        g.live[i].coreIndex = i;
}

int CurrentCore() {
    return std::clamp(EMU_Run().currentCore, 0, EMU_MAX_CORES - 1);
}

void Copy(char *out, std::size_t size, const char *text) {
    std::snprintf(out, size, "%s", text);
}

// ---- State text ----

struct ModuleText {
    const char *text = nullptr; // after the codes; null without a module text
    int fieldClass = -1;        // -1: none chosen by the codes
    bool plain = false;         // P: no "running (" frame
};

ModuleText ParseModuleText(const EmuCoreState &core, char (&bounded)[sizeof EmuCoreState::textBuffer + 1]) {
    ModuleText m;
    const char *t = core.stateText;
    if (t == core.textBuffer) {
        // The module may fill the whole buffer without a terminator.
        std::memcpy(bounded, core.textBuffer, sizeof core.textBuffer);
        bounded[sizeof core.textBuffer] = 0;
        t = bounded;
    }
    if (!t || !t[0])
        return m;
    t = EMU_ParseStateOptions(t, &m.fieldClass, &m.plain);
    m.text = t;
    return m;
}

// The program counter of the selected frame, else the context's.
ParAddress ProgramCounter(const RegisterBlock &context) {
    return context.frameSelected ? context.framePc : context.pc;
}

bool StoppedInsideLine() {
    const RegisterBlock &context = EMU_ActiveContext();
    if (!context.values.valid || (EMU_Run().debugMode & 3) != 2)
        return false;
    SymLine line;
    const ParAddress pc = ProgramCounter(context);
    return SYM_FindLineAtAddress(pc, &line, 0) && line.start.address != pc.address;
}

const char *BreakpointText(std::uint32_t flags) {
    const bool by = (flags & (1u << 13)) != 0;
    const bool inexact = (flags & 0x1FF0u) != 0;
    if (flags & 1)
        return by ? (inexact ? "stopped by inexact breakpoint" : "stopped by breakpoint")
                  : (inexact ? "stopped at inexact breakpoint" : "stopped at breakpoint");
    if (flags & 2)
        return by ? (inexact ? "stopped by inexact r/w breakpoint" : "stopped by r/w breakpoint")
                  : (inexact ? "stopped at inexact r/w breakpoint" : "stopped at r/w breakpoint");
    return nullptr;
}

int BuildText(char *text, std::size_t size) {
    const EmuRunState &run = EMU_Run();
    const EmuCoreState &core = EMU_CurrentCoreState();
    char bounded[sizeof core.textBuffer + 1];
    const ModuleText module = ParseModuleText(core, bounded);
    auto moduleOr = [&](const char *fallback, int fallbackClass) {
        Copy(text, size, module.text ? module.text : fallback);
        return module.text && module.fieldClass >= 0 ? module.fieldClass : fallbackClass;
    };

    if (run.thermalOverload)
        return Copy(text, size, "THERMAL OVERLOAD"), EMU_CLASS_ERROR;
    if (run.hardwareDisconnected)
        return Copy(text, size, "hardware disconnected"), EMU_CLASS_ERROR;
    if (!run.moduleInitialised)
        return Copy(text, size, "selftest"), EMU_CLASS_NORMAL;
    if (run.virtualExecution)
        return Copy(text, size, "VE"), EMU_CLASS_ERROR;
    if (CTS_Seam().shown) {
        CTS_PositionText(text, size);
        return EMU_CLASS_RECONSTRUCTED;
    }
    if (run.reverseSteps != 0 && (EMU_InterfaceFlags() & EMU_IF_GDB)) {
        std::snprintf(text, size, "reverse (%d.)", run.reverseSteps);
        return EMU_CLASS_RECONSTRUCTED;
    }
    if (run.notConnected || (run.powerBits & 4))
        return Copy(text, size, "not connected"), EMU_CLASS_ERROR;
    if (!run.targetPower)
        return Copy(text, size, "power down"), EMU_CLASS_ERROR;
    if (run.cpuPowerDown || (run.powerBits & 2))
        return moduleOr("cpu power down", EMU_CLASS_POWER_DOWN);

    switch (run.systemMode) {
    case EMU_MODE_DOWN:
    case EMU_MODE_STANDBY_WAKE:
        return Copy(text, size, "system down"), EMU_CLASS_NOT_UP;
    case EMU_MODE_STANDBY:
        return Copy(text, size, "system standby"), EMU_CLASS_NOT_UP;
    case EMU_MODE_NODEBUG:
        return Copy(text, size, "system nodebug"), EMU_CLASS_NOT_UP;
    case EMU_MODE_PREPARE:
    case EMU_MODE_PREPARE_STANDBY:
        Copy(text, size, module.text ? module.text : "system prepare");
        return EMU_CLASS_NOT_UP;
    default:
        break;
    }

    if (core.xrunning) {
        if (module.text) {
            if (module.plain)
                Copy(text, size, module.text);
            else
                std::snprintf(text, size, "running (%s)", module.text);
            return module.fieldClass >= 0 ? module.fieldClass : EMU_CLASS_RUNNING;
        }
        Copy(text, size, core.xrunning == 2 || core.xrunning == 3 ? "waiting for synch" : "running");
        return EMU_CLASS_RUNNING;
    }

    if (module.text)
        return moduleOr("", EMU_CLASS_NORMAL);
    if (run.spot)
        return Copy(text, size, "spotted"), EMU_CLASS_BUSY;
    if (run.stepping)
        return Copy(text, size, run.stepping == 2 ? "stepping" : "going"), EMU_CLASS_BUSY;
    if (run.stopMessage[0]) {
        const unsigned char first = static_cast<unsigned char>(run.stopMessage[0]);
        if (first < 32) {
            Copy(text, size, run.stopMessage + 1);
            return first;
        }
        Copy(text, size, run.stopMessage);
        return EMU_CLASS_NORMAL;
    }
    if (const char *bp = BreakpointText(run.stopReasonFlags[0]))
        return Copy(text, size, bp), EMU_CLASS_NORMAL;
    if (run.systemReady)
        return Copy(text, size, "system ready"), EMU_CLASS_NORMAL;
    Copy(text, size, StoppedInsideLine() ? "stopped (inside line)" : "stopped");
    return EMU_CLASS_NORMAL;
}

// ---- State line ----

void SetField(EmuStateLineField &field, int width, int second, const char *text, int fieldClass,
              void (*click)(int) = nullptr) {
    field.width = static_cast<std::uint32_t>(width) | static_cast<std::uint32_t>(second) << 16;
    std::snprintf(field.text, sizeof field.text, "%-*.*s", width, width, text);
    field.fieldClass = fieldClass;
    field.click = click;
}

bool Active(std::uint32_t deadlineMs) {
    return deadlineMs != 0 && !EMU_TimeReached(deadlineMs);
}

const char *const kModeLetters[] = {"  ", "SB", "ND", "NS", "PR", "PR", "AI", "AE", "EI",
                                    "EE", "XX", "UP", "US", "PR", "XX", "XX", "PR"};

void TraceStateField(EmuStateLineField &field, bool running) {
    const int state = TRACE_CoreSeam().methodState;
    const char *text = "   ";
    int fieldClass = 0;
    if (!EMU_Run().moduleInitialised) {
    } else if (state == TRACE_STATE_OFF) {
        text = running ? "OFF" : "   ";
    } else if (state == TRACE_STATE_ARM) {
        if (!running)
            text = "ARM", fieldClass = 2;
    } else if (state == TRACE_STATE_BREAK) {
        text = "BRK", fieldClass = 5;
    } else if (state == TRACE_STATE_TRIGGER) {
        text = "TRG", fieldClass = 9;
    } else if (state == 4 || state == 5 || state == 7) {
        text = "DIS", fieldClass = 7;
    } else if (state == TRACE_STATE_SPY) {
        text = "SPY", fieldClass = 6;
    } else {
        text = "X  ", fieldClass = 1;
    }
    SetField(field, 3, 1, text, fieldClass, EMU_StateLineTraceMenu);
}

void ActivityField(EmuStateLineField &field) {
    const EmuRunState &run = EMU_Run();
    if (Active(run.spotUntilMs))
        SetField(field, 3, 1, "S  ", 16 + EMU_CountdownTenths(run.spotUntilMs));
    else if (Active(run.eventIndicatorUntilMs))
        SetField(field, 3, 1, "I  ", 16 + EMU_CountdownTenths(run.eventIndicatorUntilMs));
    else if (Active(run.runIndicatorUntilMs))
        SetField(field, 3, 1, "RUN", 32 + EMU_CountdownTenths(run.runIndicatorUntilMs));
    else
        SetField(field, 3, 1, "   ", 0);
}

void DebugModeField(EmuStateLineField &field) {
    const int mode = EMU_Run().debugMode;
    const char *text = "----";
    if (!EMU_Run().moduleInitialised)
        text = "    ";
    else if (mode & 4)
        text = "FAST";
    else if (mode == 0)
        text = "ASM ";
    else if (mode == 1)
        text = "MIX ";
    else if (mode == 2)
        text = "HLL ";
    SetField(field, 4, 3, text, 0, EMU_StateLineModeMenu);
}

int CoreLabel(char *buffer, int index) {
    if (EMU_RegisterAccessSeam().formatCoreLabel)
        return EMU_RegisterAccessSeam().formatCoreLabel(buffer, index, 0);
    return std::sprintf(buffer, "%d", index);
}

// ---- Title ----

std::string BuildTitle() {
    if (g.familyDisplayName.empty())
        return {};
    char base[128];
    std::snprintf(base, sizeof base, "QUORVEX Korrinth for %s", g.familyDisplayName.c_str());
    const char *name = g.titleSources.instanceName ? g.titleSources.instanceName() : nullptr;
    const int number = g.titleSources.instanceNumber ? g.titleSources.instanceNumber() : 0;
    char title[256];
    if (name && name[0])
        std::snprintf(title, sizeof title, "%s: %s", base, name);
    else if (number)
        std::snprintf(title, sizeof title, "%s #%i", base, number % 100);
    else
        Copy(title, sizeof title, base);
    return title;
}

// ---- Context ----

bool IsPlainLiveOfCurrent(const RegisterBlock &context) {
    return &context == &g.live[CurrentCore()] && context.frameLevel == 0 &&
           context.viewKind == REG_VIEW_PLAIN && context.kind == REG_KIND_LIVE;
}

// ---- Script functions ----

void StateRun(ParResult *result, const ParResult *const *) {
    EmuRunState &run = EMU_Run();
    run.stateChanged = true;
    // A start waiting for its synchronisation partners counts (xrunning 2 and 3).
    FCT_SetBoolean(result, EMU_CurrentCoreState().xrunning != 0 || run.stepping != 0 || run.spot);
}

void StateMonitorRun(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, EMU_Run().monitorRunning);
}

void StateHalt(ParResult *result, const ParResult *const *) {
    const char *text = EMU_CurrentCoreState().stateText;
    FCT_SetBoolean(result, (EMU_InterfaceFlags() & EMU_IF_MCD) && text && std::strcmp(text, "HALTED") == 0);
}

void StatePower(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, EMU_Run().targetPower);
}

void StateReset(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, EMU_Run().resetLine);
}

void StateTarget(ParResult *result, const ParResult *const *) {
    char text[EMU_STATE_TEXT_SIZE];
    EMU_BuildStateText(text, nullptr);
    FCT_SetString(result, text);
}

void TimeZero(ParResult *result, const ParResult *const *) {
    std::int64_t microseconds = 0;
    std::int64_t ticks = HBX_DeviceTimeNow();
    if (QL_ProbeSeam().eventCounterTimeUs && QL_ProbeSeam().eventCounterTimeUs(&microseconds))
        ticks = microseconds * 12800;
    result->value.t.time = ticks;
    result->value.type = PAR_OP_TIME;
    result->length = PAR_LENGTH_TIME;
}

template <KelFunctionHandler H> constexpr KelFunctionHandler C = FCT_Conventional<H>;
constexpr std::uint32_t B = KEL_KIND_BOOLEAN, S = KEL_KIND_STRING, T = KEL_KIND_TIME;

KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("STATE.RUN", C<StateRun>, B),
    PAR_FunctionRow("RUN", C<StateRun>, B, {}, KEL_FN_ALIAS),
    PAR_FunctionRow("STATE.MONITOR.RUN", C<StateMonitorRun>, B),
    PAR_FunctionRow("STATE.HALT", C<StateHalt>, B),
    PAR_FunctionRow("STATE.POWER", C<StatePower>, B),
    PAR_FunctionRow("STATE.RESET", C<StateReset>, B),
    PAR_FunctionRow("STATE.TARGET", C<StateTarget>, S),
    PAR_FunctionRow("TIME.ZERO", C<TimeZero>, T),
    KelFunctionRecord{},
};

} // namespace

bool EMU_BuildStateText(char *text, int *classOut) {
    char buffer[EMU_STATE_TEXT_SIZE];
    const int fieldClass = BuildText(buffer, sizeof buffer);
    if (text)
        Copy(text, EMU_STATE_TEXT_SIZE, buffer);
    if (classOut)
        *classOut = fieldClass;
    return EMU_CurrentCoreState().xrunning != 0;
}

int EMU_StateLineBuild(EmuStateLineField *fields, int mode) {
    int n = 0;
    const EmuRunState &run = EMU_Run();
    const RegisterBlock &context = EMU_ActiveContext();

    if (TASK_AwarenessSeam().active) {
        if (mode != 1) {
            char task[33];
            const int kind = TASK_ContextLocationText(task, context);
            task[32] = 0;
            Copy(g.taskField, sizeof g.taskField, task);
            if (context.kind == REG_KIND_RECONSTRUCTED)
                g.taskClass = 3;
            else if (context.viewKind == REG_VIEW_TASK || context.viewKind == REG_VIEW_GUEST)
                g.taskClass = 8;
            else
                g.taskClass = kind == 2 ? 1 : kind == 3 ? 7 : 0;
        }
        SetField(fields[n++], 32, 0, g.taskField, g.taskClass);
    }

    if (TRACE_CoreSeam().portField) {
        char port[EMU_STATE_TEXT_SIZE] = {};
        int portClass = 0;
        TRACE_CoreSeam().portField(port, &portClass);
        port[15] = 0;
        SetField(fields[n++], 15, 0, port, portClass);
    }

    if (EMU_CoreCount() > 1) {
        char label[EMU_STATE_TEXT_SIZE] = {};
        const int width =
            std::clamp(CoreLabel(label, CurrentCore()), 1, static_cast<int>(EMU_STATE_TEXT_SIZE));
        bool eventsPending = false;
        for (int i = 0; i < EMU_CoreCount(); ++i)
            eventsPending = eventsPending || run.cores[i].eventWord != 0;
        SetField(fields[n++], width, 0, label,
                 context.kind == REG_KIND_RECONSTRUCTED ? 3
                 : eventsPending                        ? 9
                                                        : 0);
    }

    if (mode != 2)
        g.stateClass = BuildText(g.stateText, sizeof g.stateText);
    SetField(fields[n++], EMU_STATE_TEXT_SIZE, 24, g.stateText, g.stateClass);

    TraceStateField(fields[n++], EMU_CurrentCoreState().xrunning != 0);

    if (run.monitorRunning)
        SetField(fields[n++], 1, 0, "M", 2);
    else
        SetField(fields[n++], 1, 0, run.monitorPresent ? "M" : " ", 0);

    ActivityField(fields[n++]);

    if (run.lockSetting)
        SetField(fields[n++], 5, 0, "lock ", 1);
    else if (run.resetLine || run.resetSeen)
        SetField(fields[n++], 5, 0, "reset", 1);
    else
        SetField(fields[n++], 5, 0, "", 0);

    DebugModeField(fields[n++]);

    const int systemMode = run.systemMode;
    SetField(fields[n++], 2, 0, EMU_SystemModeStatusCode(systemMode), 0, g.systemModeClick);
    return n;
}

bool EMU_StateLineLocationText(char *text, std::size_t size, int *classOut) {
    const EmuRunState &run = EMU_Run();
    const RegisterBlock &context = EMU_ActiveContext();
    int fieldClass = 0;
    if (run.hardwareDisconnected)
        fieldClass = 1;
    else if (context.kind == REG_KIND_RECONSTRUCTED)
        fieldClass = 3;
    else if (context.kind == REG_KIND_VIRTUAL)
        fieldClass = 1;
    else if (context.kind == REG_KIND_SKIPPED || context.kind == REG_KIND_TEMPORARY ||
             context.kind == REG_KIND_GUEST || context.viewKind == REG_VIEW_TASK ||
             context.viewKind == REG_VIEW_GUEST || context.frameLevel > 0)
        fieldClass = 8;

    ParAddress pc;
    if (context.values.valid) {
        if (context.pendingRead != -1)
            return false;
        pc = ProgramCounter(context);
    } else {
        const auto modulePc = EMU_RegisterAccessSeam().modulePc;
        if (!EMU_ConnectionUp(run.systemMode) || !modulePc || !modulePc(CurrentCore(), &pc))
            return false;
    }

    if (!g.locationCached || !(pc == g.locationAddress)) {
        char address[64];
        const int n = EMU_FormatAddressPadded(address, pc, 0);
        char symbol[256];
        SYM_FormatAddressSymbolic(symbol, sizeof symbol, pc);
        g.locationText.assign(address, static_cast<std::size_t>(std::max(n, 0)));
        g.locationText += "  ";
        g.locationText += symbol;
        g.locationAddress = pc;
        g.locationCached = true;
    }

    std::string out = g.locationText;
    switch (context.kind) {
    case REG_KIND_RECONSTRUCTED:
        out += " (CTS)";
        break;
    case REG_KIND_VIRTUAL:
        out += " (VE)";
        break;
    case REG_KIND_SKIPPED:
        out += " (skipped)";
        break;
    case REG_KIND_TEMPORARY:
        out += " (Temporary)";
        break;
    case REG_KIND_GUEST:
        out += " (Guest)";
        break;
    default:
        if (context.viewKind == REG_VIEW_GUEST)
            out += " (Guest)";
        break;
    }
    if (context.viewKind == REG_VIEW_TASK)
        out += " (task)";
    if (context.frameLevel > 0)
        out += " (" + std::to_string(context.frameLevel) + ")";
    Copy(text, size, out.c_str());
    if (classOut)
        *classOut = fieldClass;
    return true;
}

void EMU_SetFieldMenuPresenter(void (*present)(const EmuFieldMenu &menu)) {
    g.presentFieldMenu = present;
}

void EMU_PresentFieldMenu(const EmuFieldMenu &menu) {
    if (g.presentFieldMenu)
        g.presentFieldMenu(menu);
}

const char *EMU_SystemModeStatusCode(int mode) {
    return mode >= 0 && mode < static_cast<int>(std::size(kModeLetters)) ? kModeLetters[mode] : "XX";
}

void EMU_SetSystemModeFieldClick(void (*click)(int eventKind)) {
    g.systemModeClick = click;
}

void EMU_StateLineModeMenu(int eventKind) {
    if (eventKind != EMU_FIELD_EVENT_MENU) {
        WIN_SendHelpTopic("M", "");
        return;
    }
    EmuFieldMenu menu{"Mode", {"Asm", "Mix", "Hll"}, {"Mode.Asm", "Mode.Mix", "Mode.Hll"}};
    const int mode = EMU_Run().debugMode;
    if (!(mode & 4) && mode >= 0 && mode <= 2)
        menu.checked = mode;
    if (g.presentFieldMenu)
        g.presentFieldMenu(menu);
}

void EMU_StateLineTraceMenu(int eventKind) {
    if (eventKind != EMU_FIELD_EVENT_MENU) {
        WIN_SendHelpTopic("Trace", "");
        return;
    }
    EmuFieldMenu menu{"Trace", {"DISable", "OFF", "ARM"}, {"Trace.DISable", "Trace.OFF", "Trace.ARM"}};
    switch (TRACE_CoreSeam().methodState) {
    case TRACE_STATE_DISABLED:
        menu.checked = 0;
        break;
    case TRACE_STATE_OFF:
        menu.checked = 1;
        break;
    case TRACE_STATE_ARM:
        menu.checked = 2;
        break;
    default:
        break;
    }
    if (g.presentFieldMenu)
        g.presentFieldMenu(menu);
}

void EMU_StateLineLocation() {
    char text[512];
    int fieldClass = 0;
    if (EMU_StateLineLocationText(text, sizeof text, &fieldClass))
        WIN_Printf("%s", text);
}

void EMU_StateLineLocationReset() {
    g.locationCached = false;
}

int EMU_CountdownTenths(std::uint32_t deadlineMs) {
    const auto left = static_cast<std::int32_t>(deadlineMs - EMU_TimeNowMs());
    if (left < 0)
        return 0;
    return std::min((left + 50) / 100, 10);
}

void EMU_SetTitleSources(const EmuTitleSources &sources) {
    g.titleSources = sources;
}

void EMU_UpdateMainTitle() {
    std::string title = BuildTitle();
    if (title.empty())
        return;
    g.title = std::move(title);
    if (!(g.titleSources.screenHasOwnTitle && g.titleSources.screenHasOwnTitle()))
        WIN_SendTitle(nullptr, g.title.c_str());
}

void EMU_UpdateTitleAndClients() {
    if (g.titleSuppressed)
        return;
    EMU_UpdateMainTitle();
    if (!g.title.empty() && g.titleSources.publishTitle)
        g.titleSources.publishTitle(g.title.c_str());
}

void EMU_SuppressTitleUpdates(bool suppressed) {
    g.titleSuppressed = suppressed;
}

const char *EMU_MainTitle() {
    return g.title.c_str();
}

void EMU_SetCpuFamilyNios() {
    EMU_DebugHardwareSeam().cpuFamily = "nios";
    g.familyDisplayName = "Nios II";
}

bool EMU_IsLittleEndian() {
    return SYS_ConfigSeam().littleEndian;
}

void EMU_StartErrorText(const char *message) {
    if (g.startErrorBuffer && g.startErrorSize)
        Copy(g.startErrorBuffer, g.startErrorSize, message ? message : "");
}

void EMU_SetStartErrorBuffer(char *buffer, std::size_t size) {
    g.startErrorBuffer = buffer;
    g.startErrorSize = buffer ? size : 0;
}

RegisterBlock &EMU_LiveContext(int core) {
    return g.live[std::clamp(core, 0, EMU_MAX_CORES - 1)];
}

RegisterBlock &EMU_ActiveContext() {
    return g.active ? *g.active : g.live[CurrentCore()];
}

void EMU_SetActiveContext(RegisterBlock *context) {
    g.active = context;
}

int EMU_SelectCurrentCoreContext(bool markChanged) {
    if (IsPlainLiveOfCurrent(EMU_ActiveContext()))
        return 0;
    CTS_Seam().shown = false;
    CTS_Seam().recordsWhileRunning = false;
    EMU_Run().virtualExecution = false;
    g.active = nullptr;
    if (markChanged)
        EMU_Run().windowUpdate = true;
    return 1;
}

void EMU_RefreshCoreContext(int flags) {
    if (IsPlainLiveOfCurrent(EMU_ActiveContext()))
        EMU_ReadCoreContext(CurrentCore(), flags);
}

void EMU_ReadCoreContext(int core, int flags) {
    if (core < 0 || core >= EMU_CoreCount())
        return;
    RegisterBlock &context = g.live[core];
    const RegisterAccessSeam &access = EMU_RegisterAccessSeam();
    const auto f = static_cast<std::uint32_t>(flags);
    const int current = EMU_Run().currentCore;
    // The reads address the current core: select the core around them.
    EMU_Run().currentCore = core;
    if ((f == 0 || (f & 0x100)) && !context.values.valid && access.readContext)
        access.readContext(core, context, f == 0 || (f & 0x2000) ? 0 : 3);
    if ((f & 0x200) && context.special.specialReadStatus != 1 && access.readSpecial)
        context.special.specialReadStatus = access.readSpecial(core, context);
    const std::uint32_t requested = f & 0xFF;
    if (requested != 0 && (requested & ~context.banksRead) != 0) {
        if (context.banksPresent && access.readBank) {
            const std::uint32_t wanted = requested & context.banksPresent;
            for (int bank = 0; bank < REG_MAX_BANKS; ++bank) {
                if (!(wanted & (1u << bank)) || (context.banksRead & (1u << bank)))
                    continue;
                const int status = access.readBank(core, context, bank);
                context.bankStatus = status;
                if (status == 1)
                    context.banksRead |= 1u << bank;
            }
        } else {
            context.banksRead = 0;
            context.bankStatus = REG_STATUS_NO_BANKS;
        }
    }
    EMU_Run().currentCore = current;
}

int EMU_ContextValidOrError() {
    EMU_RefreshCoreContext(-1);
    const RegisterBlock &context = EMU_ActiveContext();
    if (context.values.valid)
        return 1;
    const int status = context.values.readStatus == 1 ? REG_STATUS_NOT_READ : context.values.readStatus;
    return EMU_SetError(status);
}

void EMU_SaveCoreContextCopy() {
    EMU_RefreshCoreContext(-1);
    if (!g.saved)
        g.saved = std::make_unique<RegisterBlock>();
    *g.saved = EMU_ActiveContext();
    g.saved->kind = REG_KIND_SAVED;
}

const RegisterBlock *EMU_SavedCoreContext() {
    return g.saved.get();
}

int EMU_RestoreCoreContextCopy() {
    EMU_SelectCurrentCoreContext(false);
    RegisterBlock &live = g.live[CurrentCore()];
    if (!g.saved)
        return 1;
    const RegisterAccessSeam &access = EMU_RegisterAccessSeam();
    auto write = [](int (*fn)(const RegisterBlock &), const RegisterBlock &block) {
        return fn ? fn(block) : REG_STATUS_NOT_READ;
    };
    const RegisterBlock &saved = *g.saved;
    int status = 1;
    if (saved.values.valid)
        status = write(access.setRegisters, saved);
    if (status == 1 && saved.special.specialReadStatus == 1 && saved.specialPresent)
        status = write(access.writeSpecial, saved);
    for (int bank = 0; status == 1 && bank < REG_MAX_BANKS; ++bank)
        if ((saved.banksRead & saved.banksPresent) & (1u << bank))
            status = access.writeBank ? access.writeBank(saved, bank) : REG_STATUS_NOT_READ;
    if (status != 1) {
        EMU_SetError(status);
        EMU_RaiseDeviceError();
        return status;
    }
    // The target now holds the saved values: read them back so that the copy and the live
    // context agree with it.
    live.values.valid = false;
    live.banksRead = 0;
    live.special.specialReadStatus = REG_STATUS_NOT_READ;
    EMU_ReadCoreContext(CurrentCore(), -1);
    *g.saved = live;
    g.saved->kind = REG_KIND_SAVED;
    EMU_RefreshCoreContext(-1);
    return 1;
}

int EMU_LoadTaskContext(RegisterBlock &context, std::uint64_t task, std::uint64_t argument, bool switchCore) {
    const int status = TASK_LoadRegisters(context, task, argument);
    if (status != 1)
        return status;
    if (switchCore && context.coreIndex >= 0 && context.coreIndex < EMU_CoreCount() &&
        context.coreIndex != CurrentCore()) {
        EMU_Run().currentCore = context.coreIndex;
        g.active = nullptr;
    } else {
        context.viewKind = REG_VIEW_TASK;
        g.active = &context;
    }
    EMU_Run().windowUpdate = true;
    return 1;
}

int EMU_EnterTaskContext(std::uint64_t task, std::uint64_t argument) {
    if (!g.taskView)
        g.taskView = std::make_unique<RegisterBlock>();
    RegisterBlock view = EMU_ActiveContext();
    view.coreIndex = -1;
    const int status = TASK_LoadRegisters(view, task, argument);
    if (status != 1)
        return status;
    *g.taskView = std::move(view);
    if (g.taskView->coreIndex >= 0 && g.taskView->coreIndex < EMU_CoreCount() &&
        g.taskView->coreIndex != CurrentCore()) {
        EMU_Run().currentCore = g.taskView->coreIndex;
        g.active = nullptr;
    } else {
        g.taskView->viewKind = REG_VIEW_TASK;
        g.active = g.taskView.get();
    }
    EMU_Run().windowUpdate = true;
    return 1;
}

void EMU_ResetCoreStates() {
    EmuRunState &run = EMU_Run();
    for (int i = 0; i < EMU_MAX_CORES; ++i) {
        RegisterBlock &context = g.live[i];
        RegisterPart &v = context.values;
        v.valid = v.validSpare = 0;
        v.readStatus = REG_READ_INVALIDATED;
        v.readSpare = 0;
        v.taskStatus = 0;
        v.taskKnown = 4;
        v.taskMagicLow = REG_TASK_MAGIC_NONE_LOW;
        v.taskMagicHigh = REG_TASK_MAGIC_NONE_HIGH;
        v.fpuValid = 0;
        v.fpuReadStatus = REG_READ_INVALIDATED;
        v.extraValid = 0;
        v.extraReadStatus = REG_READ_INVALIDATED;
        v.vmActive = 0;
        context.status.machineId = context.status.machineAux = context.status.machineSpace = 0;
        context.special.specialReadStatus = context.bankStatus = REG_STATUS_NOT_READ;
        context.banksRead = 0;
        context.pc.address = 0xFFFFFFFFu;
        context.pc.access = 0x00FFFFFFu;
        context.frameSelected = false;
        std::fill(std::begin(context.stateWords), std::end(context.stateWords), 0);
        run.cores[i].eventWord = 0;
        run.cores[i].known = false;
    }
    g.locationCached = false;
}

RegisterBlock &EMU_ResizeRegisterBlocks() {
    const int count = std::clamp(EMU_CoreCount(), 1, EMU_MAX_CORES);
    if (g.allocatedCores >= count && !EMU_RegisterBlockHasExtra(&g.live[0]))
        return EMU_ActiveContext();
    for (int i = 0; i < EMU_MAX_CORES; ++i) {
        RegisterBlock &block = g.live[i];
        if (i < std::min(g.allocatedCores, count)) {
            // Kept as a copy into a block without extra capacity would keep it.
            RegisterBlock kept;
            EMU_RegisterBlockCopy(kept, block);
            block = std::move(kept);
        } else {
            block = RegisterBlock{};
        }
        g.traceGo[i] = RegisterBlock{};
    }
    for (int i = 0; i < count; ++i) {
        EMU_RegisterPartFill(g.live[i].status, 0xFF);
        g.live[i].kind = REG_KIND_LIVE;
        g.live[i].coreIndex = i;
        g.traceGo[i].kind = REG_KIND_TRACEGO;
        g.traceGo[i].coreIndex = i;
    }
    g.allocatedCores = count;
    g.active = nullptr;
    return EMU_ActiveContext();
}

RegisterBlock &EMU_TraceGoContext(int core) {
    return g.traceGo[std::clamp(core, 0, EMU_MAX_CORES - 1)];
}

int EMU_SetAllCoresRunning(bool running) {
    EmuRunState &run = EMU_Run();
    int result = 0;
    for (int i = 0; i < EMU_CoreCount(); ++i) {
        EmuCoreState &core = run.cores[i];
        if (running && !core.xrunning)
            result |= 1;
        if (!running && core.xrunning)
            result |= 2;
        core.eventWord = 0;
        core.xrunning = running ? 1 : 0;
        core.mirrored = true;
        core.source = 1;
        core.stateText = nullptr;
    }
    run.lastStoppedCore = -1;
    run.someCoreRunning = running;
    return result;
}

int EMU_SetCoreRunning(int core, bool running, int source) {
    if (core < 0 || core >= EMU_MAX_CORES)
        return 0;
    EmuRunState &run = EMU_Run();
    EmuCoreState &state = run.cores[core];
    const bool changed = (state.xrunning != 0) != running;
    state.xrunning = running ? 1 : 0;
    state.mirrored = true;
    state.source = source;
    if (source != 1 || !changed || !EMU_ConnectionUp(run.systemMode))
        return 0;
    return running ? 1 : 2;
}

void EMU_SetContextMenuAddress(const ParAddress &address) {
    g.contextMenuAddress = address;
}

std::uint32_t EMU_MenuEntryPcInFunction() {
    g.contextMenuEntryFlags |= 0x80;
    const RegisterBlock &context = EMU_ActiveContext();
    const auto inSame = SYM_LineSeam().inSameFunction;
    if (context.values.valid && inSame) {
        const ParAddress pc = ProgramCounter(context);
        if (inSame(pc, g.contextMenuAddress))
            g.contextMenuEntryFlags &= ~0x80u;
    }
    return g.contextMenuEntryFlags;
}

KelFunctionRecord *EMU_StateFunctionTable() {
    return g_functions;
}

QVX_REGISTER_RESET(ResetState, QVX_RESET_SUBSYSTEM)
