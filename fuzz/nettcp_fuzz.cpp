// The framed NETTCP message stream as a client sends it, read through a local socket pair.
#include "fuzz/fuzztarget.h"
#include "host/drivers/tcpip.h"
#include "host/os/sockets.h"

QVX_FUZZ_TARGET(nettcp) {
    int ends[2];
    if (OS_SocketPair(ends) != 0)
        return;
    NetStream stream;
    // The socket buffer holds more than the longest input the fuzzer makes, so the write never blocks.
    if (NET_StreamInit(stream, ends[0]) != 0 || OS_SocketSetNonBlocking(ends[1]) != 0) {
        OS_SocketClose(ends[0]);
        OS_SocketClose(ends[1]);
        return;
    }
    long sent = size ? OS_SocketSend(ends[1], data, size) : 0;
    OS_SocketClose(ends[1]);
    NetMessage message;
    // Every message, then the close; a reader that never reaches either hangs the target.
    std::size_t messages = 0;
    for (;;) {
        int rc = NET_StreamReceive(stream, message, 0);
        if (rc == NET_STREAM_MESSAGE) {
            if (message.length > NET_STREAM_MAX_PAYLOAD)
                __builtin_trap();
            NET_StreamTake(message);
            if (++messages > static_cast<std::size_t>(sent) + 1)
                __builtin_trap();
            continue;
        }
        if (rc < 0)
            break;
    }
    OS_SocketClose(stream.socket);
}
