#include "host/screenlink.h"
#include "host/zrtl/resetreg.h"

#include <cstdio>
#include <cstdlib>

namespace {
struct ScreenLinkState {
    HostScreenInterface table{};
    HostScreenDriverTable *driver = nullptr;
    HostWord screenOff = 0;
};
ScreenLinkState g_link;

template <typename Fn> Fn Slot(int slot) {
    if (!g_link.driver || !g_link.driver->slot[slot])
        return nullptr;
    return reinterpret_cast<Fn>(g_link.driver->slot[slot]);
}
} // namespace

HostScreenInterface *HOST_GetInterfaceTable() {
    return &g_link.table;
}
HostScreenDriverTable *HOST_GetScreenDriverTable() {
    return g_link.driver;
}
void HOST_SetScreenDriverTable(HostScreenDriverTable *table) {
    g_link.driver = table;
}

void HOST_ScreenStatusText(const char *text) {
    if (auto fn = Slot<ScreenTextFn>(SCR_StatusText))
        fn(text);
}
void HOST_ScreenMessage(const char *text) {
    if (auto fn = Slot<ScreenTextFn>(SCR_Message))
        fn(text);
}
void HOST_ScreenErrorBox(const char *text) {
    if (auto fn = Slot<ScreenTextFn>(SCR_ErrorBox))
        fn(text);
}
int HOST_ScreenQuery(const char *text) {
    if (auto fn = Slot<ScreenQueryFn>(SCR_Query))
        return fn(text);
    return 0;
}
void HOST_ScreenConsoleError(const char *text) {
    if (auto fn = Slot<ScreenTextFn>(SCR_ConsoleError))
        fn(text);
}
int HOST_ScreenFatalDialog(const char *text) {
    if (auto fn = Slot<ScreenFatalDialogFn>(SCR_FatalDialog))
        return fn(text);
    return 0;
}
void HOST_Exit(int exitCode) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (auto fn = Slot<ScreenExitFn>(SCR_Exit))
        fn(exitCode);
    // A driver's exit slot must not return; end the process here if it does.
    std::exit(exitCode);
}
void HOST_ScreenSocketsChanged() {
    if (auto fn = Slot<ScreenVoidFn>(SCR_SocketsChanged))
        fn();
}
void HOST_ScreenWake() {
    if (auto fn = Slot<ScreenVoidFn>(SCR_Wake))
        fn();
}
void HOST_ScreenPreWait() {
    if (auto fn = Slot<ScreenVoidFn>(SCR_PreWait))
        fn();
}
int HOST_ScreenWait(int timeoutMs) {
    if (auto fn = Slot<ScreenWaitFn>(SCR_Wait))
        return fn(timeoutMs);
    return 0;
}
void HOST_ScreenOutput(const void *request, void *reply, int block, int length) {
    if (auto fn = Slot<ScreenOutputFn>(SCR_ScreenOutput))
        fn(request, reply, block, length);
}
void HOST_ScreenSound(const void *request, void *reply) {
    if (auto fn = Slot<ScreenSoundFn>(SCR_Sound))
        fn(request, reply);
}
void HOST_ScreenPrinter(const void *request, void *reply) {
    if (auto fn = Slot<ScreenPrinterFn>(SCR_Printer))
        fn(request, reply);
}
int HOST_ScreenRunProcess(const char *commandLine, const char *outputFile, int wait, int hidden) {
    if (auto fn = Slot<ScreenRunProcessFn>(SCR_RunProcess))
        return fn(commandLine, outputFile, wait, hidden);
    return -1;
}

bool HOST_IsScreenOff() {
    return g_link.screenOff != 0;
}
void HOST_SetScreenOff() {
    g_link.screenOff = 1;
    g_link.table.slot[HIF_ScreenOff] = reinterpret_cast<HostWord>(&g_link.screenOff);
    // Driver slot 4 answers as the null driver from now on: its handler checks HOST_IsScreenOff.
}

// A configuration loaded by one test must not leave the next headless: AREA 0 of a headless start
// is the widest there is, and every reset would allocate it again.
static void ResetScreenOff() {
    g_link.screenOff = 0;
}
QVX_REGISTER_RESET(ResetScreenOff, QVX_RESET_HOST)
