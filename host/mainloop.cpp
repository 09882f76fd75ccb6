#include "host/mainloop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "cmd/execute.h"
#include "cmd/init.h"
#include "host/cmdline.h"
#include "host/config.h"
#include "host/display.h"
#include "host/drivertable.h"
#include "host/error.h"
#include "host/eventlist.h"
#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/loophooks.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/os/console.h"
#include "host/os/fs.h"
#include "host/osdriver.h"
#include "host/screenlink.h"
#include "host/startup.h"
#include "host/threads.h"
#include "host/version/versioninfo.h"
#include "host/zrtl/resetreg.h"
#include "win/diag.h"
#include "win/message.h"
#include "win/passes.h"
#include "win/remotequeue.h"

namespace {
inline constexpr std::uint32_t kDefaultUpdatePeriodMs = 100;
inline constexpr std::size_t kParameterTextBytes = 4200;
inline constexpr int kRemoteClients = 16;
inline constexpr int kWaitForFlagStepMs = 100;
// How often long work lets the screen driver read its keys and draw: often enough that the break
// key acts at once and typed keys echo without lag, rarely enough that drawing costs little.
inline constexpr std::uint32_t kScreenPollMs = 10;

struct PostedCallback {
    void (*fn)(void *);
    void *argument;
};

struct MainLoopState {
    // Posted callbacks: created on the first post, guarded by g_callbackLock.
    std::unique_ptr<std::deque<PostedCallback>> callbacks;
    // Posted command line; a nonzero first byte means a line waits.
    char postedLine[WIN_COMMAND_LINE_SIZE] = {};
    std::uint32_t lastFullUpdate = 0;
    std::uint32_t updatePeriod = kDefaultUpdatePeriodMs;
    bool partialRequested = false;
    bool partialRan = false;
    bool noWait = false;
    std::uint32_t wakeDeadline = 0;
    std::uint32_t startupFlags = 0;
    std::uint32_t autostartFlags = 0;
    bool startupOver = false;
    bool menuPending = true;
    bool idleNoticeShown = false;
    int nesting = 0;
    std::uint32_t screenPollDue = 0; // 0: the screen may be polled now
    HostRemoteCallback remoteCallbacks[kRemoteClients] = {};
};
MainLoopState g_loop;
HostLock g_callbackLock;

template <class... A> void Call(void (*fn)(A...), A... args) {
    if (fn)
        fn(args...);
}

// The debugger link's answers; without a link the target never changes and waiting is the
// screen's wait.
int RefreshState(int mode) {
    const HostDebuggerLink &link = HOST_DebuggerLink();
    return link.refreshState ? link.refreshState(mode) : mode;
}
void FinishRefresh(int full) {
    Call(HOST_DebuggerLink().finishRefresh, full);
}
void WaitForEvents(int timeoutMs, int preWait) {
    const HostDebuggerLink &link = HOST_DebuggerLink();
    if (link.waitForEvents)
        link.waitForEvents(timeoutMs, preWait);
    else if (timeoutMs > 0)
        HOST_ScreenWait(timeoutMs);
}

std::uint32_t ScriptTimeDeadline() {
    const HostScriptEngine &script = HOST_ScriptEngine();
    return script.timeDeadline ? script.timeDeadline() : 0;
}

void AutostartLogLine(const char *line) {
    Call(HOST_ProgramServices().autostartLogLine, line);
}

HostLock *CallbackLock() {
    static std::once_flag once;
    std::call_once(once, [] { HOST_LockInit(&g_callbackLock); });
    return &g_callbackLock;
}

bool TakeCallback(PostedCallback *out) {
    HostLock *lock = CallbackLock();
    HOST_Lock(lock);
    bool taken = g_loop.callbacks && !g_loop.callbacks->empty();
    if (taken) {
        *out = g_loop.callbacks->front();
        g_loop.callbacks->pop_front();
    }
    HOST_Unlock(lock);
    return taken;
}

bool CallbacksQueued() {
    HostLock *lock = CallbackLock();
    HOST_Lock(lock);
    bool queued = g_loop.callbacks && !g_loop.callbacks->empty();
    HOST_Unlock(lock);
    return queued;
}

void SetStartupFlag(std::uint32_t flag) {
    g_loop.startupFlags |= flag;
    WIN_SendStartFlags(g_loop.startupFlags);
}

bool InputIdle() {
    return HOST_EventCount() == 0 && !HOST_RequestsPending();
}

void FullUpdate(int kind) {
    WIN_StartRefreshTimer();
    const bool changed = RefreshState(1) == 2 || kind == 1 || kind == 2;
    if (kind == 3)
        WIN_AltUpdatePass();
    else if (changed)
        WIN_StateChangePass();
    else
        WIN_UpdatePass();
    WIN_BuildDisplayList();
    FinishRefresh(1);
    g_loop.lastFullUpdate = HOST_MillisecondsSinceStart();
}

bool FullUpdateDue() {
    return HOST_MillisecondsSinceStart() - g_loop.lastFullUpdate >= g_loop.updatePeriod;
}

void UpdateWindows() {
    bool full = true;
    if (g_loop.partialRequested) {
        g_loop.partialRequested = false;
        full = FullUpdateDue();
    }
    g_loop.partialRan = false;
    if (full) {
        FullUpdate(0);
        return;
    }
    if (RefreshState(0) == 2) {
        WIN_StateChangePass();
        WIN_BuildDisplayList();
        FinishRefresh(1);
        return;
    }
    WIN_PartialRefresh(0);
    FinishRefresh(0);
    g_loop.partialRan = true;
}

int WaitTimeout(bool noWait, std::uint32_t wakeDeadline) {
    const std::int64_t now = HOST_MillisecondsSinceStart();
    std::int64_t timeout = static_cast<std::int64_t>(g_loop.lastFullUpdate) + g_loop.updatePeriod - now;
    if (wakeDeadline && static_cast<std::int64_t>(wakeDeadline) - now < timeout)
        timeout = static_cast<std::int64_t>(wakeDeadline) - now;
    if (timeout < 0 || noWait)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(timeout, g_loop.updatePeriod));
}

// A headless run gets work only from scripts, queued input, posted work and watched sockets; a
// script that waits for a key waits for nothing there.
bool HeadlessWithNothingToDo() {
    return HOST_IsHeadless() && (!HOST_ScriptRunning() || HOST_ScriptWaitsForKey()) &&
           HOST_EventCount() == 0 && WIN_DeferredInputCount() == 0 && !g_loop.postedLine[0] &&
           !CallbacksQueued() && !HOST_RequestsPending() && HOST_SocketCount() == 0 &&
           HOST_FatalCloseDeadline() == 0 && ScriptTimeDeadline() == 0;
}

} // namespace

// Returns true when the run ends: without a terminal nothing can ever give it work again. At a
// terminal it waits (for the user's Ctrl-C), but says so once instead of idling silently.
bool HOST_EndIdleHeadlessRun() {
    if (!HeadlessWithNothingToDo())
        return false;
    char text[200];
    if (OS_IsTerminal(0)) {
        if (!g_loop.idleNoticeShown) {
            g_loop.idleNoticeShown = true;
            HOST_ConsoleError("Nothing to do without a screen: waiting (Ctrl-C ends the program)", -1);
        }
        return false;
    }
    std::snprintf(text, sizeof text,
                  "Nothing left to do: %s and standard input is not a terminal; ending with exit code %d",
                  HOST_ScriptRunning() ? "the script waits for a key, which only a screen gives,"
                                       : "no script runs",
                  HOST_EXIT_NOTHING_TO_DO);
    HOST_ConsoleError(text, -1);
    HOST_Quit(HOST_EXIT_NOTHING_TO_DO, nullptr);
    return true;
}

namespace {

void RunPostedCommandLine() {
    if (!g_loop.postedLine[0])
        return;
    HOST_StopScript();
    // The line is copied out before it runs, so that a line posted while it executes has the
    // buffer to itself and waits for the next turn.
    std::string line(g_loop.postedLine);
    g_loop.postedLine[0] = 0;
    CBF_ExecuteCommandLine(line.c_str());
}

void RecoverFromError() {
    CBF_ResetArgumentList();
    g_loop.nesting = 0;
    const int client = HOST_CurrentRequestClient();
    CBF_FinishCommand(0);
    if (client <= 0)
        return;
    const std::uint32_t status = (static_cast<std::uint32_t>(client) & ~0xFFu) | 0xFFu;
    const WinMessageState &message = WIN_MessageState();
    if (message.state != 16) {
        RCL_SendReply(client, status, nullptr, 0, 0);
        return;
    }
    const char *text = message.areaTextLength > 0 ? message.areaText : message.text;
    const std::uint32_t length = static_cast<std::uint32_t>(strnlen(text, 255));
    std::vector<std::uint8_t> payload(8 + length);
    const std::uint32_t zero = 0;
    std::memcpy(payload.data(), &zero, 4);
    std::memcpy(payload.data() + 4, &length, 4);
    std::memcpy(payload.data() + 8, text, length);
    RCL_SendReply(client, status, payload.data(), payload.size(), 0);
}

// Returns false when the connection to the debug hardware failed (the program then ends).
bool StartUp() {
    WIN_QueryScreenLevel();
    WIN_Init();
    const HostStartupOptions &options = HOST_GetStartupOptions();
    if (options.safestart)
        g_loop.autostartFlags |= HOST_AUTOSTART_SAFESTART;
    if (options.help)
        g_loop.autostartFlags |= HOST_AUTOSTART_HELP;
    WIN_SyncWithScreen();
    WIN_BuildDisplayList();
    WIN_ShowProgress(0, "Starting up system...");
    SetStartupFlag(0);
    WIN_BuildDisplayList();
    Call(HOST_ProgramServices().helpInit);
    char message[1044];
    const HostDebuggerLink &link = HOST_DebuggerLink();
    if (link.connectAtStart && !link.connectAtStart(message, sizeof message)) {
        HOST_Quit(1, message);
        return false;
    }
    VER_SetupRecords();
    WIN_SendUiSwitches();
    WIN_RedrawCommandLine();
    g_loop.startupOver = true;
    WIN_BuildDisplayList();
    WaitForEvents(0, 0);
    while (HOST_EventCount() > 0) {
        WIN_ProcessInputWhileBusy();
        WIN_BuildDisplayList();
    }
    SetStartupFlag(HOST_FLAG_SYSTEM_STARTED);
    const int state = WIN_MessageState().state;
    if (state == 16 || state == 24 || (state & 0x2))
        g_loop.autostartFlags |= HOST_AUTOSTART_FATAL;
    return true;
}

void StartUpFailed() {
    g_loop.startupOver = true;
    WIN_BuildDisplayList();
    WIN_ShowFatalError("CRITICAL SYSTEM ERROR (check AREA window)");
    AREA_ShowWindow(0);
    SetStartupFlag(HOST_FLAG_STARTUP_FAILED);
    g_loop.menuPending = false;
    g_loop.autostartFlags |= HOST_AUTOSTART_FATAL;
}

void CheckTempDirectory() {
    const char *dir = HOST_GetDirectories().tempDir;
    const int attributes = FILE_GetInfo(dir, 0);
    if (attributes >= 0 && (attributes & 1))
        return;
    char text[1200];
    std::snprintf(text, sizeof text, "QVXTMP directory '%s' not accessible", dir);
    WIN_ShowFatalError(text);
    g_loop.autostartFlags |= HOST_AUTOSTART_FATAL;
}

// The system-file search of the file layer; empty when the name cannot be resolved.
std::string SystemFile(const char *name) {
    char path[FILE_PATH_BUFFER];
    return FILE_ExpandSystemPath(path, name) == nullptr ? std::string(path) : std::string();
}

bool FileOpens(const std::string &path) {
    if (path.empty())
        return false;
    FileObject *file = FILE_Open(path.c_str(), 0x41000000);
    if (file == nullptr)
        return false;
    FILE_Close(file);
    return true;
}

void LoadDefaultMenu() {
    HOST_UpdateScreen();
    WIN_ShowProgress(0, "Loading default menu...");
    const std::string menu = SystemFile("qvx.men");
    if (HOST_IsMenuParsingDisabled() || !FileOpens(menu))
        return;
    CBF_SelectCommandLine(CBF_GetMainLineDevice());
    WIN_LoadMenuFile(menu.c_str());
}

void RunTrapped() {
    if (g_loop.menuPending) {
        g_loop.menuPending = false;
        LoadDefaultMenu();
    }
    HOST_RunAutostart();
    SetStartupFlag(HOST_FLAG_MAIN_LOOP);
    while (HOST_ExitState() < 10)
        HOST_MainLoopTurn();
}

// The start-up script's parameters (list 3 without the program path), asked from the
// operating-system driver.
std::vector<std::string> StartupParameters() {
    std::uint8_t request[8];
    const std::uint8_t selector = 0;
    HOST_BuildDriverRequest(request, HDRV_SLOT_OS, HOSREQ_ArgumentList, &selector, 1);
    const std::uint8_t *reply = HOST_SendDriverRequest(request);
    std::vector<std::string> words;
    const std::size_t length = HOST_GetU16(reply);
    if (length < 2)
        return words;
    const char *p = reinterpret_cast<const char *>(reply + 4);
    const char *end = reinterpret_cast<const char *>(reply + 2 + length);
    const int entries = HOST_GetU16(reply + 2);
    for (int i = 0; i < entries && p < end; ++i) {
        const std::size_t n = strnlen(p, static_cast<std::size_t>(end - p));
        if (i > 0)
            words.emplace_back(p, n);
        p += n + 1;
    }
    return words;
}

// A file name inside a double-quoted script argument: a quote is doubled.
std::string QuotedName(const std::string &name) {
    std::string out;
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out;
}

bool SameFile(const std::string &a, const std::string &b) {
    auto realA = OS_RealPath(a.c_str());
    auto realB = OS_RealPath(b.c_str());
    if (realA && realB)
        return *realA == *realB;
    return a == b;
}
} // namespace

extern "C" int HOST_Run() {
    HOST_TempFreeAll();
    HOST_SystemMain();
    return HOST_ExitCode();
}

void HOST_SystemMain() {
    g_loop.menuPending = true;
    g_loop.nesting = 0;
    CBF_Init();
    HOST_RunStartHooks();
    try {
        if (!StartUp()) {
            Call(HOST_ProgramServices().shutdown);
            return;
        }
    } catch (const HostErrorUnwind &) {
        StartUpFailed();
    } catch (const std::bad_alloc &) {
        HOST_ReportOutOfMemory();
        StartUpFailed();
    }
    CheckTempDirectory();
    for (;;) {
        try {
            RunTrapped();
            break;
        } catch (const HostErrorUnwind &) {
            RecoverFromError();
        } catch (const std::bad_alloc &) {
            // Memory the containers of the program could not get: reported like the OrFail paths.
            HOST_ReportOutOfMemory();
            RecoverFromError();
        }
    }
    Call(HOST_ProgramServices().shutdown);
}

void HOST_MainLoopTurn() {
    PostedCallback callback;
    while (TakeCallback(&callback))
        callback.fn(callback.argument);
    HOST_RunTurnHooks();

    Call(HOST_ScriptEngine().turnBookkeeping);
    if (HOST_ScriptRunning())
        Call(HOST_ScriptEngine().step);

    RunPostedCommandLine();

    UpdateWindows();

    HOST_TempFreeAll();
    FILE_CloseTurnFiles();
    WIN_StartRefreshTimer();
    if (HOST_MessageQueueExists())
        HOST_FlushMessageQueue(0);

    if (InputIdle()) {
        WIN_RunEventHooks();
        if (InputIdle()) {
            const HostScriptEngine &script = HOST_ScriptEngine();
            if (script.signalIdleEvents && script.signalIdleEvents())
                return;
            const std::uint32_t close = HOST_FatalCloseDeadline();
            if (close && HOST_TimeReached(close))
                HOST_Quit(0, nullptr);
        }
    }

    WIN_StartRefreshTimer();
    if (HOST_ScriptRunning())
        return;

    Call(HOST_RequestServer().notifyStateSubscribers);
    if (InputIdle() && g_loop.partialRan)
        WaitForEvents(0, 0);
    const bool noWait = g_loop.noWait;
    const std::uint32_t wakeDeadline = g_loop.wakeDeadline;
    g_loop.noWait = false;
    g_loop.wakeDeadline = 0;
    Call(HOST_RequestServer().turnPrepare);

    if (HOST_RequestsPending()) {
        Call(HOST_RequestServer().serveRequests, 1);
        Call(HOST_RequestServer().serveReplies);
    } else {
        if (HOST_EventCount() == 0 && !WIN_RestoreDeferredInput()) {
            if (HOST_ExitState() < 10 && HOST_EndIdleHeadlessRun())
                return;
            WaitForEvents(WaitTimeout(noWait, wakeDeadline), 1);
            WIN_StartRefreshTimer();
        }
        if (HOST_ScriptRunning())
            return;
        WIN_StartRefreshTimer();
        HOST_DispatchInputEvent();
    }

    if (!HOST_ScriptRunning()) {
        WIN_StartRefreshTimer();
        Call(HOST_RequestServer().turnFinish);
        WaitForEvents(0, 0);
    }
}

int HOST_PostCallback(void (*fn)(void *), void *argument) {
    if (!fn)
        return -1;
    HostLock *lock = CallbackLock();
    HOST_Lock(lock);
    int result = 0;
    try {
        if (!g_loop.callbacks)
            g_loop.callbacks = std::make_unique<std::deque<PostedCallback>>();
        g_loop.callbacks->push_back({fn, argument});
    } catch (const std::bad_alloc &) {
        result = -1;
    }
    HOST_Unlock(lock);
    return result;
}

int HOST_PostCommandLine(const char *text) {
    if (g_loop.postedLine[0])
        return -1;
    const std::size_t length = text ? std::strlen(text) : 0;
    if (length >= sizeof g_loop.postedLine)
        return -2;
    if (length)
        std::memcpy(g_loop.postedLine, text, length + 1);
    return 0;
}

bool HOST_CommandLinePosted() {
    return g_loop.postedLine[0] != 0;
}

void HOST_InputStep() {
    // Window events go to the window system's dispatcher as long as it takes them; the event left
    // at the head is handled here. Once the program quits, what was typed behind the quit does not
    // run any more; once a line started or resumed a script, what was typed behind it waits for
    // the script (the script's own input handling defers it).
    const bool ranBefore = HOST_ScriptRunning();
    const auto scriptStarted = [ranBefore] { return !ranBefore && HOST_ScriptRunning(); };
    while (HOST_EventCount() > 0 && HOST_ExitState() < 10 && !scriptStarted()) {
        const std::uint16_t code = HOST_PeekEvent();
        if (code < 0x6200 || code > 0x6230 || !WIN_DispatchInputEvent())
            break;
    }
    if (HOST_EventCount() == 0 || HOST_ExitState() >= 10 || scriptStarted())
        return;
    if (WIN_DispatchInputEvent())
        return; // menus, history and pages
    const std::uint16_t code = HOST_PeekEvent();
    if (code == WIN_EVENT_IGNORED) {
        WIN_ConsumeEvent(1);
    } else if (code == WIN_EVENT_QUEUE_OVERFLOW) {
        WIN_ConsumeEvent(1);
        HOST_ErrorText("#win_queueover");
    } else if (code == WIN_EVENT_BREAK) {
        WIN_ConsumeEvent(1);
        WIN_HandleBreak();
    } else if (code >= WIN_EVENT_HISTORY_FIRST && code <= WIN_EVENT_MENU_ITEM) {
        // No menu layer has taken it: a menu or history event without a handler does nothing.
        const std::size_t size = WIN_InputEventSize(HOST_EventWords(), HOST_EventCount());
        WIN_ConsumeEvent(static_cast<int>(size ? size : HOST_EventCount()));
    } else {
        WIN_ConsumeEvent(1);
        WIN_StoreIllegalKey(code);
        HOST_ErrorText("#win_illegalchar");
    }
}

void HOST_DispatchInputEvent() {
    HOST_InputStep();
}

void HOST_PollScreen() {
    if (g_loop.screenPollDue && !HOST_TimeReached(g_loop.screenPollDue))
        return;
    g_loop.screenPollDue = HOST_MillisecondsSinceStart() + kScreenPollMs;
    if (!g_loop.screenPollDue)
        g_loop.screenPollDue = 1;
    // The driver is asked even while events wait in the list (a command at the command level
    // leaves typed keys queued until it ends): the break key may be behind them.
    const std::size_t before = HOST_EventCount();
    HOST_ScreenWait(0);
    Call(HOST_DebuggerLink().readScreenInput);
    WIN_NoteArrivedInput(before);
}

void HOST_DrainInputQueue() {
    Call(HOST_DebuggerLink().readScreenInput);
    WIN_ProcessInputWhileBusy();
}

void HOST_UpdateScreen() {
    if (RefreshState(0) == 2) {
        WIN_StateChangePass();
        WIN_BuildDisplayList();
        FinishRefresh(1);
    } else {
        WIN_PartialRefresh(0);
        FinishRefresh(0);
    }
}

void HOST_ForceUpdate(int kind) {
    FullUpdate(kind);
}

void HOST_UpdateScreenIdle() {
    if (FullUpdateDue())
        FullUpdate(0);
    else
        HOST_UpdateScreen();
}

int HOST_WaitWhileFlag(volatile int *flag, int timeoutMs, int mode) {
    if (!flag || *flag == 0)
        return 0;
    std::uint32_t deadline =
        HOST_MillisecondsSinceStart() + static_cast<std::uint32_t>(std::max(timeoutMs, 0));
    int passed = 0;
    int last = *flag;
    while (passed < 2) {
        Call(HOST_RequestServer().fetchRequests);
        const bool requests = HOST_RequestsPending();
        if (mode == 1 && !HOST_ScriptRunning()) {
            while (*flag && (HOST_RequestsPending() || HOST_EventCount() > 0)) {
                if (HOST_RequestsPending())
                    Call(HOST_RequestServer().serveRequests, 1);
                else
                    HOST_DispatchInputEvent();
            }
        } else {
            while (*flag && HOST_RequestsPending()) {
                Call(HOST_RequestServer().serveRequests, 1);
                if (mode == 2)
                    break;
            }
        }
        if (*flag == 0)
            break;
        if (!requests)
            WaitForEvents(kWaitForFlagStepMs, 0);
        if (mode == 3 && *flag != last) {
            last = *flag;
            deadline = HOST_MillisecondsSinceStart() + static_cast<std::uint32_t>(std::max(timeoutMs, 0));
            passed = 0;
        }
        if (HOST_TimeReached(deadline))
            ++passed;
    }
    return *flag;
}

int HOST_WaitWhileFlagRecord(void *record, int timeoutMs, int mode) {
    return HOST_WaitWhileFlag(static_cast<volatile int *>(record), timeoutMs, mode);
}

void HOST_SetRemoteCallback(HostRemoteCallback fn) {
    const int client = HOST_CurrentRequestClient();
    if (client >= 1 && client < kRemoteClients)
        g_loop.remoteCallbacks[client] = fn;
    if (client < 1 || client >= kRemoteClients || !g_loop.remoteCallbacks[0])
        g_loop.remoteCallbacks[0] = fn;
}

HostRemoteCallback HOST_GetRemoteCallback(int client) {
    if (client < 0 || client >= kRemoteClients)
        return nullptr;
    return g_loop.remoteCallbacks[client] ? g_loop.remoteCallbacks[client] : g_loop.remoteCallbacks[0];
}

void HOST_RunAutostart() {
    if (g_loop.autostartFlags & HOST_AUTOSTART_DONE)
        return;
    const HostStartupOptions &options = HOST_GetStartupOptions();
    if (options.logAutostart) {
        const HostProgramServices &program = HOST_ProgramServices();
        if (program.autostartLogName && program.autostartLogOpen) {
            AREA_Printf(0, "INFO: Creating autostart log at \"%s\"", program.autostartLogName());
            program.autostartLogOpen("command line option --qvx-logautostart");
        }
    }
    if (const std::uint32_t flags = g_loop.autostartFlags) {
        if (options.logAutostart) {
            const char *reason = flags & HOST_AUTOSTART_SAFESTART
                                     ? "disabled by command line option --qvx-safestart"
                                 : flags & HOST_AUTOSTART_HELP  ? "disabled by command line option --qvx-help"
                                 : flags & HOST_AUTOSTART_FATAL ? "not started due to fatal error"
                                 : flags & HOST_AUTOSTART_POSTPONED ? "postponed"
                                                                    : "disabled";
            char line[200];
            std::snprintf(line, sizeof line, "END // autostart %s", reason);
            AutostartLogLine(line);
        }
        if (flags == HOST_AUTOSTART_POSTPONED)
            return;
        if (!AREA_IsShown(0))
            AREA_ShowWindow(0);
        return;
    }
    g_loop.autostartFlags |= HOST_AUTOSTART_DONE;

    std::string parameters;
    // Only a screen driver of level 19 or more can be asked for the parameters; without a screen
    // the host has them itself and they must still reach the script.
    if (WIN_QueryScreenLevel() > 18 || HOST_IsScreenOff()) {
        std::vector<std::string> words = StartupParameters();
        std::vector<const char *> pointers;
        for (const auto &word : words)
            pointers.push_back(word.c_str());
        parameters = HOST_BuildStartupParameters(pointers.data(), static_cast<int>(pointers.size()),
                                                 options.quoteMode);
    }
    HOST_UpdateScreen();
    WIN_ShowProgress(0, "Executing startup script...");

    const HostDirectories &dirs = HOST_GetDirectories();
    const std::string autostart = SystemFile("autostart.kph");
    const std::string given = dirs.startupScript;
    std::string script;
    const bool haveAutostart = FileOpens(autostart);
    if (haveAutostart) {
        script = autostart;
    } else if (!given.empty()) {
        script = given;
    } else {
        char localPath[FILE_PATH_BUFFER];
        const std::string local = FILE_ExpandPath(localPath, "qvx.kph") == nullptr ? localPath : "";
        const std::string system = SystemFile("qvx.kph");
        if (FileOpens(local))
            script = local;
        else if (FileOpens(system))
            script = system;
        if (script.empty()) {
            AutostartLogLine("END // nothing to start");
            return;
        }
        AREA_Printf(0, "INFO: Starting \"%s\" because \"%s\" is missing", script.c_str(), autostart.c_str());
    }

    if (haveAutostart && !given.empty() && !SameFile(autostart, given)) {
        char block[3 * 1100 + 200];
        std::snprintf(block, sizeof block,
                      "PRIVATE     &param\nENTRY %%LINE &param\nDO \"%s\" &param\nDO \"%s\" &param\nENDDO",
                      QuotedName(autostart).c_str(), QuotedName(given).c_str());
        AutostartLogLine(block);
        Call(HOST_ScriptEngine().runPrivateBlock, static_cast<const char *>(block), parameters.c_str());
        return;
    }
    std::string line = "DO \"" + QuotedName(script) + "\" " + parameters;
    AutostartLogLine(line.c_str());
    CBF_ExecuteCommandLine(line.c_str());
}

std::string HOST_BuildStartupParameters(const char *const *parameters, int count, int quoteMode) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string word = parameters[i] ? parameters[i] : "";
        std::string item;
        if (quoteMode == 2) {
            item = "\"";
            for (char c : word) {
                item += c;
                if (c == '"')
                    item += '"';
            }
            item += '"';
        } else {
            bool quote = word.empty() || quoteMode == 1;
            for (char c : word)
                if (static_cast<unsigned char>(c) < 0x21)
                    quote = true;
            if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
                quote = false;
            item = quote ? "\"" + word + "\"" : word;
        }
        if (i > 0)
            text += ' ';
        text += item;
    }
    if (text.size() > kParameterTextBytes - 1)
        text.resize(kParameterTextBytes - 1);
    return text;
}

void CBF_ResetCurrentFrame() {
    CBF_ResetArgumentList();
}

void HOST_SetPartialUpdate() {
    g_loop.partialRequested = true;
}
void HOST_SetNoWait() {
    g_loop.noWait = true;
}
void HOST_SetWakeDeadline(std::uint32_t ms) {
    g_loop.wakeDeadline = ms;
}
void HOST_SetUpdatePeriod(std::uint32_t ms) {
    g_loop.updatePeriod = ms;
}

std::uint32_t HOST_GetStartupFlags() {
    return g_loop.startupFlags;
}
std::uint32_t HOST_GetAutostartFlags() {
    return g_loop.autostartFlags;
}
void HOST_SetAutostartFlags(std::uint32_t flags) {
    g_loop.autostartFlags = flags;
}
bool HOST_IsStartupOver() {
    return g_loop.startupOver;
}

void HOST_ResetMainLoop() {
    HostLock *lock = CallbackLock();
    HOST_Lock(lock);
    g_loop = MainLoopState{};
    HOST_Unlock(lock);
}

QVX_REGISTER_RESET(HOST_ResetMainLoop, QVX_RESET_HOST)
