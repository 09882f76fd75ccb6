#include "emu/target/pipeline.h"

#include <algorithm>
#include <cstring>

#include "emu/core/corestate.h"

// PLACEHOLDER: the pipe helper replaces every body in this file with the real pipeline.
namespace {
std::int64_t g_roundTrip = 0;
}

void EMU_SetAccessParameters(EmuMessage *request, const ParAddress &address, std::uint32_t length, int width,
                             std::uint32_t flags) {
    request->SetU32(16, static_cast<std::uint32_t>(address.address));
    request->SetU32(20, address.access);
    request->SetU32(24, length);
    request->SetU32(28, static_cast<std::uint32_t>(width & 0xFF) | (flags & 0xFFFFFF) << 8);
    request->SetU32(32, 0);
    request->SetU32(36, address.attribute);
    request->SetU32(40, 0);
}

void EMU_CopyAccessData(std::uint8_t *destination, const std::uint8_t *source, std::uint32_t length,
                        int width, std::uint32_t flags) {
    if ((flags & EMU_MAF_SWAP) && (width == 2 || width == 4)) {
        std::uint32_t i = 0;
        for (; i + static_cast<std::uint32_t>(width) <= length; i += static_cast<std::uint32_t>(width))
            for (int k = 0; k < width; ++k)
                destination[i + static_cast<std::uint32_t>(k)] =
                    source[i + static_cast<std::uint32_t>(width - 1 - k)];
        std::memcpy(destination + i, source + i, length - i);
        return;
    }
    std::memmove(destination, source, length);
}

EmuMessage *EMU_SendReadRequest(int core, const ParAddress &physical, std::uint32_t length, int width,
                                std::uint32_t flags) {
    EmuMessage *m = EMU_MsgAlloc();
    m->bytes[EMU_MSG_CODE] = EMU_MSG_MEMORY_READ;
    m->bytes[EMU_MSG_SUBCODE] = 0;
    m->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(core);
    EMU_SetAccessParameters(m, physical, length, width, flags);
    EMU_MsgSend(m, EMU_READ_REQUEST_LENGTH, EMU_READ_REQUEST_LENGTH);
    return m;
}

EmuMessage *EMU_SendReadRequestCached(int core, const ParAddress &physical, std::uint32_t length, int width,
                                      std::uint32_t flags) {
    return EMU_SendReadRequest(core, physical, length, width, flags);
}

EmuMessage *EMU_SendWriteRequest(int core, const ParAddress &physical, std::uint32_t length, int width,
                                 const std::uint8_t *data, std::uint32_t flags) {
    EmuMessage *m = EMU_MsgAlloc();
    m->bytes[EMU_MSG_CODE] = EMU_MSG_MEMORY_WRITE;
    m->bytes[EMU_MSG_SUBCODE] = 0;
    m->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(core);
    EMU_SetAccessParameters(m, physical, length, width, flags);
    EMU_CopyAccessData(m->Payload(), data, length, width, flags);
    EMU_MsgSend(m, EMU_MSG_HEADER + static_cast<int>(length), EMU_READ_REQUEST_LENGTH);
    return m;
}

EmuMessage *EMU_PrepareReadRequest(int core, const ParAddress &address, std::uint32_t *length, int width,
                                   std::uint32_t flags) {
    if (core == -1)
        core = EMU_Run().currentCore;
    *length = std::min(*length, EMU_MaxBlockSize());
    return EMU_SendReadRequest(core, address, *length, width, flags);
}

int EMU_CompleteReadRequest(int, const ParAddress &, std::uint32_t length, int width, EmuMessage *request,
                            std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                            std::uint32_t *done) {
    EMU_MsgWaitReply(request);
    const int result = request->Status();
    std::uint32_t got = 0;
    if (result == 1) {
        got = length;
        EMU_CopyAccessData(buffer, request->Payload(), length, width, flags);
        if (status)
            std::memset(status, 1, length);
    }
    EMU_MsgComplete(request);
    if (done)
        *done = got;
    return result;
}

EmuMessage *EMU_PrepareWriteRequest(int core, const ParAddress &address, std::uint32_t *length, int width,
                                    const std::uint8_t *data, std::uint32_t flags) {
    if (core == -1)
        core = EMU_Run().currentCore;
    *length = std::min(*length, EMU_MaxBlockSize());
    return EMU_SendWriteRequest(core, address, *length, width, data, flags);
}

int EMU_CompleteWriteRequest(EmuMessage *request) {
    EMU_MsgWaitReply(request);
    return EMU_MsgComplete(request);
}

bool EMU_RuntimeAccessAvailable() {
    return false;
}
std::uint32_t EMU_AdjustRuntimeAccess(ParAddress *, std::uint32_t, std::uint32_t flags) {
    return flags;
}
bool EMU_IsRuntimeAccess(const ParAddress &) {
    return false;
}
bool EMU_CanAccessMemoryNow(const ParAddress &) {
    return true;
}
int EMU_ChooseAccessWidth(std::uint64_t, std::uint32_t, int width) {
    return width == 0 ? 1 : width;
}
std::uint32_t EMU_NextBlockSize(std::uint32_t block, std::uint32_t, std::int64_t) {
    return block;
}
std::int64_t EMU_RoundTripEstimate() {
    return g_roundTrip;
}
void EMU_SetRoundTripEstimate(std::int64_t estimate) {
    g_roundTrip = estimate;
}
std::uint32_t EMU_MaxBlockSize() {
    return 15360;
}
