#include "host/drivers/printer.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "host/drivertable.h"
#include "host/messages.h"
#include "host/os/child.h"
#include "host/os/files.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::size_t kNameBytes = 1044;

struct PrinterState {
    int output = -1;
    std::string endOfLine = "\r\n";
    std::string device;
    std::string spool;
    ~PrinterState() {
        if (output >= 0)
            OS_FileClose(output);
    }
};

struct PrinterModule {
    // One state per driver slot, found by the slot's state word.
    std::map<const HostWord *, std::unique_ptr<PrinterState>> states;
    int spoolTimeoutMs = 2 * 60 * 1000;
};
PrinterModule g_prn;

void TextReply(std::uint8_t *reply, const char *text) {
    std::uint8_t payload[32] = {};
    std::memcpy(payload + 2, text, std::strlen(text));
    HOST_SetDriverReply(reply, payload, sizeof payload);
}

void FailReply(std::uint8_t *reply) {
    const std::uint8_t status[2] = {0xFF, 0xFF};
    HOST_SetDriverReply(reply, status, sizeof status);
}

PrinterState *Find(const HostWord *state) {
    auto it = g_prn.states.find(state);
    return it == g_prn.states.end() ? nullptr : it->second.get();
}

bool ConfigLine(PrinterState &printer, const char *line) {
    const char *value = nullptr;
    if (HOST_MatchConfigKey(line, "SPOOL", &value) || HOST_MatchConfigKey(line, "DEV", &value)) {
        if (std::strlen(value) >= kNameBytes)
            return false;
        (line[0] == 'S' ? printer.spool : printer.device) = value;
        return true;
    }
    if (HOST_MatchConfigKey(line, "EOL", &value)) {
        if (std::strcmp(value, "CR") == 0)
            printer.endOfLine = "\r";
        else if (std::strcmp(value, "LF") == 0)
            printer.endOfLine = "\n";
        else if (std::strcmp(value, "CRLF") == 0)
            printer.endOfLine = "\r\n";
        else
            return false;
        return true;
    }
    return false;
}

// The spool command is the configured text, run by the shell as it stands.
void RunSpool(const std::string &command) {
    int pid = OS_ChildStart({"/bin/sh", "-c", command}, nullptr, false, nullptr);
    if (pid < 0) {
        HOST_WarningPrintf("printer spool command could not be started");
        return;
    }
    int exitCode;
    if (OS_ChildWait(pid, g_prn.spoolTimeoutMs, &exitCode) == 0) {
        OS_ChildTerminate(pid, 1000);
        HOST_WarningPrintf("printer spool command did not end and was stopped");
    }
}

} // namespace

void PRN_Driver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state, int kind) {
    std::size_t length = HOST_GetU16(request);
    HOST_PutU16(reply, 0);
    if (length < 1)
        return;
    const std::uint8_t *payload = request + 3;
    std::size_t payloadLength = length - 1;
    PrinterState *printer = Find(state);
    switch (request[2]) {
    case HDRV_Stop:
        g_prn.states.erase(state);
        break;
    case HDRV_ConfigLine: {
        if (!printer) {
            auto created = std::make_unique<PrinterState>();
            printer = created.get();
            g_prn.states[state] = std::move(created);
        }
        const char *text = reinterpret_cast<const char *>(payload);
        std::string line(text, strnlen(text, payloadLength));
        if (!ConfigLine(*printer, line.c_str()))
            TextReply(reply, "syntax error");
        break;
    }
    case HDRV_Describe: {
        std::uint8_t record[65] = {'0', 0x12, 0x10};
        const char *name = kind == PRN_KIND_RAW ? "RAW" : kind == PRN_KIND_PS ? "PostScript" : "LJ";
        std::memcpy(record + 3, name, std::strlen(name));
        HOST_SetDriverReply(reply, record, sizeof record);
        break;
    }
    case PRN_REQ_OPEN: {
        if (!printer || printer->device.empty()) {
            FailReply(reply);
            break;
        }
        if (printer->output >= 0)
            OS_FileClose(printer->output);
        printer->output =
            OS_FileOpen(printer->device.c_str(), OS_ACCESS_WRITE, OsOpenDisposition::CreateAlways);
        if (printer->output < 0)
            FailReply(reply);
        break;
    }
    case PRN_REQ_CLOSE:
        if (!printer || printer->output < 0) {
            FailReply(reply);
            break;
        }
        OS_FileClose(printer->output);
        printer->output = -1;
        if (!printer->spool.empty())
            RunSpool(printer->spool);
        break;
    case PRN_REQ_WRITE: {
        int error = 0;
        if (!printer || printer->output < 0 ||
            OS_FileWriteAll(printer->output, payload, payloadLength, &error) !=
                static_cast<std::int64_t>(payloadLength))
            FailReply(reply);
        break;
    }
    default:
        break;
    }
}

void PRN_RawDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    PRN_Driver(request, reply, state, PRN_KIND_RAW);
}
void PRN_LjDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    PRN_Driver(request, reply, state, PRN_KIND_LJ);
}
void PRN_PclDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    PRN_Driver(request, reply, state, PRN_KIND_PCL);
}
void PRN_PsDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    PRN_Driver(request, reply, state, PRN_KIND_PS);
}

const char *PRN_EndOfLine(const HostWord *state) {
    PrinterState *printer = Find(state);
    return printer ? printer->endOfLine.c_str() : "\r\n";
}

void PRN_SetSpoolTimeout(int milliseconds) {
    g_prn.spoolTimeoutMs = milliseconds;
}

void PRN_Reset() {
    g_prn = PrinterModule{};
}

QVX_REGISTER_RESET(PRN_Reset, QVX_RESET_HOST)
