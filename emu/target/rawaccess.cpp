#include "emu/target/rawaccess.h"

#include <algorithm>
#include <cstring>

#include "emu/core/corestate.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/target/registeraccess.h"
#include "emu/target/translation.h"
#include "emu/targetstatus.h"

namespace {

constexpr int kLinkError = 255;
constexpr std::uint32_t kPayloadMax = static_cast<std::uint32_t>(EMU_MSG_PAYLOAD_MAX);

int ResolveCore(int core) {
    return core < 0 ? EMU_Run().currentCore : core;
}

int ReadDirect(int core, const ParAddress &address, std::uint32_t length, int width, std::uint8_t *buffer,
               int code, int subCode, std::uint32_t flags) {
    if (length > kPayloadMax)
        return EMU_SetErrorAtAddress(kLinkError, address);
    EmuMessage *request = EMU_MsgAlloc();
    if (core >= 0)
        EMU_SetRequestCore(request, core);
    request->bytes[EMU_MSG_CODE] = static_cast<std::uint8_t>(code);
    request->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(subCode);
    EMU_SetAccessParameters(request, address, length, width, flags);
    EMU_MsgSend(request, EMU_READ_REQUEST_LENGTH, EMU_READ_REQUEST_LENGTH);
    EMU_MsgWaitReply(request);
    if (request->Status() == 1)
        std::memcpy(buffer, request->Payload(), length);
    return EMU_MsgComplete(request);
}

// A completed success gives null; anything else hands the request on.
EmuMessage *CompleteIfSuccess(EmuMessage *request) {
    if (request->Status() != 1)
        return request;
    EMU_MsgComplete(request);
    return nullptr;
}

// A request longer than one message can carry is never sent: it comes back as a link failure that
// the caller completes like any other, so that the failure is recorded and not taken for success.
EmuMessage *RefusedRequest(int code, const ParAddress &address, std::uint32_t length, int width) {
    EmuMessage *request = EMU_MsgAlloc();
    request->bytes[EMU_MSG_CODE] = static_cast<std::uint8_t>(code);
    EMU_SetAccessParameters(request, address, length, width, 0);
    request->bytes[EMU_MSG_STATUS] = kLinkError;
    request->SetU16(EMU_MSG_REPLYLEN, 0);
    return request;
}

void BeforeRawWrite() {
    if (const auto invalidate = EMU_RegisterAccessHooks().invalidateTargetCaches)
        invalidate();
    MMU_FlushTranslationCache(false);
}

} // namespace

int EMU_ReadRawSpace(int core, const ParAddress &address, std::uint32_t length, int width,
                     std::uint8_t *buffer) {
    return ReadDirect(core, address, length, width, buffer, EMU_MSG_MEMORY_READ, 0, 0);
}

int EMU_ReadRawPort(int core, const ParAddress &address, std::uint32_t length, int width,
                    std::uint8_t *buffer, int port, std::uint32_t, std::uint32_t flags) {
    if (port < 0)
        return ReadDirect(core, address, length, width, buffer, EMU_MSG_MEMORY_READ, 0, flags);
    return ReadDirect(core, address, length, width, buffer, EMU_MSG_PORT_READ, port, flags);
}

int EMU_WriteRawPort(int core, const ParAddress &address, std::uint32_t length, int width,
                     const std::uint8_t *data, int port, std::uint32_t, std::uint32_t flags) {
    // The data travels behind the header in one message.
    if (length > kPayloadMax)
        return EMU_SetErrorAtAddress(kLinkError, address);
    EmuMessage *request = EMU_MsgAlloc();
    if (core >= 0)
        EMU_SetRequestCore(request, core);
    request->bytes[EMU_MSG_CODE] =
        static_cast<std::uint8_t>(port < 0 ? EMU_MSG_MEMORY_WRITE : EMU_MSG_PORT_WRITE);
    request->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(port < 0 ? 0 : port);
    EMU_SetAccessParameters(request, address, length, width, flags);
    EMU_CopyAccessData(request->Payload(), data, length, width, flags);
    EMU_MsgSend(request, EMU_MSG_HEADER + static_cast<int>(length), EMU_READ_REQUEST_LENGTH);
    EMU_MsgWaitReply(request);
    return EMU_MsgComplete(request);
}

EmuMessage *EMU_ReadRawMessage(int core, const ParAddress &address, std::uint32_t length, int width,
                               std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                               std::uint32_t *done) {
    if (done)
        *done = 0;
    if (length > kPayloadMax)
        return RefusedRequest(EMU_MSG_MEMORY_READ, address, length, width);
    EmuMessage *request = EMU_SendReadRequest(ResolveCore(core), address, length, width, flags);
    EMU_MsgWaitReply(request);
    const int result = request->Status();
    const bool tolerant = (flags & EMU_MAF_TOLERANT) != 0;
    std::uint32_t delivered = 0;
    if (result == 1)
        delivered = length;
    else if (tolerant && EMU_IsPerByteAccessError(result))
        delivered = request->ReplyLength() / 2u;
    // A reply that claims more than was asked is not copied past the caller's buffer.
    delivered = std::min(delivered, length);
    std::memcpy(buffer, request->Payload(), delivered);
    if (tolerant && status) {
        if (request->ReplyLength() == 2 * length && 2 * length <= kPayloadMax)
            std::memcpy(status, request->Payload() + length, length);
        else
            std::memset(status, result, length);
    }
    if (done)
        *done = delivered;
    return request;
}

EmuMessage *EMU_ReadRaw(int core, const ParAddress &address, std::uint32_t length, int width,
                        std::uint8_t *buffer) {
    return CompleteIfSuccess(EMU_ReadRawMessage(core, address, length, width, buffer, nullptr, 0, nullptr));
}

EmuMessage *EMU_ReadRawCurrent(const ParAddress &address, std::uint32_t length, int width,
                               std::uint8_t *buffer) {
    if (length > kPayloadMax)
        return RefusedRequest(EMU_MSG_MEMORY_READ, address, length, width);
    EmuMessage *request = EMU_SendReadRequest(EMU_Run().currentCore, address, length, width, 0);
    EMU_MsgWaitReply(request);
    if (request->Status() == 1)
        std::memcpy(buffer, request->Payload(), length);
    return CompleteIfSuccess(request);
}

EmuMessage *EMU_WriteRaw(int core, const ParAddress &address, std::uint32_t length, int width,
                         const std::uint8_t *data) {
    if (length > kPayloadMax)
        return RefusedRequest(EMU_MSG_MEMORY_WRITE, address, length, width);
    BeforeRawWrite();
    EmuMessage *request = EMU_SendWriteRequest(ResolveCore(core), address, length, width, data, 0);
    EMU_MsgWaitReply(request);
    return CompleteIfSuccess(request);
}

EmuMessage *EMU_WriteRawCurrent(const ParAddress &address, std::uint32_t length, int width,
                                const std::uint8_t *data) {
    return EMU_WriteRaw(-1, address, length, width, data);
}

int EMU_TargetCallPrepare(const std::uint32_t *entryAddress, std::uint32_t returnAddress,
                          std::uint32_t argument, std::uint32_t size1, std::uint32_t size2) {
    return EMU_PrepareTargetCall(entryAddress, returnAddress, argument, size1, size2);
}

int EMU_TargetCallReapply() {
    return EMU_ReapplyTargetCall();
}

int EMU_TargetCallRestore() {
    return EMU_RestoreAfterTargetCall();
}
