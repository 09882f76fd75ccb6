#include <cstring>

#include "emu/core/runstate.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/target/valuebuffer.h"

// PLACEHOLDER: the rw helper replaces every body in this file with the real reads.

int EMU_ReadMemoryBlocks(int core, const ParAddress &address, std::uint32_t length, int width,
                         std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                         std::uint32_t *done) {
    std::uint32_t total = 0;
    ParAddress at = address;
    while (total < length) {
        std::uint32_t n = length - total;
        EmuMessage *request = EMU_PrepareReadRequest(core, at, &n, width, flags);
        std::uint32_t got = 0;
        const int result = EMU_CompleteReadRequest(core, at, n, width, request, buffer + total,
                                                   status ? status + total : nullptr, flags, &got);
        total += got;
        if (result != 1) {
            if (done)
                *done = total;
            return result;
        }
        at.address += n;
    }
    if (done)
        *done = total;
    return 1;
}

int EMU_ReadMemory(int core, const ParAddress &address, std::uint32_t length, int width,
                   std::uint8_t *buffer) {
    return EMU_ReadMemoryBlocks(core, address, length, width, buffer, nullptr, 0, nullptr);
}
int EMU_ReadMemoryData(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer) {
    return EMU_ReadMemoryBlocks(core, address, length, 0, buffer, nullptr, EMU_MAF_CACHE, nullptr);
}
int EMU_ReadMemoryEx(int core, const ParAddress &address, std::uint32_t length, int width,
                     std::uint8_t *buffer, std::uint32_t flags) {
    return EMU_ReadMemoryBlocks(core, address, length, width, buffer, nullptr, flags, nullptr);
}
int EMU_ReadMemoryWithStatus(int core, const ParAddress &address, std::uint32_t length, int width,
                             std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags) {
    return EMU_ReadMemoryBlocks(core, address, length, width, buffer, status, flags, nullptr);
}
int EMU_ReadMemoryAligned(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                          std::uint8_t *status, std::uint32_t flags) {
    return EMU_ReadMemoryBlocks(core, address, length, 0, buffer, status, flags, nullptr);
}

int EMU_ReadValue(int size, const ParAddress &address, std::uint64_t *value, std::uint32_t flags) {
    std::uint8_t bytes[8] = {};
    *value = 0;
    const int result = EMU_ReadMemoryEx(-1, address, static_cast<std::uint32_t>(size), size, bytes,
                                        flags & ~(EMU_MAF_LITTLE | EMU_MAF_BIG));
    if (result != 1)
        return result;
    const bool little = (flags & EMU_MAF_LITTLE) ? true
                        : (flags & EMU_MAF_BIG)  ? false
                                                 : EMU_IsLittleEndian();
    for (int i = 0; i < size; ++i)
        *value |= static_cast<std::uint64_t>(bytes[little ? i : size - 1 - i]) << (8 * i);
    return 1;
}
int EMU_ReadByte(const ParAddress &address, std::uint8_t *value) {
    std::uint64_t v = 0;
    const int r = EMU_ReadValue(1, address, &v, EMU_MAF_CACHE);
    *value = static_cast<std::uint8_t>(v);
    return r;
}
int EMU_ReadWord(const ParAddress &address, std::uint16_t *value) {
    std::uint64_t v = 0;
    const int r = EMU_ReadValue(2, address, &v, EMU_MAF_CACHE);
    *value = static_cast<std::uint16_t>(v);
    return r;
}
int EMU_ReadLong(const ParAddress &address, std::uint32_t *value) {
    return EMU_ReadLongEx(address, value, EMU_MAF_CACHE);
}
int EMU_ReadLongEx(const ParAddress &address, std::uint32_t *value, std::uint32_t flags) {
    std::uint64_t v = 0;
    const int r = EMU_ReadValue(4, address, &v, flags);
    *value = static_cast<std::uint32_t>(v);
    return r;
}
int EMU_ReadQuad(const ParAddress &address, std::uint64_t *value) {
    return EMU_ReadValue(8, address, value, EMU_MAF_CACHE);
}
int EMU_ReadOcta(const ParAddress &address, std::uint8_t *value16, int *valueLength, std::uint32_t) {
    std::memset(value16, 0, 16);
    const int r = EMU_ReadMemory(-1, address, 16, 16, value16);
    *valueLength = r == 1 ? 16 : 8;
    return r;
}
