#include "emu/target/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "emu/addrtext.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/hbx/config.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/target/cores.h"
#include "emu/target/translation.h"
#include "emu/target/translist.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::uint32_t kMemKindMask = 0x000F0000u;
constexpr std::uint32_t kMemKindVm = 0x000E0000u;
constexpr std::uint32_t kMemKindUsr = 0x000F0000u;
constexpr std::uint32_t kUsrQualifierMask = 0x0F800000u; // bits 23-27
constexpr std::uint32_t kEmulationMarks = 0x00700000u;   // bits 20-22
constexpr std::uint32_t kEmulationRead = 0x00100000u;    // bit 20
constexpr std::uint32_t kEmulationServed = 0x00200000u;  // bit 21
constexpr std::uint32_t kClassBits = 0x3FFF0000u;        // bits 16-29
constexpr std::uint32_t kPipelinedServer = 0x800020u;
constexpr std::uint32_t kRuntimeBackEnds = 0x406490u;
constexpr std::uint32_t kStopAndGoRestart = 0x4004000Cu;
constexpr int kReadTotal = EMU_READ_REQUEST_LENGTH;
constexpr std::uint32_t kNoTranslation = 0xFFFFFFFFu;
constexpr std::uint8_t kQueuedRequest = 0x80;
// "no memory mapped": the host image or emulation memory does not hold the address.
constexpr int kNotMapped = 22;

struct PipelineState {
    MmuTranslationEntry blockEntry;
    // Written by the main thread and the Refresh thread; a statistic, but never torn.
    std::atomic<std::int64_t> roundTrip{0};
    EmuAccessServices services;
};
PipelineState g_pipe;
EmuAccessServices g_wiring;

void ResetPipeline() {
    g_pipe.blockEntry = MmuTranslationEntry{};
    g_pipe.roundTrip.store(0);
    g_pipe.services = g_wiring;
}
} // namespace
QVX_REGISTER_RESET(ResetPipeline, QVX_RESET_SUBSYSTEM)
namespace {

const EmuAccessServices &Svc() {
    return g_pipe.services;
}

bool Active(bool (*test)()) {
    return test && test();
}

bool HasE(const ParAddress &a) {
    return (a.access & PAR_ACC_E) != 0;
}
bool IsVm(const ParAddress &a) {
    return (a.access & kMemKindMask) == kMemKindVm;
}
bool IsUsr(const ParAddress &a) {
    return (a.access & kMemKindMask) == kMemKindUsr && (a.access & kUsrQualifierMask) == 0;
}

// An untranslated host-image access of the same location.
ParAddress AsVm(ParAddress a) {
    a.access = (a.access & 0x706EFFFFu) | kMemKindVm;
    a.attribute &= 0xFFFF0000u;
    return a;
}

bool TranslationOn() {
    return MMU_TargetMemorySeam().translationEnabled;
}

bool PipelinedServer() {
    const std::uint32_t flags = EMU_InterfaceFlags();
    return (flags & kPipelinedServer) && !(flags & EMU_IF_NO_PIPELINING);
}

bool CurrentCoreRuns() {
    return EMU_CurrentCoreState().xrunning == 1;
}

int CurrentCore() {
    return EMU_Run().currentCore;
}

// The length a request may carry: the link's block, halved when status bytes follow the data.
std::uint32_t BlockLimit(std::uint32_t flags) {
    const std::uint32_t max = EMU_MaxBlockSize();
    return (flags & EMU_MAF_TOLERANT) ? max / 2 : max;
}

void Shorten(std::uint32_t *length, std::uint32_t left) {
    if (left != 0 && left < *length)
        *length = left;
}

// A request answered on the host without traffic: the parameter block names the address so that
// the completion can report it.
EmuMessage *Refuse(int code, int core, const ParAddress &address, std::uint32_t length, int width,
                   std::uint32_t flags, int status, const std::uint8_t *data = nullptr) {
    EmuMessage *m = EMU_MsgAllocShared();
    m->bytes[EMU_MSG_CODE] = static_cast<std::uint8_t>(code);
    m->bytes[EMU_MSG_SUBCODE] = 0;
    EMU_SetRequestCore(m, core);
    EMU_SetAccessParameters(m, address, length, width, flags);
    if (data)
        EMU_CopyAccessData(m->Payload(), data, std::min<std::uint32_t>(length, EMU_MSG_PAYLOAD_MAX), width,
                           flags);
    m->SetU16(EMU_MSG_REPLYLEN, 0);
    m->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(status);
    return m;
}

EmuMessage *RefuseRead(int core, const ParAddress &a, std::uint32_t length, int width, std::uint32_t flags,
                       int status) {
    return Refuse(EMU_MSG_MEMORY_READ, core, a, length, width, flags, status);
}

EmuMessage *VmRead(int core, const ParAddress &a, std::uint32_t *length, int width, std::uint32_t flags) {
    if (Svc().vmRead)
        return Svc().vmRead(core, a, length, width, flags);
    return RefuseRead(core, a, *length, width, flags, kNotMapped);
}

EmuMessage *VmWrite(int core, const ParAddress &a, std::uint32_t *length, int width, const std::uint8_t *data,
                    std::uint32_t flags) {
    if (Svc().vmWrite)
        return Svc().vmWrite(core, a, length, width, data, flags);
    return Refuse(EMU_MSG_MEMORY_WRITE, core, a, *length, width, flags, kNotMapped, data);
}

void CacheInvalidate() {
    if (Svc().cacheInvalidate)
        Svc().cacheInvalidate();
}

bool CacheEnabled() {
    return Active(Svc().cacheEnabled);
}

// Translation of a logical address; false with a complete refusal in *refusal when there is none.
bool Translate(int code, int core, const ParAddress &logical, ParAddress *physical, std::uint32_t *length,
               int width, std::uint32_t flags, const std::uint8_t *data, EmuMessage **refusal) {
    if (!TranslationOn()) {
        *physical = logical;
        return true;
    }
    EMU_SetError(1);
    std::uint32_t left = 0;
    MMU_TranslateForAccess(logical, physical, nullptr, &left);
    Shorten(length, left);
    if (physical->access != 0 || physical->attribute != 0)
        return true;
    int status = 116;
    const int last = EMU_TargetStatus().code;
    if (code == EMU_MSG_MEMORY_READ && last != 1)
        status = last;
    *refusal = Refuse(code, core, logical, *length, width, flags, status, data);
    return false;
}

// The emulation-memory mapping of a physical address; true when emulation memory serves it.
bool MapEmulationMemory(ParAddress *physical, std::uint32_t *length) {
    ParAddress mapped;
    std::uint32_t left = 0;
    EMU_TranslateBlockCached(*physical, &mapped, &left, nullptr, 0);
    if (mapped.access != 0 || mapped.attribute != 0) {
        *physical = mapped;
        Shorten(length, left);
    }
    if (Svc().emulationMemoryMap) {
        left = 0;
        Svc().emulationMemoryMap(physical, &left);
        Shorten(length, left);
    }
    return (physical->access & kEmulationServed) != 0;
}

bool ReservedClassesMatch(const ParAddress &range, const ParAddress &a) {
    if ((range.access & kMemKindMask) == PAR_MEMCLASS_BUS)
        return (range.access & kClassBits) == (a.access & kClassBits);
    if ((range.access & kEmulationRead) || (range.access & kClassBits) == 0)
        return true;
    return (range.access & kClassBits) == (a.access & kClassBits);
}

void Log(const EmuMessage *request, int kind, std::uint32_t switches) {
    if (!Svc().logRequest)
        return;
    const bool host = EMU_MsgIsShared(request);
    const bool failed = request->Status() != 1;
    const bool take = host ? (switches & EMU_ACCESSLOG_HOST) != 0
                           : (switches & EMU_ACCESSLOG_ALL) || (failed && (switches & EMU_ACCESSLOG_FAILED));
    if (take)
        Svc().logRequest(request, kind);
}

std::int64_t NextEstimate(std::int64_t estimate, std::int64_t elapsed) {
    if (estimate == 0)
        return elapsed;
    if (elapsed > estimate)
        return estimate * 11 / 10;
    if (elapsed < estimate)
        return estimate * 9 / 10;
    return estimate;
}

EmuMessage *Send(int code, int core, const ParAddress &physical, std::uint32_t length, int width,
                 const std::uint8_t *data, std::uint32_t flags) {
    EmuMessage *m = EMU_MsgAlloc();
    if (HasE(physical) && (flags & EMU_MAF_STOP_AND_GO)) {
        EmuRunState &run = EMU_Run();
        const std::uint32_t at = EMU_TimeNowMs() + 1000;
        if (run.fastPollDeadlineMs == 0 || static_cast<std::int32_t>(run.fastPollDeadlineMs - at) < 0)
            run.fastPollDeadlineMs = at == 0 ? 1 : at;
    }
    EMU_SetRequestCore(m, core);
    EMU_SetAccessParameters(m, physical, length, width, flags);
    m->bytes[EMU_MSG_CODE] = static_cast<std::uint8_t>(code);
    m->bytes[EMU_MSG_SUBCODE] = 0;
    if ((flags & EMU_MAF_QUEUE) && EMU_MsgPipelined())
        m->bytes[EMU_MSG_SLOT] |= kQueuedRequest;
    int total = kReadTotal;
    if (code == EMU_MSG_MEMORY_WRITE) {
        EMU_CopyAccessData(m->Payload(), data, length, width, flags);
        total = EMU_MSG_HEADER + static_cast<int>(length);
    }
    EMU_MsgSend(m, total, kReadTotal);
    return m;
}

// The local rules before a request goes to the link; 0 to send, -1 to send as stop-and-go, else
// the refusal status.
int Admit(bool write, const ParAddress &physical, std::uint32_t flags) {
    if (PipelinedServer())
        return 0;
    const bool e = HasE(physical);
    if (EMU_SystemMode() <= EMU_MODE_PREPARE && !e &&
        !(write && (EMU_InterfaceFlags() & EMU_IF_EMULATION_ONLY)))
        return 4;
    const int state = EMU_CurrentCoreState().xrunning;
    if (state != 0 && state != 1)
        return 6;
    if (e) {
        if ((flags & EMU_MAF_STOP_AND_GO) && state == 1)
            return EMU_StopForAccess() == 1 ? -1 : 6;
        return 0;
    }
    if (write ? CurrentCoreRuns() : EMU_AnyCoreRunning())
        return 8;
    return 0;
}

EmuMessage *SendChecked(int code, int core, const ParAddress &physical, std::uint32_t length, int width,
                        const std::uint8_t *data, std::uint32_t flags) {
    const bool write = code == EMU_MSG_MEMORY_WRITE;
    // A block beyond the message buffer would be written or read past its end: refused as the
    // message layer refuses an overflow.
    if (length > EMU_MSG_PAYLOAD_MAX)
        return Refuse(code, core, physical, length, width, flags, 255, data);
    const int rule = Admit(write, physical, flags);
    if (rule > 0)
        return Refuse(code, core, physical, length, width, flags, rule, data);
    EmuMessage *m = Send(code, core, physical, length, width, data, flags);
    if (rule < 0)
        return EMU_FinishStopAndGo(m, write ? kReadTotal : EMU_MSG_HEADER + static_cast<int>(length));
    return m;
}

} // namespace

void EMU_SetAccessServices(const EmuAccessServices &services) {
    g_pipe.services = services;
}
void EMU_RegisterAccessServices(const EmuAccessServices &services) {
    g_wiring = services;
    g_pipe.services = services;
}
const EmuAccessServices &EMU_AccessServices() {
    return g_pipe.services;
}
std::uint32_t EMU_MapAttributesOf(const ParAddress &physical) {
    std::uint32_t left = 0;
    return Svc().mapAttributes ? Svc().mapAttributes(physical, &left) : 0;
}

void EMU_SetRequestCore(EmuMessage *request, int core) {
    request->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(core);
    request->bytes[EMU_MSG_INSTANCE] =
        static_cast<std::uint8_t>((request->bytes[EMU_MSG_INSTANCE] & 0x1F) | ((core >> 8) & 7) << 5);
}

void EMU_SetAccessParameters(EmuMessage *request, const ParAddress &address, std::uint32_t length, int width,
                             std::uint32_t flags) {
    request->SetU32(EMU_MSG_ADDRESS, static_cast<std::uint32_t>(address.address));
    request->SetU32(EMU_MSG_ACCESS, address.access);
    request->SetU32(EMU_MSG_LENGTH, length);
    request->SetU32(EMU_MSG_WIDTH, static_cast<std::uint32_t>(width & 0xFF) | (flags & 0xFFFFFF) << 8);
    request->SetU32(32, 0);
    request->SetU32(EMU_MSG_SPACE, address.attribute);
    request->SetU32(40, 0);
}

void EMU_CopyAccessData(std::uint8_t *destination, const std::uint8_t *source, std::uint32_t length,
                        int width, std::uint32_t flags) {
    if ((flags & EMU_MAF_SWAP) && (width == 2 || width == 4)) {
        const auto unit = static_cast<std::uint32_t>(width);
        std::uint32_t i = 0;
        for (; i + unit <= length; i += unit)
            for (std::uint32_t k = 0; k < unit; ++k)
                destination[i + k] = source[i + unit - 1 - k];
        // A partial last unit has nothing to swap with: it is copied as it is.
        std::memmove(destination + i, source + i, length - i);
        return;
    }
    std::memmove(destination, source, length);
}

EmuMessage *EMU_SendReadRequest(int core, const ParAddress &physical, std::uint32_t length, int width,
                                std::uint32_t flags) {
    return SendChecked(EMU_MSG_MEMORY_READ, core, physical, length, width, nullptr, flags);
}

EmuMessage *EMU_SendReadRequestCached(int core, const ParAddress &physical, std::uint32_t length, int width,
                                      std::uint32_t flags) {
    if ((flags & (EMU_MAF_CACHE | EMU_MAF_PREVIEW | EMU_MAF_ANY_AGE)) && Svc().cacheLookup) {
        std::uint32_t n = length;
        if (EmuMessage *answer = Svc().cacheLookup(core, physical, &n, width, flags))
            return answer;
    }
    return EMU_SendReadRequest(core, physical, length, width, flags);
}

EmuMessage *EMU_SendWriteRequest(int core, const ParAddress &physical, std::uint32_t length, int width,
                                 const std::uint8_t *data, std::uint32_t flags) {
    return SendChecked(EMU_MSG_MEMORY_WRITE, core, physical, length, width, data, flags);
}

int EMU_StopForAccess() {
    if (!EMU_Break(0x44))
        return 2;
    if (EMU_WaitStoppedEx(500, 13) == 0)
        return 1;
    EMU_SetError(6);
    EMU_RaiseDeviceError();
    return 2;
}

EmuMessage *EMU_FinishStopAndGo(EmuMessage *request, int keep) {
    EMU_MsgWaitReply(request);
    keep = std::clamp(keep, int{EMU_MSG_CODE}, EMU_MSG_TOTAL_MAX);
    const std::vector<std::uint8_t> kept(request->bytes + EMU_MSG_CODE, request->bytes + keep);
    EMU_MsgComplete(request);
    EMU_GoStep(kStopAndGoRestart);
    EmuMessage *shared = EMU_MsgAllocShared();
    std::memcpy(shared->bytes + EMU_MSG_CODE, kept.data(), kept.size());
    return shared;
}

EmuMessage *EMU_EmulationMemoryRead(const ParAddress &physical, std::uint32_t length, int width,
                                    std::uint32_t flags) {
    return EMU_EmulationMemoryWrite(physical, length, width, nullptr, flags);
}

// Also the read (data null).
EmuMessage *EMU_EmulationMemoryWrite(const ParAddress &physical, std::uint32_t length, int width,
                                     const std::uint8_t *data, std::uint32_t flags) {
    EmuMessage *m = EMU_MsgAlloc();
    ParAddress a = physical;
    if (EMU_SystemMode() > EMU_MODE_PREPARE)
        a.access |= kEmulationRead;
    EMU_SetAccessParameters(m, a, length, width, flags);
    if (data)
        EMU_CopyAccessData(m->Payload(), data, length, width, flags);
    if (EMU_InterfaceFlags() & EMU_IF_EMULATION_ONLY) {
        m->bytes[EMU_MSG_CODE] = EMU_MSG_EMULATION_PREPARE;
        m->bytes[EMU_MSG_SUBCODE] = 0;
        if (EMU_MsgSend(m, kReadTotal, kReadTotal) != 1)
            return m;
        EMU_SetAccessParameters(m, a, length, width, flags);
    }
    m->bytes[EMU_MSG_CODE] = static_cast<std::uint8_t>(data ? EMU_MSG_MEMORY_WRITE : EMU_MSG_MEMORY_READ);
    m->bytes[EMU_MSG_SUBCODE] = 0;
    if (Svc().emulationMemoryAccess) {
        Svc().emulationMemoryAccess(m);
    } else {
        m->SetU16(EMU_MSG_REPLYLEN, 0);
        m->bytes[EMU_MSG_STATUS] = kNotMapped;
    }
    EMU_SetAccessParameters(m, physical, length, width, flags);
    return m;
}

EmuMessage *EMU_PrepareReadRequest(int core, const ParAddress &address, std::uint32_t *length, int width,
                                   std::uint32_t flags) {
    *length = std::min(*length, BlockLimit(flags));
    if (core < -1)
        return RefuseRead(core, address, *length, width, flags, EMU_ErrorUnknownCoreType());
    if (core == -1)
        core = CurrentCore();
    if (Active(Svc().translationShadow) && TranslationOn() && IsVm(address)) {
        ParAddress a = address;
        EMU_ApplyCommonRanges(&a);
        return VmRead(core, a, length, width, flags);
    }
    ParAddress physical;
    EmuMessage *refusal = nullptr;
    if (!Translate(EMU_MSG_MEMORY_READ, core, address, &physical, length, width, flags, nullptr, &refusal))
        return refusal;
    const ParAddress translated = physical;
    if (IsVm(physical))
        return VmRead(core, physical, length, width, flags);
    if (IsUsr(physical) && Svc().userClassRead)
        if (EmuMessage *m = Svc().userClassRead(core, physical, length, width, flags))
            return m;
    if (!(flags & EMU_MAF_RAW)) {
        if (Active(Svc().contextTrackingActive) && Svc().contextTrackingOfferRead)
            if (EmuMessage *m = Svc().contextTrackingOfferRead(core, physical, length, width, flags))
                return m;
        if (Active(Svc().virtualExecutionActive) && Svc().virtualExecutionOfferRead)
            if (EmuMessage *m = Svc().virtualExecutionOfferRead(core, physical, length, width, flags))
                return m;
    }
    std::uint32_t attributes = 0;
    if (Svc().mapAttributes) {
        std::uint32_t left = 0;
        attributes = Svc().mapAttributes(physical, &left);
        Shorten(length, left);
        if ((attributes & EMU_MAP_DENY_ACCESS) ||
            ((attributes & EMU_MAP_VOLATILE) && (flags & EMU_MAF_PAGEWISE)))
            return RefuseRead(core, physical, *length, width, flags, 115);
        if ((attributes & EMU_MAP_VOLATILE) && (flags & EMU_MAF_CACHE))
            flags = (flags & ~std::uint32_t{EMU_MAF_CACHE}) | EMU_MAF_PREVIEW;
    }
    flags = EMU_AdjustRuntimeAccess(&physical, *length, flags);
    if (attributes & EMU_MAP_VMREAD)
        return VmRead(core, AsVm(physical), length, width, flags);
    if (Active(Svc().flashHookActive) && Svc().flashOfferRead)
        if (EmuMessage *m = Svc().flashOfferRead(core, physical, length, width, flags))
            return m;
    if (CacheEnabled() && Svc().cacheOfferRead)
        if (EmuMessage *m = Svc().cacheOfferRead(core, physical, length, width, flags))
            return m;
    const std::uint32_t interface = EMU_InterfaceFlags();
    if (interface & EMU_IF_EMULATION_MEMORY) {
        if (EMU_SystemMode() == EMU_MODE_DOWN) {
            if (MapEmulationMemory(&physical, length))
                return EMU_EmulationMemoryRead(physical, *length, width, flags);
        } else {
            physical.access &= ~kEmulationMarks;
        }
    }
    ParAddress start, end;
    if ((interface & EMU_IF_EMULATION_ONLY) && Svc().reservedRange && Svc().reservedRange(&start, &end)) {
        const std::uint64_t offset = static_cast<std::uint32_t>(physical.address);
        const std::uint64_t first = static_cast<std::uint32_t>(start.address);
        const std::uint64_t last = static_cast<std::uint32_t>(end.address);
        if (offset <= last && offset + *length > first && ReservedClassesMatch(start, physical)) {
            if (offset >= first) {
                *length = static_cast<std::uint32_t>(std::min<std::uint64_t>(*length, last - offset + 1));
                return RefuseRead(core, address, *length, width, flags, 115);
            }
            *length = static_cast<std::uint32_t>(first - offset);
        }
    }
    EmuMessage *m = EMU_SendReadRequestCached(core, physical, *length, width, flags);
    if (TranslationOn() && !(physical.access & PAR_ACC_A) && (translated.access & PAR_ACC_A) &&
        EMU_MsgWaitReply(m) == 16) {
        Log(m, EMU_ACCESSLOG_READ, Svc().readLog);
        EMU_MsgComplete(m);
        m = EMU_SendReadRequestCached(core, translated, *length, width, flags);
    }
    return m;
}

int EMU_CompleteReadRequest(int, const ParAddress &logical, std::uint32_t length, int width,
                            EmuMessage *request, std::uint8_t *buffer, std::uint8_t *status,
                            std::uint32_t flags, std::uint32_t *done) {
    const int result = EMU_MsgWaitReply(request);
    Log(request, EMU_ACCESSLOG_READ, Svc().readLog);
    const bool host = EMU_MsgIsShared(request);
    const bool tolerant = (flags & EMU_MAF_TOLERANT) != 0;
    if (length <= 16 && !host && result == 1)
        EMU_UpdateRoundTripEstimate();
    const std::uint32_t reply = request->ReplyLength();
    // A module that answers more than was asked is not trusted past the caller's buffer.
    const std::uint32_t asked = tolerant ? 2 * length : length;
    const bool overlong = !host && reply > asked;
    if (done)
        *done = 0;
    if (result != 1) {
        std::uint32_t got = 0;
        if (PipelinedServer() && !host) {
            got = std::min(tolerant ? reply / 2 : reply, length);
            EMU_CopyAccessData(buffer, request->Payload(), got, width, flags);
            if (tolerant && status)
                EMU_CopyAccessData(status, request->Payload() + (reply / 2), got, width, flags);
        }
        if (done)
            *done = got;
        const int code = EMU_MsgComplete(request);
        if (CacheEnabled() && Svc().cacheReadFailed)
            Svc().cacheReadFailed(logical, length);
        if (overlong)
            return EMU_SetErrorAtAddress(255, logical);
        return code;
    }
    if (!host && reply < length) {
        // A module that reports success but sends fewer bytes would leave stale bytes behind the
        // reply: what came is delivered and the rest is a failure at the first byte missing.
        EMU_CopyAccessData(buffer, request->Payload(), reply, width, flags);
        if (tolerant && status)
            std::memset(status, 1, reply);
        EMU_MsgComplete(request);
        if (done)
            *done = reply;
        ParAddress missing = logical;
        missing.address += reply;
        if ((logical.address >> 32) == 0)
            missing.address &= 0xFFFFFFFFu;
        return EMU_SetErrorAtAddress(255, missing);
    }
    EMU_CopyAccessData(buffer, request->Payload(), length, width, flags);
    if (tolerant && status) {
        if (reply >= 2 * length)
            EMU_CopyAccessData(status, request->Payload() + length, length, width, flags);
        else
            std::memset(status, 1, length);
    }
    const int code = EMU_MsgComplete(request);
    if (code != 1)
        return code;
    if (CacheEnabled() && Svc().cacheStore)
        Svc().cacheStore(logical, length, buffer, flags);
    if (done)
        *done = length;
    if (overlong)
        return EMU_SetErrorAtAddress(255, logical);
    return 1;
}

EmuMessage *EMU_PrepareWriteRequest(int core, const ParAddress &address, std::uint32_t *length, int width,
                                    const std::uint8_t *data, std::uint32_t flags) {
    *length = std::min(*length, EMU_MaxBlockSize());
    const int code = EMU_MSG_MEMORY_WRITE;
    if (core < -1)
        return Refuse(code, core, address, *length, width, flags, EMU_ErrorUnknownCoreType(), data);
    if (core == -1)
        core = CurrentCore();
    if (Active(Svc().translationShadow) && TranslationOn() && IsVm(address)) {
        ParAddress a = address;
        EMU_ApplyCommonRanges(&a);
        return VmWrite(core, a, length, width, data, flags);
    }
    ParAddress physical;
    EmuMessage *refusal = nullptr;
    if (!Translate(code, core, address, &physical, length, width, flags, data, &refusal))
        return refusal;
    const bool keepCache = (flags & EMU_MAF_KEEP_CACHE) != 0;
    if (IsVm(physical)) {
        if (!keepCache)
            CacheInvalidate();
        return VmWrite(core, physical, length, width, data, flags);
    }
    if (IsUsr(physical) && Svc().userClassWrite)
        if (EmuMessage *m = Svc().userClassWrite(core, physical, length, width, data, flags))
            return m;
    if (Active(Svc().contextTrackingActive))
        return Refuse(code, core, physical, *length, width, flags, 38, data);
    if (Svc().mapAttributes) {
        std::uint32_t left = 0;
        const std::uint32_t attributes = Svc().mapAttributes(physical, &left);
        Shorten(length, left);
        if (attributes & EMU_MAP_DENY_ACCESS)
            return Refuse(code, core, physical, *length, width, flags, 115, data);
        if (attributes & EMU_MAP_VOLATILE)
            flags &= ~std::uint32_t{EMU_MAF_CACHE};
        if (attributes & EMU_MAP_VMREAD) {
            std::uint32_t n = *length;
            if (EmuMessage *image = VmWrite(core, AsVm(physical), &n, width, data, flags))
                EMU_MsgComplete(image);
        }
    }
    const bool flash = Active(Svc().flashHookActive) && Svc().flashOfferWrite;
    if (flash) {
        if (!keepCache)
            CacheInvalidate();
        if (EmuMessage *m = Svc().flashOfferWrite(core, physical, length, width, data, flags))
            return m;
    }
    if (Svc().notifyWrite)
        Svc().notifyWrite(core, physical, *length, data);
    flags = EMU_AdjustRuntimeAccess(&physical, *length, flags);
    if (flash)
        if (EmuMessage *m = Svc().flashOfferWrite(core, physical, length, width, data, flags))
            return m;
    if ((EMU_InterfaceFlags() & EMU_IF_EMULATION_MEMORY) && MapEmulationMemory(&physical, length))
        return EMU_EmulationMemoryWrite(physical, *length, width, data, flags);
    if (!keepCache) {
        CacheInvalidate();
        MMU_FlushTranslationCache(false);
    }
    return EMU_SendWriteRequest(core, physical, *length, width, data, flags);
}

int EMU_CompleteWriteRequest(EmuMessage *request) {
    EMU_MsgWaitReply(request);
    Log(request, EMU_ACCESSLOG_WRITE, Svc().writeLog);
    return EMU_MsgComplete(request);
}

bool EMU_RuntimeAccessAvailable() {
    return (PipelinedServer() || (EMU_InterfaceFlags() & kRuntimeBackEnds)) &&
           SYS_ConfigSeam().runtimeAccessAvailable;
}

std::uint32_t EMU_AdjustRuntimeAccess(ParAddress *address, std::uint32_t, std::uint32_t flags) {
    if (!HasE(*address) || EMU_RuntimeAccessAvailable())
        return flags;
    if ((SYS_ConfigSeam().memAccess == SysConfigSeam::kMemAccessStopAndGo || (flags & EMU_MAF_STOP_AND_GO)) && EMU_AnyCoreRunning())
        return flags | EMU_MAF_STOP_AND_GO;
    address->access &= ~PAR_ACC_E;
    return flags;
}

bool EMU_IsRuntimeAccess(const ParAddress &address) {
    return HasE(address) && EMU_RuntimeAccessAvailable();
}

bool EMU_CanAccessMemoryNow(const ParAddress &address) {
    const int mode = EMU_SystemMode();
    if (mode < 5 || mode == EMU_MODE_PREPARE_STANDBY)
        return false;
    if (EMU_CurrentCoreState().xrunning == 0 || IsVm(address))
        return true;
    return HasE(address) && EMU_RuntimeAccessAvailable();
}

int EMU_ResolveAccessAddress(ParAddress *address, ParAddress *physical, ParAddress *result) {
    *result = ParAddress{};
    EMU_AddressDefaultDataClass(address);
    if (TranslationOn())
        MMU_TranslateForAccess(*address, physical, nullptr, nullptr);
    else
        *physical = *address;
    ParAddress copy = *physical;
    if (EMU_RuntimeAccessAvailable())
        copy.access |= PAR_ACC_E;
    EMU_AdjustRuntimeAccess(&copy, 0, 0);
    if (HasE(copy)) {
        *result = copy;
        return 1;
    }
    *result = *physical;
    return 0;
}

int EMU_ChooseAccessWidth(std::uint64_t offset, std::uint32_t length, int width) {
    return EMU_MemoryAccessWidth(static_cast<std::uint32_t>(offset), length,
                                 static_cast<std::uint8_t>(std::clamp(width, 0, 255)),
                                 MMU_TargetMemorySeam().wideAccess);
}

void EMU_TranslateBlockCached(const ParAddress &logical, ParAddress *physical, std::uint32_t *bytesLeft,
                              std::uint32_t *blockStart, std::uint32_t mode) {
    MMU_TranslateThroughEntry(g_pipe.blockEntry, logical, physical, bytesLeft, blockStart, mode);
    if (g_pipe.blockEntry.physical.access == kNoTranslation)
        *physical = ParAddress{};
}

void EMU_ApplyCommonRanges(ParAddress *address) {
    const std::uint64_t clear = MMU_ClearSpaceIdIfCommon(*address, PAR_ACC_SPACEID_MASK, 0);
    address->access = static_cast<std::uint32_t>(clear);
}

std::uint32_t EMU_NextBlockSize(std::uint32_t block, std::uint32_t moved, std::int64_t elapsed) {
    const std::uint32_t max = EMU_MaxBlockSize();
    if (Active(Svc().flashHookActive))
        return max;
    if (elapsed == 0)
        return block;
    bool grow = false;
    const std::int64_t estimate = g_pipe.roundTrip.load();
    if (elapsed > 1 && estimate > 0) {
        if (elapsed <= estimate) {
            elapsed = 1;
            grow = true;
        } else {
            elapsed -= estimate;
        }
    }
    if (!grow) {
        if (elapsed > 6400000000) {
            if (block <= 256)
                return block;
            for (std::uint32_t step : {8192u, 4096u, 2048u, 1024u, 512u})
                if (block > step)
                    return step;
            return 256;
        }
        if (elapsed >= 2560000000)
            return block;
    }
    if (block >= max || moved < 64)
        return block;
    if (moved < block && elapsed > 1)
        elapsed = elapsed * block / moved;
    const std::uint32_t factor = elapsed >= 2560000000   ? 1
                                 : elapsed >= 1280000000 ? 2
                                 : elapsed >= 640000000  ? 4
                                                         : 8;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{block} * factor, max));
}

std::uint32_t EMU_UpdateRoundTripEstimate() {
    const std::int64_t allocated = EMU_MsgAllocTime();
    if (allocated == 0)
        return 0;
    const std::int64_t elapsed = EMU_MsgDeviceTimeNow() - allocated;
    const std::int64_t estimate = g_pipe.roundTrip.load();
    const std::int64_t next = NextEstimate(estimate, elapsed);
    g_pipe.roundTrip.store(next);
    return static_cast<std::uint32_t>(next);
}

std::int64_t EMU_RoundTripEstimate() {
    return g_pipe.roundTrip.load();
}
void EMU_SetRoundTripEstimate(std::int64_t estimate) {
    g_pipe.roundTrip.store(estimate);
}

std::uint32_t EMU_MaxBlockSize() {
    return HBX_Config().maxTransfer < EMU_MSG_PAYLOAD_MAX ? 4096u
                                                          : static_cast<std::uint32_t>(EMU_MSG_PAYLOAD_MAX);
}
