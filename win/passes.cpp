#include "win/passes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emu/services.h"
#include "host/cmdline.h"
#include "host/display.h"
#include "host/drivertable.h"
#include "host/eventlist.h"
#include "host/loophooks.h"
#include "host/mainloop.h"
#include "host/messages.h"
#include "host/osdriver.h"
#include "host/screenlink.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/services.h"
#include "script/services.h"
#include "win/displaylist.h"
#include "win/input/cmdline.h"
#include "win/input/settings.h"
#include "win/menu/slots.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {
inline constexpr int kScreenInfoRequest = 3;
inline constexpr std::size_t kScreenInfoReplyMax = 512;
// The payload must reach the large font's cell size (offset 89).
inline constexpr std::size_t kScreenInfoFields = 90;

struct PassState {
    int screenLevel = 0;
    bool newScreenProtocol = false;
    std::string menuFile;
    int progress = 0;
    std::uint16_t lastIllegalKey = 0;
    bool screenInfoRead = false; // the driver answered the screen information: it draws windows
};
PassState g_passes;

bool ScriptRunning() {
    return KEL_IsRunning();
}

// The message line as its writer left it. Its callback either draws the line itself (the message
// cells) or only prepares the text (the host's messages): then the text is drawn here.
void DrawMessageLine() {
    const WinMessageLine &line = WIN_MessageState();
    if (line.callback)
        line.callback();
    if (WIN_Sink().cursorColumn != 0)
        return;
    WIN_Sink().attribute = WIN_MakeAttribute(line.attribute ? line.attribute : WIN_ATTR_TEXT);
    WIN_PutBytes(line.text, static_cast<int>(strnlen(line.text, sizeof line.text)));
}
} // namespace

void WIN_Init() {
    WIN_InitPages();
    WIN_SetDisplaySources({ScriptRunning, DrawMessageLine, WIN_DrawCommandLine, WIN_CollectSoftkeys});
    WIN_SetMetricsReader(WIN_ReadScreenInfo);
    // Until a screen driver says it draws windows (it reports a screen size), the console shows
    // the AREA.
    AREA_SetConsoleCopy(true);
    HOST_ApplyQvxOptions();
    if (int lines = HOST_GetStartupOptions().areaLines; lines > 0)
        AREA_SetDefaultLines(lines);
}

int WIN_QueryScreenLevel() {
    std::uint8_t request[8];
    HOST_BuildDriverRequest(request, HDRV_SLOT_SCREEN, WIN_SCREEN_REQUEST_LEVEL, nullptr, 0);
    const std::uint8_t *reply = HOST_SendDriverRequest(request);
    g_passes.screenLevel = HOST_GetU16(reply) >= 1 ? reply[2] : 0;
    g_passes.newScreenProtocol = g_passes.screenLevel >= 20;
    return g_passes.screenLevel;
}

bool WIN_HasNewScreenProtocol() {
    return g_passes.newScreenProtocol;
}
void WIN_SyncWithScreen() {
    WIN_ReadScreenInfo();
}

void WIN_ReadScreenInfo() {
    std::uint8_t request[8];
    const std::uint8_t one = 1;
    HOST_BuildDriverRequest(request, HDRV_SLOT_SCREEN, kScreenInfoRequest, &one, 1);
    const std::uint8_t *reply = HOST_SendDriverRequest(request);
    // {length of what follows, status, payload}; a driver without the request answers nothing.
    const std::size_t length = std::min<std::size_t>(HOST_GetU16(reply), kScreenInfoReplyMax);
    if (length < 2 + kScreenInfoFields)
        return;
    g_passes.screenInfoRead = true;
    const std::uint8_t *payload = reply + 4;
    int columns = HOST_GetU16(payload + 68) ? HOST_GetU16(payload + 68) : payload[62];
    int lines = HOST_GetU16(payload + 70) ? HOST_GetU16(payload + 70) : payload[63];
    const std::uint8_t cells[3][2] = {
        {payload[64], payload[65]}, {payload[86], payload[87]}, {payload[88], payload[89]}};
    for (int font = 0; font < 3; ++font)
        if (cells[font][0] && cells[font][1])
            WIN_SetFontCellSize(font, cells[font][0], cells[font][1]);
    if (columns > 0 && lines > 0) {
        WIN_SetScreenSize(columns, lines);
        WIN_SetScreenColumns(columns);
        AREA_SetConsoleCopy(false); // the AREA windows show it; a copy would scribble over them
    }
}
bool WIN_ScreenDrawsWindows() {
    return g_passes.screenInfoRead;
}
void WIN_SendUiSwitches() {}
void WIN_SendStartFlags(std::uint32_t flags) {
    HOST_SendHostFlags(flags);
}
void WIN_RedrawCommandLine() {
    WIN_SetCommandLineRedraw();
}
void WIN_LoadMenuFile(const char *file) {
    g_passes.menuFile = file ? file : "";
    MENU_ReloadAll();
}
const char *WIN_LoadedMenuFile() {
    return g_passes.menuFile.c_str();
}

// WIN_UpdatePass is the update pass itself (win/output/update.cpp); a state change of the target
// redraws every window, the refresh of kind 3 only the dirty ones and the AREAs.
void WIN_StateChangePass() {
    WIN_UpdateAll();
}
void WIN_AltUpdatePass() {
    WIN_UpdateDirtyAndArea();
}
// Between full passes only the command line and the softkeys are sent, so that they follow the
// keys at once.
void WIN_PartialRefresh(int mode) {
    WIN_BuildCommandLineList(mode);
}

void WIN_BuildDisplayList() {
    WIN_EncodeDisplayPass();
}

// The status text goes to the screen driver's status line (a console prints it), the progress to
// the display list's status line, where the next display pass or nested command ends it: a driver
// that shows the text as long as it stands would otherwise show it for good.
void WIN_ShowProgress(int value, const char *text) {
    g_passes.progress = value;
    HOST_ScreenStatusText(text ? text : "");
    WIN_SetProgress(value, text ? text : "");
    WIN_SetBusyState();
    WIN_RefreshStatusLine(0);
}

void WIN_ClearProgress() {
    g_passes.progress = 0;
    WIN_ClearStatusProgress();
}
void WIN_ApplyPendingRefresh() {}
void WIN_ShutdownDevices() {
    if (const auto shutdown = HOST_DebuggerLink().shutdownDevices)
        shutdown();
    else
        EMU_ShutdownDevice();
}

void WIN_ConsumeEvent(int n) {
    HOST_ConsumeEvents(n > 0 ? static_cast<std::size_t>(n) : 0);
}
void WIN_HandleBreak() {
    KEL_StopScript();
}
void WIN_StoreIllegalKey(std::uint16_t key) {
    g_passes.lastIllegalKey = key;
}
std::uint16_t WIN_LastIllegalKey() {
    return g_passes.lastIllegalKey;
}

void WIN_ResetPasses() {
    g_passes = PassState{};
    WIN_ResetInput();
    WIN_ResetCommandLine();
}

QVX_REGISTER_RESET(WIN_ResetPasses, QVX_RESET_WINDOWS)
