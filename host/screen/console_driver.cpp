// The console screen driver (qvxscreencon.so): the screen-driver library of this platform. It has
// no windows: status lines, messages and questions use the console, and every line read from
// standard input becomes a command-line event (0x6202 with Enter) for the host. The end of
// standard input closes the "main window" (0x6215), which quits the program.
//
// Lines are handed over one at a time, each only when the host is about to wait with nothing left
// to do (slot 12): the work of a line, and the script it started or resumed, has settled before the
// next line is read, so that a debugging session can be driven from a pipe. A script that waits
// for a key (INKEY) takes the next line's first character; a script's input line (ENTER) takes the
// next line.
//
// It reaches the host only through the host-interface table.
#include "host/hostif.h"
#include "host/os/console.h"
#include "host/os/process.h"
#include "host/screen/driver_common.h"
#include "host/screen/term_model.h"
#include "win/passes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

inline constexpr int kSyntaxErrorExitCode = 5;

struct ConsoleDriverState {
    HostScreenInterface *host = nullptr;
    HostScreenDriverTable table{};
    std::unique_ptr<COsWakeEvent> wake;
    bool inputOpen = false;
    std::string input; // bytes read from standard input that do not yet form a line
    std::vector<int> sockets;
    // The display lists are not drawn, only read: for the prompt of the active command context and
    // for the windows the host opens, which cannot be shown here.
    TermScreen screen;
    std::set<int> windowsNoted;
    bool promptDue = true; // a prompt goes out before the next line is read from a terminal
    bool terminalInput = false;
    // The host is about to wait with nothing left to do (slot 12 ran, no line was handed over
    // since): the next line may go.
    bool hostIdle = false;
    bool closeSent = false; // the end of the input was told
};
ConsoleDriverState g_console;

template <typename Fn> Fn HostCallback(int slot) {
    if (!g_console.host)
        return nullptr;
    return reinterpret_cast<Fn>(g_console.host->slot[slot]);
}

void WriteLine(FILE *stream, const char *text) {
    if (!text)
        text = "";
    std::size_t n = std::strlen(text);
    std::fwrite(text, 1, n, stream);
    if (n == 0 || text[n - 1] != '\n')
        std::fputc('\n', stream);
    std::fflush(stream);
}

void PutEvents(const std::vector<std::uint16_t> &words) {
    if (auto put = HostCallback<HostPutInputFn>(HIF_PutInput))
        put(words.data(), static_cast<int>(words.size() * sizeof(std::uint16_t)));
}

std::vector<std::uint16_t> TextWords(std::initializer_list<std::uint16_t> head, const std::string &text) {
    std::vector<std::uint16_t> words(head);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto low = static_cast<std::uint8_t>(text[i]);
        auto high = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
        words.push_back(static_cast<std::uint16_t>(low | (high << 8)));
    }
    return words;
}

void PostLine(std::string line) {
    std::uint16_t kind = WIN_LINE_KIND_ENTER;
    if (line.size() > WIN_COMMAND_LINE_SIZE - 1) {
        line.resize(WIN_COMMAND_LINE_SIZE - 1);
        kind |= WIN_LINE_TEXT_CUT;
    }
    PutEvents(TextWords({WIN_EVENT_COMMAND_LINE, static_cast<std::uint16_t>(line.size()),
                         static_cast<std::uint16_t>(line.size() & 0xFFF), kind},
                        line));
}

// The line typed into a window's input line (a script's ENTER); the host takes 256 bytes of it.
void PostInputLine(int window, std::string line) {
    if (line.size() > 256)
        line.resize(256);
    PutEvents(TextWords(
        {WIN_EVENT_INPUT_LINE, static_cast<std::uint16_t>(window), static_cast<std::uint16_t>(line.size())},
        line));
}

// The next complete line of the input (its end completes the last one), without its line end.
bool TakeLine(std::string *line) {
    std::size_t end = g_console.input.find('\n');
    if (end == std::string::npos) {
        if (g_console.inputOpen || g_console.input.empty())
            return false;
        end = g_console.input.size();
    }
    *line = g_console.input.substr(0, end);
    g_console.input.erase(0, std::min(end + 1, g_console.input.size()));
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return true;
}

// The prompt of the active command context, once before each line a person types; lines from a
// pipe or a file get none.
void ShowPrompt() {
    if (!g_console.terminalInput || !g_console.inputOpen || !g_console.promptDue || !g_console.input.empty())
        return;
    const TermScreen &s = g_console.screen;
    std::string prompt = s.prompt;
    if (prompt.empty() && s.commandLine.size() >= 2) {
        const std::size_t end = s.commandLine.find("::");
        if (end != std::string::npos)
            prompt = s.commandLine.substr(0, end + 2);
    }
    if (prompt.empty())
        return;
    g_console.promptDue = false;
    std::fwrite(prompt.data(), 1, prompt.size(), stdout);
    std::fflush(stdout);
}

// Reads what standard input holds now; its end is remembered.
void ReadInput() {
    char buffer[4096];
    long n = OS_ReadSome(0, buffer, sizeof buffer);
    if (n > 0)
        g_console.input.append(buffer, static_cast<std::size_t>(n));
    else
        g_console.inputOpen = false;
}

// Hands over what the host can take now: a key to a script that waits for one at any time; a
// line (to the command line, or to the input line a script waits for) or the end of the input
// only to an idle host. True when something went.
bool HandOver() {
    TermScreen &s = g_console.screen;
    std::string line;
    if (s.keyRequested) {
        if (TakeLine(&line)) {
            s.keyRequested = false;
            const std::u32string text = TERM_DecodeText(line);
            // An empty line is the Enter key.
            PutEvents(
                {WIN_EVENT_SCRIPT_KEY, static_cast<std::uint16_t>(text.empty() ? 0x0D : text[0] & 0xFFFF)});
            return true;
        }
        if (!g_console.inputOpen && !g_console.closeSent) {
            // No key will ever come: the program quits instead of waiting for ever.
            g_console.closeSent = true;
            PutEvents({WIN_EVENT_MAIN_WINDOW_CLOSED});
            return true;
        }
        return false;
    }
    if (!g_console.hostIdle)
        return false;
    if (TakeLine(&line)) {
        g_console.hostIdle = false;
        g_console.promptDue = true;
        if (s.inputWindow >= 0) {
            PostInputLine(s.inputWindow, std::move(line));
            s.inputWindow = -1;
        } else {
            PostLine(std::move(line));
        }
        return true;
    }
    if (!g_console.inputOpen && !g_console.closeSent) {
        g_console.hostIdle = false;
        g_console.closeSent = true;
        PutEvents({WIN_EVENT_MAIN_WINDOW_CLOSED});
        return true;
    }
    return false;
}

// One answer line for a question: the next line already read, else read until one is complete.
bool ReadAnswer(std::string *answer) {
    for (;;) {
        std::size_t end = g_console.input.find('\n');
        if (end != std::string::npos) {
            *answer = g_console.input.substr(0, end);
            g_console.input.erase(0, end + 1);
            return true;
        }
        if (!g_console.inputOpen)
            return false;
        char buffer[256];
        long n = OS_ReadSome(0, buffer, sizeof buffer);
        if (n <= 0) {
            // The rest of the input still counts as the answer; the end is reported by the next wait.
            g_console.inputOpen = false;
            *answer = g_console.input;
            g_console.input.clear();
            return !answer->empty();
        }
        g_console.input.append(buffer, static_cast<std::size_t>(n));
    }
}

void SetEmptyReply(void *reply) {
    if (reply)
        std::memset(reply, 0, 2);
}

void ConsoleStatusText(const char *text) {
    WriteLine(stdout, text);
}
void ConsoleMessage(const char *text) {
    WriteLine(stdout, text);
}
void ConsoleErrorBox(const char *text) {
    WriteLine(stderr, text);
}
void ConsolePrint(const char *text) {
    WriteLine(stdout, text);
}
void ConsoleError(const char *text) {
    WriteLine(stderr, text);
}

int ConsoleQuery(const char *text) {
    std::printf("%s (y/n) ", text ? text : "");
    std::fflush(stdout);
    std::string answer;
    bool answered = ReadAnswer(&answer);
    std::putchar('\n');
    if (!answered)
        return 0;
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' '))
        answer.pop_back();
    for (char &c : answer)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return answer == "y" || answer == "yes" ? 1 : 0;
}

int ConsoleFatalDialog(const char *text) {
    WriteLine(stderr, text);
    return 0;
}

void ConsoleExit(int exitCode) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(exitCode);
}

void ConsoleSocketsChanged() {
    g_console.sockets = screen_driver::WatchedSockets(g_console.host);
}

void ConsoleWake() {
    if (g_console.wake)
        g_console.wake->Signal();
}

// The host is about to wait with nothing left to do: the next line may go.
void ConsolePreWait() {
    g_console.hostIdle = true;
    if (!HandOver())
        ShowPrompt();
}

int ConsoleWait(int timeoutMs) {
    if (HandOver())
        return 1;
    std::vector<int> handles;
    handles.push_back(g_console.wake ? g_console.wake->Handle() : -1);
    handles.push_back(g_console.inputOpen ? 0 : -1);
    handles.insert(handles.end(), g_console.sockets.begin(), g_console.sockets.end());
    std::unique_ptr<bool[]> ready(new bool[handles.size()]);
    int n = OS_WaitReadable(handles.data(), static_cast<int>(handles.size()), timeoutMs, ready.get());
    if (n > 0) {
        if (ready[0])
            g_console.wake->Reset();
        if (ready[1])
            ReadInput();
    }
    HandOver();
    // Only the wait right after slot 12 is the idle host's; later waits are polls of busy work.
    g_console.hostIdle = false;
    return n;
}

// Display lists (block 0 or 1) are not drawn: the host copies its AREA to the console. A window
// the host opens is named once, so that a command that opens one does not pass in silence.
void ReadDisplayList(const std::uint8_t *in, int length) {
    std::uint16_t field;
    std::memcpy(&field, in, 2);
    // The argument is the list's full length; the 16-bit field holds only its low bits.
    std::size_t size = field;
    if (length > 0 && (static_cast<std::size_t>(length) & 0xFFFF) == field)
        size = static_cast<std::size_t>(length);
    TermScreen &s = g_console.screen;
    TERM_DecodeBlock(s, in + 2, size);
    for (int number : s.definedWindows) {
        auto it = s.windows.find(number);
        if (it == s.windows.end() || !g_console.windowsNoted.insert(number).second)
            continue;
        const std::string title = it->second.title.empty() ? "This window" : it->second.title;
        WriteLine(stdout, (title + ": the window needs a screen driver that draws windows").c_str());
    }
    s.definedWindows.clear();
    s.notes.clear();
    s.dialogs.clear();
    s.describedDialogs.clear();
    // Numbers of closed windows may come back for new ones.
    for (auto it = g_console.windowsNoted.begin(); it != g_console.windowsNoted.end();)
        it = s.windows.count(*it) ? std::next(it) : g_console.windowsNoted.erase(it);
}

void ConsoleScreenOutput(const void *request, void *reply, int block, int length) {
    SetEmptyReply(reply);
    if (!request)
        return;
    if (block >= 0) {
        ReadDisplayList(static_cast<const std::uint8_t *>(request), length);
        return;
    }
    if (reply)
        screen_driver::AnswerLevelRequest(static_cast<const std::uint8_t *>(request),
                                          static_cast<std::uint8_t *>(reply));
}

void ConsoleSound(const void *, void *reply) {
    SetEmptyReply(reply);
}
void ConsolePrinter(const void *, void *reply) {
    SetEmptyReply(reply);
}

int ConsoleRunProcess(const char *commandLine, const char *outputFile, int wait, int) {
    return OS_RunProcess(commandLine, outputFile, wait != 0);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
hostscreen_main(HostScreenInterface *host, void *, void *, int, HostArgumentRecord *arguments) {
    if (!host)
        return HOST_SCREEN_VERSION_MISMATCH;
    g_console.host = host;
    HostWord *slot = g_console.table.slot;
    slot[SCR_Version] = HOST_SCREEN_INTERFACE_VERSION;
    slot[SCR_StatusText] = reinterpret_cast<HostWord>(&ConsoleStatusText);
    slot[SCR_Message] = reinterpret_cast<HostWord>(&ConsoleMessage);
    slot[SCR_ErrorBox] = reinterpret_cast<HostWord>(&ConsoleErrorBox);
    slot[SCR_Query] = reinterpret_cast<HostWord>(&ConsoleQuery);
    slot[SCR_Print] = reinterpret_cast<HostWord>(&ConsolePrint);
    slot[SCR_ConsoleError] = reinterpret_cast<HostWord>(&ConsoleError);
    slot[SCR_FatalDialog] = reinterpret_cast<HostWord>(&ConsoleFatalDialog);
    slot[SCR_Exit] = reinterpret_cast<HostWord>(&ConsoleExit);
    slot[SCR_SocketsChanged] = reinterpret_cast<HostWord>(&ConsoleSocketsChanged);
    slot[SCR_Wake] = reinterpret_cast<HostWord>(&ConsoleWake);
    slot[SCR_PreWait] = reinterpret_cast<HostWord>(&ConsolePreWait);
    slot[SCR_Wait] = reinterpret_cast<HostWord>(&ConsoleWait);
    slot[SCR_ScreenOutput] = reinterpret_cast<HostWord>(&ConsoleScreenOutput);
    slot[SCR_Sound] = reinterpret_cast<HostWord>(&ConsoleSound);
    slot[SCR_Printer] = reinterpret_cast<HostWord>(&ConsolePrinter);
    slot[SCR_RunProcess] = reinterpret_cast<HostWord>(&ConsoleRunProcess);
    if (!screen_driver::InstallTable(host, &g_console.table))
        return HOST_SCREEN_VERSION_MISMATCH;

    // A command line with a syntax error starts nothing: its text is the only output.
    if (arguments && arguments->syntaxError) {
        WriteLine(stderr, arguments->syntaxError);
        return kSyntaxErrorExitCode;
    }

    g_console.wake = std::make_unique<COsWakeEvent>();
    g_console.inputOpen = OS_StreamKind(0) != OsStreamKind::None;
    g_console.terminalInput = OS_IsTerminal(0);

    if (int rc = screen_driver::StartHost(host))
        return rc;
    ConsoleSocketsChanged();
    // Without standard input the input has ended before it began: the first idle wait says so.
    auto run = HostCallback<HostRunFn>(HIF_Run);
    return run ? run() : 0;
}
