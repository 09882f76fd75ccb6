// Stand-in of the general host commands: program exit, exit clean-ups and the autostart log.
#include "hostcmd/services.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "emu/services.h"
#include "host/config.h"
#include "host/drivertable.h"
#include "host/error.h"
#include "host/screenlink.h"
#include "host/zrtl/resetreg.h"
#include "script/services.h"
#include "win/passes.h"
#include "win/window.h"

namespace {
inline constexpr std::size_t kClosingMessageBytes = 256;

struct HostCommandState {
    int exitState = 0;
    int exitCode = 0;
    std::string closingMessage;
    std::vector<std::pair<std::string, void (*)()>> cleanups;
    std::string logName;
    std::ofstream log;
};
HostCommandState g_com;
} // namespace

void COM_Quit(int exitCode, const char *message) {
    if (g_com.exitState >= 10)
        return;
    g_com.exitState = 10;
    g_com.exitCode = exitCode;
    g_com.closingMessage = message ? std::string(message).substr(0, kClosingMessageBytes - 1) : std::string();
}

int COM_GetExitState() {
    return g_com.exitState;
}
int COM_GetExitCode() {
    return g_com.exitCode;
}
const char *COM_GetClosingMessage() {
    return g_com.closingMessage.empty() ? nullptr : g_com.closingMessage.c_str();
}

void COM_Shutdown() {
    if (const char *message = COM_GetClosingMessage())
        HOST_ScreenErrorBox(message);
    WIN_ShutdownDevices();
    KEL_StopScript();
    // Windows own what their owners built for them (dialogs, AREA files): closing them lets every
    // close hook release and flush its part before the drivers stop.
    std::vector<WinRecord *> open;
    for (int i = 0; i < WIN_WindowCount(); ++i)
        open.push_back(WIN_WindowAt(i));
    for (WinRecord *window : open) {
        try {
            WIN_Close(window);
        } catch (const HostErrorUnwind &) {
            // The error is shown; the other windows still close.
        }
    }
    COM_AutostartLogClose();
    COM_RunExitCleanups();
    HOST_StopDriversAtExit(g_com.exitCode);
}

void COM_RegisterExitCleanup(const char *name, void (*cleanup)()) {
    if (cleanup)
        g_com.cleanups.emplace_back(name ? name : "", cleanup);
}

void COM_RunExitCleanups() {
    // Each runs once, even when a clean-up registers further ones.
    auto cleanups = std::move(g_com.cleanups);
    g_com.cleanups.clear();
    for (auto &[name, cleanup] : cleanups)
        cleanup();
}

const char *COM_AutostartLogName() {
    const HostDirectories &dirs = HOST_GetDirectories();
    char name[1400];
    std::snprintf(name, sizeof name, "%s%s_%s_%02u_autostart.log", dirs.tempDir, dirs.instanceName,
                  "qvxmnios", 0u);
    g_com.logName = name;
    return g_com.logName.c_str();
}

bool COM_AutostartLogOpen(const char *reason) {
    COM_AutostartLogClose();
    if (g_com.logName.empty())
        COM_AutostartLogName();
    g_com.log.open(g_com.logName, std::ios::out | std::ios::trunc);
    if (!g_com.log)
        return false;
    g_com.log << "// autostart log (" << (reason ? reason : "") << ")\n";
    g_com.log.flush();
    return true;
}

void COM_AutostartLogLine(const char *line) {
    if (!g_com.log.is_open())
        return;
    g_com.log << (line ? line : "") << '\n';
    g_com.log.flush();
}

void COM_AutostartLogClose() {
    if (g_com.log.is_open())
        g_com.log.close();
}

void COM_Reset() {
    COM_AutostartLogClose();
    g_com.exitState = 0;
    g_com.exitCode = 0;
    g_com.closingMessage.clear();
    g_com.cleanups.clear();
    g_com.logName.clear();
}

QVX_REGISTER_RESET(COM_Reset, QVX_RESET_SERVICES)
