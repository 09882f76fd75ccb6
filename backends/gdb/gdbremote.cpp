#include "backends/gdb/gdbremote.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/display.h"
#include "host/messages.h"
#include "host/os/serial.h"
#include "host/os/sockets.h"
#include "host/zrtl/resetreg.h"

namespace {

struct RemoteModuleState {
    GdbTextSink sink = nullptr;
    int timeoutFactor = 1;
};
RemoteModuleState g_rm;

void ResetRemoteModule() {
    g_rm = RemoteModuleState{};
}

constexpr int kLogLine = 2048;
constexpr int kLogPiece = 1023;
constexpr int kSerialTimeoutCap = 3000;
constexpr int kXferTimeout = 10000;

bool IsErrorReply(const char *reply) {
    return reply[0] == 'E' && std::strlen(reply) == 3;
}

bool IsTimeoutReply(const char *reply) {
    return reply[0] == 'E' && reply[1] == 'T';
}

// Console output of the remote, hex-coded: shown line by line.
void ShowConsoleOutput(const char *hex) {
    std::uint8_t text[GDB_BUFFER_SIZE / 2 + 1] = {};
    const std::size_t n = GDB_HexToBytes(hex, text, sizeof text - 1);
    std::string all(reinterpret_cast<const char *>(text), n);
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        GDB_ShowInfo(line.c_str());
        at = end + 1;
    }
}

} // namespace

QVX_REGISTER_RESET(ResetRemoteModule, QVX_RESET_SUBSYSTEM)

void GDB_SetTextSink(GdbTextSink sink) {
    g_rm.sink = sink;
}

void GDB_ShowInfo(const char *text) {
    if (g_rm.sink)
        g_rm.sink(text);
    else
        HOST_ShowInfoMessage(text);
}

void GDB_SetLinkTimeoutFactor(int factor) {
    g_rm.timeoutFactor = factor > 0 ? factor : 1;
}

// ---- Hex ---------------------------------------------------------------------------------------

std::string GDB_Hex(std::uint64_t value) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
    return buffer;
}

std::string GDB_HexFixed(std::uint64_t value, int digits) {
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 15];
    return out;
}

std::string GDB_HexBytes(const std::uint8_t *bytes, std::size_t length) {
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i)
        out += GDB_HexFixed(bytes[i], 2);
    return out;
}

int GDB_HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char *GDB_ParseHex(const char *text, std::uint64_t *value) {
    std::uint64_t v = 0;
    while (GDB_HexDigit(*text) >= 0)
        v = v << 4 | static_cast<std::uint64_t>(GDB_HexDigit(*text++));
    *value = v;
    return text;
}

std::size_t GDB_HexToBytes(const char *text, std::uint8_t *out, std::size_t room) {
    std::size_t n = 0;
    while (n < room && text[0] && text[1]) {
        const int hi = GDB_HexDigit(text[0]), lo = GDB_HexDigit(text[1]);
        out[n++] = static_cast<std::uint8_t>((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
        text += 2;
    }
    return n;
}

// ---- Framing -----------------------------------------------------------------------------------

std::string GDB_Frame(const char *data, std::size_t length) {
    if (length > static_cast<std::size_t>(GDB_MAX_PACKET_DATA))
        return {};
    unsigned sum = 0;
    std::string frame = "$";
    frame.append(data, length);
    for (std::size_t i = 0; i < length; ++i)
        sum += static_cast<unsigned char>(data[i]);
    frame += '#';
    frame += GDB_HexFixed(sum & 0xFF, 2);
    return frame;
}

std::size_t GDB_EscapeBinary(const std::uint8_t *in, std::size_t length, char *out, std::size_t room,
                             std::size_t *consumed) {
    std::size_t o = 0, i = 0;
    for (; i < length; ++i) {
        const std::uint8_t b = in[i];
        const bool escape = b == '#' || b == '$' || b == '}';
        if (o + (escape ? 2 : 1) > room)
            break;
        if (escape) {
            out[o++] = '}';
            out[o++] = static_cast<char>(b ^ 0x20);
        } else {
            out[o++] = static_cast<char>(b);
        }
    }
    *consumed = i;
    return o;
}

long GDB_UnescapeBinary(const char *in, std::size_t length, std::uint8_t *out, std::size_t room) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < length && o < room; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(in[i]);
        if (b == '}') {
            if (++i >= length)
                return -1;
            b = static_cast<std::uint8_t>(in[i] ^ 0x20);
        }
        out[o++] = b;
    }
    return static_cast<long>(o);
}

// ---- Record ------------------------------------------------------------------------------------

CGdbRemote::CGdbRemote(const GdbLinkConfig &config)
    : socket(config.socket), serial(config.serial), isSocket(config.serial == -1),
      readTimeout(config.readTimeout), pcRegister(config.pcRegister), registerSize(config.registerSize),
      littleEndian(config.littleEndian), architecture(config.architecture), targetKind(config.targetKind),
      extensionsOffered(config.extensions) {
    datagram = config.datagram;
    std::memset(stopSignals, 1, sizeof stopSignals);
    std::memset(printSignals, 1, sizeof printSignals);
    std::memset(passSignals, 1, sizeof passSignals);
    for (int s : {0, 2, 5})
        printSignals[s] = 0;
    passSignals[2] = passSignals[5] = 0;
    for (int s : {14, 16, 20, 23, 26, 27, 28, 33, 36, 37, 44, 76})
        stopSignals[s] = printSignals[s] = 0;
}

CGdbRemote *GDB_CreateRemote(const GdbLinkConfig &config) {
    return new CGdbRemote(config);
}

void GDB_FreeRemote(CGdbRemote *remote) {
    if (remote)
        remote->dead = true;
    delete remote;
}

// ---- Log ---------------------------------------------------------------------------------------

void CGdbRemote::Log(const char *format, ...) {
    if (debugFlags == 0)
        return;
    if (debugFlags & 2) {
        const std::uint64_t us = HOST_GetTimeMicroseconds();
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "[%llu.%llu ms] ", static_cast<unsigned long long>(us / 1000),
                      static_cast<unsigned long long>(us % 1000));
        GDB_ShowInfo(stamp);
    }
    char line[kLogLine];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    GDB_ShowInfo(line);
}

void CGdbRemote::LogText(const char *prefix, const char *trailer, const char *text) {
    if (debugFlags == 0)
        return;
    const std::size_t length = std::strlen(text);
    std::size_t at = 0;
    bool first = true;
    do {
        const std::size_t n = std::min<std::size_t>(kLogPiece, length - at);
        const std::string piece(text + at, n);
        at += n;
        const bool last = at >= length;
        Log("%s%s%s", first ? prefix : "", piece.c_str(), last ? trailer : "");
        first = false;
    } while (at < length);
}

// ---- Link --------------------------------------------------------------------------------------

long CGdbRemote::ReadBytes(void *buffer, std::size_t count, int timeoutMs) {
    auto *out = static_cast<std::uint8_t *>(buffer);
    std::size_t got = 0;
    if (isSocket && datagram) {
        // A datagram is read whole: a read shorter than the datagram would lose its rest.
        while (got < count) {
            if (received.empty()) {
                if (got > 0 && timeoutMs == 0)
                    break;
                const std::int64_t wait = timeoutMs == 0 ? 5000 : static_cast<std::int64_t>(timeoutMs) * 1000;
                if (OS_SocketWaitReadable(socket, wait) <= 0)
                    break;
                char datagramBuffer[65536];
                const long n = OS_SocketReceive(socket, datagramBuffer, sizeof datagramBuffer);
                if (n <= 0) {
                    Log("ReceiveBlockEthernet : recv returns %lx", static_cast<unsigned long>(n));
                    return -1;
                }
                received.assign(datagramBuffer, static_cast<std::size_t>(n));
            }
            const std::size_t n = std::min(count - got, received.size());
            std::memcpy(out + got, received.data(), n);
            received.erase(0, n);
            got += n;
        }
        return static_cast<long>(got);
    }
    if (isSocket) {
        const std::int64_t wait = timeoutMs == 0 ? 5000 : static_cast<std::int64_t>(timeoutMs) * 1000;
        const std::uint64_t start = HOST_GetTimeMicroseconds();
        while (got < count) {
            const std::uint64_t elapsed = HOST_GetTimeMicroseconds() - start;
            const std::int64_t left = std::max<std::int64_t>(0, wait - static_cast<std::int64_t>(elapsed));
            if (got > 0 && left == 0)
                break;
            const int ready = OS_SocketWaitReadable(socket, left);
            if (ready <= 0)
                break;
            const long n = OS_SocketReceive(socket, out + got, count - got);
            if (n <= 0) {
                if (n == 0)
                    linkClosed = true;
                Log("ReceiveBlockEthernet : recv returns %lx", static_cast<unsigned long>(n));
                return -1;
            }
            got += static_cast<std::size_t>(n);
            if (timeoutMs == 0)
                break;
        }
        return static_cast<long>(got);
    }
    const int timeout = std::min(timeoutMs * g_rm.timeoutFactor, kSerialTimeoutCap);
    lastSerialTimeout = timeout;
    while (got < count) {
        if (OS_SocketWaitReadable(serial, static_cast<std::int64_t>(timeout) * 1000) <= 0)
            break;
        const long n = OS_SerialRead(serial, out + got, count - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

int CGdbRemote::ReadChar(int timeoutMs, char *out) {
    std::uint8_t c = 0;
    if (ReadBytes(&c, 1, timeoutMs) != 1)
        return -2;
    *out = static_cast<char>(c);
    return 0;
}

int CGdbRemote::WriteRaw(const void *bytes, std::size_t length) {
    if (isSocket)
        return OS_SocketSend(socket, bytes, length) > 0 ? 0 : -1;
    return OS_SerialWrite(serial, bytes, length, 1000) == static_cast<long>(length) ? 0 : -1;
}

// ---- Packets -----------------------------------------------------------------------------------

void CGdbRemote::SkipPacket() {
    char c = 0;
    while (ReadChar(readTimeout, &c) == 0) {
        if (c == '*') {
            if (ReadChar(readTimeout, &c) != 0)
                return;
            continue;
        }
        if (c == '#') {
            ReadChar(readTimeout, &c);
            ReadChar(readTimeout, &c);
            return;
        }
    }
}

void CGdbRemote::HandleNotification(const char *text) {
    if (std::strncmp(text, "Stop:", 5) != 0 || stopPending)
        return;
    GdbStopRecord record;
    if (ParseStopReply(text + 5, &record) == 0) {
        pendingStop = record;
        stopPending = true;
    }
}

int CGdbRemote::PutPacket(const char *data, std::size_t length) {
    if (dead)
        return 1;
    if (targetRunning && !multiprocess)
        return -1;
    const std::string frame = GDB_Frame(data, length);
    if (frame.empty())
        return -1;
    LogText("Sending packet: ", " ...", frame.c_str());
    bool sent;
    if (isSocket)
        sent = OS_SocketSend(socket, frame.data(), frame.size()) > 0;
    else
        sent = OS_SerialWrite(serial, frame.data(), frame.size(), 1000) == static_cast<long>(frame.size());
    if (!sent)
        return -1;

    int failed = 0;
    bool junkLogged = false;
    while (failed < 4) {
        char c = 0;
        if (ReadChar(readTimeout, &c) != 0) {
            ++failed;
            continue;
        }
        switch (c) {
        case '+':
            return 1;
        case '-':
            Log("Nak");
            ++failed;
            break;
        case '$':
            SkipPacket();
            WriteRaw("+", 1);
            break;
        case '%': {
            auto note = std::make_unique<char[]>(GDB_BUFFER_SIZE);
            if (ReadFrame(note.get(), GDB_BUFFER_SIZE) >= 0)
                HandleNotification(note.get());
            break;
        }
        default:
            if (!junkLogged)
                Log("Putpkt: Junk: %02x ", c & 0x7F);
            junkLogged = true;
            break;
        }
    }
    return 0;
}

int CGdbRemote::ReadFrame(char *buffer, int size) {
    unsigned sum = 0;
    int n = 0;
    for (;;) {
        char c = 0;
        if (ReadChar(readTimeout, &c) != 0) {
            Log("Timeout in mid-packet, retrying");
            return -1;
        }
        if (c == '$') {
            Log("Saw new packet start in middle of old one");
            return -1;
        }
        if (c == '#') {
            buffer[n] = 0;
            char h = 0, l = 0;
            if (ReadChar(readTimeout, &h) != 0 || ReadChar(readTimeout, &l) != 0) {
                Log("Communication error in checksum");
                return -1;
            }
            const int hi = GDB_HexDigit(h), lo = GDB_HexDigit(l);
            const unsigned sent = static_cast<unsigned>((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
            if (sent != (sum & 0xFF)) {
                Log("Bad checksum, sentsum=0x%x, csum=0x%x", sent, sum & 0xFF);
                LogText("buf=", "", buffer);
            }
            return n;
        }
        if (c == '*') {
            char r = 0;
            if (ReadChar(readTimeout, &r) != 0) {
                Log("Timeout in mid-packet, retrying");
                return -1;
            }
            const int count = static_cast<unsigned char>(r) - 29;
            if (count >= 1 && count <= 255 && n > 0 && n + count < size - 1) {
                std::memset(buffer + n, buffer[n - 1], static_cast<std::size_t>(count));
                n += count;
                sum += static_cast<unsigned char>(c) + static_cast<unsigned char>(r);
                continue;
            }
            buffer[n] = 0;
            Log("Repeat count %d", count);
            LogText("too large for buffer: ", "", buffer);
            return -1;
        }
        buffer[n++] = c;
        sum += static_cast<unsigned char>(c);
        if (n >= size - 1) {
            buffer[n] = 0;
            LogText("Remote packet too long: ", "", buffer);
            return n;
        }
    }
}

int CGdbRemote::GetPacket(char *buffer, int size, bool singleAttempt, bool notificationWait, int attempts) {
    if (size >= 4)
        std::memcpy(buffer, "ETT", 4);
    if (dead)
        return -2;
    if (singleAttempt || notificationWait)
        attempts = 1;
    bool lastWasTimeout = false;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const int timeout = targetRunning && currentProcess != -1 ? 0 : readTimeout;
        char c = 0;
        bool started = false;
        while (!started) {
            if (ReadChar(timeout, &c) != 0)
                break;
            started = c == '$' || c == '%';
        }
        if (!started) {
            lastWasTimeout = true;
            if (notificationWait)
                return -1;
            if (singleAttempt)
                continue;
            if (!targetRunning)
                WriteRaw("-", 1);
            Log("Getpkt : %d : %d ", attempt, attempts);
            continue;
        }
        lastWasTimeout = false;
        const int length = ReadFrame(buffer, size);
        if (length < 0) {
            if (!singleAttempt && !targetRunning)
                WriteRaw("-", 1);
            Log("Getpkt : %d : %d ", attempt, attempts);
            continue;
        }
        LogText("receiving packet: ", "", buffer);
        if (c == '$') {
            WriteRaw("+", 1);
            return length;
        }
        HandleNotification(buffer);
        return -1;
    }
    if (!lastWasTimeout)
        WriteRaw("+", 1);
    return -1;
}

int CGdbRemote::SendCommand(char *text, int size) {
    PutPacket(text, std::strlen(text));
    GetPacket(text, size, false, false, 3);
    return IsErrorReply(text) ? -1 : 0;
}

// ---- Set-up and negotiation --------------------------------------------------------------------

namespace {

struct SupportName {
    const char *name;
    int entry;
};
// The names qSupported may report and the entries they set; "ReverseContinue" and "ReverseStep"
// stand for the reverse packets.
const SupportName kSupportNames[] = {
    {"qXfer:auxv:read", GDB_PKT_XFER_AUXV},
    {"qXfer:features:read", GDB_PKT_XFER_FEATURES},
    {"qXfer:libraries:read", GDB_PKT_XFER_LIBRARIES},
    {"qXfer:memory-map:read", GDB_PKT_XFER_MEMORY_MAP},
    {"qXfer:spu:read", GDB_PKT_XFER_SPU_READ},
    {"qXfer:spu:write", GDB_PKT_XFER_SPU_WRITE},
    {"qXfer:osdata:read", GDB_PKT_XFER_OSDATA},
    {"qXfer:threads:read", GDB_PKT_XFER_THREADS},
    {"QPassSignals", GDB_PKT_QPASSSIGNALS},
    {"QStartNoAckMode", GDB_PKT_QSTARTNOACKMODE},
    {"qXfer:siginfo:read", GDB_PKT_XFER_SIGINFO_READ},
    {"qXfer:siginfo:write", GDB_PKT_XFER_SIGINFO_WRITE},
    {"ConditionalTracepoints", GDB_PKT_CONDITIONAL_TRACEPOINTS},
    {"FastTracepoints", GDB_PKT_FAST_TRACEPOINTS},
    {"ReverseContinue", GDB_PKT_BC},
    {"ReverseStep", GDB_PKT_BS},
    {"qquorvex.memory", GDB_PKT_OWN_MEMORY_READ},
    {"Qquorvex.memory", GDB_PKT_OWN_MEMORY_WRITE},
};

} // namespace

int CGdbRemote::PacketOk(const char *reply, int entry) {
    if (reply[0] == 0) {
        if (support[entry] == GDB_SUPPORT_UNKNOWN)
            support[entry] = GDB_SUPPORT_NO;
        return 2;
    }
    if (support[entry] == GDB_SUPPORT_UNKNOWN)
        support[entry] = GDB_SUPPORT_YES;
    const bool error =
        (reply[0] == 'E' && GDB_HexDigit(reply[1]) >= 0 && GDB_HexDigit(reply[2]) >= 0 && reply[3] == 0) ||
        std::strncmp(reply, "E.", 2) == 0;
    return error ? 0 : 1;
}

int CGdbRemote::QuerySupported() {
    reply_[0] = 0;
    if (support[GDB_PKT_QSUPPORTED] != GDB_SUPPORT_NO) {
        std::string request = "qSupported";
        if (extended)
            request += ":multiprocess+;";
        if (!architecture.empty())
            request += ":xmlRegisters=" + architecture + ";";
        if (extensionsOffered)
            request += ":qvxextensions+;";
        if (PutPacket(request.data(), request.size()) < 0)
            return -1;
        GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3);
        if (reply_[0] == 'E')
            reply_[0] = 0;
    }
    for (const SupportName &s : kSupportNames)
        support[s.entry] = GDB_SUPPORT_NO;
    memoryFormat = 0;
    const char *size = std::strstr(reply_, "PacketSize=");
    if (size) {
        std::uint64_t value = 0;
        GDB_ParseHex(size + 11, &value);
        if (value > 0)
            packetSize = static_cast<int>(std::min<std::uint64_t>(value, 0x7FFFFFFF));
    }
    extensionsActive = false;
    const std::string all = reply_;
    std::size_t at = 0;
    while (at <= all.size()) {
        std::size_t end = all.find(';', at);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(at, end - at);
        at = end + 1;
        if (item.empty())
            continue;
        int state;
        std::string name;
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) {
            name = item.substr(0, eq);
            state = GDB_SUPPORT_YES;
        } else {
            const char last = item.back();
            if (last == '+')
                state = GDB_SUPPORT_YES;
            else if (last == '-')
                state = GDB_SUPPORT_NO;
            else if (last == '?')
                state = GDB_SUPPORT_UNKNOWN;
            else
                continue;
            name = item.substr(0, item.size() - 1);
        }
        for (const SupportName &s : kSupportNames)
            if (name == s.name)
                support[s.entry] = static_cast<std::uint8_t>(state);
        if (name == "multiprocess")
            multiprocess = state == GDB_SUPPORT_YES;
        else if (name == "QNonStop")
            remoteNonStop = state == GDB_SUPPORT_YES;
        else if (name == "ConditionalTracepoints")
            conditionalTracepoints = state == GDB_SUPPORT_YES;
        else if (name == "FastTracepoints")
            fastTracepoints = state == GDB_SUPPORT_YES;
        else if (name == "DisconnectedTracing")
            disconnectedTracing = state == GDB_SUPPORT_YES;
        else if (name == "qvxextensions")
            extensionsActive = true;
        else if (name == "VerdiReverseExtensions")
            reverseExtensions = true;
    }
    if (threadModel == 2)
        threadModel = extensionsActive || reverseExtensions ? 0 : 1;
    return 0;
}

void CGdbRemote::SetModes(bool wantNonStop, bool wantExtended) {
    extended = wantExtended;
    if (!connected)
        return;
    if (extended) {
        std::strcpy(text_, "!");
        SendCommand(text_, GDB_BUFFER_SIZE);
    }
    if (wantNonStop) {
        if (!remoteNonStop) {
            wantNonStop = false;
            GDB_ShowInfo("Non-stop mode requested, but remote does not support non-stop");
        } else if (!nonStop) {
            std::strcpy(text_, "QNonStop:1");
            SendCommand(text_, GDB_BUFFER_SIZE);
            if (std::strcmp(text_, "OK") != 0)
                GDB_ShowInfo("Remote refused setting non-stop mode");
        }
    } else if (nonStop && remoteNonStop) {
        std::strcpy(text_, "QNonStop:0");
        SendCommand(text_, GDB_BUFFER_SIZE);
        if (std::strcmp(text_, "OK") != 0) {
            char line[GDB_BUFFER_SIZE + 64];
            std::snprintf(line, sizeof line, "Remote refused setting all-stop mode with: %s", text_);
            GDB_ShowInfo(line);
        }
    }
    nonStop = wantNonStop;
}

void CGdbRemote::SetOptions(std::uint8_t options) {
    const int model = options & 3;
    if (model != 2 || threadModel == 2)
        threadModel = model;
    allThreadsBreak = (options & 0x10) != 0;
    SetModes((options & 8) != 0, (options & 4) != 0);
}

void CGdbRemote::SendPassSignals() {
    if (targetKind != 0 || support[GDB_PKT_QPASSSIGNALS] == GDB_SUPPORT_NO)
        return;
    std::string packet = "QPassSignals:";
    for (int s = 0; s < 256; ++s)
        if (!stopSignals[s] && !printSignals[s] && passSignals[s])
            packet += GDB_Hex(static_cast<unsigned>(s)) + ";";
    if (packet == lastPassSignals)
        return;
    char reply[11] = {};
    PutPacket(packet.data(), packet.size());
    if (GetPacket(reply, sizeof reply, false, false, 3) < 0)
        reply[0] = 0;
    if (support[GDB_PKT_QPASSSIGNALS] == GDB_SUPPORT_UNKNOWN)
        support[GDB_PKT_QPASSSIGNALS] = reply[0] ? GDB_SUPPORT_YES : GDB_SUPPORT_NO;
    lastPassSignals = packet;
}

void CGdbRemote::SetSignalHandling(int action, int signal) {
    if (signal < 0 || signal > 255)
        return;
    switch (action) {
    case 0:
        stopSignals[signal] = printSignals[signal] = 1;
        break;
    case 1:
    case 5:
        stopSignals[signal] = printSignals[signal] = 0;
        break;
    case 2:
        passSignals[signal] = 1;
        break;
    case 3:
        passSignals[signal] = 0;
        break;
    case 4:
        printSignals[signal] = 1;
        break;
    default:
        break;
    }
}

void CGdbRemote::Disconnect(bool detach) {
    if (dead)
        return;
    connected = false;
    currentProcess = -1;
    WriteRaw("+", 1);
    if (!multiprocess) {
        WriteRaw("\x03", 1);
        WriteRaw("+", 1);
    }
    // The target may have been running: the packets below must go out all the same.
    targetRunning = false;
    if (detach) {
        PutPacket("D", 1);
        WriteRaw("+", 1);
    } else {
        PutPacket("k", 1);
        dead = true;
    }
}

std::string CGdbRemote::ThreadIdText(long process, long thread) const {
    auto id = [](long v) { return v < 0 ? "-" + GDB_Hex(static_cast<std::uint64_t>(-v)) : GDB_Hex(v); };
    std::string text;
    if (multiprocess && (threadModel == 1 || attachProcess != 0))
        text = "p" + id(attachProcess != 0 ? attachProcess : process) + ".";
    return text + id(thread);
}

void CGdbRemote::ForgetSelection() {
    selectedG = selectedC = -1;
}

int CGdbRemote::ReadThreadList() {
    int count = 0;
    const char *request = "qfThreadInfo";
    threadBase = 1;
    while (count < 512) {
        std::strcpy(text_, request);
        SendCommand(text_, GDB_BUFFER_SIZE);
        if (text_[0] != 'm')
            break;
        const char *p = text_ + 1;
        while (*p && count < 512) {
            std::uint64_t id = 0;
            if (*p == 'p') {
                p = GDB_ParseHex(p + 1, &id);
                if (*p == '.')
                    ++p;
            }
            const char *end = GDB_ParseHex(p, &id);
            if (end == p)
                break;
            if (id > 0xFFFF)
                threadBase = -1;
            ++count;
            p = *end == ',' ? end + 1 : end;
        }
        request = "qsThreadInfo";
    }
    return count;
}

int CGdbRemote::QueryCurrentThread() {
    std::strcpy(text_, "qC");
    SendCommand(text_, GDB_BUFFER_SIZE);
    if (std::strncmp(text_, "QC", 2) != 0)
        return -1;
    const char *p = text_ + 2;
    std::uint64_t value = 0;
    if (*p == 'p') {
        p = GDB_ParseHex(p + 1, &value);
        currentProcess = static_cast<long>(value);
        if (*p == '.')
            ++p;
    }
    GDB_ParseHex(p, &value);
    currentThread = static_cast<long>(value);
    return 0;
}

std::string GDB_BaseName(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t blank = name.find(' ');
    return blank == std::string::npos ? name : name.substr(0, blank);
}

std::string CGdbRemote::ProcessName(long process) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/cmdline", process);
    std::string name = "unknown";
    if (FileOpen(path, false) >= 0) {
        std::uint8_t data[100] = {};
        const long n = FilePread(data, 99);
        if (n > 0) {
            data[n] = 0;
            name = GDB_BaseName(reinterpret_cast<const char *>(data));
        }
        FileClose();
    }
    return name;
}

int CGdbRemote::Connect(std::string *errorText, GdbConnectResult *result, int attachId, int *modelOut) {
    result->process = result->thread = -1;
    WriteRaw("+", 1);
    bool flushed = false;
    for (int i = 0; i < 10; ++i) {
        char junk[512];
        const long n = ReadBytes(junk, sizeof junk, 200);
        if (n <= 0) {
            flushed = true;
            break;
        }
        if (junk[0] == '$')
            WriteRaw("++++++++++", 10);
    }
    if (!flushed) {
        *errorText = "Cannot flush input buffer, Target continues to send data";
        return -1;
    }
    connected = true;
    QuerySupported();
    if (modelOut)
        *modelOut = threadModel;
    SetModes(nonStop, extended);

    std::strcpy(text_, "?");
    SendCommand(text_, GDB_BUFFER_SIZE);
    if (std::strcmp(text_, "ETT") == 0)
        return -1;
    bool skipToEnd = false;
    if (nonStop) {
        if (std::strcmp(text_, "OK") != 0) {
            GdbStopRecord record;
            ParseStopReply(text_, &record);
            result->process = record.process;
            result->thread = record.thread;
            if (extensionsActive || threadModel == 0) {
                currentProcess = 0;
            } else {
                const std::string name = ProcessName(record.process);
                if (errorText)
                    *errorText = name;
                AddProcess(record.process, record.thread, name, 0);
            }
            pendingStop = record;
            stopPending = true;
            DrainStops();
            result->stopped = false;
        } else {
            result->process = -1;
        }
        if (currentProcess < 0x10000) {
            const std::string select = "Hg" + (targetKind == 5 ? ThreadIdText(0, 0) : std::string("0"));
            std::snprintf(text_, sizeof text_, "%s", select.c_str());
            SendCommand(text_, GDB_BUFFER_SIZE);
        }
    } else if (text_[0] == 'S' || text_[0] == 'T') {
        GdbStopRecord record;
        ParseStopReply(text_, &record);
        long process = record.process, thread = record.thread;
        if (process == 0 && thread != 0)
            process = thread;
        if (thread >= 0x10000) {
            targetKind = 5;
            process = 0;
        }
        std::string name;
        if (extensionsActive || threadModel == 0)
            process = 0;
        else
            name = ProcessName(process);
        if (errorText)
            *errorText = name;
        AddProcess(process, thread, name, 0);
        result->process = process;
        result->thread = thread;
        result->stopped = true;
    } else if (text_[0] == 'W' || text_[0] == 'X') {
        if (extended) {
            result->process = -1;
            skipToEnd = true;
        } else {
            Log("Extended mode disabled!");
            *errorText = "the target is not running";
            return -1;
        }
    }
    if (!skipToEnd) {
        if (threadModel == 1)
            threadBase = 0;
        else
            ReadThreadList();
        std::strcpy(text_, "Hc-1");
        SendCommand(text_, GDB_BUFFER_SIZE);
        if (QueryCurrentThread() == 0) {
            result->thread = currentThread;
            if (result->process <= 0)
                result->process = currentProcess > 0 ? currentProcess : result->process;
        }
        if (attachId != 0) {
            std::snprintf(text_, sizeof text_, "vAttach;%x", attachId);
            SendCommand(text_, GDB_BUFFER_SIZE);
            attachProcess = attachId;
            currentProcess = attachId;
            currentThread = 0;
            if (currentProcess < 0x10000) {
                const std::string select = "Hg" + ThreadIdText(attachId, 0);
                std::snprintf(text_, sizeof text_, "%s", select.c_str());
                SendCommand(text_, GDB_BUFFER_SIZE);
            }
        }
        const std::uint8_t changed = 4;
        QueueEvent(&changed, 1);
        ReadTargetDescription();
    }
    const int kind = support[GDB_PKT_BS] == GDB_SUPPORT_YES || reverseExtensions ? 0x100 : 0;
    if (!extensionsActive && threadModel != 0)
        return targetKind | kind;
    multiprocess = true;
    ReadOsProcesses(nullptr, 0);
    targetKind = 4;
    return 4 | kind;
}

// ---- Registers ---------------------------------------------------------------------------------

int CGdbRemote::SelectForAccess(int threadIndex) {
    if (threadIndex == -1 || !(extensionsActive || threadModel == 0) || currentProcess >= 0x10000)
        return 0;
    const long thread = threadIndex + threadBase;
    if (thread == -1)
        return 0;
    const std::string packet = "Hg" + (multiprocess && (threadModel == 1 || attachProcess != 0)
                                           ? "p1." + GDB_Hex(static_cast<std::uint64_t>(thread))
                                           : GDB_Hex(static_cast<std::uint64_t>(thread)));
    std::snprintf(text_, sizeof text_, "%s", packet.c_str());
    SendCommand(text_, GDB_BUFFER_SIZE);
    selectedG = thread;
    return 0;
}

int CGdbRemote::ReadXfer(const char *object, const char *annex, std::string *out) {
    const int saved = readTimeout;
    const int buffer = std::min(packetSize - 1, GDB_BUFFER_SIZE);
    const int firstLength = buffer - 5;
    int pieceLength = firstLength;
    out->clear();
    bool first = true;
    char previous = 0;
    for (;;) {
        std::snprintf(text_, sizeof text_, "qXfer:%s:read:%s:%x,%x", object, annex,
                      static_cast<unsigned>(out->size()), static_cast<unsigned>(pieceLength));
        readTimeout = first ? kXferTimeout : saved;
        PutPacket(text_, std::strlen(text_));
        int n = GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3);
        readTimeout = saved;
        if (n > 0 && reply_[0] != 'l' && reply_[0] != 'm' && reply_[0] != 'E') {
            // Something else came first (a late reply); the answer is the next packet.
            if (previous == reply_[0])
                return -1;
            previous = reply_[0];
            n = GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3);
        }
        if (n <= 0 || (reply_[0] != 'l' && reply_[0] != 'm'))
            return -1;
        if (n == 1)
            return -1;
        std::vector<std::uint8_t> data(static_cast<std::size_t>(n));
        const long got =
            GDB_UnescapeBinary(reply_ + 1, static_cast<std::size_t>(n - 1), data.data(), data.size());
        if (got < 0)
            return -1;
        out->append(reinterpret_cast<const char *>(data.data()), static_cast<std::size_t>(got));
        if (reply_[0] == 'l')
            return 0;
        if (first)
            pieceLength = static_cast<int>(got) > 0 ? static_cast<int>(got) : firstLength;
        first = false;
    }
}

namespace {

// The quoted value after key inside tag, or empty when it has none.
bool QuotedAfter(const std::string &tag, const char *key, std::string *value) {
    std::size_t at = 0;
    if (key) {
        at = tag.find(key);
        if (at == std::string::npos)
            return false;
        at += std::strlen(key);
    }
    const std::size_t open = tag.find('"', at);
    if (open == std::string::npos)
        return false;
    const std::size_t close = tag.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    *value = tag.substr(open + 1, close - open - 1);
    return true;
}

} // namespace

void CGdbRemote::ParseRegisterTags(const std::string &document, int *nextNumber) {
    std::size_t at = 0;
    while (registers.size() < static_cast<std::size_t>(GDB_MAX_REGISTERS)) {
        at = document.find("<reg name", at);
        if (at == std::string::npos)
            return;
        std::size_t end = document.find('>', at);
        if (end == std::string::npos)
            end = document.size();
        const std::string tag = document.substr(at, std::min<std::size_t>(end - at, 126));
        at = end;
        GdbRegisterEntry entry;
        std::string value;
        if (!QuotedAfter(tag, nullptr, &value))
            return;
        entry.name = value.substr(0, 31);
        if (!QuotedAfter(tag, "bitsize", &value))
            return;
        entry.bits = std::atoi(value.c_str());
        entry.number = QuotedAfter(tag, "regnum", &value) ? std::atoi(value.c_str()) : *nextNumber;
        *nextNumber = entry.number + 1;
        registers.push_back(entry);
    }
}

int CGdbRemote::ReadTargetDescription() {
    if (descriptionRead)
        return 0;
    descriptionRead = true;
    registers.clear();
    std::string document;
    if (ReadXfer("features", "target.xml", &document) != 0)
        return -1;
    int next = 0;
    ParseRegisterTags(document, &next);
    const std::size_t target = document.find("<target");
    if (target != std::string::npos) {
        std::string body = document.substr(target);
        const std::size_t close = body.find("</target>");
        if (close != std::string::npos)
            body.resize(close);
        std::size_t at = 0;
        while ((at = body.find("href=", at)) != std::string::npos) {
            std::string name;
            at += 5;
            if (!QuotedAfter(body.substr(at), nullptr, &name))
                break;
            name = name.substr(0, 255);
            std::string included;
            if (ReadXfer("features", name.c_str(), &included) == 0)
                ParseRegisterTags(included, &next);
        }
    }
    std::stable_sort(
        registers.begin(), registers.end(),
        [](const GdbRegisterEntry &a, const GdbRegisterEntry &b) { return a.number < b.number; });
    int offset = 0;
    for (GdbRegisterEntry &r : registers) {
        r.offset = offset;
        offset += r.bits / 8;
    }
    return 0;
}

int CGdbRemote::QueryRegisterInfo(int index, std::string *name) {
    if (!registers.empty())
        return -2;
    std::snprintf(text_, sizeof text_, "qRegisterInfo%x", index);
    PutPacket(text_, std::strlen(text_));
    if (GetPacket(text_, GDB_BUFFER_SIZE, false, false, 3) <= 0 || text_[0] == 'E')
        return -2;
    const char *offset = std::strstr(text_, "offset:");
    if (std::strncmp(text_, "name:", 5) != 0 || !offset)
        return -1;
    const char *end = std::strchr(text_ + 5, ';');
    *name = end ? std::string(static_cast<const char *>(text_ + 5), end) : std::string(text_ + 5);
    return std::atoi(offset + 7);
}

int CGdbRemote::ReadAllRegisters(std::uint8_t *buffer, int size, int *length, int threadIndex) {
    SelectForAccess(threadIndex);
    std::memset(buffer, 0, static_cast<std::size_t>(std::min(std::max(*length, 0), size)));
    std::strcpy(reply_, "g");
    PutPacket("g", 1);
    GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3);
    for (;;) {
        if (IsErrorReply(reply_)) {
            if (!(threadModel == 1 && multiprocess && nonStop)) {
                currentProcess = currentThread = -1;
                ForgetSelection();
            }
            return -1;
        }
        if (GDB_HexDigit(reply_[0]) >= 0 || reply_[0] == 'x')
            break;
        Log("Bad register packet; fetching a new packet");
        if (GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3) < 0)
            return -1;
    }
    int n = 0;
    const char *p = reply_;
    while (n < size && (GDB_HexDigit(p[0]) >= 0 || p[0] == 'x')) {
        if (p[1] == 0) {
            Log("Warning: Remote reply is of odd length");
            break;
        }
        if (p[0] == 'x')
            buffer[n++] = 0;
        else
            buffer[n++] =
                static_cast<std::uint8_t>(GDB_HexDigit(p[0]) << 4 | std::max(0, GDB_HexDigit(p[1])));
        p += 2;
    }
    *length = n;
    return n;
}

namespace {

int MappedNumber(const std::vector<GdbRegisterEntry> &list, int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < list.size() &&
        list[static_cast<std::size_t>(index)].number >= 0)
        return list[static_cast<std::size_t>(index)].number;
    return index;
}

} // namespace

int CGdbRemote::ReadRegisterFromAll(int index, std::uint8_t *buffer, int length, int threadIndex) {
    std::uint8_t all[GDB_BUFFER_SIZE];
    int got = static_cast<int>(sizeof all);
    if (ReadAllRegisters(all, static_cast<int>(sizeof all), &got, threadIndex) < 0)
        return -1;
    const int offset = index >= 0 && static_cast<std::size_t>(index) < registers.size()
                           ? registers[static_cast<std::size_t>(index)].offset
                           : index * length;
    if (offset < 0 || offset + length > got)
        return -1;
    std::memcpy(buffer, all + offset, static_cast<std::size_t>(length));
    return 0;
}

int CGdbRemote::ReadRegister(int index, std::uint8_t *buffer, int length, int threadIndex) {
    // Servers that refuse `p` (QEMU does without a target description) still answer `g`.
    if (support[GDB_PKT_P_READ] == GDB_SUPPORT_NO)
        return ReadRegisterFromAll(index, buffer, length, threadIndex);
    SelectForAccess(threadIndex);
    std::snprintf(text_, sizeof text_, "p%x", MappedNumber(registers, index));
    SendCommand(text_, GDB_BUFFER_SIZE);
    const int ok = PacketOk(text_, GDB_PKT_P_READ);
    if (ok == 2)
        return ReadRegisterFromAll(index, buffer, length, threadIndex);
    if (ok != 1 || text_[0] == 'x')
        return -1;
    std::uint8_t bytes[GDB_BUFFER_SIZE / 2];
    const std::size_t n = GDB_HexToBytes(text_, bytes, sizeof bytes);
    if (!littleEndian) {
        if (n > 16)
            return -1;
        std::reverse(bytes, bytes + n);
    }
    std::memcpy(buffer, bytes, std::min<std::size_t>(n, static_cast<std::size_t>(length)));
    return 0;
}

int CGdbRemote::WriteRegister(int index, const std::uint8_t *buffer, int length, int threadIndex) {
    SelectForAccess(threadIndex);
    std::vector<std::uint8_t> value(buffer, buffer + length);
    if (!littleEndian)
        std::reverse(value.begin(), value.end());
    const std::string hex = GDB_HexBytes(value.data(), value.size());
    if (support[GDB_PKT_P_WRITE] != GDB_SUPPORT_NO) {
        std::snprintf(text_, sizeof text_, "P%x=%s", MappedNumber(registers, index), hex.c_str());
        SendCommand(text_, GDB_BUFFER_SIZE);
        if (PacketOk(text_, GDB_PKT_P_WRITE) == 1)
            return 0;
        if (support[GDB_PKT_P_WRITE] != GDB_SUPPORT_NO)
            return -1;
    }
    std::strcpy(text_, "g");
    SendCommand(text_, GDB_BUFFER_SIZE);
    if (IsErrorReply(text_))
        return -1;
    std::string all = text_;
    const std::size_t offset =
        2 * static_cast<std::size_t>(index >= 0 && static_cast<std::size_t>(index) < registers.size()
                                         ? registers[static_cast<std::size_t>(index)].offset
                                         : index * length);
    if (offset + hex.size() >= all.size())
        return -1;
    all.replace(offset, hex.size(), hex);
    std::snprintf(text_, sizeof text_, "G%.*s", 4093, all.c_str());
    SendCommand(text_, GDB_BUFFER_SIZE);
    if (!IsErrorReply(text_) && text_[0] != 'O')
        GetPacket(text_, GDB_BUFFER_SIZE, false, false, 3);
    return IsErrorReply(text_) ? -1 : 0;
}

// ---- Memory ------------------------------------------------------------------------------------

long CGdbRemote::ReadMemory(std::uint32_t address, std::uint8_t *buffer, std::uint32_t length,
                            int threadIndex) {
    SelectForAccess(threadIndex);
    const std::uint32_t piece = static_cast<std::uint32_t>(std::min(packetSize - 6, GDB_MAX_PACKET_DATA) / 2);
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint32_t n = std::min(piece, length - done);
        std::snprintf(text_, sizeof text_, "m%x,%x", address + done, n);
        reply_[0] = 0;
        PutPacket(text_, std::strlen(text_));
        int got = GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3);
        if (got < 0 && readTimeout > 10000)
            got = GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3);
        if (got < 0)
            return IsTimeoutReply(reply_) ? -2 : -1;
        if (IsErrorReply(reply_) || reply_[0] == 0)
            return reply_[0] && reply_[1] == 'T' ? -2 : -1;
        const std::size_t bytes = GDB_HexToBytes(reply_, buffer + done, length - done);
        if (bytes == 0)
            return -1;
        done += static_cast<std::uint32_t>(bytes);
    }
    return static_cast<long>(length);
}

namespace {

int HexDigits(std::uint32_t value) {
    return static_cast<int>(GDB_Hex(value).size());
}

// The piece one packet carries: at most limit bytes; a longer-than-32-byte piece that does not end
// the request is cut at a 16-byte boundary so that the next one starts aligned.
std::uint32_t AlignedPiece(std::uint32_t address, std::uint32_t length, std::uint32_t limit) {
    std::uint32_t n = std::min(length, limit);
    if (n > 32 && n < length) {
        const std::uint32_t end = (address + n) & ~15u;
        if (end > address)
            n = end - address;
    }
    return n;
}

} // namespace

long CGdbRemote::WriteMemory(std::uint32_t address, const std::uint8_t *buffer, std::uint32_t length,
                             int threadIndex) {
    SelectForAccess(threadIndex);
    if (support[GDB_PKT_X] != GDB_SUPPORT_NO) {
        std::snprintf(text_, sizeof text_, "X%x,0:", address);
        SendCommand(text_, GDB_BUFFER_SIZE);
        Log(text_[0] ? "binary downloading suppported by target"
                     : "binary downloading NOT suppported by target");
        support[GDB_PKT_X] = GDB_SUPPORT_NO;
    }
    const int room = (std::min(packetSize - 6, GDB_MAX_PACKET_DATA) - HexDigits(address) - 7) / 2;
    if (room <= 0)
        return -1;
    const std::uint32_t n = AlignedPiece(address, length, static_cast<std::uint32_t>(room));
    const std::string packet = "M" + GDB_Hex(address) + "," + GDB_Hex(n) + ":" + GDB_HexBytes(buffer, n);
    if (packet.size() > static_cast<std::size_t>(GDB_MAX_PACKET_DATA))
        return -1;
    std::snprintf(text_, sizeof text_, "%s", packet.c_str());
    SendCommand(text_, GDB_BUFFER_SIZE);
    if (text_[0] == 'E')
        return text_[1] == 'T' ? -2 : -1;
    return static_cast<long>(n);
}

bool CGdbRemote::PhysicalAvailable(bool write) const {
    return extensionsActive ||
           support[write ? GDB_PKT_OWN_MEMORY_WRITE : GDB_PKT_OWN_MEMORY_READ] == GDB_SUPPORT_YES;
}

long CGdbRemote::ReadPhysical(std::uint32_t address, std::uint32_t access, std::uint8_t *buffer,
                              std::uint32_t length, int threadIndex) {
    if (!(access & 0x40000000u) || !PhysicalAvailable(false))
        return -1;
    SelectForAccess(threadIndex);
    const std::uint32_t piece = static_cast<std::uint32_t>(std::min(packetSize - 6, GDB_MAX_PACKET_DATA) / 2);
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint32_t n = std::min(piece, length - done);
        if (support[GDB_PKT_OWN_MEMORY_READ] == GDB_SUPPORT_YES)
            std::snprintf(text_, sizeof text_, "qquorvex.memory:a,%x,%x", address + done, n);
        else
            std::snprintf(text_, sizeof text_, "ma:%x,%x", address + done, n);
        const std::string request = text_;
        SendCommand(text_, GDB_BUFFER_SIZE);
        if (text_[0] == 0 && memoryFormat == 0) {
            memoryFormat = 2;
            std::snprintf(text_, sizeof text_, "%s", request.c_str());
            SendCommand(text_, GDB_BUFFER_SIZE);
        }
        if (IsErrorReply(text_) || text_[0] == 0)
            return text_[0] && text_[1] == 'T' ? -2 : -1;
        if (memoryFormat == 0)
            memoryFormat = 1;
        const std::size_t bytes = GDB_HexToBytes(text_, buffer + done, length - done);
        if (bytes == 0)
            return -1;
        done += static_cast<std::uint32_t>(bytes);
    }
    return static_cast<long>(length);
}

long CGdbRemote::WritePhysical(std::uint32_t address, std::uint32_t access, const std::uint8_t *buffer,
                               std::uint32_t length, int threadIndex) {
    if (!(access & 0x40000000u) || !PhysicalAvailable(true))
        return -1;
    SelectForAccess(threadIndex);
    if (support[GDB_PKT_X] != GDB_SUPPORT_NO) {
        std::snprintf(text_, sizeof text_, "X%x,0:", address);
        SendCommand(text_, GDB_BUFFER_SIZE);
        Log(text_[0] ? "binary downloading suppported by target"
                     : "binary downloading NOT suppported by target");
        support[GDB_PKT_X] = GDB_SUPPORT_NO;
    }
    const bool longForm = support[GDB_PKT_OWN_MEMORY_WRITE] == GDB_SUPPORT_YES;
    const int room =
        (std::min(packetSize - 1, GDB_MAX_PACKET_DATA) - (longForm ? 17 : 2) - HexDigits(address) - 7) / 2;
    if (room <= 0)
        return -1;
    const std::uint32_t n = AlignedPiece(address, length, static_cast<std::uint32_t>(room));
    const std::string data = GDB_HexBytes(buffer, n);
    const std::string packet = longForm
                                   ? "Qquorvex.memory:a," + GDB_Hex(address) + "," + GDB_Hex(n) + "," + data
                                   : "Ma:" + GDB_Hex(address) + "," + GDB_Hex(n) + ":" + data;
    if (packet.size() > static_cast<std::size_t>(GDB_MAX_PACKET_DATA))
        return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::snprintf(text_, sizeof text_, "%s", packet.c_str());
        SendCommand(text_, GDB_BUFFER_SIZE);
        if (text_[0] == 'E')
            return text_[1] == 'T' ? -2 : -1;
        if (text_[0] == 0 && memoryFormat == 0) {
            memoryFormat = 2;
            continue;
        }
        break;
    }
    return static_cast<long>(n);
}

// ---- Breakpoints -------------------------------------------------------------------------------

int CGdbRemote::InsertSoftwareBreakpoint(std::uint32_t address, std::uint8_t *saved,
                                         const std::uint8_t *instruction, int length, long thread) {
    (void)thread;
    const int n = length == 0 ? 4 : length;
    if (ReadMemory(address, saved, static_cast<std::uint32_t>(std::min(n, 4)), -1) < 0)
        return -1;
    if (support[GDB_PKT_Z0] != GDB_SUPPORT_NO) {
        std::snprintf(text_, sizeof text_, "Z0,%x,%d", address, n);
        SendCommand(text_, GDB_BUFFER_SIZE);
        const int ok = PacketOk(text_, GDB_PKT_Z0);
        if (ok == 1)
            return 0;
        if (ok == 0)
            return -1;
    }
    return WriteMemory(address, instruction, static_cast<std::uint32_t>(n), -1) == n ? 0 : -1;
}

int CGdbRemote::RemoveSoftwareBreakpoint(std::uint32_t address, const std::uint8_t *saved, int length,
                                         long thread) {
    (void)thread;
    const int n = length == 0 ? 4 : length;
    if (support[GDB_PKT_Z0] != GDB_SUPPORT_NO) {
        std::snprintf(text_, sizeof text_, "z0,%x,%d", address, n);
        SendCommand(text_, GDB_BUFFER_SIZE);
        if (PacketOk(text_, GDB_PKT_Z0) == 1)
            return 0;
    }
    return WriteMemory(address, saved, static_cast<std::uint32_t>(std::min(n, 4)), -1) >= 0 ? 0 : -1;
}

bool CGdbRemote::BreakpointApplies(const GdbBreakpointEntry &entry, long process, long thread,
                                   bool forInsert) const {
    bool processMatch = false;
    if (thread == -1) {
        processMatch = entry.thread == 0;
        for (const GdbThreadEntry &t : threads)
            if (t.thread == entry.thread && t.process == process)
                processMatch = true;
    }
    if (entry.thread == thread || processMatch)
        return true;
    if (!forInsert && entry.thread == process)
        return true;
    if (threadModel == 1 && processMatch == allThreadsBreak)
        return true;
    if (!multiprocess && thread == -1)
        return true;
    if (forInsert && entry.thread == 0)
        return true;
    return process == 0;
}

int CGdbRemote::InsertBreakpoints(long process, long thread, int count, const GdbBreakpointEntry *entries) {
    breakpoints.assign(entries, entries + count);
    int set = 0;
    for (std::size_t i = 0; i < breakpoints.size(); ++i) {
        GdbBreakpointEntry &e = breakpoints[i];
        if (!BreakpointApplies(e, process, thread, true))
            continue;
        bool shared = false;
        for (std::size_t j = 0; j < i; ++j)
            if (breakpoints[j].address == e.address) {
                std::memcpy(e.saved, breakpoints[j].saved, sizeof e.saved);
                shared = true;
                break;
            }
        const long previous = selectedG;
        const bool switchThread = process != currentProcess && process > 0;
        if (switchThread)
            SelectThread(process, e.thread, true);
        if (!shared) {
            if (InsertSoftwareBreakpoint(e.address, e.saved, e.instruction, e.length, e.thread) != 0) {
                if (switchThread)
                    SelectThread(currentProcess, previous, true);
                continue;
            }
        }
        if (switchThread)
            SelectThread(currentProcess, previous, true);
        ++set;
    }
    breakpointsSet += set;
    return set;
}

int CGdbRemote::RemoveBreakpoints(long process, long thread) {
    // Every state poll of a stopped target comes here: nothing to take out twice.
    if (breakpointsSet == 0)
        return 0;
    int removed = 0;
    std::vector<std::uint32_t> done;
    for (const GdbBreakpointEntry &e : breakpoints) {
        if (!BreakpointApplies(e, process, thread, false))
            continue;
        // Entries at one address share a single insertion.
        if (std::find(done.begin(), done.end(), e.address) == done.end()) {
            RemoveSoftwareBreakpoint(e.address, e.saved, e.length, e.thread);
            done.push_back(e.address);
        }
        ++removed;
    }
    breakpointsSet = std::max(0, breakpointsSet - removed);
    return removed;
}

// ---- Run control -------------------------------------------------------------------------------

int CGdbRemote::ParseStopReply(const char *text, GdbStopRecord *record) {
    *record = GdbStopRecord{};
    std::uint64_t value = 0;
    switch (text[0]) {
    case 'S':
    case 'T': {
        if (GDB_HexDigit(text[1]) < 0 || GDB_HexDigit(text[2]) < 0)
            return -1;
        record->kind = GDB_STOP_SIGNAL;
        record->signal = static_cast<std::uint8_t>(GDB_HexDigit(text[1]) << 4 | GDB_HexDigit(text[2]));
        if (text[0] == 'S')
            return 0;
        const char *p = text + 3;
        while (*p) {
            const char *colon = std::strchr(p, ':');
            const char *semi = std::strchr(p, ';');
            if (!colon || (semi && semi < colon)) {
                if (!semi)
                    break;
                if (std::strncmp(p, "library", 7) == 0)
                    record->libraryChanged = true;
                p = semi + 1;
                continue;
            }
            const std::string name(p, colon);
            const char *v = colon + 1;
            const char *end = semi ? semi : v + std::strlen(v);
            std::uint64_t number = 0;
            const char *after = GDB_ParseHex(p, &number);
            if (after == colon) {
                if (static_cast<int>(number) == pcRegister) {
                    std::uint64_t pc = 0;
                    for (int i = 0; i < registerSize && v[2 * i] && v[2 * i + 1]; ++i) {
                        const int b = std::max(0, GDB_HexDigit(v[2 * i])) << 4 |
                                      std::max(0, GDB_HexDigit(v[2 * i + 1]));
                        pc |= static_cast<std::uint64_t>(b)
                              << (littleEndian ? 8 * i : 8 * (registerSize - 1 - i));
                    }
                    record->pc = static_cast<std::int64_t>(pc);
                }
            } else if (name == "thread") {
                if (*v == 'p') {
                    const char *q = GDB_ParseHex(v + 1, &value);
                    record->process = static_cast<long>(value);
                    if (*q == '.')
                        ++q;
                    GDB_ParseHex(q, &value);
                    record->thread = static_cast<long>(value);
                } else {
                    record->process = currentProcess > 0 ? currentProcess : 0;
                    GDB_ParseHex(v, &value);
                    record->thread = static_cast<long>(value);
                }
            } else if (name == "core") {
                GDB_ParseHex(v, &value);
                record->core = static_cast<int>(value);
            } else if (name == "library") {
                record->libraryChanged = true;
            }
            p = *end ? end + 1 : end;
        }
        return 0;
    }
    case 'W':
    case 'X': {
        const char *p = GDB_ParseHex(text + 1, &value);
        if (p == text + 1)
            return -1;
        record->kind = text[0] == 'W' ? GDB_STOP_EXITED : GDB_STOP_TERMINATED;
        record->signal = static_cast<std::uint8_t>(value);
        record->process = currentProcess;
        record->thread = currentProcess;
        if (*p == ';') {
            if (std::strncmp(p + 1, "process:", 8) != 0)
                return -1;
            GDB_ParseHex(p + 9, &value);
            record->process = record->thread = static_cast<long>(value);
        } else if (*p) {
            return -1;
        }
        return 0;
    }
    default:
        return -1;
    }
}

int CGdbRemote::SelectThread(long process, long thread, bool forG) {
    if (currentProcess >= 0x10000)
        return 0;
    if (forG && thread == -1)
        return 0;
    std::string packet = forG ? "Hg" : "Hc";
    if (process == -1)
        packet += "-1";
    else if (process != 0)
        packet += ThreadIdText(process, thread);
    else if (targetKind == 5)
        packet += ThreadIdText(0, 0);
    else
        packet += "0";
    std::snprintf(text_, sizeof text_, "%s", packet.c_str());
    SendCommand(text_, GDB_BUFFER_SIZE);
    (forG ? selectedG : selectedC) = thread;
    return text_[0] == 'O' || text_[1] == 'K' ? 0 : -1;
}

void CGdbRemote::UpdateThreads(long process, long thread, bool resumed, bool remove) {
    auto matches = [&](const GdbThreadEntry &t) {
        if (thread != -1 && t.thread == thread)
            return true;
        return (thread == -1 || !nonStop || process == 0) && t.process == process;
    };
    const bool wholeProcess = thread == -1;
    if (remove) {
        std::erase_if(threads, matches);
        if (wholeProcess)
            std::erase_if(processes, [&](const GdbProcessEntry &p) { return p.process == process; });
        return;
    }
    const bool affectsCurrent = thread == currentThread || (wholeProcess && process == currentProcess) ||
                                (!nonStop && process == currentProcess);
    bool matched = false;
    for (GdbThreadEntry &t : threads) {
        if (!matches(t))
            continue;
        matched = true;
        if (resumed) {
            if (t.stopped)
                ++runningCount;
            t.stopped = false;
        } else {
            if (!t.stopped)
                --runningCount;
            t.stopped = true;
        }
    }
    if (resumed) {
        if (affectsCurrent)
            running = true;
        return;
    }
    if (!matched) {
        if (threads.size() < 1024)
            threads.push_back({process, thread, true});
        else
            GDB_ShowInfo("Too many stopped threads");
    }
    if (affectsCurrent)
        running = false;
    if (runningCount < 0)
        runningCount = 0;
}

void CGdbRemote::QueueEvent(const std::uint8_t *bytes, int length) {
    if (events.size() >= 200) {
        GDB_ShowInfo("Too many queued events");
        return;
    }
    events.emplace_back(bytes, bytes + std::min(length, 128));
    eventsPending |= 1;
}

int CGdbRemote::CollectEvents(std::uint8_t *out, int room) {
    int n = 0;
    for (const std::vector<std::uint8_t> &e : events) {
        if (n + 1 + static_cast<int>(e.size()) > room)
            break;
        out[n++] = static_cast<std::uint8_t>(e.size());
        std::memcpy(out + n, e.data(), e.size());
        n += static_cast<int>(e.size());
    }
    events.clear();
    eventsPending = 0;
    return n;
}

void CGdbRemote::AddProcess(long process, long thread, const std::string &name, int flag) {
    currentProcess = process;
    currentThread = thread;
    if ((!extensionsActive && threadModel != 0) || process != 0) {
        const std::string base = GDB_BaseName(name).substr(0, 32);
        std::uint8_t event[18 + 33] = {1};
        for (int i = 0; i < 4; ++i) {
            event[1 + i] = static_cast<std::uint8_t>(static_cast<unsigned long>(thread) >> (8 * i));
            event[5 + i] = static_cast<std::uint8_t>(static_cast<unsigned long>(process) >> (8 * i));
        }
        std::memcpy(event + 17, base.c_str(), base.size() + 1);
        QueueEvent(event, static_cast<int>(18 + base.size()));
        bool known = false;
        for (GdbProcessEntry &p : processes)
            if (p.process == process) {
                p.name = name.substr(0, 100);
                p.flag = flag;
                known = true;
            }
        if (!known)
            processes.push_back({process, name.substr(0, 100), flag});
    } else {
        processes.push_back({});
    }
    threads.push_back({process, thread, flag == 0});
    UpdateThreads(process, thread, flag == 1, false);
}

int CGdbRemote::Resume(long process, long thread) {
    SendPassSignals();
    if (support[GDB_PKT_VCONT] == GDB_SUPPORT_UNKNOWN) {
        std::strcpy(text_, "vCont?");
        SendCommand(text_, GDB_BUFFER_SIZE);
        bool c = false, C = false, s = false, S = false;
        if (std::strncmp(text_, "vCont", 5) == 0) {
            for (const char *p = text_ + 5; *p; ++p) {
                if (*p != ';')
                    continue;
                c |= p[1] == 'c';
                C |= p[1] == 'C';
                s |= p[1] == 's';
                S |= p[1] == 'S';
                vContStop |= p[1] == 't';
            }
        }
        support[GDB_PKT_VCONT] = c && C && s && S ? GDB_SUPPORT_YES : GDB_SUPPORT_NO;
    }
    int sent;
    if (support[GDB_PKT_VCONT] == GDB_SUPPORT_YES) {
        std::string packet = "vCont;c";
        if (process > 0)
            packet += ":" + ThreadIdText(process, thread);
        sent = PutPacket(packet.data(), packet.size());
        if (nonStop) {
            GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3);
            if (std::strcmp(reply_, "OK") != 0)
                GDB_ShowInfo("Unexpected vCont reply in non-stop mode");
        }
    } else {
        sent = PutPacket("c", 1);
    }
    if (sent < 0)
        return -1;
    if (!nonStop)
        targetRunning = true;
    UpdateThreads(process, thread, true, false);
    running = true;
    if (thread != currentThread && threadModel == 1) {
        const std::uint8_t changed = 4;
        QueueEvent(&changed, 1);
    }
    return 0;
}

int CGdbRemote::RunToAddress(long process, long thread, std::uint32_t address,
                             const std::uint8_t *instruction, int length) {
    std::uint8_t saved[4] = {};
    if (InsertSoftwareBreakpoint(address, saved, instruction, length, thread) != 0)
        return -1;
    if (Resume(process, thread) != 0) {
        RemoveSoftwareBreakpoint(address, saved, length, thread);
        return -1;
    }
    tempPending = true;
    tempProcess = process;
    tempAddress = address;
    tempLength = length;
    std::memcpy(tempSaved, saved, sizeof saved);
    return 0;
}

int CGdbRemote::Stop(long process, long thread) {
    (void)process;
    if (!nonStop) {
        Log("Sending packet: stop(0x3)");
        return WriteRaw("\x03", 1) == 0 ? 0 : -1;
    }
    if (!vContStop) {
        GDB_ShowInfo("Remote server does not support stopping threads");
        return -1;
    }
    std::string packet = "vCont;t";
    if (process > 0 && thread != -1 && process != thread)
        packet += ":" + ThreadIdText(process, thread);
    std::snprintf(text_, sizeof text_, "%s", packet.c_str());
    SendCommand(text_, GDB_BUFFER_SIZE);
    if (std::strcmp(text_, "OK") != 0) {
        GDB_ShowInfo("Stopping failed");
        return -1;
    }
    return 0;
}

void CGdbRemote::WaitAllStop(GdbPollState *state) {
    const int length = GetPacket(reply_, GDB_BUFFER_SIZE, true, false, 1);
    if (length < 0)
        return;
    char line[GDB_BUFFER_SIZE + 64];
    switch (reply_[0]) {
    case 'E':
        std::snprintf(line, sizeof line, "Remote failure reply: %s", reply_);
        GDB_ShowInfo(line);
        return;
    case 'F':
        return;
    case 'O':
        ShowConsoleOutput(reply_ + 1);
        return;
    case 'S':
    case 'T':
    case 'W':
    case 'X':
        break;
    default:
        std::snprintf(line, sizeof line, "Invalid remote reply: %s", reply_);
        GDB_ShowInfo(line);
        return;
    }
    GdbStopRecord record;
    if (ParseStopReply(reply_, &record) != 0) {
        std::snprintf(line, sizeof line, "Invalid remote reply: %s", reply_);
        GDB_ShowInfo(line);
        return;
    }
    state->signal = record.signal;
    if (targetKind == 5 && record.process < 0)
        record.process = 0;
    targetRunning = false;
    if (record.kind == GDB_STOP_EXITED || record.kind == GDB_STOP_TERMINATED) {
        state->running = false;
        state->exited = true;
        UpdateThreads(record.process, -1, false, true);
        running = false;
        GDB_ShowInfo("Process terminated");
        return;
    }
    if (printSignals[record.signal]) {
        std::snprintf(line, sizeof line, "Program received signal 0x%x", record.signal);
        GDB_ShowInfo(line);
    }
    const bool counts = threadModel == 1 ? record.thread != -1 : record.thread >= threadBase;
    if (counts && record.thread != 0)
        currentThread = record.thread;
    ForgetSelection();
    if (record.process > 0)
        currentProcess = record.process;
    UpdateThreads(currentProcess, currentThread, false, false);
    RemoveBreakpoints(currentProcess, -1);
    state->running = false;
    running = false;
    if (tempPending) {
        RemoveSoftwareBreakpoint(tempAddress, tempSaved, tempLength, -1);
        tempPending = false;
    }
}

void CGdbRemote::PollStop(GdbPollState *state, long *process, long *thread) {
    if (currentProcess == -1)
        running = true;
    state->running = running;
    state->exited = dead;
    if ((runningCount > 0 || running || nonStop) && (targetKind != 4 || running)) {
        if (nonStop)
            WaitNonStop(state);
        else
            WaitAllStop(state);
    } else
        state->running = running;
    *process = currentProcess;
    *thread = currentThread;
    if (!state->running && targetKind != 3)
        RemoveBreakpoints(currentProcess, currentThread);
    state->events = eventsPending;
    eventsPending = 0;
}

int CGdbRemote::MonitorCommand(const char *text) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || 2 * length + 10 >= static_cast<std::size_t>(GDB_BUFFER_SIZE))
        return -1;
    const std::string packet = "qRcmd," + GDB_HexBytes(reinterpret_cast<const std::uint8_t *>(text), length);
    PutPacket(packet.data(), packet.size());
    for (;;) {
        if (GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3) < 0 || reply_[0] == 0 || IsErrorReply(reply_))
            return -1;
        if (reply_[0] == 'O' && std::strcmp(reply_, "OK") != 0) {
            ShowConsoleOutput(reply_ + 1);
            continue;
        }
        return 0;
    }
}

// ---- Remote files ------------------------------------------------------------------------------

namespace {

// "F result[,errno][;attachment]": the result, or false when malformed; *attachment points after
// the ';' (null without one).
bool ParseFileReply(const char *reply, long *result, const char **attachment) {
    if (reply[0] != 'F')
        return false;
    const char *p = reply + 1;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::uint64_t value = 0;
    const char *end = GDB_ParseHex(p, &value);
    if (end == p)
        return false;
    *result = negative ? -static_cast<long>(value) : static_cast<long>(value);
    if (*end == ',') {
        end = GDB_ParseHex(end + 1, &value);
    }
    *attachment = *end == ';' ? end + 1 : nullptr;
    return *end == 0 || *end == ';';
}

} // namespace

int CGdbRemote::FileOpen(const char *name, bool write) {
    if (support[GDB_PKT_VFILE_OPEN] == GDB_SUPPORT_NO)
        return -1;
    const std::string packet =
        "vFile:open:" + GDB_HexBytes(reinterpret_cast<const std::uint8_t *>(name), std::strlen(name)) +
        (write ? ",601,777" : ",0,0");
    if (packet.size() > static_cast<std::size_t>(GDB_MAX_PACKET_DATA))
        return -1;
    std::snprintf(text_, sizeof text_, "%s", packet.c_str());
    SendCommand(text_, GDB_BUFFER_SIZE);
    long result = -1;
    const char *attachment = nullptr;
    if (PacketOk(text_, GDB_PKT_VFILE_OPEN) != 1 || !ParseFileReply(text_, &result, &attachment) ||
        result < 0)
        return -1;
    fileDescriptor = static_cast<int>(result);
    fileOffset = 0;
    return fileDescriptor;
}

long CGdbRemote::FilePread(std::uint8_t *buffer, int count) {
    if (support[GDB_PKT_VFILE_PREAD] == GDB_SUPPORT_NO || fileDescriptor < 0)
        return -1;
    std::snprintf(text_, sizeof text_, "vFile:pread:%x,%x,%x", fileDescriptor, count, fileOffset);
    PutPacket(text_, std::strlen(text_));
    int n = GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3);
    if (n < 0)
        n = GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3);
    if (n < 0)
        return -1;
    long result = -1;
    const char *attachment = nullptr;
    if (PacketOk(reply_, GDB_PKT_VFILE_PREAD) != 1 || !ParseFileReply(reply_, &result, &attachment) ||
        result < 0 || !attachment)
        return -1;
    const long got = GDB_UnescapeBinary(attachment, static_cast<std::size_t>(reply_ + n - attachment), buffer,
                                        static_cast<std::size_t>(count));
    if (got > 0)
        fileOffset += static_cast<std::uint32_t>(got);
    return got;
}

int CGdbRemote::FileClose() {
    if (support[GDB_PKT_VFILE_OPEN] == GDB_SUPPORT_NO || fileDescriptor < 0)
        return -1;
    std::snprintf(text_, sizeof text_, "vFile:close:%x", fileDescriptor);
    SendCommand(text_, GDB_BUFFER_SIZE);
    fileDescriptor = -1;
    long result = -1;
    const char *attachment = nullptr;
    return PacketOk(text_, GDB_PKT_VFILE_CLOSE) == 1 && ParseFileReply(text_, &result, &attachment) &&
                   result >= 0
               ? 0
               : -1;
}

long CGdbRemote::FilePwrite(const std::uint8_t *data, int count) {
    if (support[GDB_PKT_VFILE_PWRITE] == GDB_SUPPORT_NO || fileDescriptor < 0 || count < 0)
        return -1;
    count = std::min(count, 256);
    const std::string head =
        "vFile:pwrite:" + GDB_Hex(static_cast<unsigned>(fileDescriptor)) + "," + GDB_Hex(fileOffset) + ",";
    char escaped[2 * 256];
    std::size_t consumed = 0;
    const std::size_t room = std::min<std::size_t>(sizeof escaped, GDB_MAX_PACKET_DATA - head.size());
    const std::size_t n = GDB_EscapeBinary(data, static_cast<std::size_t>(count), escaped, room, &consumed);
    const std::string packet = head + std::string(escaped, n);
    PutPacket(packet.data(), packet.size());
    if (GetPacket(reply_, GDB_BUFFER_SIZE, false, false, 3) < 0)
        return -1;
    long result = -1;
    const char *attachment = nullptr;
    if (PacketOk(reply_, GDB_PKT_VFILE_PWRITE) != 1 || !ParseFileReply(reply_, &result, &attachment) ||
        result < 0)
        return -1;
    fileOffset += static_cast<std::uint32_t>(result);
    return result;
}

int CGdbRemote::FileUnlink(const char *name) {
    if (support[GDB_PKT_VFILE_UNLINK] == GDB_SUPPORT_NO)
        return -1;
    const std::string packet =
        "vFile:unlink:" + GDB_HexBytes(reinterpret_cast<const std::uint8_t *>(name), std::strlen(name));
    if (packet.size() > static_cast<std::size_t>(GDB_MAX_PACKET_DATA))
        return -1;
    std::snprintf(text_, sizeof text_, "%s", packet.c_str());
    SendCommand(text_, GDB_BUFFER_SIZE);
    long result = -1;
    const char *attachment = nullptr;
    return PacketOk(text_, GDB_PKT_VFILE_UNLINK) == 1 && ParseFileReply(text_, &result, &attachment) &&
                   result >= 0
               ? 0
               : -1;
}

// ---- Processes ---------------------------------------------------------------------------------

namespace {

void ProcessGoneEvent(CGdbRemote &r, long process) {
    std::uint8_t event[9] = {5};
    for (int i = 0; i < 4; ++i)
        event[5 + i] = static_cast<std::uint8_t>(static_cast<unsigned long>(process) >> (8 * i));
    r.QueueEvent(event, sizeof event);
}

} // namespace

int CGdbRemote::Kill(long process) {
    std::snprintf(text_, sizeof text_, "vKill;%lx", static_cast<unsigned long>(process));
    SendCommand(text_, GDB_BUFFER_SIZE);
    const int ok = PacketOk(text_, GDB_PKT_VKILL);
    if (ok == 1) {
        ProcessGoneEvent(*this, process);
        UpdateThreads(process, -1, false, true);
        if (process == currentProcess)
            currentProcess = currentThread = -1;
        return 0;
    }
    if (ok == 0) {
        GDB_ShowInfo("cannot kill process");
        return 1;
    }
    return support[GDB_PKT_VKILL] == GDB_SUPPORT_NO ? -1 : 1;
}

int CGdbRemote::DetachProcess(long process) {
    const bool known = std::any_of(processes.begin(), processes.end(),
                                   [process](const GdbProcessEntry &p) { return p.process == process; });
    if (!known)
        return -1;
    if (extended && multiprocess)
        std::snprintf(text_, sizeof text_, "D;%lx", static_cast<unsigned long>(process));
    else
        std::strcpy(text_, "D");
    SendCommand(text_, GDB_BUFFER_SIZE);
    if (std::strcmp(text_, "OK") != 0)
        return -1;
    UpdateThreads(process, -1, false, true);
    if (process == currentProcess) {
        currentProcess = currentThread = -1;
        const std::uint8_t changed = 4;
        QueueEvent(&changed, 1);
    }
    return 0;
}

int CGdbRemote::SelectProcess(long process, long thread) {
    if ((process == 0 && targetKind != 5) || (process == currentProcess && thread == currentThread))
        return 0;
    const bool known = std::any_of(processes.begin(), processes.end(),
                                   [process](const GdbProcessEntry &p) { return p.process == process; });
    if (!known) {
        GDB_ShowInfo("cannot select process");
        return -1;
    }
    if (targetKind != 5 && SelectThread(process, thread, false) != 0)
        return -1;
    if (SelectThread(process, thread, true) != 0)
        return -1;
    const std::uint8_t changed = 4;
    QueueEvent(&changed, 1);
    currentProcess = process;
    currentThread = thread;
    running = true;
    for (const GdbThreadEntry &t : threads)
        if (t.thread == thread || (!nonStop && t.process == process))
            running = !t.stopped;
    return 0;
}

int CGdbRemote::Attach(long process, std::string *name) {
    if (support[GDB_PKT_VATTACH] == GDB_SUPPORT_NO)
        return -1;
    std::snprintf(text_, sizeof text_, "vAttach;%lx", static_cast<unsigned long>(process));
    SendCommand(text_, GDB_BUFFER_SIZE);
    if (PacketOk(text_, GDB_PKT_VATTACH) != 1)
        return -1;
    GdbStopRecord record;
    const bool stopped = std::strcmp(text_, "OK") != 0;
    if (stopped && ParseStopReply(text_, &record) != 0)
        return -1;
    running = true;
    const std::string command = ProcessName(process);
    if (name)
        *name = command;
    AddProcess(process, stopped && record.thread ? record.thread : process, command, stopped ? 0 : 1);
    if (stopped)
        UpdateThreads(process, currentThread, false, false);
    descriptionRead = false;
    ReadTargetDescription();
    return 0;
}

int CGdbRemote::RunProgram(const char *text, std::string *baseName) {
    if (support[GDB_PKT_VRUN] == GDB_SUPPORT_NO)
        return -1;
    if (5 + 2 * std::strlen(text) > 4094) {
        GDB_ShowInfo("Remote file name too long for run packet");
        return -1;
    }
    std::string packet = "vRun";
    std::string program;
    const std::string all = text;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t start = all.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        std::size_t end = all.find(' ', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string word = all.substr(start, end - start);
        if (program.empty())
            program = word;
        packet += ";" + GDB_HexBytes(reinterpret_cast<const std::uint8_t *>(word.data()), word.size());
        at = end;
    }
    if (program.empty())
        packet += ";";
    std::snprintf(text_, sizeof text_, "%s", packet.c_str());
    SendCommand(text_, GDB_BUFFER_SIZE);
    if (PacketOk(text_, GDB_PKT_VRUN) != 1)
        return -1;
    GdbStopRecord record;
    if (ParseStopReply(text_, &record) != 0 || record.kind != GDB_STOP_SIGNAL)
        return 0;
    const long process = record.process ? record.process : record.thread;
    const std::string base = GDB_BaseName(program);
    if (baseName)
        *baseName = base;
    AddProcess(process, record.thread, base, 0);
    descriptionRead = false;
    ReadTargetDescription();
    return 0;
}

// ---- Non-stop stops ----------------------------------------------------------------------------

void CGdbRemote::DrainStops() {
    if (!stopPending)
        return;
    std::vector<GdbStopRecord> fresh = {pendingStop};
    stopPending = false;
    for (int guard = 0; guard < 1024; ++guard) {
        std::strcpy(text_, "vStopped");
        SendCommand(text_, GDB_BUFFER_SIZE);
        if (std::strcmp(text_, "OK") == 0 || IsTimeoutReply(text_) || text_[0] == 0)
            break;
        GdbStopRecord record;
        if (ParseStopReply(text_, &record) == 0 && record.kind != GDB_STOP_NONE)
            fresh.push_back(record);
    }
    for (const GdbStopRecord &r : fresh) {
        stopQueue.push_back(r);
        if (r.kind == GDB_STOP_SIGNAL) {
            RemoveBreakpoints(r.process, r.thread);
            UpdateThreads(r.process, r.thread, false, false);
        }
    }
}

void CGdbRemote::WaitNonStop(GdbPollState *state) {
    const int saved = readTimeout;
    readTimeout = 0;
    const int length = GetPacket(reply_, GDB_BUFFER_SIZE, false, true, 1);
    readTimeout = saved;
    if (length >= 0) {
        if (reply_[0] == 'E')
            return;
        if (reply_[0] == 'O') {
            ShowConsoleOutput(reply_ + 1);
        } else {
            char line[GDB_BUFFER_SIZE + 64];
            std::snprintf(line, sizeof line, "Invalid remote reply: %s", reply_);
            GDB_ShowInfo(line);
        }
    }
    DrainStops();
    std::vector<GdbStopRecord> queue;
    queue.swap(stopQueue);
    for (GdbStopRecord &r : queue) {
        if (r.kind == GDB_STOP_EXITED || r.kind == GDB_STOP_TERMINATED) {
            const long process = r.process == 0 ? currentProcess : r.process;
            ProcessGoneEvent(*this, process);
            if (process == currentProcess)
                running = true;
            currentProcess = -1;
            state->running = false;
            state->signal = r.signal;
            UpdateThreads(process, -1, false, true);
            continue;
        }
        if (r.kind != GDB_STOP_SIGNAL)
            continue;
        const bool known = std::any_of(processes.begin(), processes.end(),
                                       [&r](const GdbProcessEntry &p) { return p.process == r.process; });
        if (!known) {
            const long current = currentProcess, thread = currentThread;
            AddProcess(r.process, r.thread, ProcessName(r.process), 0);
            currentProcess = current;
            currentThread = thread;
        }
        UpdateThreads(r.process, r.thread, false, false);
        state->running = false;
        state->signal = r.signal;
        if (r.thread == currentThread)
            running = false;
        const std::uint8_t changed = 4;
        QueueEvent(&changed, 1);
        if (tempPending) {
            RemoveSoftwareBreakpoint(tempAddress, tempSaved, tempLength, -1);
            tempPending = false;
        }
    }
}

int CGdbRemote::DumpPcHistory() {
    if (running)
        return -1;
    std::vector<char> buffer(static_cast<std::size_t>(std::max(packetSize, 16)));
    const int size = static_cast<int>(buffer.size());
    PutPacket("Qxtci=client pchistory dump", 27);
    GetPacket(buffer.data(), size, false, false, 100);
    const char *last = std::strstr(buffer.data(), "last ");
    if (!last) {
        GDB_ShowInfo(
            IsTimeoutReply(buffer.data())
                ? "Timout when reading pc history: no response received from remote server"
                : "Unexpected response received from remote server: unable to read number of PC samples");
        return -1;
    }
    const long long samples = std::atoll(last + 5);
    long long shown = 0;
    std::uint64_t value = 0;
    int digits = 0;
    bool inNumber = false;
    auto show = [&] {
        char line[64];
        std::snprintf(line, sizeof line, "%8lld :0x%08x", ++shown, static_cast<unsigned>(value));
        GDB_ShowInfo(line);
        inNumber = false;
    };
    // The sample count itself is no sample: scanning starts behind it.
    const char *p = last + 5;
    for (int replies = 0; replies < 100000 && shown < samples; ++replies) {
        for (; *p && shown < samples; ++p) {
            const int d = GDB_HexDigit(*p);
            if (inNumber && d >= 0 && digits < 8) {
                value = value << 4 | static_cast<std::uint64_t>(d);
                ++digits;
                continue;
            }
            if (inNumber)
                show();
            if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
                inNumber = true;
                value = 0;
                digits = 0;
                ++p;
            }
        }
        // A number cut at the end of a reply continues in the next one.
        PutPacket("Qxtco", 5);
        if (GetPacket(buffer.data(), size, false, false, 100) < 0 || std::strcmp(buffer.data(), "OK") == 0)
            break;
        p = buffer.data();
        // A reply that starts a new number ends the one left open.
        if (inNumber && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && shown < samples)
            show();
    }
    if (inNumber && shown < samples)
        show();
    return 0;
}
