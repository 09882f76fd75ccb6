#include "hostcmd/hostdevice.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "host/mainloop.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/statefuncs.h"
#include "script/pbreak.h"
#include "script/stack.h"
#include "win/message.h"

namespace {

constexpr std::uint32_t kWindowUpdatePeriodMs = 100;

CBF_entry errorTable[] = {
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, COM_CmdErrorReset, nullptr, "@(=)error.reset"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// The host's own WELCOME table until the welcome dialog registers its commands.
CBF_entry welcomeTable[] = {
    {CBF_TYPECOMMAND, "STARTUP", "STARTUP", "STARTUP", 0, COM_CmdWelcomeStartup, nullptr,
     "@(=)welcome.startup"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry deviceTable[] = {
    {CBF_TYPECOMMAND, "E", "EVAL", "Eval", 0, COM_CmdEval, nullptr, "@(=)eval"},
    {CBF_TYPEPRECOMMAND, "ERROR", "ERROR", "ERROR", CBF_TableRef(errorTable), nullptr, nullptr, "@(=)error"},
    {CBF_TYPEPRECOMMAND | CBF_FLAGNOSOFTKEY, "WELCOME", "WELCOME", "WELCOME", CBF_TableRef(welcomeTable),
     nullptr, nullptr, "@(=)welcome"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

constexpr int kWelcomeEntry = 2;

struct HostDeviceState {
    std::string title; // the text COM_HostTitleText hands out
};
HostDeviceState g_hostDevice;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

} // namespace

CBF_entry *COM_HostDeviceTable() {
    return deviceTable;
}

void COM_InstallHostDevice() {
    DeviceDescriptor *device = CBF_HostDevice();
    device->prompt2 = ":";
    device->stateLineAnchor = "@(=)_logo";
    device->title = "QUORVEX Development System";
    device->deviceEvent = COM_HostDeviceEvent;
}

void COM_HostDeviceInit() {
    HOST_SetUpdatePeriod(kWindowUpdatePeriodMs);
}

void WELCOME_RegisterCommands(CBF_entry *table) {
    CBF_entry &entry = deviceTable[kWelcomeEntry];
    entry.next = CBF_TableRef(table ? table : welcomeTable);
    if (table)
        entry.type &= ~CBF_FLAGNOSOFTKEY;
    else
        entry.type |= CBF_FLAGNOSOFTKEY;
}

void HOST_ResetErrorRecords() {
    CBF_ForgetLastError();
    HOST_ForgetLastError();
    WIN_ForgetLastMessage();
}

const char *COM_HostTitleText() {
    const char *script = KEL_CountScriptLevels() > 0 ? KEL_GetScriptName() : "";
    if (!script[0]) {
        g_hostDevice.title = "QUORVEX Development System";
    } else {
        g_hostDevice.title = " ";
        g_hostDevice.title += script[0] == '(' ? "embedded file" : script;
    }
    return g_hostDevice.title.c_str();
}

int COM_HostStatusText(char (&field)[COM_STATUS_FIELD_SIZE + 1]) {
    const char *text = "";
    int state = 0;
    if (KEL_IsRunning()) {
        text = " KELPHORN script running";
        state = 2;
    } else if (KEL_CountScriptLevels() == 0) {
        text = " No KELPHORN script loaded";
    } else {
        text = KEL_GetBreakpointHit() != 0 ? " KELPHORN breakpoint hit" : " KELPHORN breaked";
        state = 1;
    }
    std::snprintf(field, sizeof field, "%-*s", static_cast<int>(COM_STATUS_FIELD_SIZE), text);
    return state;
}

int COM_HostDeviceEvent(int code) {
    switch (code) {
    case 0: // about to quit: there is no editor with changed documents to ask about
    case 1:
    case -9:
    case -10:
    case -11:
    case -12:
        return 0;
    default:
        return -1;
    }
}

int COM_CmdErrorReset(std::intptr_t) {
    if (CBF_EndOfArguments())
        HOST_ResetErrorRecords();
    return 1;
}

int COM_CmdEval(std::intptr_t) {
    const std::uint32_t type = CBF_ScanExpressionArgumentPrompt(PAR_TYPE_ALL_VALUES, "<expression>");
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    const ParResult &result = PAR_Result();
    FCT_EvalStoreValue(type, result.length, result.value);
    return 1;
}

int COM_CmdWelcomeStartup(std::intptr_t) {
    CBF_EndOfArguments();
    return 1;
}

namespace {
void ResetHostDevice() {
    WELCOME_RegisterCommands(nullptr);
    g_hostDevice = HostDeviceState{};
}
} // namespace
QVX_REGISTER_RESET(ResetHostDevice, QVX_RESET_SERVICES)
