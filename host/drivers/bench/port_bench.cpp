// Round trips through a remote-control port on loopback: the host sends a message to its client
// and receives the client's answer, the client echoing with its own packet encoder.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/drivers/port.h"
#include "host/drivertable.h"
#include "host/os/sockets.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
const std::uint8_t kMagic[8] = {'Q', 'U', 'O', 'R', 'V', 'E', 'X', 0};

std::vector<std::uint8_t> Control(std::uint8_t type, unsigned sequence, std::uint16_t clientPort) {
    std::vector<std::uint8_t> b(1024, 0); // the connect packet proposes the packet length
    b[0] = type;
    b[1] = 1;
    b[2] = static_cast<std::uint8_t>(sequence);
    b[3] = static_cast<std::uint8_t>(sequence >> 8);
    if (type == 0x03) {
        b[4] = b[6] = static_cast<std::uint8_t>(clientPort);
        b[5] = b[7] = static_cast<std::uint8_t>(clientPort >> 8);
    } else {
        b.resize(16);
    }
    std::memcpy(&b[8], kMagic, 8);
    return b;
}

struct Request {
    std::vector<std::uint8_t> bytes;
    Request(int code, const void *payload, std::size_t n) : bytes(3 + n) {
        HOST_PutU16(bytes.data(), static_cast<std::uint16_t>(n + 1));
        bytes[2] = static_cast<std::uint8_t>(code);
        if (n)
            std::memcpy(&bytes[3], payload, n);
    }
};

void BM_RemoteControlRoundTrip(benchmark::State &state) {
    PORT_Reset();
    HOST_ResetDriverTable();
    int probe = OS_SocketCreate(4, false);
    OS_SocketBind(probe, OS_Ipv4Address(kLoopback, 0));
    int wire = OS_SocketLocalPort(probe);
    OS_SocketClose(probe);

    std::vector<std::uint8_t> reply(HOST_DRIVER_BLOCK_BYTES);
    HostWord port = 0;
    for (const std::string &line : {std::string("PROTOCOL=UDP"), "PORT=" + std::to_string(wire)}) {
        Request r(PORTREQ_ConfigLine, line.c_str(), line.size() + 1);
        PORT_Driver(r.bytes.data(), reply.data(), &port);
    }
    Request start(PORTREQ_Start, nullptr, 0);
    PORT_Driver(start.bytes.data(), reply.data(), &port);
    PORT_StartRemoteControl(0);

    int client = OS_SocketCreate(4, false);
    OS_SocketBind(client, OS_Ipv4Address(kLoopback, 0));
    auto clientPort = static_cast<std::uint16_t>(OS_SocketLocalPort(client));
    OsSockAddr host = OS_Ipv4Address(kLoopback, wire);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        std::vector<std::uint8_t> buffer(20000);
        auto send = [&](const std::vector<std::uint8_t> &b) {
            OS_SocketSendTo(client, b.data(), b.size(), host);
        };
        auto receive = [&]() -> long {
            if (OS_SocketWaitReadable(client, 100000) != 1)
                return 0;
            return OS_SocketReceiveFrom(client, buffer.data(), buffer.size(), nullptr);
        };
        send(Control(0x03, 0, clientPort));
        while (receive() <= 0 && !stop) {
        }
        send(Control(0x02, 1, clientPort));
        while (receive() <= 0 && !stop) {
        }
        send(Control(0x22, 0, clientPort));
        unsigned sequence = 1;
        while (!stop) {
            long n = receive();
            if (n < 5 || buffer[0] != 0x01)
                continue;
            // Echo the chunk as a request data packet, more-follows kept.
            buffer[0] = 0x11;
            buffer[2] = static_cast<std::uint8_t>(sequence);
            buffer[3] = static_cast<std::uint8_t>(sequence >> 8);
            ++sequence;
            OS_SocketSendTo(client, buffer.data(), static_cast<std::size_t>(n), host);
        }
    });
    std::vector<std::uint8_t> poll = {1, 0, 0x21};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!PORT_Connected(0) && std::chrono::steady_clock::now() < end)
        PORT_Poll(0, poll.data());

    std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x5A);
    Request send(PORTREQ_Send, message.data(), message.size());
    Request receive(PORTREQ_Receive, nullptr, 0);
    for (auto _ : state) {
        PORT_Driver(send.bytes.data(), reply.data(), &port);
        PORT_Driver(receive.bytes.data(), reply.data(), &port);
        if (HOST_GetU16(reply.data()) != message.size()) {
            state.SkipWithError("round trip lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    stop = true;
    peer.join();
    OS_SocketClose(client);
    PORT_Reset();
}
BENCHMARK(BM_RemoteControlRoundTrip)->Arg(16)->Arg(1000)->UseRealTime();

} // namespace
