#include "emu/message.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "emu/backends.h"
#include "emu/linklock.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "host/display.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"

namespace {

// The completion of a deferred message. The header has 4-byte words for it, which a host pointer
// does not fit; the wire carries them as zero.
struct SlotCompletion {
    EmuCompletionFn routine = nullptr;
    void *userData = nullptr;
    int written = -1;  // what the transport said the reply occupies (-1: unknown)
    bool held = false; // allocated and not yet completed or released: the link lock is ours
};

struct MsgState {
    EmuMessageSlot ring[EMU_MSG_RING_MAX];
    SlotCompletion completion[EMU_MSG_RING_MAX];
    std::uint8_t lastCode[EMU_MSG_RING_MAX];
    int ringSize;
    int position;
    EmuMessageSlot shared;
    SlotCompletion sharedCompletion;
    std::int64_t allocStamp;
    std::uint64_t sent;
    EmuPendingEvent pending;
    bool stateChanged;
    bool windowUpdate;
    std::uint32_t linkTimeout;
    bool cmdStateFatalShown;
    int instance;
    EmuLinkServices link;
    EmuWaitServices wait;
};
MsgState g_msg;

// Wiring made once at start; it outlives the resets.
struct MsgWiring {
    EmuLinkServices link;
    void (*resetCoreStates)() = nullptr;
};
MsgWiring g_wiring;

std::uint32_t HostNowMs() {
    return HOST_MillisecondsSinceStart();
}
bool HostUserBreak() {
    return WIN_PollBreakSimple() != 0;
}
void HostBusyWait(std::int64_t us) {
    HOST_BusyWaitMicroseconds(us);
}

int RingIndex(const EmuMessage *message) {
    for (int i = 0; i < g_msg.ringSize; ++i)
        if (message == &g_msg.ring[i].message)
            return i;
    return -1;
}

SlotCompletion *CompletionOf(const EmuMessage *message) {
    if (message == &g_msg.shared.message)
        return &g_msg.sharedCompletion;
    const int index = RingIndex(message);
    return index < 0 ? nullptr : &g_msg.completion[index];
}

std::int64_t DeviceNow() {
    if (g_msg.link.deviceTimeNow)
        return g_msg.link.deviceTimeNow();
    return static_cast<std::int64_t>(HOST_GetTimeMicroseconds()) * 12800;
}

std::uint32_t NowMs() {
    return g_msg.wait.nowMs();
}

bool RemoteDebugActive() {
    return g_msg.wait.remoteDebugActive && g_msg.wait.remoteDebugActive();
}

void ServeRemoteDebug() {
    if (RemoteDebugActive() && g_msg.wait.serveRemoteDebug)
        g_msg.wait.serveRemoteDebug();
}

void SetStatus(EmuMessage *message, int status) {
    message->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(status);
}

bool RunAffecting(const EmuMessage *message) {
    const int code = message->Code();
    if (code == 34)
        return !((EMU_InterfaceFlags() & EMU_IF_HOST) && message->SubCode() == 246);
    return code == 1 || code == 13 || code == 17 || code == 19 || code == 37 || code == 40 || code == 41 ||
           code == 42 || (code >= 46 && code <= 52);
}

// While an event other than a link event is pending, the requests that read or change the
// target's state are refused; the rest (configuration, diagnostics) pass.
bool RefusedWhilePending(int code) {
    const int pendingCode = g_msg.pending.status.code;
    if (pendingCode == 167 || pendingCode == 168 || pendingCode == 169)
        return true;
    return code == 10 || code == 11 || (code >= 27 && code <= 33) || code == 35 || code == 36 || code == 38 ||
           code == 41 || code == 42 || code == 44 || code == 45 || code == 46;
}

void RecordPending(const TargetStatus &status) {
    g_msg.pending.pending = true;
    g_msg.pending.status = status;
}

void MessageLost(EmuMessage *message) {
    SetStatus(message, 167);
    EMU_MsgRecordPendingEvent(167);
}

// A deferred completion that has run is done with its message unless it armed it again.
void FinishDeferred(EmuMessage *message, const SlotCompletion &completion) {
    if (completion.routine)
        return;
    message->bytes[EMU_MSG_SLOT] &= static_cast<std::uint8_t>(~EMU_SLOT_DEFERRED);
    message->bytes[EMU_MSG_CODE] = 0;
    SetStatus(message, 0);
}

// Runs the deferred completion of the first due slot from the ring position on.
bool RunFirstDue() {
    for (int k = 0; k < g_msg.ringSize; ++k) {
        const int index = (g_msg.position + k) % g_msg.ringSize;
        EmuMessage *message = &g_msg.ring[index].message;
        SlotCompletion &completion = g_msg.completion[index];
        if (!completion.routine || !(message->bytes[EMU_MSG_SLOT] & EMU_SLOT_DEFERRED))
            continue;
        const EmuCompletionFn routine = completion.routine;
        void *userData = completion.userData;
        completion.routine = nullptr;
        completion.userData = nullptr;
        std::int64_t elapsed = 0;
        if (message->Status() == 0) {
            const std::int64_t start = DeviceNow();
            EMU_MsgWaitReply(message);
            elapsed = std::max<std::int64_t>(DeviceNow() - start, 1);
        }
        routine(message, userData, elapsed);
        FinishDeferred(message, completion);
        return true;
    }
    return false;
}

int CompleteImpl(EmuMessage *message, TargetStatus &record) {
    const int status = EMU_MsgWaitReply(message);
    EMU_StatusFromReply(*message, &record);
    record.code = status;
    const bool global = &record == &EMU_TargetStatus();
    if (global)
        EMU_ResolveStatusMessage(record);
    SetStatus(message, 0);
    message->bytes[EMU_MSG_CODE] = 0;

    int result = status;
    if (status == 167 || status == 169) {
        RecordPending(record);
        g_msg.windowUpdate = true;
    } else if (status >= 128) {
        // A failing back end keeps reporting while the system is down; nobody waits for it then.
        if (SYS_ConfigSeam().systemMode != 0) {
            RecordPending(record);
            g_msg.windowUpdate = true;
        }
    } else if (status == 23 || status == 24 || status == 25 || status == 29 || status == 30) {
        if (g_msg.wait.resetCoreStates)
            g_msg.wait.resetCoreStates();
        if (status == 24 && MMU_TargetMemorySeam().resetRegisterBlock)
            MMU_TargetMemorySeam().resetRegisterBlock();
        EMU_ResolveStatusMessage(record);
        HOST_ErrorText(EMU_StatusCurrentAnchor());
        record.code = 6;
        record.inlineMessage[0] = 0;
        if (global)
            EMU_ResolveStatusMessage(record);
        g_msg.windowUpdate = true;
        result = 6;
    } else if (status == 48) {
        g_msg.pending.reverifyBreakpoints = true;
        g_msg.windowUpdate = true;
    }
    EMU_MsgRelease(message);
    return result;
}

void HeaderOwner(EmuMessage *message) {
    const int number = MMU_TargetMemorySeam().currentCoreNumber;
    const int core = number > 0 ? number - 1 : 0;
    message->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(core);
    message->bytes[EMU_MSG_INSTANCE] =
        static_cast<std::uint8_t>((g_msg.instance & 0x1F) | ((core >> 8) & 7) << 5);
}

} // namespace

void EMU_MsgCreateRing(int slots) {
    std::memset(g_msg.ring, 0, sizeof g_msg.ring);
    std::memset(g_msg.lastCode, 0, sizeof g_msg.lastCode);
    for (SlotCompletion &completion : g_msg.completion)
        completion = SlotCompletion{};
    g_msg.ringSize = slots == EMU_MSG_RING_MAX ? EMU_MSG_RING_MAX : 1;
    g_msg.position = 0;
}

int EMU_MsgRingSize() {
    return g_msg.ringSize;
}
int EMU_MsgRingPosition() {
    return g_msg.position;
}
void EMU_MsgAdvanceRing() {
    g_msg.position = (g_msg.position + 1) % g_msg.ringSize;
    ++g_msg.sent;
}
std::uint64_t EMU_MsgSentCount() {
    return g_msg.sent;
}
std::uint8_t EMU_MsgLastCode(int slot) {
    return slot >= 0 && slot < EMU_MSG_RING_MAX ? g_msg.lastCode[slot] : 0;
}

bool EMU_MsgPipelined() {
    const std::uint32_t flags = EMU_InterfaceFlags();
    return g_msg.ringSize == EMU_MSG_RING_MAX && (flags & EMU_IF_PIPELINED_GROUP) &&
           !(flags & EMU_IF_NO_PIPELINING);
}

EmuMessage *EMU_MsgAlloc() {
    EMU_LinkLock();
    const bool pipelined = EMU_MsgPipelined();
    const int index = pipelined ? g_msg.position : 0;
    EmuMessage *message = &g_msg.ring[index].message;
    SlotCompletion &completion = g_msg.completion[index];
    if (pipelined) {
        // The slot's deferred completion is due now; it may arm the slot again.
        while (completion.routine && (message->bytes[EMU_MSG_SLOT] & EMU_SLOT_DEFERRED)) {
            const EmuCompletionFn routine = completion.routine;
            void *userData = completion.userData;
            completion.routine = nullptr;
            completion.userData = nullptr;
            if (message->Status() == 0)
                EMU_MsgWaitReply(message);
            routine(message, userData, std::max<std::int64_t>(DeviceNow() - g_msg.allocStamp, 1));
            FinishDeferred(message, completion);
        }
        if (message->Code() != 0 && (message->bytes[EMU_MSG_SLOT] & EMU_SLOT_DEFERRED))
            EMU_MsgRecordPendingEvent(167);
    }
    std::memset(message->bytes, 0, EMU_MSG_HEADER);
    completion = SlotCompletion{};
    completion.held = true;
    message->bytes[EMU_MSG_SLOT] = static_cast<std::uint8_t>(pipelined ? index : 0);
    HeaderOwner(message);
    g_msg.allocStamp = DeviceNow();
    return message;
}

EmuMessage *EMU_MsgAllocShared() {
    EmuMessage *message = &g_msg.shared.message;
    HeaderOwner(message);
    SetStatus(message, 0);
    message->bytes[EMU_MSG_AUXSTATUS] = 0;
    message->SetU16(EMU_MSG_REPLYLEN, 0);
    g_msg.sharedCompletion = SlotCompletion{};
    g_msg.allocStamp = DeviceNow();
    return message;
}

void EMU_MsgRelease(EmuMessage *message) {
    // A deferred completion that arms its slot again does not own the lock it runs under.
    const int index = RingIndex(message);
    if (index >= 0 && g_msg.completion[index].held) {
        g_msg.completion[index].held = false;
        EMU_LinkUnlock();
    }
}

bool EMU_MsgIsShared(const EmuMessage *message) {
    return message == &g_msg.shared.message;
}

std::int64_t EMU_MsgDeviceTimeNow() {
    return DeviceNow();
}
std::int64_t EMU_MsgAllocTime() {
    return g_msg.allocStamp;
}

void EMU_MsgCheckReply(EmuMessage *message, int written) {
    if (message->Status() == 0)
        return;
    const int length = message->ReplyLength();
    if (length > EMU_MSG_PAYLOAD_MAX || (written >= 0 && length > std::max(written - EMU_MSG_HEADER, 0))) {
        SetStatus(message, 157);
        message->SetU16(EMU_MSG_REPLYLEN, 0);
    }
}

int EMU_MsgSend(EmuMessage *message, int totalLength, int requestExtent) {
    g_msg.lastCode[g_msg.position] = message->Code();
    if (totalLength < 0 || totalLength > EMU_MSG_TOTAL_MAX) {
        HOST_ErrorPrintf("communication buffer overflow");
        SetStatus(message, 255);
        return 255;
    }
    message->bytes[EMU_MSG_EXTENT] = static_cast<std::uint8_t>(requestExtent);
    SetStatus(message, 0);
    std::memset(message->bytes + EMU_MSG_USERDATA, 0, EMU_MSG_HEADER - EMU_MSG_USERDATA);
    if (RunAffecting(message)) {
        g_msg.stateChanged = true;
        g_msg.windowUpdate = true;
    }
    if (g_msg.pending.pending && RefusedWhilePending(message->Code())) {
        SetStatus(message, 113);
        message->SetU16(EMU_MSG_REPLYLEN, 0);
        return 113;
    }
    const int written = EMU_CurrentTransport()(message, totalLength);
    if (SlotCompletion *completion = CompletionOf(message))
        completion->written = written;
    EMU_MsgCheckReply(message, written);
    return message->Status();
}

int EMU_MsgSendAsync(EmuMessage *message, int totalLength, int requestExtent) {
    if (EMU_MsgPipelined() && RingIndex(message) >= 0)
        message->bytes[EMU_MSG_SLOT] |= EMU_SLOT_DEFERRED;
    return EMU_MsgSend(message, totalLength, requestExtent);
}

int EMU_MsgSendRaw(EmuMessage *message, int totalLength, int requestExtent) {
    SetStatus(message, 0);
    message->bytes[EMU_MSG_EXTENT] = static_cast<std::uint8_t>(requestExtent);
    // Not checked like a normal send, but the buffer still bounds what a transport may read.
    if (totalLength < 0 || totalLength > EMU_MSG_TOTAL_MAX)
        SetStatus(message, 255);
    else
        EMU_MsgCheckReply(message, EMU_TransportPipelined(message, totalLength));
    const int status = message->Status();
    EMU_MsgRelease(message);
    return status;
}

int EMU_MsgSendOrRunMode(EmuMessage *message, int totalLength, int requestExtent) {
    const BackendSeam &backends = BACKEND_Seam();
    if (!backends.monitorRunModeActive || !backends.monitorTransport)
        return EMU_MsgSend(message, totalLength, requestExtent);
    message->bytes[EMU_MSG_EXTENT] = static_cast<std::uint8_t>(requestExtent);
    SetStatus(message, 0);
    EMU_MsgCheckReply(message, backends.monitorTransport(message, totalLength));
    return message->Status();
}

int EMU_RunModeTransact(EmuMessage *message) {
    const BackendSeam &backends = BACKEND_Seam();
    if (!backends.monitorRunModeActive || !backends.monitorTransport)
        return -1;
    const int extent = std::max<int>(message->bytes[EMU_MSG_EXTENT], 16);
    SetStatus(message, 0);
    EMU_MsgCheckReply(message, backends.monitorTransport(message, extent));
    return message->Status();
}

int EMU_CmdState(EmuMessage *message) {
    if (message->Status() != 0)
        return message->Status();
    if (EMU_MsgPipelined()) {
        message->bytes[EMU_MSG_SLOT] |= EMU_SLOT_QUERIED;
        std::uint8_t saved[256];
        const int extent = message->bytes[EMU_MSG_EXTENT];
        std::memcpy(saved, message->bytes + EMU_MSG_ADDRESS, extent);
        int written = -1;
        if (g_msg.link.sendControllerMessage)
            written = g_msg.link.sendControllerMessage(message, 16);
        std::memcpy(message->bytes + EMU_MSG_ADDRESS, saved, extent);
        EMU_MsgCheckReply(message, written);
        return message->Status();
    }
    if (!g_msg.cmdStateFatalShown) {
        g_msg.cmdStateFatalShown = true;
        HOST_HostErrorPrintf("EMU_CmdState", "fatal error (1)");
    }
    SetStatus(message, 255);
    return 255;
}

int EMU_MsgWaitReply(EmuMessage *message) {
    ServeRemoteDebug();
    message->bytes[EMU_MSG_SLOT] &= static_cast<std::uint8_t>(~EMU_SLOT_DEFERRED);
    if (EMU_CmdState(message))
        return message->Status();
    const std::uint32_t start = NowMs();
    if (g_msg.wait.displayNoOp)
        g_msg.wait.displayNoOp();
    if (EMU_CmdState(message))
        return message->Status();
    int retry = 0;
    for (;;) {
        ServeRemoteDebug();
        const std::int32_t waited = static_cast<std::int32_t>(NowMs() - start);
        const bool timedOut = g_msg.linkTimeout != 0 && waited > static_cast<std::int32_t>(g_msg.linkTimeout);
        if (EMU_LinkKind() == 6) {
            if (retry > 3) {
                MessageLost(message);
                break;
            }
            if (retry >= 1) {
                g_msg.wait.sleepMs(500);
                ++retry;
            } else if (timedOut) {
                static const std::uint8_t kAbortWord[4] = {0xAB, 0x0E, 0x00, 0x00};
                if (g_msg.link.channel66Exchange)
                    g_msg.link.channel66Exchange(kAbortWord, sizeof kAbortWord);
                g_msg.wait.sleepMs(500);
                retry = 1;
            }
        } else if (timedOut) {
            MessageLost(message);
            break;
        }
        // Without a time-out a dead peer would hold the main thread for ever; the user's break
        // gives up on the message as a passed time-out would.
        if (g_msg.linkTimeout == 0 && g_msg.wait.userBreak()) {
            MessageLost(message);
            break;
        }
        if (!RemoteDebugActive()) {
            if (waited > 1000)
                g_msg.wait.sleepMs(100);
            else if (waited > 20)
                g_msg.wait.busyWaitUs(g_msg.link.slowLink ? 4000 : 1000);
        }
        g_msg.wait.pollDisplay();
        if (EMU_CmdState(message))
            break;
    }
    return message->Status();
}

int EMU_MsgComplete(EmuMessage *message) {
    return CompleteImpl(message, EMU_TargetStatus());
}

int EMU_MsgCompleteInto(EmuMessage *message, TargetStatus *record) {
    TargetStatus local;
    return CompleteImpl(message, record ? *record : local);
}

int EMU_MsgTransact(EmuMessage *message, int totalLength, int requestExtent) {
    EMU_MsgSend(message, totalLength, requestExtent);
    return EMU_MsgComplete(message);
}

void EMU_MsgCompleteAsync(EmuMessage *message, EmuCompletionFn routine, void *userData) {
    const int index = RingIndex(message);
    if (EMU_MsgPipelined() && index >= 0) {
        if (message->Status() != 0)
            message->bytes[EMU_MSG_SLOT] |= EMU_SLOT_DEFERRED;
        g_msg.completion[index].routine = routine;
        g_msg.completion[index].userData = userData;
        // The slot now belongs to its deferred completion, which runs under whoever triggers it.
        EMU_MsgRelease(message);
        return;
    }
    EMU_MsgDrainAsync();
    EMU_MsgWaitReply(message);
    if (routine)
        routine(message, userData, std::max<std::int64_t>(DeviceNow() - g_msg.allocStamp, 1));
    SetStatus(message, 0);
    message->bytes[EMU_MSG_CODE] = 0;
    EMU_MsgRelease(message);
}

int EMU_MsgDrainAsync() {
    EMU_LinkLock();
    int count = 0;
    while (count < 10 && RunFirstDue())
        ++count;
    EMU_LinkUnlock();
    return count;
}

bool EMU_MsgCompleteOneAsync() {
    EMU_LinkLock();
    const bool ran = RunFirstDue();
    EMU_LinkUnlock();
    return ran;
}

int EMU_MsgSlotBusy() {
    EmuMessage *message = &g_msg.ring[g_msg.position].message;
    if (message->Code() == 0 || !(message->bytes[EMU_MSG_SLOT] & EMU_SLOT_DEFERRED) || message->Status() != 0)
        return 0;
    EMU_CmdState(message);
    return message->Code() != 0 && message->Status() == 0 ? 1 : 0;
}

const EmuPendingEvent &EMU_MsgPendingEvent() {
    return g_msg.pending;
}

void EMU_MsgRecordPendingEvent(int code) {
    TargetStatus status = EMU_TargetStatus();
    status.code = code;
    status.inlineMessage[0] = 0;
    RecordPending(status);
}

void EMU_MsgClearPendingEvent() {
    g_msg.pending.pending = false;
    g_msg.pending.reverifyBreakpoints = false;
    g_msg.pending.status = TargetStatus{};
}

bool EMU_MsgTakeStateChanged() {
    return std::exchange(g_msg.stateChanged, false);
}
bool EMU_MsgTakeWindowUpdate() {
    return std::exchange(g_msg.windowUpdate, false);
}

void EMU_SetLinkTimeout(std::uint32_t ms) {
    g_msg.linkTimeout = ms;
}
std::uint32_t EMU_LinkTimeout() {
    return g_msg.linkTimeout;
}
void EMU_SetInstanceNumber(int instance) {
    g_msg.instance = instance & 0x1F;
}
int EMU_InstanceNumber() {
    return g_msg.instance;
}

void EMU_SetLinkServices(const EmuLinkServices &services) {
    g_msg.link = services;
}
void EMU_RegisterLinkServices(const EmuLinkServices &services) {
    g_wiring.link = services;
    g_msg.link = services;
}
const EmuLinkServices &EMU_LinkServices() {
    return g_msg.link;
}
int EMU_LinkKind() {
    return g_msg.link.linkKind ? g_msg.link.linkKind() : 0;
}

void EMU_SetWaitServices(const EmuWaitServices &services) {
    EmuWaitServices &w = g_msg.wait;
    w = services;
    if (!w.nowMs)
        w.nowMs = HostNowMs;
    if (!w.sleepMs)
        w.sleepMs = HOST_SleepMilliseconds;
    if (!w.busyWaitUs)
        w.busyWaitUs = HostBusyWait;
    if (!w.pollDisplay)
        w.pollDisplay = WIN_PollDisplay;
    if (!w.userBreak)
        w.userBreak = HostUserBreak;
    if (!w.resetCoreStates)
        w.resetCoreStates = g_wiring.resetCoreStates;
}

void EMU_RegisterCoreStateReset(void (*reset)()) {
    g_wiring.resetCoreStates = reset;
    g_msg.wait.resetCoreStates = reset;
}

const EmuWaitServices &EMU_WaitServices() {
    return g_msg.wait;
}

void EMU_ResetMessages() {
    EMU_MsgCreateRing(1);
    std::memset(&g_msg.shared, 0, sizeof g_msg.shared);
    g_msg.sharedCompletion = SlotCompletion{};
    g_msg.allocStamp = 0;
    g_msg.sent = 0;
    g_msg.pending = EmuPendingEvent{};
    g_msg.stateChanged = false;
    g_msg.windowUpdate = false;
    g_msg.linkTimeout = EMU_LINK_TIMEOUT_DEFAULT_MS;
    g_msg.cmdStateFatalShown = false;
    g_msg.instance = 0;
    g_msg.link = g_wiring.link;
    EMU_SetWaitServices(EmuWaitServices{});
}

// Also the start state before any reset has run (static initialisation leaves zeros).
namespace {
const bool g_msgStarted = (EMU_ResetMessages(), true);
}

QVX_REGISTER_RESET(EMU_ResetMessages, QVX_RESET_SUBSYSTEM)
