// Stand-in of the debug-hardware link: it always connects to the simulator, fills the main
// thread's event list and keeps the feature-module list.
#include "emu/services.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emu/connmode.h"
#include "emu/transport.h"
#include "host/display.h"
#include "host/drivers/port.h"
#include "host/eventlist.h"
#include "host/loophooks.h"
#include "host/messages.h"
#include "host/screenlink.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"

namespace {
inline constexpr std::uint16_t kOverflowMarker = 0x2000;
inline constexpr std::uint32_t kPollIntervalMs = 10;

struct FeatureModule {
    std::string name;
    void (*handler)(int call);
};

struct EmuState {
    bool disconnectRequest = false;
    std::vector<FeatureModule> modules;
    bool modulesPrepared = false;
    // The earliest time EMU_PollBreak looks at the input again (0 = not yet set).
    std::uint32_t pollThrottleMs = 0;
};
EmuState g_emu;
} // namespace

bool EMU_ConnectAtStart(char *message, std::size_t size) {
    if (message && size)
        message[0] = 0;
    // As the debugger start will: the connection mode the "HBX=" section was accepted with chooses
    // the interface mode. Without such a section the transport without hardware stays in place.
    if (const int mode = EMU_ConnectionState().mode; mode != 0)
        EMU_SelectInterfaceMode(mode, false);
    SYS_CallModules(SYS_MODULE_INIT);
    // The simulator is always there.
    SYS_CallModules(SYS_MODULE_UP);
    return true;
}

void EMU_ShutdownDevice() {
    SYS_CallModules(SYS_MODULE_DOWN);
}

int EMU_RefreshState(int mode) {
    // Other threads' host messages are shown from here, on the main thread, every turn.
    HOST_ServeHostMessage();
    return mode;
}
void EMU_FinishRefresh(int) {}

void EMU_ReadScreenInput() {
    std::uint16_t words[HOST_INPUT_QUEUE_WORDS];
    int n = HOST_TakeInput(words, HOST_INPUT_QUEUE_WORDS);
    if (n <= 0)
        return;
    // Beyond the list's size one overflow marker stands for the rest.
    const std::size_t count = HOST_EventCount();
    if (count + static_cast<std::size_t>(n) < HOST_EVENT_LIST_WORDS)
        HOST_AppendEvents(words, static_cast<std::size_t>(n));
    else if (count < HOST_EVENT_LIST_WORDS)
        HOST_AppendEvents(&kOverflowMarker, 1);
}

void EMU_WaitForEvents(int timeoutMs, int preWait) {
    if (preWait)
        HOST_ScreenPreWait();
    // Reading first also tells a responsiveness check that the main loop is alive.
    EMU_ReadScreenInput();
    if (HOST_EventCount() != 0)
        return;
    HOST_ScreenWait(timeoutMs);
    EMU_ReadScreenInput();
}

bool EMU_TimeReached(std::uint32_t deadlineMs) {
    return HOST_TimeReached(deadlineMs);
}

namespace {
// Pending input ends a long operation (while a script runs only a break-relevant event does), and
// so does a request arriving on one of the watched sockets.
bool InputBreaks() {
    if (HOST_InputPending() && (!HOST_ScriptRunning() || WIN_BreakRequested()))
        return true;
    return PORT_AnySocketReadable() != 0;
}
} // namespace

bool EMU_TimeoutOrBreak(std::uint32_t deadlineMs) {
    return EMU_TimeReached(deadlineMs) || InputBreaks();
}

bool EMU_PollBreak(std::uint32_t softDeadlineMs, std::uint32_t hardDeadlineMs) {
    const std::uint32_t now = EMU_TimeNowMs();
    if (!HOST_TimePassed(now, softDeadlineMs))
        return false;
    if (g_emu.pollThrottleMs != 0 && !HOST_TimePassed(now, g_emu.pollThrottleMs))
        return false;
    if (HOST_TimePassed(now, hardDeadlineMs))
        return true;
    g_emu.pollThrottleMs = now + kPollIntervalMs;
    return InputBreaks();
}

std::uint32_t EMU_TimeNowMs() {
    return HOST_MillisecondsSinceStart();
}

int EMU_DiagHandler(int code, int, int, std::int64_t) {
    // Reset and help: the stand-in has no switches and no help lines.
    return code == 0 || code == 1 ? 0 : code;
}

void EMU_SetDisconnectRequest() {
    g_emu.disconnectRequest = true;
}
bool EMU_DisconnectRequested() {
    return g_emu.disconnectRequest;
}

void EMU_EthCounters(std::int64_t out[6]) {
    for (int i = 0; i < 6; ++i)
        out[i] = 0;
}

void SYS_RegisterModule(const char *name, void (*handler)(int call)) {
    if (!name || !handler)
        return;
    for (auto &module : g_emu.modules)
        if (module.name == name) {
            module.handler = handler;
            return;
        }
    g_emu.modules.push_back({name, handler});
}

void SYS_PrepareModules() {
    g_emu.modulesPrepared = true;
}

void SYS_CallModules(int call) {
    // A module may register further ones while it runs; those are called too, in list order.
    for (std::size_t i = 0; i < g_emu.modules.size(); ++i)
        g_emu.modules[i].handler(call);
}

void EMU_Reset() {
    g_emu = EmuState{};
    // The list this stand-in fills starts empty with it.
    HOST_ResetEventList();
}

QVX_REGISTER_RESET(EMU_Reset, QVX_RESET_SUBSYSTEM)
