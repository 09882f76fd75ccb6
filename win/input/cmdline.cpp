#include "win/input/cmdline.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cmd/cmdline.h"
#include "cmd/device.h"
#include "cmd/execute.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/history.h"
#include "win/displaylist.h"
#include "win/input/events.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {
inline constexpr std::size_t kLineSize = WIN_COMMAND_LINE_SIZE;
inline constexpr int kBlankSoftkeyWidth = 9;

struct LineState {
    const CommandLineHandler *current = nullptr;
    bool redraw = false;
    bool executing = false;
    int previousKind = 0;
    WinRecord *pendingWindow = nullptr;
    std::string dropped;
};
LineState g_cmd;

void DefaultLineChanged() {
    if (g_cmd.executing)
        CBF_EnterCommandLine();
    else
        CBF_RefreshMainSoftkeys();
}

void DefaultComplete(bool backward, bool cycle) {
    CBF_CompleteWord(backward, cycle);
}

void DefaultSetCursor(int cursor) {
    CBF_EditCursor() = cursor;
}

int DefaultPressSoftkey(int index) {
    CBF_entry *slots[CBF_MAX_SOFTKEYS + 1] = {};
    const int count = CBF_BuildCurrentSoftkeys(slots);
    return CBF_PressSoftkey(index, slots, count);
}

void DefaultDropFile(const char *name, bool openCommand) {
    CBF_InsertFileName(name, openCommand);
}

void DefaultCursorToEnd() {
    CBF_CursorToEnd();
}

const CommandLineHandler kDefault{DefaultLineChanged,  DefaultComplete, DefaultSetCursor,
                                  DefaultPressSoftkey, DefaultDropFile, DefaultCursorToEnd};

const CommandLineHandler &Current() {
    return g_cmd.current ? *g_cmd.current : kDefault;
}

void TypingPass() {
    if (Current().lineChanged)
        Current().lineChanged();
}

void EndPendingEdit() {
    if (!g_cmd.pendingWindow)
        return;
    if (WIN_IsOpen(g_cmd.pendingWindow))
        g_cmd.pendingWindow->updateFlags |= 0x20E;
    g_cmd.pendingWindow = nullptr;
}

const char *DevicePrompt(const WinRecord *window) {
    DeviceDescriptor *device = window && window->device ? window->device : CBF_GetMainLineDevice();
    return device && device->prompt ? device->prompt : "";
}

// Runs the line the user entered. The handler may raise an error: the line state is put back first
// so that the next event finds the typing state.
void Enter() {
    g_cmd.executing = true;
    WIN_ClearMessageState(1);
    WIN_ResendCommandLine();
    try {
        TypingPass();
    } catch (...) {
        g_cmd.executing = false;
        EndPendingEdit();
        WIN_ResetCommandLineHandler();
        throw;
    }
    g_cmd.executing = false;
    EndPendingEdit();
    WIN_ResetCommandLineHandler();
    // The emptied line gets its softkeys; the quiet typing pass leaves the command's error shown.
    TypingPass();
}
} // namespace

const CommandLineHandler *WIN_DefaultCommandLineHandler() {
    return &kDefault;
}

const CommandLineHandler *WIN_CurrentCommandLineHandler() {
    return &Current();
}

void WIN_SetCommandLineHandler(const CommandLineHandler *handler) {
    g_cmd.current = handler;
}

void WIN_HandleCommandLineEvent(const std::uint16_t *words, std::size_t size) {
    if (!words || size < 4)
        return;
    WIN_ClearMessageState(0x20);
    const int kind = words[3] & 0x7FFF;
    const bool cut = words[3] & WIN_LINE_TEXT_CUT;
    std::size_t length = words[1];
    // Never read past the event, whatever its length word says.
    if ((size - 4) * 2 < length)
        length = (size - 4) * 2;
    if (length > kLineSize - 1)
        length = kLineSize - 1;
    std::string text(length, '\0');
    WIN_CopyEventText(text.data(), words + 4, length);
    text.resize(std::strlen(text.c_str()));
    CBF_EditCursor() = CBF_PromptLength() + (words[2] & 0xFFF);
    if (kind == WIN_LINE_KIND_DROP_LOAD || kind == WIN_LINE_KIND_DROP_NAME)
        g_cmd.dropped = text;
    else
        CBF_EditText() = text;
    g_cmd.redraw = true;

    if (kind != WIN_LINE_KIND_HISTORY_BACK && kind != WIN_LINE_KIND_HISTORY_FORWARD)
        COM_HistoryRecallReset();
    switch (kind) {
    case WIN_LINE_KIND_HISTORY_BACK:
    case WIN_LINE_KIND_HISTORY_FORWARD:
        if (const char *entry = kind == WIN_LINE_KIND_HISTORY_BACK ? COM_HistoryRecallOlder(text.c_str())
                                                                   : COM_HistoryRecallNewer()) {
            CBF_SetCommandLineText(entry);
            TypingPass();
        }
        break;
    case WIN_LINE_KIND_EDITED:
    case WIN_LINE_KIND_CLEARED:
        if (text.empty() && (g_cmd.pendingWindow || kind == WIN_LINE_KIND_CLEARED)) {
            EndPendingEdit();
            WIN_ResetCommandLineHandler();
        }
        TypingPass();
        break;
    case WIN_LINE_KIND_ENTER:
        Enter();
        break;
    case WIN_LINE_KIND_DROP_LOAD:
    case WIN_LINE_KIND_DROP_NAME:
        if (Current().dropFile)
            Current().dropFile(g_cmd.dropped.c_str(), kind == WIN_LINE_KIND_DROP_LOAD);
        break;
    case WIN_LINE_KIND_COMPLETE_FORWARD:
    case WIN_LINE_KIND_COMPLETE_BACKWARD:
        if (Current().complete)
            Current().complete(kind == WIN_LINE_KIND_COMPLETE_BACKWARD,
                               g_cmd.previousKind == WIN_LINE_KIND_COMPLETE_FORWARD ||
                                   g_cmd.previousKind == WIN_LINE_KIND_COMPLETE_BACKWARD);
        break;
    default:
        if (kind >= WIN_LINE_KIND_SOFTKEY && Current().pressSoftkey) {
            const int result = Current().pressSoftkey(kind - WIN_LINE_KIND_SOFTKEY);
            if (result == 2) {
                WIN_ResetCommandLineHandler();
                TypingPass();
            }
        }
        // 9 to 255 do nothing.
        break;
    }
    if (cut)
        HOST_ShowWarningMessage("Too much data entered in command line.");
    g_cmd.previousKind = kind;
}

void WIN_SetCommandLine(const char *prefix, const char *text, int cursor) {
    const std::string p = prefix ? prefix : "";
    const std::string t = text ? text : "";
    if (p.size() + t.size() + 10 >= kLineSize)
        CBF_Error("#cbf_linetoolong");
    std::string line = p + t;
    if (!line.empty() && line.back() != ' ')
        line += ' ';
    CBF_EditText() = line;
    const int prompt = CBF_PromptLength();
    const int length = static_cast<int>(line.size());
    if (cursor == -1)
        CBF_EditCursor() = prompt + length;
    else if (cursor >= 0)
        CBF_EditCursor() = prompt + std::min(cursor, length);
    else
        CBF_EditCursor() = prompt + std::max(0, length + cursor + 1);
    g_cmd.redraw = true;
    CBF_RedrawCommandLine();
    CBF_ResetArgumentList();
    WIN_ClearMessageState(4);
    WIN_SetCurrentWindow(nullptr);
    g_cmd.current = nullptr;
    const int keep = CBF_EditCursor();
    CBF_RefreshMainSoftkeys();
    CBF_EditCursor() = keep;
}

int WIN_ExecuteDeviceCommand(const char *text) {
    WinRecord *window = WIN_CurrentWindow();
    if (!window)
        return 0;
    const std::string line = std::string(DevicePrompt(window)) + (text ? text : "");
    if (line.size() >= kLineSize)
        CBF_Error("#cbf_linetoolong");
    window->updateFlags |= 2;
    return CBF_ExecuteCommandLine(line.c_str());
}

void WIN_ResetCommandLineHandler() {
    WIN_ClearMessageState(4);
    CBF_EditCursor() = CBF_PromptLength();
    g_cmd.current = nullptr;
    WIN_SetCurrentWindow(nullptr);
    CBF_SetHelpContext(nullptr);
}

void WIN_EndPendingLineEdit() {
    EndPendingEdit();
}

void WIN_ReparseWindowCommandLine(WinRecord *window) {
    if (!window || !(window->creationFlags & 0x200))
        return;
    const char *help = CBF_GetHelpContext();
    const std::string keep = help ? help : "";
    WinRecord *current = WIN_CurrentWindow();
    WIN_SetCurrentWindow(window);
    TypingPass();
    WIN_SetCurrentWindow(current);
    CBF_SetHelpContext(keep.empty() ? nullptr : keep.c_str());
    g_cmd.redraw = true;
}

void WIN_SelectPageSoftkey(int page) {
    WIN_SelectPage(page, true);
    CBF_ResetArgumentList();
    TypingPass();
}

void WIN_CloseCurrent() {
    WinRecord *window = WIN_CurrentWindow();
    if (!window)
        return;
    WIN_ForgetCommandLineWindow(window);
    WIN_Close(window);
    WIN_SetCurrentWindow(nullptr);
}

void WIN_EditWindowCommand(WinRecord *window) {
    if (!window)
        return;
    if (window->commandText.size() + 10 >= kLineSize)
        CBF_Error("#cbf_linetoolong");
    WIN_SetCommandLine(window->commandText.c_str(), "", -1);
    g_cmd.pendingWindow = window;
}

bool WIN_CommandLineExecuting() {
    return g_cmd.executing;
}

WinRecord *WIN_PendingEditWindow() {
    // A window closed by a command rather than through this module is no longer being edited.
    if (g_cmd.pendingWindow && !WIN_IsOpen(g_cmd.pendingWindow))
        g_cmd.pendingWindow = nullptr;
    return g_cmd.pendingWindow;
}

void WIN_ForgetCommandLineWindow(WinRecord *window) {
    if (window && g_cmd.pendingWindow == window)
        g_cmd.pendingWindow = nullptr;
}

int WIN_PreviousLineKind() {
    return g_cmd.previousKind;
}

const char *WIN_DroppedText() {
    return g_cmd.dropped.c_str();
}

bool WIN_CommandLineRedrawPending() {
    return g_cmd.redraw;
}

void WIN_SetCommandLineRedraw() {
    g_cmd.redraw = true;
}

int WIN_DrawCommandLine() {
    g_cmd.redraw = false;
    const std::string line = std::string(DevicePrompt(nullptr)) + CBF_EditText();
    WIN_PutBytes(line.data(), static_cast<int>(line.size()));
    return CBF_EditCursor();
}

int WIN_CollectSoftkeys(WinSoftkey *keys, int max) {
    CBF_entry *slots[CBF_MAX_SOFTKEYS + 1] = {};
    const int count = CBF_BuildCurrentSoftkeys(slots);
    int n = 0;
    for (int i = 0; i < count && n < max; ++i) {
        const char *label = slots[i] && slots[i]->softkey ? slots[i]->softkey : "";
        // A length byte of 0 would end the softkey header: an empty slot has the width of a label.
        const int length = std::clamp(static_cast<int>(std::strlen(label)), 1, 255);
        keys[n++] = WinSoftkey{*label ? length : kBlankSoftkeyWidth, 0, label};
    }
    return n;
}

void WIN_ResetCommandLine() {
    g_cmd = LineState{};
}

QVX_REGISTER_RESET(WIN_ResetCommandLine, QVX_RESET_WINDOWS)
