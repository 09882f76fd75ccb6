// NetStream throughput on loopback: one side sends messages of the given payload size, the other
// receives them through its stream.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/drivers/tcpip.h"

namespace {

void BM_NetStreamThroughput(benchmark::State &state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    int listener = -1;
    if (NET_ListenOn(&listener, 0, nullptr, NET_LISTEN_DUAL) != 0) {
        state.SkipWithError(NET_LastErrorText());
        return;
    }
    int clientSocket = -1;
    if (NET_Connect(&clientSocket, "ipv4?127.0.0.1", NET_LocalPort(listener)) != 0) {
        state.SkipWithError(NET_LastErrorText());
        NET_Release(listener);
        return;
    }
    NetStream server, client;
    NET_StreamInit(server, -1);
    NET_Accept(server, listener);
    NET_StreamInit(client, clientSocket);

    constexpr int kBatch = 64;
    std::vector<std::uint8_t> payload(size, 0x5A);
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        std::thread sender([&] {
            for (int i = 0; i < kBatch; ++i)
                if (NET_StreamSend(client, 1, payload.data(), size) != 0)
                    failed = true;
        });
        for (int received = 0; received < kBatch && !failed;) {
            NetMessage m;
            int rc = NET_StreamReceive(server, m, 1000000);
            if (rc < 0) {
                failed = true;
                break;
            }
            if (rc == NET_STREAM_MESSAGE) {
                benchmark::DoNotOptimize(m.payload[0]);
                NET_StreamTake(m);
                ++received;
            }
        }
        sender.join();
        if (failed) {
            state.SkipWithError("stream failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBatch *
                            static_cast<std::int64_t>(NET_StreamWireSize(size)));
    NET_Release(server.socket);
    NET_Release(client.socket);
    NET_Release(listener);
}
BENCHMARK(BM_NetStreamThroughput)->Arg(64)->Arg(1024)->Arg(16632)->UseRealTime();

} // namespace
