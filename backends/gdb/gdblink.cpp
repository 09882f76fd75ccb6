#include "backends/gdb/gdblink.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/gdb/gdbremote.h"
#include "host/os/serial.h"
#include "host/os/sockconnect.h"
#include "host/os/sockets.h"
#include "host/zrtl/resetreg.h"

namespace {

GdbLinkState g_link;

void ResetLink() {
    GDB_CloseLink();
    g_link = GdbLinkState{};
}

constexpr int kConnectPolls = 30;
constexpr std::int64_t kPollMicroseconds = 500000;

void CopyText(char *device, std::size_t room, const char *text) {
    if (room > 0)
        std::snprintf(device, room, "%s", text);
}

// Waits for the pending connect to finish; 0 when it did.
int WaitConnected(int socket) {
    for (int i = 0; i <= kConnectPolls; ++i) {
        const int rc = OS_SocketWaitWritable(socket, kPollMicroseconds);
        if (rc < 0)
            return -1;
        if (rc > 0)
            return i < kConnectPolls ? 0 : -1;
    }
    return -1;
}

} // namespace

bool GDB_ApplySerialModes(const char *text, OsSerialSettings *settings) {
    std::string all = text;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t start = all.find_first_not_of(" \t", at);
        if (start == std::string::npos)
            break;
        std::size_t end = all.find_first_of(" \t", start);
        if (end == std::string::npos)
            end = all.size();
        at = end;
        std::string item = all.substr(start, end - start);
        for (char &c : item)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos || eq + 1 >= item.size())
            return false;
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        const bool on = value == "on", off = value == "off";
        if (key == "baud") {
            char *stop = nullptr;
            const unsigned long baud = std::strtoul(value.c_str(), &stop, 10);
            if (*stop || baud == 0)
                return false;
            settings->baud = static_cast<std::uint32_t>(baud);
        } else if (key == "parity") {
            static const char kParities[] = "neosm";
            const char *p = value.size() == 1 ? std::strchr(kParities, value[0]) : nullptr;
            if (!p)
                return false;
            settings->parity = static_cast<int>(p - kParities);
        } else if (key == "data") {
            if (value.size() != 1 || value[0] < '5' || value[0] > '8')
                return false;
            settings->byteSize = value[0] - '0';
        } else if (key == "stop") {
            if (value != "1" && value != "1.5" && value != "2")
                return false;
            settings->stopBits = value == "1" ? 1 : 2;
        } else if (key == "dtr") {
            if (!on && !off && value != "hs")
                return false;
            settings->dtrOn = !off;
        } else if (key == "rts") {
            if (!on && !off && value != "hs" && value != "tg")
                return false;
            settings->rtsCts = value == "hs";
            settings->rtsOn = !off;
        } else if (key == "xon") {
            if (!on && !off)
                return false;
            settings->xonXoff = on;
        } else if (key == "octs") {
            if (!on && !off)
                return false;
            settings->rtsCts = on;
        } else if (key != "to" && key != "odsr" && key != "idsr") {
            return false;
        }
    }
    return true;
}

QVX_REGISTER_RESET(ResetLink, QVX_RESET_SUBSYSTEM)

GdbLinkState &GDB_Link() {
    return g_link;
}

int GDB_OpenSocket(const char *device) {
    bool stream = true;
    if (std::strncmp(device, "udp:", 4) == 0) {
        stream = false;
        device += 4;
    } else if (std::strncmp(device, "tcp:", 4) == 0) {
        device += 4;
    }
    const char *colon = std::strchr(device, ':');
    if (!colon)
        return -1;
    std::string host(device, static_cast<std::size_t>(std::min<long>(colon - device, 99)));
    char *end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || port <= 0 || port > 65535)
        return -1;
    char line[160];
    std::snprintf(line, sizeof line, "connection to %s over port %i", host.c_str(), static_cast<int>(port));
    GDB_ShowInfo(line);
    if (host.empty())
        host = "localhost";
    OsSockAddr address;
    if (OS_Resolve(host.c_str(), 4, static_cast<int>(port), &address) != 0)
        return -1;
    const int s = OS_SocketCreate(4, stream);
    if (s < 0)
        return -1;
    OS_SocketSetNonBlocking(s);
    if (OS_SocketConnect(s, address) != 0 && OS_SocketErrorKind() != OS_SOCKERR_INPROGRESS) {
        OS_SocketClose(s);
        return -1;
    }
    if (WaitConnected(s) != 0 || OS_SocketPendingError(s) != 0) {
        OS_SocketClose(s);
        return -1;
    }
    OS_SocketSetBlocking(s);
    if (stream)
        OS_SocketSetOption(s, OS_SOCKOPT_NODELAY, 1);
    return s;
}

int GDB_OpenComPort(char *device, std::size_t room, int previous) {
    if (previous != -1)
        OS_SerialClose(previous);
    std::string text = device;
    const std::size_t split = text.find_first_of(" \t");
    const std::string port = text.substr(0, split);
    std::string modes = split == std::string::npos ? "" : text.substr(split);
    modes.erase(0, modes.find_first_not_of(" \t") == std::string::npos ? modes.size()
                                                                       : modes.find_first_not_of(" \t"));
    // The defaults come first so that the user's own options override them.
    OsSerialSettings settings;
    settings.baud = 38400;
    if (!GDB_ApplySerialModes(("baud=38400 parity=N data=8 stop=1 dtr=on rts=on " + modes).c_str(),
                              &settings)) {
        CopyText(device, room, "Cannot set communication parameters");
        return -1;
    }
    const int fd = OS_SerialOpen(port.c_str(), settings);
    if (fd < 0) {
        CopyText(device, room, "Cannot open communication port");
        return -1;
    }
    return fd;
}

void GDB_CloseLink() {
    if (g_link.socket > 0)
        OS_SocketClose(g_link.socket);
    else if (g_link.serial >= 0)
        OS_SerialClose(g_link.serial);
    g_link.socket = g_link.serial = -1;
}

bool GDB_OpenLink(char *device, std::size_t room) {
    if (std::strchr(device, ':')) {
        const int s = GDB_OpenSocket(device);
        if (s < 0) {
            CopyText(device, room, "Cannot establish ethernet connection");
            return false;
        }
        g_link.socket = s;
        g_link.serial = -1;
        g_link.datagram = std::strncmp(device, "udp:", 4) == 0;
        return true;
    }
    if (char *marker = std::strstr(device, "KGDB")) {
        *marker = 0;
        g_link.kgdb = true;
    }
    const int fd = GDB_OpenComPort(device, room, g_link.serial);
    g_link.serial = -1;
    if (fd < 0)
        return false;
    g_link.socket = 0;
    g_link.serial = fd;
    return true;
}
