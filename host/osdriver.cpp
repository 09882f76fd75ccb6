#include "host/osdriver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/cmdline.h"
#include "host/config.h"
#include "host/drivers/lines.h"
#include "host/drivers/nettcp.h"
#include "host/drivers/port.h"
#include "host/drivers/tcpip.h"
#include "host/drivertable.h"
#include "host/messages.h"
#include "host/os/child.h"
#include "host/os/console.h"
#include "host/os/env.h"
#include "host/os/files.h"
#include "host/os/process.h"
#include "host/screenlink.h"
#include "host/utf8.h"
#include "host/viewer.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr int kProcessSlots = 32;
constexpr std::size_t kCaptureBuffer = 4096;
constexpr std::size_t kCapturePiece = 2046;
constexpr std::size_t kPipePiece = 16 * 1024;
constexpr int kEndWaitMs = 10000;
constexpr std::size_t kMaxShellCommand = 4368;
constexpr std::size_t kMaxEnvValue = 1024;

struct ProcessSlot {
    bool used = false;
    std::uint32_t idNumber = 0;
    std::uint8_t windowKind = 0;
    std::uint8_t argument = 0;
    std::uint32_t data = 0;
    int pipeRead = -1;
    int pid = -1;
    bool ended = false;
    int exitCode = 0;
    std::string command;
    COsOutputConverter converter;
};

struct OsDriverState {
    HostWord hostFlags = 0;
    std::string shell = "/bin/sh";
    std::uint32_t magic = 0;
    bool selfTestOff = false;
    bool pipeWord = true;
    bool exitArmed = false;
    std::string productText;
    int commandTimeoutMs = 5 * 60 * 1000;
    // Capture reader of request 56.
    std::string captureName;
    std::unique_ptr<std::uint8_t[]> captureBuffer;
    int captureFd = -1;
    COsOutputConverter captureConverter;
    // Process table of request 46.
    ProcessSlot processes[kProcessSlots];
    std::uint32_t idCounter = 0;
    std::uint32_t changeCounter = 0;
};
OsDriverState g_os;

using Bytes = std::vector<std::uint8_t>;

void Append32(Bytes &out, std::uint32_t value) {
    std::uint8_t b[4];
    HOST_PutU32(b, value);
    out.insert(out.end(), b, b + 4);
}
void AppendText(Bytes &out, const std::string &text, bool zero) {
    out.insert(out.end(), text.begin(), text.end());
    if (zero)
        out.push_back(0);
}
void Reply(std::uint8_t *reply, const Bytes &payload) {
    HOST_SetDriverReply(reply, payload.data(), payload.size());
}
// A text in the payload from an offset, bounded by the payload's end.
std::string PayloadText(const std::uint8_t *payload, std::size_t length, std::size_t offset) {
    if (offset >= length)
        return "";
    const char *text = reinterpret_cast<const char *>(payload + offset);
    return std::string(text, strnlen(text, length - offset));
}

void SyntaxErrorReply(std::uint8_t *reply) {
    std::uint8_t payload[32] = {};
    std::memcpy(payload + 2, "syntax error", 12);
    HOST_SetDriverReply(reply, payload, sizeof payload);
}

// ---------------------------------------------------------------------------------------------
// Configuration lines

// A directory line: expanded like the environment's directories; false when it does not fit.
bool SetDirectory(char *dest, std::size_t size, const char *value) {
    char expanded[1036];
    if (!HOST_ExpandDirectory(expanded, sizeof expanded, value) || std::strlen(expanded) >= size)
        return false;
    std::strcpy(dest, expanded);
    return true;
}

bool ConfigLine(const char *line) {
    HostDirectories &d = HOST_GetDirectories();
    const char *value = nullptr;
    auto key = [&](const char *name) { return HOST_MatchConfigKey(line, name, &value); };
    if (std::strcmp(line, "NOPIPE") == 0) {
        g_os.pipeWord = false;
        return true;
    }
    if (std::strcmp(line, "NOSELFTEST") == 0) {
        g_os.selfTestOff = true;
        return true;
    }
    if (std::strcmp(line, "NOHELPMAIN") == 0 || key("NOHELPMAIN") || key("NOMESSAGE"))
        return true;
    if (key("SHELL")) {
        if (std::strlen(value) >= 1044)
            return false;
        g_os.shell = value;
        return true;
    }
    if (key("ID"))
        return HOST_SetInstanceId(value);
    if (key("SYS")) {
        if (!SetDirectory(d.systemDir, sizeof d.systemDir, value))
            return false;
        std::strcpy(d.systemDirSource, "config file");
        return true;
    }
    if (key("SYSFCC"))
        return SetDirectory(d.firmwareDir, sizeof d.firmwareDir, value);
    if (key("SYSFCCCPU"))
        return SetDirectory(d.firmwareCpuDir, sizeof d.firmwareCpuDir, value);
    if (key("TMP") || key("TEMP"))
        return SetDirectory(d.tempDir, sizeof d.tempDir, value);
    if (key("HELP"))
        return SetDirectory(d.helpDir, sizeof d.helpDir, value);
    if (key("COREFCC"))
        return SetDirectory(d.coreFirmwareDir, sizeof d.coreFirmwareDir, value);
    if (key("MAGIC")) {
        errno = 0;
        char *end = nullptr;
        bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
        unsigned long magic = std::strtoul(hex ? value + 2 : value, &end, hex ? 16 : 10);
        if (errno != 0 || end == value || *end != 0 || magic > 0xFFFFFFFFul)
            return false;
        g_os.magic = static_cast<std::uint32_t>(magic);
        return true;
    }
    return false;
}

// The describe reply: kind bytes, the system's name, and the driver state list behind offset 66.
void Describe(std::uint8_t *reply) {
    const std::uint8_t *list = HOST_DriverStateList();
    std::size_t listLength = std::strlen(reinterpret_cast<const char *>(list));
    // The list and its two closing zero bytes may outgrow the 88 bytes: the reply grows with it.
    std::size_t length = 66 + listLength + 3;
    if (length < 88)
        length = 88;
    std::uint8_t payload[128] = {0x01, 0x15, 0x26};
    std::memcpy(payload + 3, "Linux", 5);
    HOST_PutU16(payload + 64, 2);
    std::memcpy(payload + 66, list, listLength);
    HOST_SetDriverReply(reply, payload, length);
}

void ArgumentList(std::uint8_t selector, std::uint8_t *reply) {
    int list;
    switch (selector) {
    case 0:
        list = HOST_ARGS_SCRIPT;
        break;
    case 1:
        list = HOST_ARGS_QVX;
        break;
    case 2:
        list = HOST_ARGS_GUIOPT;
        break;
    default: {
        std::uint8_t zero[2] = {};
        HOST_SetDriverReply(reply, zero, sizeof zero);
        return;
    }
    }
    std::string payload(2, '\0');
    int entries = 0;
    for (int i = 0; i < HOST_ArgumentCount(list); ++i) {
        const char *word = HOST_Argument(list, i);
        std::size_t n = std::strlen(word) + 1;
        if (payload.size() + n > HOST_DRIVER_MAX_PAYLOAD)
            break;
        payload.append(word, n);
        ++entries;
    }
    HOST_PutU16(reinterpret_cast<std::uint8_t *>(payload.data()), static_cast<std::uint16_t>(entries));
    HOST_SetDriverReply(reply, payload.data(), payload.size());
}

// ---------------------------------------------------------------------------------------------
// Commands

// The shell's words followed by "-c" and the command as one argument.
std::vector<std::string> ShellCommand(const std::string &text) {
    std::vector<std::string> argv = OS_SplitCommandLine(g_os.shell.c_str());
    if (argv.empty())
        argv.push_back("/bin/sh");
    argv.push_back("-c");
    argv.push_back(text);
    return argv;
}
std::vector<std::string> ShellAlone() {
    std::vector<std::string> argv = OS_SplitCommandLine(g_os.shell.c_str());
    if (argv.empty())
        argv.push_back("/bin/sh");
    return argv;
}

// Runs a command: waited (bounded by the command time-out; a command that does not end is
// stopped) or left running. The exit code when waited, 0 when started, -1 when it could not run
// or had to be stopped.
int RunCommand(const std::vector<std::string> &argv, const char *outputFile, bool wait) {
    int pid = OS_ChildStart(argv, outputFile, false, nullptr);
    if (pid < 0)
        return -1;
    if (!wait) {
        OS_ChildForget(pid);
        return 0;
    }
    int exitCode = -1;
    int done = OS_ChildWait(pid, g_os.commandTimeoutMs, &exitCode);
    if (done == 0) {
        OS_ChildTerminate(pid, 1000);
        HOST_WarningPrintf("command \"%.200s\" did not end within %d s and was stopped", argv[0].c_str(),
                           g_os.commandTimeoutMs / 1000);
        return -1;
    }
    return done == 1 ? exitCode : -1;
}

void CloseCapture(bool remove) {
    if (g_os.captureFd >= 0) {
        OS_FileClose(g_os.captureFd);
        g_os.captureFd = -1;
        if (remove)
            OS_FileUnlink(g_os.captureName.c_str());
    }
    g_os.captureConverter.Reset();
}

bool OpenCapture() {
    int fd = OS_FileOpen(g_os.captureName.c_str(), OS_ACCESS_READ, OsOpenDisposition::OpenExisting);
    if (fd < 0)
        return false;
    g_os.captureFd = fd;
    return true;
}

void ErrorTextReply(std::uint8_t *reply, std::uint8_t status, const char *text, std::size_t length) {
    Bytes out(length, 0);
    out[0] = status;
    std::memcpy(out.data() + 1, text, std::strlen(text));
    Reply(reply, out);
}

void CaptureCommand(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    std::uint8_t kind = length ? payload[0] : 0;
    if (kind == HOS_CAPTURE_READ) {
        if (g_os.captureFd < 0 || !g_os.captureBuffer) {
            ErrorTextReply(reply, 3, "Failed to create or open temporary file", 40);
            return;
        }
        std::uint8_t *buffer = g_os.captureBuffer.get();
        std::int64_t n =
            OS_FileRead(g_os.captureFd, buffer, kCapturePiece - g_os.captureConverter.KeptBack());
        if (n < 0) {
            ErrorTextReply(reply, 1, "Failed to read from temporary file", 35);
            return;
        }
        std::string text;
        bool converted = true;
        if (n == 0) {
            // Bytes kept back for a sequence that never completed still belong to the output.
            if (g_os.captureConverter.KeptBack() == 0) {
                CloseCapture(true);
                Bytes out{0};
                Reply(reply, out);
                return;
            }
            g_os.captureConverter.Flush(text);
        } else {
            converted = g_os.captureConverter.Convert(buffer, static_cast<std::size_t>(n), text);
        }
        if (text.size() > 4093)
            text.resize(4093);
        Bytes out{static_cast<std::uint8_t>(converted ? 0 : 1)};
        AppendText(out, text, false);
        Reply(reply, out);
        return;
    }
    CloseCapture(false);
    std::string text = PayloadText(payload, length, 1);
    int result = 0;
    bool shellKind = kind == HOS_CAPTURE_SHELL_CAPTURED || kind == HOS_CAPTURE_SHELL_VISIBLE;
    if (shellKind && text.size() > kMaxShellCommand)
        result = -1;
    else if (kind == HOS_CAPTURE_SHELL_CAPTURED && text.empty())
        result = OpenCapture() ? 0 : -1;
    else if (text.empty())
        result = RunCommand(ShellAlone(), nullptr, kind == HOS_CAPTURE_RUN_WAITED);
    else if (kind == HOS_CAPTURE_SHELL_CAPTURED) {
        // A stale file (or a link planted under its name) must not receive the output.
        OS_FileUnlink(g_os.captureName.c_str());
        result = RunCommand(ShellCommand(text), g_os.captureName.c_str(), true);
        OpenCapture();
    } else if (kind == HOS_CAPTURE_SHELL_VISIBLE)
        result = RunCommand(ShellCommand(text), nullptr, false);
    else if (kind == HOS_CAPTURE_RUN_VISIBLE || kind == HOS_CAPTURE_RUN_WAITED) {
        std::vector<std::string> argv = OS_SplitCommandLine(text.c_str());
        result = argv.empty() ? -1 : RunCommand(argv, nullptr, kind == HOS_CAPTURE_RUN_WAITED);
    } else
        result = -1;
    Bytes out;
    Append32(out, 1);
    Append32(out, static_cast<std::uint32_t>(result));
    Reply(reply, out);
}

void ShellCommandRequest(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    bool wait = length && payload[0] == 3;
    std::string text = PayloadText(payload, length, 1);
    int result = text.size() > kMaxShellCommand ? -1 : RunCommand(ShellCommand(text), nullptr, wait);
    Bytes out;
    Append32(out, 1);
    Append32(out, static_cast<std::uint32_t>(wait ? result : (result < 0 ? -1 : 0)));
    Reply(reply, out);
}

// ---------------------------------------------------------------------------------------------
// Process control

ProcessSlot *FindProcess(std::uint32_t idNumber) {
    ProcessSlot &slot = g_os.processes[idNumber % kProcessSlots];
    return slot.used && slot.idNumber == idNumber ? &slot : nullptr;
}

void FreeProcess(ProcessSlot &slot) {
    OS_ChildPipeClose(slot.pipeRead);
    slot = ProcessSlot{};
    ++g_os.changeCounter;
}

bool ProcessRunning(ProcessSlot &slot) {
    if (!slot.ended && OS_ChildPoll(slot.pid, &slot.exitCode) != 1)
        slot.ended = true;
    return !slot.ended;
}

void StatusReply(std::uint8_t *reply, std::uint8_t status) {
    Bytes out{status};
    Reply(reply, out);
}

void ProcessStart(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    if (length < 8) {
        StatusReply(reply, HOS_PROC_BAD_KIND);
        return;
    }
    bool pipe = payload[1] != 0;
    std::uint8_t kind = payload[2];
    std::string text = PayloadText(payload, length, 8);
    std::vector<std::string> argv;
    if (kind == 0)
        argv = text.empty() ? ShellAlone() : OS_SplitCommandLine(text.c_str());
    else if (kind == 4)
        argv = text.empty() ? ShellAlone() : ShellCommand(text);
    else if (kind >= 1 && kind <= 3 && !text.empty())
        argv = OS_SplitCommandLine(text.c_str());
    if (argv.empty()) {
        StatusReply(reply, HOS_PROC_BAD_KIND);
        return;
    }
    int free = -1;
    for (int i = 0; i < kProcessSlots && free < 0; ++i)
        if (!g_os.processes[i].used)
            free = i;
    if (free < 0) {
        StatusReply(reply, HOS_PROC_NO_SLOT);
        return;
    }
    int pipeRead = -1;
    int pid = OS_ChildStart(argv, nullptr, pipe, &pipeRead);
    if (pid < 0) {
        StatusReply(reply, HOS_PROC_CREATE_FAILED);
        return;
    }
    ProcessSlot &slot = g_os.processes[free];
    g_os.idCounter += kProcessSlots;
    slot.used = true;
    slot.idNumber = g_os.idCounter | static_cast<std::uint32_t>(free);
    slot.windowKind = kind;
    slot.argument = payload[3];
    slot.data = HOST_GetU32(payload + 4);
    slot.pipeRead = pipeRead;
    slot.pid = pid;
    slot.command = text;
    ++g_os.changeCounter;
    Bytes out{HOS_PROC_OK};
    Append32(out, slot.idNumber);
    Append32(out, static_cast<std::uint32_t>(pid));
    Reply(reply, out);
}

void ProcessRead(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    ProcessSlot *slot = length >= 6 ? FindProcess(HOST_GetU32(payload + 1)) : nullptr;
    if (!slot) {
        StatusReply(reply, HOS_PROC_UNKNOWN_ID);
        return;
    }
    bool readNow = payload[5] & 1;
    bool running = ProcessRunning(*slot);
    std::string text;
    bool pipeOpen = slot->pipeRead >= 0;
    long available = 0;
    if (pipeOpen) {
        available = OS_ChildPipeAvailable(slot->pipeRead);
        if (available < 0) {
            StatusReply(reply, HOS_PROC_PIPE_STATE);
            return;
        }
    }
    bool exhausted = !pipeOpen || (available == 0 && !running);
    if (pipeOpen && readNow && available > 0) {
        std::size_t room = slot->converter.KeptBack() ? kPipePiece / 2 : kPipePiece;
        std::vector<std::uint8_t> buffer(room);
        long n = OS_ChildPipeRead(slot->pipeRead, buffer.data(), room);
        if (n == -1) {
            StatusReply(reply, HOS_PROC_PIPE_READ_FAILED);
            return;
        }
        if (n > 0)
            slot->converter.Convert(buffer.data(), static_cast<std::size_t>(n), text);
        exhausted = n == 0 && !running;
    }
    if (exhausted)
        slot->converter.Flush(text);
    bool more = running || !text.empty() || !exhausted;
    Bytes out{HOS_PROC_OK};
    Append32(out, more ? 1 : 0);
    Append32(out, static_cast<std::uint32_t>(text.size()));
    AppendText(out, text, false);
    if (out.size() > HOST_DRIVER_MAX_PAYLOAD)
        out.resize(HOST_DRIVER_MAX_PAYLOAD);
    if (!more)
        FreeProcess(*slot);
    Reply(reply, out);
}

bool EndProcess(ProcessSlot &slot) {
    bool gone = !ProcessRunning(slot) || OS_ChildTerminate(slot.pid, kEndWaitMs);
    if (gone)
        FreeProcess(slot);
    return gone;
}

void ProcessEnd(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    if (length < 5) {
        StatusReply(reply, HOS_PROC_UNKNOWN_ID);
        return;
    }
    if (HOST_GetU32(payload + 1) == 1) {
        bool all = true;
        for (ProcessSlot &slot : g_os.processes)
            if (slot.used && !EndProcess(slot))
                all = false;
        StatusReply(reply, all ? HOS_PROC_OK : HOS_PROC_NOT_ALL_ENDED);
        return;
    }
    ProcessSlot *slot = length >= 9 ? FindProcess(HOST_GetU32(payload + 5)) : nullptr;
    if (!slot) {
        StatusReply(reply, HOS_PROC_UNKNOWN_ID);
        return;
    }
    StatusReply(reply, EndProcess(*slot) ? HOS_PROC_OK : HOS_PROC_TERMINATE_FAILED);
}

void ProcessList(std::uint8_t *reply) {
    Bytes out{HOS_PROC_OK};
    std::uint32_t count = 0;
    for (const ProcessSlot &slot : g_os.processes)
        count += slot.used ? 1 : 0;
    Append32(out, count);
    Append32(out, 32);
    Append32(out, g_os.changeCounter);
    for (ProcessSlot &slot : g_os.processes) {
        if (!slot.used)
            continue;
        long available = slot.pipeRead >= 0 ? OS_ChildPipeAvailable(slot.pipeRead) : 0;
        Append32(out, slot.idNumber);
        Append32(out, slot.windowKind);
        Append32(out, slot.argument);
        Append32(out, slot.data);
        Append32(out, static_cast<std::uint32_t>(slot.pid));
        Append32(out, ProcessRunning(slot) ? 1 : 0);
        Append32(out, available > 0 ? 1 : 0);
        Append32(out, static_cast<std::uint32_t>(slot.command.size()));
        AppendText(out, slot.command, false);
    }
    if (out.size() > HOST_DRIVER_MAX_PAYLOAD) {
        StatusReply(reply, HOS_PROC_LIST_TOO_LONG);
        return;
    }
    Reply(reply, out);
}

void ProcessControl(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    switch (length ? payload[0] : 0xFF) {
    case HOS_PROC_START:
        ProcessStart(payload, length, reply);
        break;
    case HOS_PROC_READ:
        ProcessRead(payload, length, reply);
        break;
    case HOS_PROC_END:
        ProcessEnd(payload, length, reply);
        break;
    case HOS_PROC_LIST:
        ProcessList(reply);
        break;
    default:
        StatusReply(reply, HOS_PROC_UNKNOWN_SUBCODE);
        break;
    }
}

void EndAllProcesses() {
    for (ProcessSlot &slot : g_os.processes)
        if (slot.used) {
            if (ProcessRunning(slot))
                OS_ChildTerminate(slot.pid, 1000);
            FreeProcess(slot);
        }
}

// ---------------------------------------------------------------------------------------------
// Other requests

void Initialise() {
    CloseCapture(false);
    g_os.captureBuffer = std::make_unique<std::uint8_t[]>(kCaptureBuffer);
    const HostDirectories &d = HOST_GetDirectories();
    char name[1364];
    std::snprintf(name, sizeof name, "%s%s_OS_stdout_stderr_%u.out", d.tempDir, d.instanceName,
                  static_cast<unsigned>(OS_ProcessId()));
    g_os.captureName = name;
    if (g_os.shell.empty()) {
        auto comspec = OS_GetEnv("COMSPEC");
        g_os.shell = comspec && !comspec->empty() ? *comspec : "/bin/sh";
    }
}

void OsVersion(std::uint8_t *reply) {
    OsKernelInfo info = OS_GetKernelInfo();
    std::uint8_t platform = 16;
    if (info.machine == "x86_64")
        platform = 17;
    else if (info.machine.rfind("ppc", 0) == 0)
        platform = 24;
    else if (info.machine.rfind("arm", 0) == 0)
        platform = 26;
    else if (info.machine == "aarch64")
        platform = 27;
    Bytes out(16, 0);
    out[0] = platform;
    out[1] = static_cast<std::uint8_t>(info.major);
    out[2] = static_cast<std::uint8_t>(info.minor);
    out[6] = 1; // a workstation
    HOST_PutU32(out.data() + 8, info.patch);
    Reply(reply, out);
}

// Request 22/23: the document or address goes to the desktop's opener as one argument.
void ShellOpen(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    std::int32_t result;
    std::string target = PayloadText(payload, length, 1);
    if (length < 2 || payload[0] != 1 || target.empty()) {
        result = -9;
    } else {
        bool address = target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0;
        OsFileInfo info;
        if (!address && OS_FileStat(target.c_str(), &info) != 0) {
            result = -3;
        } else {
            std::string opener = OS_FindProgram("xdg-open");
            if (opener.empty()) {
                result = -4;
            } else {
                int code = RunCommand({opener, target}, nullptr, true);
                result = code == 0 ? 0 : code == 3 ? -4 : -8;
            }
        }
    }
    Bytes out;
    Append32(out, static_cast<std::uint32_t>(result));
    Reply(reply, out);
}

// The port number of a slot served by the network port driver, -1 for any other slot.
int PortOfSlot(const HostDriverSlot &slot) {
    return slot.handler == PORT_Driver ? static_cast<int>(slot.state) : -1;
}

// Requests 33, 34, 37 (and 54 with vadarUdoOnly): the ports exchange with their clients first,
// then each appends what it received to {0xFFFF, 0xFFFF}. The request keeps the host request
// framing {16-bit length, code, payload} that the ports expect.
void PollPorts(const std::uint8_t *request, bool vadarUdoOnly, std::uint8_t *reply) {
    if (!(g_os.hostFlags & HOST_FLAG_MAIN_LOOP))
        return;
    if (!vadarUdoOnly) {
        for (int s = HDRV_SLOT_FIRST_CONFIGURED; s < HOST_DRIVER_SLOTS; ++s) {
            const HostDriverSlot &slot = *HOST_GetDriverSlot(s);
            if (slot.handler == NETTCP_HostDriver) {
                NETTCP_RequestPoll(NETTCP_InstanceForSlot(s));
                continue;
            }
            int port = PortOfSlot(slot);
            if ((port >= 0 && port < PORT_RCL_COUNT) || port == PORT_GDB || port == PORT_SIMULINK)
                PORT_Poll(port, request);
        }
    }
    const std::uint8_t start[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    HOST_SetDriverReply(reply, start, sizeof start);
    for (int s = HDRV_SLOT_FIRST_CONFIGURED; s < HOST_DRIVER_SLOTS; ++s) {
        const HostDriverSlot &slot = *HOST_GetDriverSlot(s);
        if (slot.handler == NETTCP_HostDriver) {
            int instance = NETTCP_InstanceForSlot(s);
            if (!vadarUdoOnly && NETTCP_PollRequested(instance))
                NETTCP_Poll(instance, reply);
            continue;
        }
        int port = PortOfSlot(slot);
        bool collects =
            vadarUdoOnly ? port == PORT_VADARUDO
                         : (port >= 0 && port < PORT_RCL_COUNT) || port == PORT_VADARUDO || port == PORT_GDB;
        if (collects)
            PORT_Collect(port, reply);
    }
}

// Request 36: {port, kind, 32-bit length, data}. A length beyond the data that came with the
// request sends the notification alone rather than bytes that are not there.
void NotifyRemote(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    if (length >= 6) {
        std::uint32_t n = HOST_GetU32(payload + 2);
        bool withData = n > 0 && n <= length - 6;
        PORT_TransmitNotify(payload[0], payload[1], withData ? static_cast<int>(n) : 0,
                            withData ? payload + 6 : nullptr);
    }
    Bytes out{255, 0, 0, 0};
    Reply(reply, out);
}

// Request 40: {protocol selector, -, 16-bit port}; selector 11 (the GDB port's kind of socket)
// asks for TCP, any other for UDP.
void PortFree(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    if (length < 4)
        return;
    Bytes out{static_cast<std::uint8_t>(HOST_IsPortFree(HOST_GetU16(payload + 2), payload[0] == 11) ? 1 : 0)};
    Reply(reply, out);
}

// Request 42: sub-code 0 starts, restarts (another port) or stops (port 0) the VadarUdo port.
void VadarUdoControl(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    if (length < 4 || payload[0] != 0) {
        Bytes out;
        AppendText(out, "unknown sub cmd", false);
        Reply(reply, out);
        return;
    }
    char message[1044] = "";
    if (HOST_StartVadarUdo(HOST_GetU16(payload + 2), message, sizeof message) != 0 && !message[0])
        std::snprintf(message, sizeof message, "VadarUdo port not started");
    Bytes out;
    AppendText(out, message, false);
    Reply(reply, out);
}

// Request 47: {code, payload} for the TCP port driver. Its answers and notifications name a
// connection record, its queries a port record; the instance that owns it serves the request.
void TcpPortRequest(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    if (length < 1 || length - 1 > HOST_DRIVER_MAX_PAYLOAD)
        return;
    Bytes request(length + 2);
    HOST_PutU16(request.data(), static_cast<std::uint16_t>(length));
    std::memcpy(request.data() + 2, payload, length);
    switch (payload[0]) {
    case NETTCP_REQ_ANSWER:
    case NETTCP_REQ_NOTIFY:
        // Only the owner of the connection record acts; the others leave the reply empty.
        for (int i = 0; i < NETTCP_MAX_INSTANCES; ++i) {
            NETTCP_Driver(request.data(), reply, i);
            if (HOST_GetU16(reply) != 0)
                break;
        }
        break;
    case NETTCP_REQ_PORT:
    case NETTCP_REQ_CONNECTIONS:
        if (length >= 2)
            NETTCP_Driver(request.data(), reply, NETTCP_InstanceForPortRecord(payload[1]));
        break;
    default:
        break;
    }
}

void TimeRequest(std::uint8_t *reply) {
    std::int64_t seconds;
    std::int32_t nanoseconds;
    OS_WallClock(&seconds, &nanoseconds);
    std::uint64_t micro =
        static_cast<std::uint64_t>(seconds) * 1000000u + static_cast<std::uint64_t>(nanoseconds) / 1000u;
    Bytes out(14, 0);
    std::memcpy(out.data() + 2, &micro, 8);
    HOST_PutU32(out.data() + 10, static_cast<std::uint32_t>(nanoseconds % 1000) * 1000u);
    Reply(reply, out);
}

void LocalTimeRequest(std::uint8_t *reply) {
    std::int64_t seconds;
    std::int32_t nanoseconds;
    OS_WallClock(&seconds, &nanoseconds);
    OsCalendarTime t = OS_GetCalendarTime(seconds);
    Bytes out(58, 0);
    HOST_PutU32(out.data(), static_cast<std::uint32_t>(seconds));
    const int fields[9] = {t.second,         t.minute,  t.hour,      t.dayOfMonth, t.month,
                           t.yearsSince1900, t.weekday, t.dayOfYear, t.daylight};
    for (int i = 0; i < 9; ++i)
        HOST_PutU16(out.data() + 4 + 2 * i, static_cast<std::uint16_t>(fields[i]));
    std::memcpy(out.data() + 22, t.text, std::min<std::size_t>(std::strlen(t.text), 27));
    HOST_PutU32(out.data() + 50, static_cast<std::uint32_t>(t.timezoneSeconds));
    HOST_PutU32(out.data() + 54, static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds) >> 32));
    Reply(reply, out);
}

void ConfigFileLine(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    if (length < 4 || payload[0] != 0)
        return;
    ICfgFile *config = HOST_GetConfigFile();
    const char *line = config ? config->LineText(HOST_GetU16(payload + 2)) : nullptr;
    if (!line)
        return;
    Bytes out;
    AppendText(out, line, true);
    Reply(reply, out);
}

void ProgramIdentification(std::uint8_t *reply) {
    Bytes out;
    AppendText(out, HOST_GetDirectories().executablePath, true);
    AppendText(out, "Jan 31 2024   Host Display Layer", true);
    // The screen driver of this build provides no data behind the connection block.
    out.push_back(0);
    out.push_back(0);
    Reply(reply, out);
}

void PrintLine(const std::uint8_t *payload, std::size_t length, int stream) {
    std::string text(reinterpret_cast<const char *>(payload), length);
    if (!text.empty() && text.back() == '\0')
        text = text.c_str();
    text += '\n';
    if (stream == 1)
        OS_AttachTerminal();
    OS_WriteAll(stream, text.data(), text.size());
}

void ForwardToScreen(const std::uint8_t *request, std::uint8_t *reply) {
    HostDriverSlot *slot = HOST_GetDriverSlot(HDRV_SLOT_SCREEN);
    if (slot && slot->handler)
        slot->handler(request, reply, &slot->state);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The output converter

namespace {

// The length of the UTF-8 sequence at p: its length when complete and valid, 0 when the data ends
// inside a sequence that is valid so far, -1 when invalid.
int Utf8Sequence(const std::uint8_t *p, std::size_t n) {
    std::uint8_t b = p[0];
    int need;
    std::uint32_t min;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        need = 2, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        need = 3, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        need = 4, min = 0x10000;
    else
        return -1;
    std::uint32_t code = b & (0x7F >> need);
    for (int i = 1; i < need; ++i) {
        if (static_cast<std::size_t>(i) >= n)
            return 0;
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    return need;
}

} // namespace

bool COsOutputConverter::Convert(const std::uint8_t *data, std::size_t length, std::string &out, bool last) {
    std::vector<std::uint8_t> buf(kept_, kept_ + keptCount_);
    buf.insert(buf.end(), data, data + length);
    keptCount_ = 0;
    std::size_t pos = 0, n = buf.size();
    if (encoding_ == Unknown) {
        const std::uint8_t *b = buf.data();
        if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0)
            encoding_ = Utf32Le, pos = 4;
        else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE)
            encoding_ = Utf16Le, pos = 2;
        else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
            encoding_ = Utf16Be, pos = 2;
        else if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)
            encoding_ = Utf32Be, pos = 4;
        else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
            encoding_ = Utf8, pos = 3;
        else {
            // Without a mark: UTF-8 unless an invalid sequence shows up (a cut one at the end does
            // not decide); plain ASCII is copied the same way.
            encoding_ = Utf8;
            for (std::size_t i = 0; i < n;) {
                int len = Utf8Sequence(b + i, n - i);
                if (len < 0) {
                    encoding_ = CodePage;
                    break;
                }
                if (len == 0)
                    break;
                i += static_cast<std::size_t>(len);
            }
        }
    }
    auto keep = [&](std::size_t from) {
        keptCount_ = n - from;
        std::memcpy(kept_, buf.data() + from, keptCount_);
    };
    switch (encoding_) {
    case Utf16Be:
    case Utf32Le:
    case Utf32Be:
        out += "Encoding not supported.";
        return false;
    case Utf8:
        while (pos < n) {
            int len = Utf8Sequence(buf.data() + pos, n - pos);
            if (len == 0 && !last) {
                keep(pos);
                return true;
            }
            // A sequence that never completed is not UTF-8 after all.
            if (len <= 0) {
                encoding_ = CodePage;
                break;
            }
            out.append(reinterpret_cast<const char *>(buf.data() + pos), static_cast<std::size_t>(len));
            pos += static_cast<std::size_t>(len);
        }
        if (encoding_ == Utf8)
            return true;
        [[fallthrough]];
    case CodePage:
        // The 8-bit code page of this platform is ISO 8859-1: every byte converts.
        for (; pos < n; ++pos) {
            if (pos + 1 == n && buf[pos] == '\r' && !last) {
                keep(pos);
                break;
            }
            HOST_AppendUtf8(out, buf[pos]);
        }
        return true;
    case Utf16Le:
        while (pos < n) {
            if (n - pos < 2) {
                if (last)
                    out += "\xEF\xBF\xBD";
                else
                    keep(pos);
                return true;
            }
            std::uint32_t unit = buf[pos] | (buf[pos + 1] << 8);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (n - pos < 4) {
                    if (last) {
                        out += "\xEF\xBF\xBD";
                        return true;
                    }
                    keep(pos);
                    return true;
                }
                std::uint32_t low = buf[pos + 2] | (buf[pos + 3] << 8);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    HOST_AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    pos += 4;
                } else {
                    out += "\xEF\xBF\xBD";
                    pos += 2;
                }
                continue;
            }
            if (unit == '\r' && n - pos == 2 && !last) {
                keep(pos);
                return true;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                out += "\xEF\xBF\xBD";
            else
                HOST_AppendUtf8(out, unit);
            pos += 2;
        }
        return true;
    case Unknown:
        break;
    }
    return true;
}

void COsOutputConverter::Flush(std::string &out) {
    if (keptCount_ == 0)
        return;
    Convert(nullptr, 0, out, true);
}

// ---------------------------------------------------------------------------------------------
// The driver

void HOST_OsDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    std::size_t length = HOST_GetU16(request); // code and payload
    HOST_PutU16(reply, 0);
    if (length < 1)
        return;
    std::uint8_t code = request[2];
    const std::uint8_t *payload = request + 3;
    std::size_t payloadLength = length - 1;
    switch (code) {
    case HDRV_Init:
        Initialise();
        break;
    case HDRV_Stop:
        CloseCapture(false);
        EndAllProcesses();
        g_os.captureBuffer.reset();
        break;
    case HDRV_ConfigLine: {
        std::string line = PayloadText(payload, payloadLength, 0);
        if (!ConfigLine(line.c_str()))
            SyntaxErrorReply(reply);
        break;
    }
    case HDRV_Describe:
        Describe(reply);
        break;
    case HOSREQ_ArmExit:
        g_os.exitArmed = true;
        break;
    case HOSREQ_HardwareGone:
        if (g_os.exitArmed) {
            std::uint32_t exitCode = payloadLength >= 4 ? HOST_GetU32(payload) : 0;
            HOST_StopDrivers(0);
            HOST_Exit(static_cast<int>(exitCode));
        } else if (HostWord block = HOST_GetInterfaceTable()->slot[HIF_ConnectionMode]) {
            reinterpret_cast<HostWord *>(block)[2] = 1;
        }
        break;
    case HOSREQ_ArgumentList:
        ArgumentList(payloadLength ? payload[0] : 0xFF, reply);
        break;
    case HOSREQ_GetEnv: {
        std::string name = PayloadText(payload, payloadLength, 0);
        if (auto value = OS_GetEnv(name.c_str())) {
            Bytes out;
            AppendText(out, value->substr(0, kMaxEnvValue - 1), true);
            Reply(reply, out);
        }
        break;
    }
    case HOSREQ_HostIpAddress: {
        std::vector<std::uint32_t> addresses = OS_Ipv4Addresses();
        if (!addresses.empty()) {
            Bytes out;
            Append32(out, addresses.front());
            Reply(reply, out);
        }
        break;
    }
    case HOSREQ_HostMacAddress:
        for (const auto &address : OS_HardwareAddresses())
            if (HOST_IsPhysicalAdapterAddress(address.data())) {
                Bytes out(address.begin(), address.end());
                out.resize(8, 0);
                Reply(reply, out);
                break;
            }
        break;
    case HOSREQ_ProgramIdentification:
        ProgramIdentification(reply);
        break;
    case HOSREQ_ProductText:
        if (!g_os.productText.empty()) {
            Bytes out;
            AppendText(out, g_os.productText, false);
            Reply(reply, out);
        }
        break;
    case HOSREQ_OsVersion:
        OsVersion(reply);
        break;
    case HOSREQ_ProcessId: {
        Bytes out;
        Append32(out, static_cast<std::uint32_t>(OS_ProcessId()));
        out.push_back(0);
        Reply(reply, out);
        break;
    }
    case HOSREQ_ScreenOutputOn: {
        HostDriverSlot *slot = HOST_GetDriverSlot(HDRV_SLOT_SCREEN);
        Bytes out;
        Append32(out, slot && slot->handler && slot->handler != HOST_NullDriver ? 1 : 0);
        out.push_back(0);
        Reply(reply, out);
        break;
    }
    case HOSREQ_ShellOpen:
    case HOSREQ_ShellOpenUtf8:
        ShellOpen(payload, payloadLength, reply);
        break;
    case HOSREQ_PrintStdout:
    case HOSREQ_PrintStderr:
        PrintLine(payload, payloadLength, code == HOSREQ_PrintStdout ? 1 : 2);
        break;
    case HOSREQ_PollPorts:
    case HOSREQ_PollPorts2:
    case HOSREQ_PollPorts3:
        PollPorts(request, false, reply);
        break;
    case HOSREQ_PollVadarUdo:
        PollPorts(request, true, reply);
        break;
    case HOSREQ_ForwardScreen:
        ForwardToScreen(request, reply);
        break;
    case HOSREQ_NotifyRemote:
        NotifyRemote(payload, payloadLength, reply);
        break;
    case HOSREQ_NetworkLine:
        if (payloadLength)
            HOST_LineService(payload, payloadLength, reply);
        break;
    case HOSREQ_PortFree:
        PortFree(payload, payloadLength, reply);
        break;
    case HOSREQ_VadarUdo:
        VadarUdoControl(payload, payloadLength, reply);
        break;
    case HOSREQ_TcpPort:
        TcpPortRequest(payload, payloadLength, reply);
        break;
    case HOSREQ_SetHostFlags:
        if (payloadLength >= 4)
            g_os.hostFlags = HOST_GetU32(payload);
        break;
    case HOSREQ_FileTypeProgram:
        if (payloadLength && payload[0] == 0)
            HOST_FileTypeProgram(payload, payloadLength, reply);
        break;
    case HOSREQ_ConfigFileLine:
        ConfigFileLine(payload, payloadLength, reply);
        break;
    case HOSREQ_ShellCommand:
        ShellCommandRequest(payload, payloadLength, reply);
        break;
    case HOSREQ_Time:
        TimeRequest(reply);
        break;
    case HOSREQ_ProcessControl:
        ProcessControl(payload, payloadLength, reply);
        break;
    case HOSREQ_SetEnv: {
        std::string name = PayloadText(payload, payloadLength, 0);
        std::string value = PayloadText(payload, payloadLength, name.size() + 1);
        if (!name.empty())
            OS_SetEnv(name.c_str(), value.c_str());
        break;
    }
    case HOSREQ_PdfSettings:
        if (payloadLength)
            HOST_PdfViewerSettings(payload[0], PayloadText(payload, payloadLength, 1).c_str(), reply);
        break;
    case HOSREQ_PdfDestination:
    case HOSREQ_PdfPage:
    case HOSREQ_PdfPrint:
    case HOSREQ_PdfSearch:
        HOST_PdfShowRequest(code, payload, payloadLength, reply);
        break;
    case HOSREQ_Exit: {
        std::uint32_t exitCode = payloadLength >= 4 ? HOST_GetU32(payload) : 0;
        if (length > 5)
            HOST_ScreenErrorBox(PayloadText(payload, payloadLength, 4).c_str());
        HOST_StopDrivers(0);
        HOST_Exit(static_cast<int>(exitCode));
    }
    case HOSREQ_CaptureCommand:
        CaptureCommand(payload, payloadLength, reply);
        break;
    case HOSREQ_LocalTime:
        LocalTimeRequest(reply);
        break;
    case HOSREQ_SelfTest: {
        HOST_ScreenStatusText("selftest in progress, please be patient...");
        Bytes out{static_cast<std::uint8_t>(g_os.selfTestOff ? 1 : 0)};
        Reply(reply, out);
        break;
    }
    default:
        break;
    }
}

HostWord *HOST_HostFlagsWord() {
    return &g_os.hostFlags;
}

void HOST_SendHostFlags(std::uint32_t flags) {
    std::uint8_t request[8];
    HOST_BuildDriverRequest(request, HDRV_SLOT_OS, HOSREQ_SetHostFlags, &flags, 4);
    HOST_SendDriverRequest(request);
}

const char *HOST_OsShell() {
    return g_os.shell.c_str();
}
std::uint32_t HOST_OsMagicFlags() {
    return g_os.magic;
}
bool HOST_OsSelfTestOff() {
    return g_os.selfTestOff;
}
bool HOST_OsPipeWord() {
    return g_os.pipeWord;
}

std::uint32_t HOST_GetHostIpAddress() {
    std::uint8_t request[4];
    HOST_BuildDriverRequest(request, HDRV_SLOT_OS, HOSREQ_HostIpAddress, nullptr, 0);
    const std::uint8_t *reply = HOST_SendDriverRequest(request);
    return HOST_GetU16(reply) == 4 ? HOST_GetU32(reply + 2) : 0;
}

std::uint64_t HOST_GetHostMacAddress() {
    std::uint8_t request[4];
    HOST_BuildDriverRequest(request, HDRV_SLOT_OS, HOSREQ_HostMacAddress, nullptr, 0);
    const std::uint8_t *reply = HOST_SendDriverRequest(request);
    if (HOST_GetU16(reply) != 8)
        return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | reply[2 + i];
    return value;
}

int HOST_IsPhysicalAdapterAddress(const std::uint8_t *address) {
    struct Entry {
        std::uint64_t value, mask;
    };
    constexpr std::uint64_t kOui = 0xFFFFFF000000ull;
    static const Entry kRefused[] = {
        {0x000569000000ull, kOui},
        {0x000C29000000ull, kOui},
        {0x001C14000000ull, kOui},
        {0x005056000000ull, kOui},
        {0x0003FF000000ull, kOui},
        {0x001C42000000ull, kOui},
        {0x000F4B000000ull, kOui},
        {0x0021F6000000ull, kOui},
        {0x00163E000000ull, kOui},
        {0x080027000000ull, kOui},
        {0x00240B000000ull, kOui},
        {0x00125C000000ull, kOui},
        {0x028037000000ull, kOui},
        {0x005345000000ull, kOui},
        {0x444553000000ull, kOui},
        {0x7A7905000000ull, kOui},
        {0x00FF00000000ull, 0xFFFF00000000ull},
        {0x000020524153ull, 0x0000FFFFFFFFull},
        {0x0000000000E0ull, 0xFFFFFFFFFFFFull},
        {0x000000000000ull, 0xFFFFFFFFFFFFull},
        {0xFFFFFFFFFFFFull, 0xFFFFFFFFFFFFull},
    };
    std::uint64_t value = 0;
    for (int i = 0; i < 6; ++i)
        value = (value << 8) | address[i];
    for (const Entry &entry : kRefused)
        if ((value & entry.mask) == entry.value)
            return 0;
    return (address[0] & 0x03) ? 0 : 1;
}

void HOST_SetOsProductText(const char *text) {
    g_os.productText = text ? text : "";
}

const char *HOST_OsCaptureFileName() {
    return g_os.captureName.c_str();
}

void HOST_SetOsCommandTimeout(int milliseconds) {
    g_os.commandTimeoutMs = milliseconds;
}

void HOST_ResetOsDriver() {
    CloseCapture(false);
    EndAllProcesses();
    g_os = OsDriverState{};
}

QVX_REGISTER_RESET(HOST_ResetOsDriver, QVX_RESET_HOST)
