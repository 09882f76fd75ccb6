#include "host/startup.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/cmdline.h"
#include "host/config.h"
#include "host/display.h"
#include "host/drivertable.h"
#include "host/mainloop.h"
#include "host/os/console.h"
#include "host/os/dl.h"
#include "host/os/env.h"
#include "host/os/process.h"
#include "host/screenlink.h"
#include "host/threads.h"
#include "host/viewer.h"
#include "host/zrtl/resetreg.h"

namespace {
inline constexpr int kMaxLibraryCandidates = 127;
inline constexpr int kMaxLibraryTries = 128;
inline constexpr std::size_t kLibraryNameBuffer = 8192;
inline constexpr std::size_t kLoadErrorText = 512;
inline constexpr std::size_t kStartupMessageText = 4095;
inline constexpr std::size_t kMaxPdfPath = 1043;
inline constexpr int kSyntaxErrorExitCode = 5;
inline constexpr int kFatalExitCode = 2;
inline constexpr std::uint8_t kSoundInformationRequest = 3;
inline constexpr std::size_t kSoundInformationBytes = 113;

struct StartupState {
    std::string libraryName;
    // The word into which the screen driver stores the address of its table (slot 1).
    HostScreenDriverTable *storedDriverTable = nullptr;
    HostWord mainWindow = 0;
    HostWord accessLogHooks[3] = {};
    HostWord screenOffWord = 0;
    HostWord screenFlag = 0;
    int consoleResult = 0;
    // Headless mode: the stub table and its event list (event 0 and the watched sockets).
    HostScreenDriverTable stub{};
    std::unique_ptr<COsWakeEvent> wake;
    std::vector<int> watchedSockets;
};
StartupState g_start;

// The host adopts the table a screen driver stored, once its version is the host's.
void AdoptDriverTable() {
    HostScreenDriverTable *table = g_start.storedDriverTable;
    if (table && table->slot[SCR_Version] == static_cast<HostWord>(HOST_SCREEN_INTERFACE_VERSION) &&
        HOST_GetScreenDriverTable() != table)
        HOST_SetScreenDriverTable(table);
}

// The callbacks a screen driver may call first adopt its table before they act, so that their
// messages reach it.
extern "C" int HostInitEntry() {
    AdoptDriverTable();
    return HOST_Init();
}
extern "C" int HostStartDriversEntry() {
    AdoptDriverTable();
    return HOST_StartDrivers();
}
extern "C" void HostEmptyGuiOptionsEntry() {
    AdoptDriverTable();
    HOST_EmptyGuiOptions();
}
extern "C" int HostRunEntry() {
    AdoptDriverTable();
    return HOST_Run();
}
extern "C" int HostInitDisplayMemoryEntry() {
    AdoptDriverTable();
    return HOST_InitDisplayMemory();
}
extern "C" int HostRegisterGuiThreadEntry() {
    AdoptDriverTable();
    return HOST_RegisterGuiThread();
}
extern "C" int HostAttachConsoleEntry(int) {
    return HOST_AttachConsole(0);
}

bool NeedsQuoting(const char *word) {
    if (!*word)
        return true;
    for (const char *p = word; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == '"' || c == '\'' || c == '\\')
            return true;
    }
    return false;
}

std::string TrimmedLoadError(std::string text) {
    if (text.size() > kLoadErrorText)
        text.resize(kLoadErrorText);
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x20)
        text.pop_back();
    return text;
}

void WriteText(FILE *stream, const char *text, bool newline) {
    HOST_AttachConsole(0);
    std::fputs(text ? text : "", stream);
    if (newline)
        std::fputc('\n', stream);
    std::fflush(stream);
}

void WriteTextLine(FILE *stream, const char *text) {
    if (!text)
        text = "";
    std::size_t n = std::strlen(text);
    WriteText(stream, text, n == 0 || text[n - 1] != '\n');
}

const char *InterfaceText(int slot) {
    const char *text = reinterpret_cast<const char *>(HOST_GetInterfaceTable()->slot[slot]);
    return text ? text : "";
}

// Headless stub table.
extern "C" {
void StubStatusText(const char *text) {
    WriteText(stdout, text, true);
}
void StubMessage(const char *text) {
    WriteTextLine(stdout, text);
}
void StubErrorBox(const char *text) {
    WriteTextLine(stdout, text);
}
void StubPrint(const char *text) {
    WriteTextLine(stdout, text);
}
void StubConsoleError(const char *text) {
    WriteTextLine(stderr, text);
}

void StubExit(int exitCode) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(exitCode);
}

int StubQuery(const char *) {
    WriteText(stdout, "Internal error: HOST_GuiShowQuery() called with HOST_ScreenOff != 0", true);
    StubExit(kFatalExitCode);
    return 0;
}

int StubFatalDialog(const char *text) {
    std::string out = text ? text : "";
    out += '\n';
    const char *config = InterfaceText(HIF_ConfigFileName);
    if (*config)
        out += std::string("\nCONFIG: '") + config + "'";
    const char *system = InterfaceText(HIF_SystemDirectory);
    if (!*system)
        system = InterfaceText(HIF_WorkingDirectory);
    const char *source = InterfaceText(HIF_SystemDirectorySource);
    if (*system && *source)
        out += std::string("\nQVXSYS: '") + system + "' (" + source + ")";
    const char *executable = InterfaceText(HIF_ExecutablePath);
    if (*executable)
        out += std::string("\nQVXEXE: '") + executable + "'";
    WriteText(stdout, out.c_str(), true);
    return 0;
}

void StubSocketsChanged() {
    g_start.watchedSockets.clear();
    const int count = HOST_SocketCount();
    const int *sockets = HOST_SocketArray();
    for (int i = 0; sockets && i < count && i < HOST_MAX_SOCKETS; ++i)
        if (sockets[i] >= 0)
            g_start.watchedSockets.push_back(sockets[i]);
}

void StubWake() {
    if (g_start.wake)
        g_start.wake->Signal();
}

void StubPreWait() {}

int StubWait(int timeoutMs) {
    std::vector<int> handles;
    handles.push_back(g_start.wake ? g_start.wake->Handle() : -1);
    handles.insert(handles.end(), g_start.watchedSockets.begin(), g_start.watchedSockets.end());
    std::unique_ptr<bool[]> ready(new bool[handles.size()]);
    int n = OS_WaitReadable(handles.data(), static_cast<int>(handles.size()), timeoutMs, ready.get());
    if (n > 0 && ready[0])
        g_start.wake->Reset();
    return n;
}

void StubEmptyReply(void *reply) {
    if (reply)
        HOST_PutU16(static_cast<std::uint8_t *>(reply), 0);
}

void StubScreenOutput(const void *, void *reply, int, int) {
    StubEmptyReply(reply);
}

void StubSound(const void *request, void *reply) {
    StubEmptyReply(reply);
    auto *in = static_cast<const std::uint8_t *>(request);
    if (!in || !reply || HOST_GetU16(in) < 1 || in[2] != kSoundInformationRequest)
        return;
    auto *out = static_cast<std::uint8_t *>(reply);
    std::memset(out + 2, 0, kSoundInformationBytes);
    HOST_PutU16(out, kSoundInformationBytes);
}

void StubPrinter(const void *, void *reply) {
    StubEmptyReply(reply);
}

int StubRunProcess(const char *commandLine, const char *outputFile, int wait, int) {
    return OS_RunProcess(commandLine, outputFile, wait != 0);
}
} // extern "C"

void FillStubTable() {
    HostWord *slot = g_start.stub.slot;
    std::memset(slot, 0, sizeof g_start.stub.slot);
    slot[SCR_Version] = HOST_SCREEN_INTERFACE_VERSION;
    slot[SCR_StatusText] = reinterpret_cast<HostWord>(&StubStatusText);
    slot[SCR_Message] = reinterpret_cast<HostWord>(&StubMessage);
    slot[SCR_ErrorBox] = reinterpret_cast<HostWord>(&StubErrorBox);
    slot[SCR_Query] = reinterpret_cast<HostWord>(&StubQuery);
    slot[SCR_Print] = reinterpret_cast<HostWord>(&StubPrint);
    slot[SCR_ConsoleError] = reinterpret_cast<HostWord>(&StubConsoleError);
    slot[SCR_FatalDialog] = reinterpret_cast<HostWord>(&StubFatalDialog);
    slot[SCR_Exit] = reinterpret_cast<HostWord>(&StubExit);
    slot[SCR_SocketsChanged] = reinterpret_cast<HostWord>(&StubSocketsChanged);
    slot[SCR_Wake] = reinterpret_cast<HostWord>(&StubWake);
    slot[SCR_PreWait] = reinterpret_cast<HostWord>(&StubPreWait);
    slot[SCR_Wait] = reinterpret_cast<HostWord>(&StubWait);
    slot[SCR_ScreenOutput] = reinterpret_cast<HostWord>(&StubScreenOutput);
    slot[SCR_Sound] = reinterpret_cast<HostWord>(&StubSound);
    slot[SCR_Printer] = reinterpret_cast<HostWord>(&StubPrinter);
    slot[SCR_RunProcess] = reinterpret_cast<HostWord>(&StubRunProcess);
}

template <typename Fn> Fn InterfaceCallback(const HostScreenInterface *table, int slot) {
    return reinterpret_cast<Fn>(table->slot[slot]);
}

enum class LibrarySource { Default, Option, Environment };

int ReportMissingEntry(LibrarySource source, const std::string &value, const std::string &library) {
    const bool toStderr = OS_StreamKind(2) != OsStreamKind::None;
    switch (source) {
    case LibrarySource::Default:
        HOST_StartupMessage(toStderr,
                            "Loaded library: '%s' does not contain the expected main function entry point."
                            "\n\nAborting.",
                            library.c_str());
        break;
    case LibrarySource::Option:
        HOST_StartupMessage(toStderr,
                            "Using command line option:\n  '%s'\nLoaded library '%s' does not contain the "
                            "expected main function entry point.\n\nAborting.",
                            value.c_str(), library.c_str());
        break;
    case LibrarySource::Environment:
        HOST_StartupMessage(toStderr,
                            "Using QVXSCREENSO environment variable:\n  '%s'\nLoaded library '%s' does not "
                            "contain the expected main function entry point.\n\nAborting.",
                            value.c_str(), library.c_str());
        break;
    }
    return 1;
}

int ReportCannotLoad(LibrarySource source, const std::string &value, const std::string &first,
                     const std::string &error) {
    const bool toStderr = OS_StreamKind(2) != OsStreamKind::None;
    switch (source) {
    case LibrarySource::Default:
        HOST_StartupMessage(toStderr,
                            "Cannot load:\n  '%s'\n\n%s\n\nThe screen-driver libraries belong beside the "
                            "executable; the README lists them.\n\nAborting.",
                            first.c_str(), error.c_str());
        break;
    case LibrarySource::Option:
        HOST_StartupMessage(toStderr,
                            "Using command line option:\n  '%s'\nFirst try:\n  '%s'\n\n%s\n\nAborting.",
                            value.c_str(), first.c_str(), error.c_str());
        break;
    case LibrarySource::Environment:
        HOST_StartupMessage(
            toStderr,
            "Using QVXSCREENSO environment variable:\n  '%s'\nFirst try:\n  '%s'\n\n%s\n\nAborting.",
            value.c_str(), first.c_str(), error.c_str());
        break;
    }
    return 1;
}

// Loads the screen library and hands the start over to it; the process exit code.
int RunScreenLibrary(const HostScreenChoice &choice, const std::string &executablePath,
                     HostArgumentRecord *arguments) {
    const std::size_t slash = executablePath.rfind('/');
    if (slash == std::string::npos)
        return -1;
    const std::string executableDir = executablePath.substr(0, slash);

    LibrarySource source = LibrarySource::Default;
    std::string value;
    std::string text = HOST_DEFAULT_SCREEN_LIBRARY;
    if (!choice.library.empty()) {
        source = LibrarySource::Option;
        value = choice.optionWord;
        text = choice.library;
    } else if (auto env = OS_GetEnv("QVXSCREENSO"); env && !env->empty()) {
        source = LibrarySource::Environment;
        value = *env;
        text = *env;
    }

    const std::vector<std::string> candidates = HOST_BuildLibraryList(text.c_str(), executableDir.c_str());
    std::string firstError = "empty library list";
    void *library = nullptr;
    std::string loaded;
    for (std::size_t i = 0; i < candidates.size() && static_cast<int>(i) < kMaxLibraryTries; ++i) {
        std::string error;
        library = OS_LibraryOpen(candidates[i].c_str(), &error);
        if (library) {
            loaded = candidates[i];
            break;
        }
        if (i == 0)
            firstError = TrimmedLoadError(error);
    }
    if (!library)
        return ReportCannotLoad(source, value, candidates.empty() ? text : candidates[0], firstError);

    g_start.libraryName = loaded;
    auto entry = reinterpret_cast<HostScreenMainFn>(OS_LibrarySymbol(library, "hostscreen_main"));
    if (!entry)
        return ReportMissingEntry(source, value, loaded);

    g_start.storedDriverTable = nullptr;
    const int result = entry(HOST_GetInterfaceTable(), nullptr, nullptr, 1, arguments);
    if (result != HOST_SCREEN_VERSION_MISMATCH)
        return result;
    // A library that did not store its table reports no version of its own.
    const HostScreenDriverTable *table = g_start.storedDriverTable;
    const int libraryVersion = table ? static_cast<int>(table->slot[SCR_Version]) : 0;
    HOST_StartupMessage(OS_StreamKind(2) != OsStreamKind::None,
                        "%s reports a version mismatch:\n%s uses screen interface version %d\n%s uses screen "
                        "interface version %d\n\nAborting.",
                        loaded.c_str(), loaded.c_str(), libraryVersion, executablePath.c_str(),
                        HOST_SCREEN_INTERFACE_VERSION);
    return 1;
}
} // namespace

std::string HOST_QuoteCommandWord(const char *word) {
    if (!word)
        word = "";
    if (!NeedsQuoting(word))
        return word;
    std::string out = "'";
    for (const char *p = word; *p; ++p) {
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    out += '\'';
    return out;
}

std::string HOST_JoinCommandLine(int argc, const char *const *argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += HOST_QuoteCommandWord(argv[i]);
    }
    return line;
}

bool HOST_IsHelpRequest(const char *line) {
    return line && (line[0] == '-' || line[0] == '/') && (line[1] == '?' || line[1] == 'h') &&
           static_cast<unsigned char>(line[2]) < '!';
}

const char *HOST_ScreenLibraryForOption(const char *value) {
    static const struct {
        const char *value;
        const char *library;
    } kOptions[] = {
        {"=auto", HOST_DEFAULT_SCREEN_LIBRARY},
        {"=java", "qvxscreenjava.so"},
        {"=qt", "qvxscreenqt5.so"},
        {"=win", "qvxscreenwin.so"},
    };
    for (const auto &option : kOptions)
        if (value && std::strcmp(value, option.value) == 0)
            return option.library;
    return nullptr;
}

HostScreenChoice HOST_ScanScreenOptions(int count, const char *const *words) {
    HostScreenChoice choice;
    static const char kPrefix[] = "--qvx-screen";
    for (int i = 1; i < count && words[i]; ++i) {
        const char *word = words[i];
        if (!std::strcmp(word, "-s") || !std::strcmp(word, "-c") || !std::strcmp(word, "-S") ||
            !std::strcmp(word, "-C"))
            break;
        if (std::strncmp(word, kPrefix, sizeof kPrefix - 1) != 0)
            continue;
        const char *rest = word + sizeof kPrefix - 1;
        if (!std::strcmp(rest, "-verbose"))
            continue;
        if (!std::strcmp(rest, "=off")) {
            choice.screenOff = true;
            continue;
        }
        if (!choice.library.empty())
            continue;
        if (const char *library = HOST_ScreenLibraryForOption(rest)) {
            choice.library = library;
            choice.optionWord = word;
        }
    }
    return choice;
}

std::vector<std::string> HOST_BuildLibraryList(const char *text, const char *executableDir) {
    std::vector<std::string> list;
    std::size_t used = 0;
    const char *p = text ? text : "";
    while (static_cast<int>(list.size()) < kMaxLibraryCandidates) {
        while (*p == ' ')
            ++p;
        const char *start = p;
        while (*p && *p != ':' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        if (p == start)
            break;
        std::string entry(start, p);
        if (entry[0] != '/')
            entry = std::string(executableDir ? executableDir : "") + "/" + entry;
        used += entry.size() + 1;
        if (used > kLibraryNameBuffer)
            break;
        list.push_back(std::move(entry));
        if (*p != ':')
            break;
        ++p;
    }
    return list;
}

extern "C" const char *HOST_GetScreenLibraryName() {
    return g_start.libraryName.c_str();
}

void HOST_InitInterfaceTable() {
    HostScreenInterface *table = HOST_GetInterfaceTable();
    HostWord *slot = table->slot;
    slot[HIF_Version] = HOST_SCREEN_INTERFACE_VERSION;
    slot[HIF_DriverTableAddress] = reinterpret_cast<HostWord>(&g_start.storedDriverTable);
    slot[HIF_GetScreenLibraryName] = reinterpret_cast<HostWord>(&HOST_GetScreenLibraryName);
    slot[HIF_MainWindow] = reinterpret_cast<HostWord>(&g_start.mainWindow);
    for (int i = 0; i < 3; ++i)
        slot[HIF_AccessLogHook0 + i] = reinterpret_cast<HostWord>(&g_start.accessLogHooks[i]);
    // The screen-off word is the link's once the screen was switched off.
    if (!slot[HIF_ScreenOff])
        slot[HIF_ScreenOff] = reinterpret_cast<HostWord>(&g_start.screenOffWord);
    slot[HIF_ScreenFlag] = reinterpret_cast<HostWord>(&g_start.screenFlag);
    HOST_InstallDriverInterface();
    slot[HIF_HostInit] = reinterpret_cast<HostWord>(&HostInitEntry);
    slot[HIF_FatalExit] = reinterpret_cast<HostWord>(&HOST_FatalExit);
    slot[HIF_FatalExitConsole] = reinterpret_cast<HostWord>(&HOST_FatalExitConsole);
    slot[HIF_StartDrivers] = reinterpret_cast<HostWord>(&HostStartDriversEntry);
    slot[HIF_EmptyGuiOptions] = reinterpret_cast<HostWord>(&HostEmptyGuiOptionsEntry);
    slot[HIF_Milliseconds] = reinterpret_cast<HostWord>(&HOST_MillisecondsSinceStart);
    slot[HIF_AttachConsole] = reinterpret_cast<HostWord>(&HostAttachConsoleEntry);
    slot[HIF_PutInput] = reinterpret_cast<HostWord>(&HOST_PutInput);
    slot[HIF_Run] = reinterpret_cast<HostWord>(&HostRunEntry);
    slot[HIF_InitDisplayMemory] = reinterpret_cast<HostWord>(&HostInitDisplayMemoryEntry);
    slot[HIF_LockDisplayBlock] = reinterpret_cast<HostWord>(&HOST_LockDisplayBlock);
    slot[HIF_UnlockDisplayBlock] = reinterpret_cast<HostWord>(&HOST_UnlockDisplayBlock);
    slot[HIF_RegisterGuiThread] = reinterpret_cast<HostWord>(&HostRegisterGuiThreadEntry);
    slot[HIF_ThreadCreate] = reinterpret_cast<HostWord>(&HOST_ThreadCreate);
    slot[HIF_ThreadJoin] = reinterpret_cast<HostWord>(&HOST_ThreadJoin);
    slot[HIF_OpenPdf] = reinterpret_cast<HostWord>(&HOST_OpenPdfFile);
}

int HOST_AttachConsole(int create) {
    if (g_start.consoleResult)
        return g_start.consoleResult;
    int result;
    switch (OS_StreamKind(1)) {
    case OsStreamKind::Terminal:
        OS_SetStdoutUnbuffered();
        result = 2;
        break;
    case OsStreamKind::File:
    case OsStreamKind::Pipe:
    case OsStreamKind::Other:
        result = 1;
        break;
    default:
        // No standard output: use the terminal the program was started from.
        if (OS_AttachTerminal()) {
            std::fputc('\n', stdout);
            result = 2;
        } else if (!create) {
            return 0;
        } else {
            result = -1;
        }
        break;
    }
    g_start.consoleResult = result;
    return result;
}

void HOST_StartupMessage(bool toStandardError, const char *format, ...) {
    char text[kStartupMessageText + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (toStandardError) {
        std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
    } else {
        std::fprintf(stdout, "QUORVEX Startup Error\n\n%s\n", text);
        std::fflush(stdout);
    }
}

void HOST_ConsoleError(const char *text, int kind) {
    static const char *const kPrefixes[] = {"Error: ", "Critical Error: ", "Fatal Error: "};
    std::string line = kind >= 0 && kind <= 2 ? kPrefixes[kind] : "";
    line += text ? text : "";
    HOST_ScreenConsoleError(line.c_str());
}

void HOST_FatalErrorDialog(const char *text) {
    HOST_ConsoleError(text, 2);
    if (!HOST_ScreenFatalDialog(text ? text : ""))
        return;
    const HostDirectories &dirs = HOST_GetDirectories();
    std::string guide = dirs.helpDir[0] ? std::string(dirs.helpDir) + "installation.pdf"
                                        : std::string(dirs.systemDir) + "pdf/installation.pdf";
    if (guide.size() > kMaxPdfPath)
        return;
    if (auto open = InterfaceCallback<HostOpenPdfFn>(HOST_GetInterfaceTable(), HIF_OpenPdf))
        open(guide.c_str(), 2);
}

extern "C" void HOST_FatalExit(const char *text) {
    AdoptDriverTable();
    HOST_FatalErrorDialog(text);
    HOST_StopDrivers(0);
    HOST_Exit(kFatalExitCode);
}

extern "C" void HOST_FatalExitConsole(const char *text) {
    AdoptDriverTable();
    HOST_ConsoleError(text, 2);
    HOST_ScreenErrorBox(text ? text : "");
    HOST_StopDrivers(0);
    HOST_Exit(kFatalExitCode);
}

HostScreenDriverTable *HOST_GetStubTable() {
    if (!g_start.stub.slot[SCR_Version])
        FillStubTable();
    return &g_start.stub;
}

int HOST_RunHeadless(HostScreenInterface *table, HostArgumentRecord *arguments) {
    HostScreenDriverTable *stub = HOST_GetStubTable();
    if (auto *where = reinterpret_cast<HostScreenDriverTable **>(table->slot[HIF_DriverTableAddress]))
        *where = stub;
    if (stub->slot[SCR_Version] != table->slot[HIF_Version])
        return HOST_SCREEN_VERSION_MISMATCH;
    HOST_SetScreenDriverTable(stub);
    if (arguments && arguments->syntaxError) {
        StubFatalDialog(arguments->syntaxError);
        return kSyntaxErrorExitCode;
    }
    if (auto init = InterfaceCallback<HostInitFn>(table, HIF_HostInit))
        if (int rc = init())
            return rc;
    if (auto display = InterfaceCallback<HostInitDisplayMemoryFn>(table, HIF_InitDisplayMemory))
        display();
    if (auto registerThread = InterfaceCallback<HostRegisterGuiThreadFn>(table, HIF_RegisterGuiThread))
        registerThread();
    if (auto emptyOptions = InterfaceCallback<HostEmptyGuiOptionsFn>(table, HIF_EmptyGuiOptions))
        emptyOptions();
    if (auto start = InterfaceCallback<HostStartDriversFn>(table, HIF_StartDrivers))
        if (int rc = start())
            return rc;
    g_start.wake = std::make_unique<COsWakeEvent>();
    StubSocketsChanged();
    auto run = InterfaceCallback<HostRunFn>(table, HIF_Run);
    return run ? run() : 0;
}

bool HOST_IsHeadless() {
    return g_start.stub.slot[SCR_Version] && HOST_GetScreenDriverTable() == &g_start.stub;
}

int HOST_Main(int argc, char **argv) {
    OS_EnsureStandardStreams();
    std::string executablePath = OS_ExecutablePath();
    if (executablePath.empty() && argc > 0 && argv[0])
        executablePath = argv[0];
    const std::string line = HOST_JoinCommandLine(argc, argv);

    if (HOST_IsHelpRequest(line.c_str())) {
        const int console = HOST_AttachConsole(1);
        if (console > 0) {
            std::fputs(HOST_CommandLineHelpText(), stdout);
            std::fflush(stdout);
        }
        if (console == 3)
            OS_WaitForKey();
        return 0;
    }

    HOST_InitTimeBase(false);
    HOST_InitInterfaceTable();
    HOST_InitDirectories();

    std::vector<char *> words(HOST_MAX_WORDS + 1, nullptr);
    std::string path = executablePath;
    words[0] = path.data();
    int count = 1;
    std::vector<char> buffer(line.size() + 1);
    HOST_TokenizeCommandLine(&count, words.data(), buffer.data(), buffer.size(), line.c_str());
    if (count > HOST_MAX_ARGUMENTS) {
        std::printf("\n\nError: Max. number (%d) of of command line arguments exceeded!\n",
                    HOST_MAX_ARGUMENTS);
        std::fflush(stdout);
        return 1;
    }

    HostArgumentRecord *arguments = HOST_ParseCommandLine(count, words.data());
    if (!arguments->syntaxError)
        HOST_LoadConfigFile();

    if (!HOST_IsScreenOff()) {
        HostScreenChoice choice = HOST_ScanScreenOptions(count, words.data());
        if (choice.screenOff)
            HOST_SetScreenOff();
        else
            return RunScreenLibrary(choice, executablePath, arguments);
    }
    return HOST_RunHeadless(HOST_GetInterfaceTable(), arguments);
}

void HOST_ResetStartup() {
    HostScreenDriverTable *stub = &g_start.stub;
    if (HOST_GetScreenDriverTable() == stub || HOST_GetScreenDriverTable() == g_start.storedDriverTable)
        HOST_SetScreenDriverTable(nullptr);
    g_start.libraryName.clear();
    g_start.storedDriverTable = nullptr;
    g_start.consoleResult = 0;
    g_start.wake.reset();
    g_start.watchedSockets.clear();
}

QVX_REGISTER_RESET(HOST_ResetStartup, QVX_RESET_HOST)
