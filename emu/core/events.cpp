#include "emu/core/events.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/result.h"
#include "emu/argparse.h"
#include "host/error.h"
#include "remote/rapievents.h"
#include "remote/tcfagent.h"
#include "script/commands/oncmd.h"
#include "script/events.h"

namespace {

int OnTriggerKeyword(std::intptr_t);
int OnPBreakAtKeyword(std::intptr_t);

// The softkey labels are the names padded to nine characters.
#define EMU_EVENT(name, label)                                                                               \
    { CBF_TYPEKEYWORD, name, name, label, 0, KEL_OnEvent, nullptr, nullptr }

CBF_entry eventTable[] = {
    EMU_EVENT("SYSUP", "SYSUP    "),
    EMU_EVENT("SYSDOWN", "SYSDOWN  "),
    {CBF_TYPEKEYWORD, "TRIGGER", "TRIGGER", "TRIGGER  ", 0, OnTriggerKeyword, nullptr, nullptr},
    EMU_EVENT("TTRIGGER", "TTRIGGER "),
    EMU_EVENT("ATRIGGER", "ATRIGGER "),
    EMU_EVENT("NVTRIGGER", "NVTRIGGER"),
    EMU_EVENT("TZTRIGGER", "TZTRIGGER"),
    EMU_EVENT("TNVTRIGGER", "TNVTRIGGER"),
    EMU_EVENT("OTRIGGER", "OTRIGGER "),
    EMU_EVENT("PBREAK", "PBREAK   "),
    {CBF_TYPEKEYWORD, "PBREAKAT", "PBREAKAT", "PBREAKAT ", 0, OnPBreakAtKeyword, nullptr, nullptr},
    EMU_EVENT("TBREAK", "TBREAK   "),
    EMU_EVENT("ABREAK", "ABREAK   "),
    EMU_EVENT("NVBREAK", "NVBREAK  "),
    EMU_EVENT("TZBREAK", "TZBREAK  "),
    EMU_EVENT("TNVBREAK", "TNVBREAK "),
    EMU_EVENT("OBREAK", "OBREAK   "),
    EMU_EVENT("GO", "GO       "),
    EMU_EVENT("CORESWITCH", "CORESWITCH"),
    EMU_EVENT("RESET", "RESET    "),
    EMU_EVENT("POWERUP", "POWERUP  "),
    EMU_EVENT("POWERDOWN", "POWERDOWN"),
    {CBF_TYPEINCLUDE, "", "", "  other  ", 0, nullptr, nullptr, nullptr}, // the script's own events
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

#undef EMU_EVENT

// Wiring: made once by app/, kept over the reset of everything.
EmuTriggerBusSeam g_triggerBus;

int OnTriggerKeyword(std::intptr_t) {
    // Registering TRIGGER must not fire for a trigger that happened before: the sticky flag is
    // taken now, unless an earlier registration is already watching it.
    if (CBF_GetExecuteMode() != 0 && !KEL_HasEvent("TRIGGER") && g_triggerBus.takeTriggered)
        g_triggerBus.takeTriggered();
    return KEL_OnEvent(0);
}

int OnPBreakAtKeyword(std::intptr_t) {
    const std::uint32_t type =
        EMU_ParseArgumentPrompt(PAR_TYPE_INTEGERS | PAR_TYPE_ADDRESS | PAR_TYPE_EMPTY, "  <pc>   ", 0);
    char name[KEL_EVENT_NAME_SIZE] = "PBREAKAT";
    if (CBF_GetExecuteMode() != 0 && type != PAR_TYPE_EMPTY) {
        const ParValue &value = PAR_Result().value;
        const std::uint64_t pc = type == PAR_TYPE_ADDRESS ? value.adr.address : NUM_BigWord(&value.i, 0);
        std::snprintf(name, sizeof name, "PBREAKAT 0x%X", static_cast<unsigned>(pc & 0xFFFFFFFFu));
    }
    return KEL_OnRecordEvent(name);
}

void NotifySubscribers(const char *eventName) {
    const RapiEventSeam &rapi = RAPI_EventSeam();
    if (!rapi.notifyClient)
        return;
    for (const RapiEventSubscription &subscription : rapi.subscriptions) {
        if (subscription.name != eventName)
            continue;
        for (int client = 0; client < 32; ++client)
            if (subscription.clients & (1u << client))
                rapi.notifyClient(client, RAPI_NOTIFY_EVENT, eventName, std::strlen(eventName) + 1);
        return; // later records of the same name are not served
    }
}

bool Fire(const char *eventName, void (*beforeClients)()) {
    // An action that fails to start (a DO of a missing script) reports its error, but the clients
    // still hear of the event.
    bool handled = false;
    std::exception_ptr error;
    try {
        handled = KEL_SignalEvent(eventName, "") != 0;
    } catch (const HostErrorUnwind &) {
        error = std::current_exception();
    }
    if (beforeClients)
        beforeClients();
    NotifySubscribers(eventName);
    if (const auto hook = TCF_AgentSeam().systemEventHook)
        hook(eventName);
    if (error)
        std::rethrow_exception(error);
    return handled;
}

void NotifyGoSubscribers() {
    const RapiEventSeam &rapi = RAPI_EventSeam();
    if (!rapi.notifyClient)
        return;
    for (int client = 0; client < 32; ++client)
        if (rapi.goSubscribers & (1u << client))
            rapi.notifyClient(client, RAPI_NOTIFY_GO, nullptr, 0);
}

} // namespace

CBF_entry *EMU_EventTable() {
    eventTable[sizeof eventTable / sizeof eventTable[0] - 2].next = CBF_TableRef(KEL_OnEventTable());
    KEL_OnCommandTable(); // the user commands of "CMD" events stand behind ON
    return eventTable;
}

void EMU_FireEvent(const char *eventName) {
    Fire(eventName, nullptr);
}

bool EMU_FireEventHandled(const char *eventName) {
    return Fire(eventName, nullptr);
}

void EMU_FireAnalyzerBreak() {
    EMU_FireEvent("ABREAK");
    EMU_FireEvent("TBREAK");
}

void EMU_FireAnalyzerTrigger() {
    EMU_FireEvent("ATRIGGER");
    EMU_FireEvent("TTRIGGER");
}

void EMU_FireNuvetteBreak() {
    EMU_FireEvent("NVBREAK");
    EMU_FireEvent("TBREAK");
}

void EMU_FireNuvetteTrigger() {
    EMU_FireEvent("NVTRIGGER");
    EMU_FireEvent("TTRIGGER");
}

void EMU_FireOnchipTraceBreak() {
    EMU_FireEvent("OBREAK");
    EMU_FireEvent("TBREAK");
}

void EMU_FireOnchipTraceTrigger() {
    EMU_FireEvent("OTRIGGER");
    EMU_FireEvent("TTRIGGER");
}

void EMU_FireGo() {
    Fire("GO", NotifyGoSubscribers);
}

void EMU_FirePowerDown() {
    EMU_FireEvent("POWERDOWN");
}

void EMU_FirePowerUp() {
    EMU_FireEvent("POWERUP");
}

void EMU_FireReset() {
    EMU_FireEvent("RESET");
}

void EMU_FireSysDown() {
    EMU_FireEvent("SYSDOWN");
}

void EMU_FireSysUp() {
    EMU_FireEvent("SYSUP");
}

void EMU_FireCoreSwitch() {
    EMU_FireEvent("CORESWITCH");
}

void EMU_FireTrigger() {
    EMU_FireEvent("TRIGGER");
}

bool EMU_IsPowerDownRegistered() {
    return KEL_IsEventActive("POWERDOWN");
}

void EMU_FireStopEvent(unsigned long long pc) {
    char name[KEL_EVENT_NAME_SIZE];
    std::snprintf(name, sizeof name, "PBREAKAT 0x%X", static_cast<unsigned>(pc & 0xFFFFFFFFu));
    if (KEL_HasEvent(name) && EMU_FireEventHandled(name))
        return;
    EMU_FireEvent("PBREAK");
}

EmuTriggerBusSeam &EMU_TriggerBusSeam() {
    return g_triggerBus;
}

void EMU_PollTriggerEvent() {
    if (!KEL_HasEvent("TRIGGER") || !g_triggerBus.takeTriggered)
        return;
    if (g_triggerBus.takeTriggered())
        EMU_FireTrigger();
}
