#include "emu/config/modecmds.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cmd/cmdtable.h"
#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/par/functable.h"
#include "emu/config/apply.h"
#include "emu/config/cpu.h"
#include "emu/config/syscmds.h"
#include "emu/config/sysstate.h"
#include "emu/config/tableflags.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/runstate.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"
#include "win/message.h"
#include "win/window.h"

namespace {

// The fields of the back-end texts in a mode request.
constexpr std::size_t kPortTextMax = 255;
constexpr std::size_t kCoreTextMax = 960;

// The back ends that reset the target themselves.
constexpr std::uint32_t kSelfResettingBackEnds = 0x6082000;
constexpr std::uint32_t kDebugPortRunTimeLock = CBF_FLAGOWNER;
constexpr int kMenuDownEvent = 1;
constexpr int kSettingsWindowEvent = 4;

struct ModeCmdState {
    // The mode the settings window's mode line shows.
    int windowMode = 0;
};
ModeCmdState g_modecmds;

int ModeKeyword(std::intptr_t mode) {
    return SYS_ModeCommand(static_cast<int>(mode));
}

CBF_entry modeKeywords[] = {
    {CBF_TYPEOK, "_ok_", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "D", "DOWN", "  Down   ", SYS_MODE_DOWN, ModeKeyword, nullptr, "@(+)SYS_M_D"},
    {CBF_TYPEVALUEKEYWORD, "ND", "NODEBUG", " NoDebug ", SYS_MODE_NODEBUG, ModeKeyword, nullptr,
     "@(+)SYS_M_ND;bdm*;nexus*;mon*"},
    {CBF_TYPEVALUEKEYWORD, "P", "PREPARE", " Prepare ", SYS_MODE_PREPARE, ModeKeyword, nullptr,
     "@(+)SYS_M_P;bdmarm;bdmppcqoriq;bdmcbc;bdmtc;bdmx86;bdmcoolflux;bdmtpc;bdmarc;bdmc5000;bdmc7000;"
     "bdmc6000;bdmriscv;bdmsrp;bdmstred;bdmvspa"},
    {CBF_TYPEVALUEKEYWORD, "G", "GO", "   Go    ", SYS_MODE_GO, ModeKeyword, nullptr,
     "@(+)SYS_M_G;bdm*;nexus*;mon*"},
    {CBF_TYPEVALUEKEYWORD, "A", "ATTACH", " Attach  ", SYS_MODE_ATTACH, ModeKeyword, nullptr,
     "@(+)SYS_M_A;bdm*;nexus*;mon*"},
    {CBF_TYPEVALUEKEYWORD, "SB", "STANDBY", " StandBy ", SYS_MODE_STANDBY, ModeKeyword, nullptr,
     "@(+)SYS_M_SB;bdm*;nexus*;mon*"},
    {CBF_TYPEVALUEKEYWORD, "U", "UP", "   Up    ", SYS_MODE_UP, ModeKeyword, nullptr, "@(+)SYS_M_U"},
    // The old names of Up, still accepted in scripts.
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "AI", "ALONEINT", "", SYS_MODE_UP, ModeKeyword, nullptr,
     nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "AE", "ALONEEXT", "", SYS_MODE_UP, ModeKeyword, nullptr,
     nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "EI", "EMULINT", "", SYS_MODE_UP, ModeKeyword, nullptr,
     nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "EE", "EMULEXT", "", SYS_MODE_UP, ModeKeyword, nullptr,
     nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void ShowCurrentMode() {
    WIN_StatusMessageKeyword("system mode: ", modeKeywords, EMU_SystemMode());
}

int CmdMode(std::intptr_t) {
    ShowCurrentMode();
    if (!CBF_ExecuteOptionalKeyword(modeKeywords))
        CBF_EndOfArguments();
    return 1;
}

// The window's items come with the settings window itself; until then it keeps the mode its mode
// line is to show.
int SettingsWindowUpdate(WinRecord *) {
    g_modecmds.windowMode = EMU_SystemMode();
    return 1;
}

int CmdState(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    WinRecord *w = WIN_CreateTagged(WIN_CREATE_REUSE, 0, 1, 0, 0, nullptr, SYS_STATE_WINDOW_TAG);
    if (!w)
        return 1;
    w->callbacks.update = SettingsWindowUpdate;
    w->contentHeight = 1;
    w->contentWidth = 40;
    WIN_Show();
    return 1;
}

void ResetTarget() {
    const std::uint32_t flags = EMU_InterfaceFlags();
    if (EMU_SystemMode() != SYS_MODE_DOWN && (flags & kSelfResettingBackEnds)) {
        EMU_ResetCoresOnTarget();
    } else {
        EMU_ApplyRefreshResult();
        SYS_ApplySystemMode(SYS_MODE_UP | SYS_REQ_SYNC_INSTANCES);
        EMU_PollState(0);
    }
    WIN_PrintNoteHighlighted("target reset");
}

int CmdResetTarget(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    ResetTarget();
    return 1;
}

int CmdModeValue(std::intptr_t mode) {
    return SYS_ModeCommand(static_cast<int>(mode));
}

CBF_entry modeCommandRows[] = {
    {CBF_TYPECOMMAND, "M", "MODE", "  Mode   ", 0, CmdMode, nullptr, "@(+)SYS_M"},
    {CBF_TYPECOMMAND, "U", "UP", "   Up    ", SYS_MODE_UP, CmdModeValue, nullptr, "@(+)SYS_U"},
    {CBF_TYPECOMMAND, "D", "DOWN", "  Down   ", SYS_MODE_DOWN, CmdModeValue, nullptr, "@(+)SYS_D"},
    {CBF_TYPECOMMAND, "A", "ATTACH", " Attach  ", SYS_MODE_ATTACH, CmdModeValue, nullptr,
     "@(+)SYS_A;bdm*;nexus*;mon*"},
    {CBF_TYPECOMMAND, "REST", "RESETTARGET", "RESetTarget", 0, CmdResetTarget, nullptr, "@(=)emu:sys.rest"},
    {CBF_TYPECOMMAND, "VIEW", "STATE", "  state  ", 0, CmdState, nullptr, "@(=)emu:sys."},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void FunctionMode(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, EMU_SystemMode());
}
void FunctionUp(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, EMU_SystemMode() > SYS_MODE_NODEBUG_STANDBY);
}
void FunctionUpLocked(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, CBF_GetEntryLockState(modeKeywords, "UP") != 0);
}

KelFunctionRecord modeFunctions[] = {
    PAR_FunctionRow("SYStem.Mode", FCT_Conventional<FunctionMode>, KEL_KIND_INTEGER),
    PAR_FunctionRow("SYStem.Up", FCT_Conventional<FunctionUp>, KEL_KIND_BOOLEAN),
    PAR_FunctionRow("SYStem.Up.isLOCKED", FCT_Conventional<FunctionUpLocked>, KEL_KIND_BOOLEAN),
    KelFunctionRecord{},
};

// The DEBUGPORT keyword of SYStem.CONFIG, wherever the debug-port module put it.
CBF_entry *ConfigDebugPortEntry() {
    CBF_entry *group = CBF_TableOf(SYS_CommandTable()[0].next);
    CBF_entry *config = CBF_FindEntryDeep(group, "CONFIG");
    if (!config || CBF_EntryType(config) != CBF_TYPEPRECOMMAND || !config->next)
        return nullptr;
    return CBF_FindEntryDeep(CBF_TableOf(config->next), "DEBUGPORT");
}

bool ModeKeywordLocked(const char *key) {
    return CBF_GetEntryLockState(modeKeywords, key) != 0;
}

const SysTableFlags g_startFlags{modeKeywords, modeCommandRows};

} // namespace

CBF_entry *SYS_ModeKeywordTable() {
    return modeKeywords;
}

CBF_entry *SYS_ModeCommands() {
    return modeCommandRows;
}

KelFunctionRecord *SYS_ModeFunctionTable() {
    return modeFunctions;
}

int SYS_ModeCommand(int mode) {
    if (!CBF_EndOfArguments())
        return 1;
    EMU_ApplyRefreshResult();
    WIN_ClearMessageState(-1);
    SYS_ApplySystemMode(static_cast<std::uint32_t>(mode) | SYS_REQ_SYNC_INSTANCES);
    SYS_ReloadCpuMenus();
    EMU_PollState(0);
    ShowCurrentMode();
    return 1;
}

int SYS_ForceSystemDown(int skipCommit) {
    SysModeState &state = SYS_State().mode;
    if (state.forceDownGuard)
        return 0;
    EMU_ApplyRefreshResult();
    state.forceDownGuard = 1;
    struct Guard {
        std::uint8_t &flag;
        ~Guard() { flag = 0; }
    } guard{state.forceDownGuard};
    EMU_ApplyRefreshResult();
    SYS_ApplySystemMode(static_cast<std::uint32_t>(skipCommit) << 16);
    return 1;
}

void SYS_UpdateModeLocks(int newMode) {
    const bool down = newMode == SYS_MODE_DOWN || newMode == SYS_MODE_NODEBUG;
    SYS_State().mode.EmuSystemDownFlag = down ? 1 : 0;
    if (CBF_entry *debugPort = ConfigDebugPortEntry()) {
        if (down)
            debugPort->type &= ~kDebugPortRunTimeLock;
        else
            debugPort->type |= kDebugPortRunTimeLock;
    }
}

int SYS_UnsecureErase() {
    SYS_ApplySystemMode(SYS_MODE_DOWN);
    EMU_PollState(0);
    ShowCurrentMode();
    if (!SYS_PipelinedServer(EMU_InterfaceFlags()))
        CBF_Error("##notimp");
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 58;
    message->bytes[EMU_MSG_SUBCODE] = 3;
    message->SetU32(16, 0);
    const int status = EMU_MsgTransact(message, 20, 20);
    if (status != 1) {
        EMU_SetError(status);
        EMU_RaiseDeviceError();
    }
    EMU_PollState(0);
    return 1;
}

int SYS_ResetTargetRemote() {
    ResetTarget();
    return 1;
}

const char *SYS_ModeStatusCode(int mode) {
    return EMU_SystemModeStatusCode(mode);
}

void SYS_ModeStatusMenu(int eventKind) {
    if (eventKind == kSettingsWindowEvent) {
        CBF_ExecuteCommandLine("SYStem.state");
        return;
    }
    if (eventKind != kMenuDownEvent)
        return;
    EmuFieldMenu menu{"System",
                      {"Down", "NoDebug", "Prepare", "Attach", "Up"},
                      {"SYS.M D", "SYS.M ND", "SYS.M P", "SYS.M A", "SYS.M U"}};
    menu.count = 5;
    menu.locked[1] = ModeKeywordLocked("NODEBUG");
    menu.locked[2] = ModeKeywordLocked("PREPARE");
    menu.locked[3] = ModeKeywordLocked("ATTACH");
    const int mode = EMU_SystemMode();
    menu.checked = mode == SYS_MODE_PREPARE ? 2 : mode == SYS_MODE_NODEBUG ? 1 : mode >= 5 ? 4 : 0;
    EMU_PresentFieldMenu(menu);
}

void EMU_FillExceptionControlBytes(std::uint32_t) {}

int EMU_FillModeBackendPayload(std::uint32_t, std::uint8_t *payload, int room) {
    const std::uint32_t flags = EMU_InterfaceFlags();
    const std::string &port = SYS_State().timing.port;
    const std::string &core = SYS_State().debugPort.CoreText;
    // Each text with its terminator, cut to its field.
    auto put = [payload, room](int at, const std::string &text, std::size_t limit) {
        const std::size_t length = std::min(text.size(), limit);
        if (at + static_cast<int>(length) + 1 > room)
            return std::size_t{0};
        std::memcpy(payload + at, text.data(), length);
        payload[at + static_cast<int>(length)] = 0;
        return length;
    };
    constexpr int kCoreTextAt = 256;
    if (flags & EMU_IF_MCD) {
        // The whole core text goes with its terminator, however long it is.
        return EMU_MSG_HEADER + kCoreTextAt + static_cast<int>(put(kCoreTextAt, core, kCoreTextMax)) + 1;
    }
    if (flags & EMU_IF_GDI) {
        const auto length = static_cast<int>(put(0, port, kPortTextMax));
        return port.size() > kPortTextMax ? 401 : 145 + length;
    }
    if (flags & EMU_IF_HOST_BACKEND) {
        put(0, port, kPortTextMax);
        return EMU_MSG_HEADER + kCoreTextAt + static_cast<int>(put(kCoreTextAt, core, kCoreTextMax));
    }
    return 0;
}

void SYS_InstallModeHandling() {
    SysConfigSeam &seam = SYS_ConfigSeam();
    seam.applySystemMode = SYS_ApplySystemMode;
    seam.commitSystemConfig = SYS_CommitSystemConfig;
    seam.systemDown = [](int flags) { SYS_ForceSystemDown(flags); };
    seam.modeSwitched = SYS_UpdateModeLocks;
    seam.modeBackendPayload = EMU_FillModeBackendPayload;
    EMU_SetSystemModeFieldClick(SYS_ModeStatusMenu);
}

void SYS_ResetModeCommands() {
    g_modecmds = ModeCmdState{};
    // The locks the keywords took during the run go with the reset.
    g_startFlags.Restore();
}

QVX_REGISTER_RESET(SYS_ResetModeCommands, QVX_RESET_SUBSYSTEM)
