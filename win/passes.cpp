#include "win/passes.h"

#include <string>
#include <vector>

#include "emu/services.h"
#include "host/cmdline.h"
#include "host/display.h"
#include "host/drivertable.h"
#include "host/mainloop.h"
#include "host/messages.h"
#include "host/osdriver.h"
#include "host/screenlink.h"
#include "hostcmd/services.h"
#include "script/services.h"
#include "win/message.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {
inline constexpr std::uint32_t kRefreshDelayMs = 100;
inline constexpr std::uint32_t kQuickRefreshDelayMs = 20;

struct PassState {
    int screenLevel = 0;
    bool newScreenProtocol = false;
    std::string menuFile;
    std::uint32_t refreshDeadline = 0;
    std::uint32_t quickRefreshDeadline = 0;
    int progress = 0;
    std::uint16_t lastIllegalKey = 0;
    std::vector<std::uint16_t> deferred;
};
PassState g_passes;

// Command-line events wait while the program is busy, and behind those already waiting, so that
// lines run one at a time and in the order they were typed.
bool MustDefer() {
    return !(HOST_GetStartupFlags() & HOST_FLAG_MAIN_LOOP) || KEL_IsRunning() || !g_passes.deferred.empty() ||
           HOST_CommandLinePosted();
}

std::string EventText(const std::uint16_t *words, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint16_t word = words[4 + i / 2];
        text += static_cast<char>(i % 2 == 0 ? word & 0xFF : word >> 8);
    }
    return text;
}
} // namespace

std::size_t WIN_InputEventSize(const std::uint16_t *words, std::size_t count) {
    if (count == 0)
        return 0;
    if (words[0] != WIN_EVENT_COMMAND_LINE)
        return 1;
    if (count < 2)
        return 0;
    const std::size_t size = (static_cast<std::size_t>(words[1]) + 1) / 2 + 4;
    return size <= count ? size : 0;
}

void WIN_Init() {
    WIN_InitPages();
    // Nothing draws the AREA yet: the console shows it.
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
void WIN_SyncWithScreen() {}
void WIN_SendUiSwitches() {}
void WIN_SendStartFlags(std::uint32_t flags) {
    HOST_SendHostFlags(flags);
}
void WIN_RedrawCommandLine() {}
void WIN_LoadMenuFile(const char *file) {
    g_passes.menuFile = file ? file : "";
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
// The display lists stay empty until the host edits the command line itself: a screen driver
// that receives lists with content leaves the command-line editing to the host.
void WIN_PartialRefresh(int) {}

void WIN_BuildDisplayList() {
    // An empty display list still hands the block over, so the driver sees the turns.
    if (std::uint8_t *list = HOST_BeginDisplayBlock()) {
        list[0] = 0;
        list[1] = 0;
        HOST_FlushDisplayBlock(0);
    }
}

void WIN_StartRefreshTimer() {
    const std::uint32_t now = HOST_MillisecondsSinceStart();
    g_passes.refreshDeadline = now + kRefreshDelayMs;
    g_passes.quickRefreshDeadline = now + kQuickRefreshDelayMs;
}

void WIN_PollDisplay() {}

void WIN_ShowProgress(int value, const char *text) {
    g_passes.progress = value;
    HOST_ScreenStatusText(text ? text : "");
}

void WIN_ClearProgress() {
    g_passes.progress = 0;
}
void WIN_ApplyPendingRefresh() {}
void WIN_PollBreak() {}
// Of the devices only the debugger has a shutdown entry.
void WIN_ShutdownDevices() {
    EMU_ShutdownDevice();
}

bool WIN_FilterEvent() {
    const std::size_t count = EMU_EventCount();
    if (count == 0)
        return true;
    const std::uint16_t *words = EMU_EventWords();
    const std::uint16_t code = words[0];
    if (code < 0x6200 || code > 0x6230)
        return true;
    if (code != WIN_EVENT_COMMAND_LINE && code != WIN_EVENT_MAIN_WINDOW_CLOSED) {
        WIN_ConsumeEvent(1);
        return false;
    }
    std::size_t size = WIN_InputEventSize(words, count);
    if (size == 0) {
        // A cut event cannot be read; the rest of the list is the cut event.
        WIN_ConsumeEvent(static_cast<int>(count));
        return false;
    }
    if (MustDefer()) {
        WIN_DeferInputEvent(words, size);
        WIN_ConsumeEvent(static_cast<int>(size));
        return false;
    }
    if (code == WIN_EVENT_MAIN_WINDOW_CLOSED) {
        WIN_ConsumeEvent(1);
        COM_Quit(0, nullptr);
        return false;
    }
    std::uint16_t kind = words[3];
    std::string text = EventText(words, words[1]);
    if (text.size() >= WIN_COMMAND_LINE_SIZE) {
        text.resize(WIN_COMMAND_LINE_SIZE - 1);
        kind |= WIN_LINE_TEXT_CUT;
    }
    WIN_ConsumeEvent(static_cast<int>(size));
    if ((kind & ~WIN_LINE_TEXT_CUT) != WIN_LINE_KIND_ENTER)
        return false;
    if (kind & WIN_LINE_TEXT_CUT)
        HOST_ShowWarningMessage("Too much data entered in command line.");
    HOST_PostCommandLine(text.c_str());
    return false;
}

bool WIN_EditorKey() {
    return false;
}
bool WIN_EditorKey2() {
    return false;
}
void WIN_ConsumeEvent(int n) {
    EMU_ConsumeEvents(n > 0 ? static_cast<std::size_t>(n) : 0);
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

void WIN_DeferInputEvent(const std::uint16_t *words, std::size_t count) {
    g_passes.deferred.insert(g_passes.deferred.end(), words, words + count);
}

bool WIN_RestoreDeferredInput() {
    if (g_passes.deferred.empty())
        return false;
    std::vector<std::uint16_t> words = std::move(g_passes.deferred);
    g_passes.deferred.clear();
    EMU_AppendEvents(words.data(), words.size());
    return true;
}

std::size_t WIN_DeferredInputCount() {
    return g_passes.deferred.size();
}

void WIN_ResetPasses() {
    g_passes = PassState{};
}
