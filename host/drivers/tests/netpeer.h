// Test peers for the network drivers: plain sockets and their own encoding of the wire formats,
// independent of the drivers' encoders.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/os/sockets.h"

namespace netpeer {

inline void PutLe32(std::vector<std::uint8_t> &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint32_t Le32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// One stream message: {length, kind, payload, zero padding to 8}.
inline std::vector<std::uint8_t> Frame(std::uint32_t kind, const std::vector<std::uint8_t> &payload,
                                       std::uint32_t claimedLength = UINT32_MAX) {
    std::vector<std::uint8_t> out;
    PutLe32(out, claimedLength == UINT32_MAX ? static_cast<std::uint32_t>(payload.size()) : claimedLength);
    PutLe32(out, kind);
    out.insert(out.end(), payload.begin(), payload.end());
    while (out.size() % 8)
        out.push_back(0);
    return out;
}

// A blocking client or server socket on the loopback address.
struct Peer {
    int fd = -1;
    Peer() = default;
    explicit Peer(int f) : fd(f) {}
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    Peer(Peer &&o) noexcept : fd(o.fd) { o.fd = -1; }
    Peer &operator=(Peer &&o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Peer() { OS_SocketClose(fd); }

    static Peer Connect(int port, int family = 4) {
        Peer p(OS_SocketCreate(family, true));
        OsSockAddr a = OS_Ipv4Address(0x7F000001, port);
        if (family == 6) {
            std::uint8_t loop[16] = {};
            loop[15] = 1;
            a = OS_Ipv6Address(loop, port);
        }
        if (OS_SocketConnect(p.fd, a) != 0) {
            OS_SocketClose(p.fd);
            p.fd = -1;
        }
        return p;
    }
    // A listener on 127.0.0.1 with an ephemeral port.
    static Peer Listen(int *port) {
        Peer p(OS_SocketCreate(4, true));
        OS_SocketBind(p.fd, OS_Ipv4Address(0x7F000001, 0));
        OS_SocketListen(p.fd, 16);
        *port = OS_SocketLocalPort(p.fd);
        return p;
    }
    bool Send(const std::vector<std::uint8_t> &bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            long n = OS_SocketSend(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Exactly n bytes within the time limit; fewer when the peer closed or time ran out.
    std::vector<std::uint8_t> Read(std::size_t n, int timeoutMs = 2000) const {
        std::vector<std::uint8_t> out(n);
        std::size_t done = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (done < n && std::chrono::steady_clock::now() < end) {
            if (OS_SocketWaitReadable(fd, 20000) <= 0)
                continue;
            long got = OS_SocketReceive(fd, out.data() + done, n - done);
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        out.resize(done);
        return out;
    }
    // One stream message: kind and payload; kind -1 when none came.
    std::pair<std::int32_t, std::vector<std::uint8_t>> ReadFrame(int timeoutMs = 2000) const {
        std::vector<std::uint8_t> head = Read(8, timeoutMs);
        if (head.size() < 8)
            return {-1, {}};
        std::uint32_t length = Le32(head.data());
        std::vector<std::uint8_t> body = Read(((length + 15) & ~7u) - 8, timeoutMs);
        body.resize(length);
        return {static_cast<std::int32_t>(Le32(head.data() + 4)), body};
    }
    // True when the other side closed the connection within the time.
    bool SeesClose(int timeoutMs = 2000) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::uint8_t b[256];
        while (std::chrono::steady_clock::now() < end) {
            if (OS_SocketWaitReadable(fd, 20000) <= 0)
                continue;
            long n = OS_SocketReceive(fd, b, sizeof b);
            if (n == 0 || n == -1)
                return true;
        }
        return false;
    }
};

inline std::vector<std::uint8_t> Bytes(const std::string &text) {
    return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed = 1) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((i * 131 + seed * 7) >> 1);
    return out;
}

} // namespace netpeer
