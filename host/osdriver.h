// The operating-system host driver (driver slot 0): configuration of directories and names, the
// command-line lists, environment variables, host addresses, version and time information,
// opening documents, console output, shell commands with captured output, child processes with
// pipes, the port-driver polling and the program exit.
//
// Shell commands run through the configured shell ("SHELL=", else COMSPEC, else /bin/sh) as
// <shell> -c <text>, the text passed as one argument; commands that are not a shell's job run
// their program directly, without any shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/hostif.h"

enum HostOsRequest : std::uint8_t {
    HOSREQ_ArmExit = 8,
    HOSREQ_HardwareGone = 9,
    HOSREQ_ArgumentList = 10, // payload byte 0: 0 script parameters, 1 "--qvx-" options, 2 GUI options
    HOSREQ_GetEnv = 11,
    HOSREQ_HostIpAddress = 12,
    HOSREQ_HostMacAddress = 13,
    HOSREQ_ProgramIdentification = 14,
    HOSREQ_ProductText = 16,
    HOSREQ_NetworkLine = 17,
    HOSREQ_OsVersion = 18,
    HOSREQ_ProcessId = 19,
    HOSREQ_ScreenOutputOn = 20,
    HOSREQ_ShellOpen = 22,
    HOSREQ_ShellOpenUtf8 = 23,
    HOSREQ_PrintStdout = 24,
    HOSREQ_PrintStderr = 25,
    HOSREQ_PollPorts = 33,
    HOSREQ_PollPorts2 = 34,
    HOSREQ_ForwardScreen = 35,
    HOSREQ_NotifyRemote = 36,
    HOSREQ_PollPorts3 = 37,
    HOSREQ_SetHostFlags = 38, // 32-bit payload: the start-up state flags
    HOSREQ_FileTypeProgram = 39,
    HOSREQ_PortFree = 40,
    HOSREQ_VadarUdo = 42,
    HOSREQ_ConfigFileLine = 43,
    HOSREQ_ShellCommand = 44,
    HOSREQ_Time = 45,
    HOSREQ_ProcessControl = 46,
    HOSREQ_TcpPort = 47,
    HOSREQ_SetEnv = 48,
    HOSREQ_PdfSettings = 49,
    HOSREQ_PdfDestination = 50,
    HOSREQ_PdfPage = 51,
    HOSREQ_PdfPrint = 52,
    HOSREQ_PdfSearch = 53,
    HOSREQ_PollVadarUdo = 54,
    HOSREQ_Exit = 55,
    HOSREQ_CaptureCommand = 56,
    HOSREQ_LocalTime = 57,
    HOSREQ_SelfTest = 255,
};

// Kinds of request 56 (payload byte 0).
enum HostCaptureKind : std::uint8_t {
    HOS_CAPTURE_READ = 0,
    HOS_CAPTURE_RUN_VISIBLE = 1,    // the text itself, not waited
    HOS_CAPTURE_SHELL_CAPTURED = 2, // through the shell, waited, output to the capture file
    HOS_CAPTURE_SHELL_VISIBLE = 3,  // through the shell, not waited
    HOS_CAPTURE_RUN_WAITED = 255,   // the text itself, waited
};

// Sub-codes of request 46 and its status codes.
enum HostProcessSubCode : std::uint8_t {
    HOS_PROC_START = 0,
    HOS_PROC_READ = 1,
    HOS_PROC_END = 2,
    HOS_PROC_LIST = 3
};
enum HostProcessStatus : std::uint8_t {
    HOS_PROC_OK = 0,
    HOS_PROC_NOT_ALL_ENDED = 244,
    HOS_PROC_LIST_TOO_LONG = 245,
    HOS_PROC_PIPE_READ_FAILED = 246,
    HOS_PROC_PIPE_STATE = 247,
    HOS_PROC_TERMINATE_FAILED = 248,
    HOS_PROC_EXIT_STATE = 249,
    HOS_PROC_UNKNOWN_ID = 250,
    HOS_PROC_CREATE_FAILED = 251,
    HOS_PROC_PIPE_FAILED = 252,
    HOS_PROC_NO_SLOT = 253,
    HOS_PROC_BAD_KIND = 254,
    HOS_PROC_UNKNOWN_SUBCODE = 255,
};

// Start-up state flags (host-interface slot 12).
enum HostStartupFlag : std::uint32_t {
    HOST_FLAG_SYSTEM_STARTED = 0x1,
    HOST_FLAG_STARTUP_FAILED = 0x2,
    HOST_FLAG_MAIN_LOOP = 0x4,
};

void HOST_OsDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// The host flags word (its address is host-interface slot 12).
HostWord *HOST_HostFlagsWord();
// Sends request 38 with the flags through the driver table (the main loop's way).
void HOST_SendHostFlags(std::uint32_t flags);
// Settings of the driver's configuration lines.
const char *HOST_OsShell();        // "/bin/sh", or "SHELL="; an empty one becomes COMSPEC at initialisation
std::uint32_t HOST_OsMagicFlags(); // "MAGIC="
bool HOST_OsSelfTestOff();         // "NOSELFTEST"
bool HOST_OsPipeWord();            // cleared by "NOPIPE"

// Request 12: the host's IPv4 address (host order), 0 when there is none.
std::uint32_t HOST_GetHostIpAddress();
// Request 13: the preferred adapter's hardware address, first four bytes high; 0 when none.
std::uint64_t HOST_GetHostMacAddress();
// 1 when a 6-byte hardware address belongs to a physical adapter, 0 for virtual machines'
// adapters, group and locally administered addresses and the known placeholder addresses.
int HOST_IsPhysicalAdapterAddress(const std::uint8_t *address);
// The product text that request 16 answers.
void HOST_SetOsProductText(const char *text);
// The capture file of request 56 (valid after request 0).
const char *HOST_OsCaptureFileName();
// How long a waited command may run before it is ended (milliseconds; default 5 minutes).
void HOST_SetOsCommandTimeout(int milliseconds);

// Converts the output of a child process, chunk by chunk, to UTF-8: detects the encoding on the
// first chunk (byte order marks, valid UTF-8, plain ASCII, else the 8-bit code page) and keeps
// back the bytes of a sequence cut at the end of a chunk.
class COsOutputConverter {
public:
    enum Encoding { Unknown, Utf8, CodePage, Utf16Le, Utf16Be, Utf32Le, Utf32Be };
    // Appends the converted chunk to out; false (with the text "Encoding not supported.") for an
    // encoding that is not converted. With last, the bytes kept back are written out too.
    bool Convert(const std::uint8_t *data, std::size_t length, std::string &out, bool last = false);
    // Writes out what is kept back (a UTF-8 sequence that never completed as code-page bytes).
    void Flush(std::string &out);
    std::size_t KeptBack() const { return keptCount_; }
    Encoding GetEncoding() const { return encoding_; }
    void Reset() { *this = COsOutputConverter{}; }

private:
    Encoding encoding_ = Unknown;
    std::uint8_t kept_[4] = {};
    std::size_t keptCount_ = 0;
};

void HOST_ResetOsDriver();
