#include "emu/core/runstate.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"

// PLACEHOLDER: the rw helper replaces every body in this file with the real writes.

int EMU_WriteMemoryEx(int core, const ParAddress &address, std::uint32_t length, int width,
                      const std::uint8_t *data, std::uint32_t flags) {
    std::uint32_t total = 0;
    ParAddress at = address;
    while (total < length) {
        std::uint32_t n = length - total;
        EmuMessage *request = EMU_PrepareWriteRequest(core, at, &n, width, data + total, flags);
        const int result = EMU_CompleteWriteRequest(request);
        if (result != 1)
            return result;
        total += n;
        at.address += n;
    }
    return 1;
}
int EMU_WriteMemory(int core, const ParAddress &address, std::uint32_t length, int width,
                    const std::uint8_t *data) {
    return EMU_WriteMemoryEx(core, address, length, width, data, 0);
}
int EMU_WriteMemoryVerify(int core, const ParAddress &address, std::uint32_t length, int width,
                          const std::uint8_t *data, std::uint32_t flags, int) {
    return EMU_WriteMemoryEx(core, address, length, width, data, flags);
}
namespace {
int WriteValue(const ParAddress &address, std::uint64_t value, int size) {
    std::uint8_t bytes[8];
    const bool little = EMU_IsLittleEndian();
    for (int i = 0; i < size; ++i)
        bytes[little ? i : size - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    return EMU_WriteMemory(-1, address, static_cast<std::uint32_t>(size), size, bytes);
}
} // namespace
int EMU_WriteByte(const ParAddress &address, const std::uint8_t *value) {
    return WriteValue(address, *value, 1);
}
int EMU_WriteWord(const ParAddress &address, const std::uint16_t *value) {
    return WriteValue(address, *value, 2);
}
int EMU_WriteLong(const ParAddress &address, const std::uint32_t *value) {
    return WriteValue(address, *value, 4);
}
int EMU_WriteQuad(const ParAddress &address, const std::uint64_t *value) {
    return WriteValue(address, *value, 8);
}
