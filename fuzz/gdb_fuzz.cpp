// The GDB remote serial protocol stream as a client sends it: packets, checksums, the break byte
// and the noise between them, framed as the GDB port frames what it receives.
#include <cstring>
#include <vector>

#include "fuzz/fuzztarget.h"
#include "host/drivers/port.h"

namespace {

bool Hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

QVX_FUZZ_TARGET(gdb) {
    if (size < 1)
        return;
    // The first byte sets a small buffer now and then, so that overlong packets are reached.
    const int capacity = data[0] & 1 ? 1 + data[0] / 2 : 4095;
    std::vector<char> buffer(static_cast<std::size_t>(capacity));
    PortGdbFramer framer{buffer.data(), capacity};
    for (std::size_t i = 1; i < size; ++i) {
        const int result = PORT_GdbFrameByte(framer, static_cast<char>(data[i]));
        if (framer.length < 0 || framer.length > capacity)
            __builtin_trap();
        if (result == PORT_GDB_BREAK && (framer.length != 1 || buffer[0] != 0x03))
            __builtin_trap();
        if (result == PORT_GDB_PACKET) {
            const int n = framer.length;
            if (n < 4 || buffer[0] != '$' || buffer[n - 3] != '#' || !Hex(buffer[n - 2]) ||
                !Hex(buffer[n - 1]))
                __builtin_trap();
            framer.length = 0;
        }
    }
}
