// Stand-in of the remote-control side: the network ports' requests are fetched through the
// operating-system driver's poll and queued; without the remote API they are only taken off the
// queue. No VadarUdo partners. Command-line frames that reach it are given back to the window
// system, which runs them once the program is idle.
#include "remote/services.h"

#include "host/drivertable.h"
#include "host/osdriver.h"
#include "win/passes.h"

namespace {

// A poll answer marked full (length 6, word 3 = 0x2000) means more is waiting; a few polls in a
// row take it without letting one flooding client hold the main loop.
constexpr int kPollRounds = 8;
constexpr std::uint16_t kReplyFull = 0x2000;

struct RemoteState {
    int currentClient = 0;
    std::vector<RclReply> replies;
    RclRequestQueue queue;
    std::vector<std::vector<std::uint8_t>> served;
};
RemoteState g_rcl;

} // namespace

void RCL_FetchRequests() {
    for (int round = 0; round < kPollRounds; ++round) {
        std::uint8_t request[4];
        HOST_BuildDriverRequest(request, HDRV_SLOT_OS, HOSREQ_PollPorts, nullptr, 0);
        const std::uint8_t *reply = HOST_SendDriverRequest(request);
        const std::size_t length = HOST_GetU16(reply);
        if (length < 4 || HOST_GetU16(reply + 2) != 0xFFFF || HOST_GetU16(reply + 4) != 0xFFFF)
            return;
        if (length == 6 && HOST_GetU16(reply + 6) == kReplyFull)
            continue;
        if (length > 4)
            g_rcl.queue.emplace_back(reply + 6, reply + 2 + length);
        return;
    }
}

void RCL_ServeRequests(int) {
    while (!g_rcl.queue.empty()) {
        g_rcl.served.push_back(std::move(g_rcl.queue.front()));
        g_rcl.queue.pop_front();
    }
    if (g_rcl.served.size() > RCL_SERVED_KEPT)
        g_rcl.served.erase(g_rcl.served.begin(),
                           g_rcl.served.end() - static_cast<std::ptrdiff_t>(RCL_SERVED_KEPT));
}

void RCL_SendReply(int client, std::uint32_t status, const void *payload, std::size_t length, int) {
    auto *bytes = static_cast<const std::uint8_t *>(payload);
    g_rcl.replies.push_back({client, status, std::vector<std::uint8_t>(bytes, bytes + (bytes ? length : 0))});
}

bool RCL_Pending() {
    return !g_rcl.queue.empty();
}
void RCL_TurnPrepare() {
    RCL_FetchRequests();
}
void RCL_ServeReplies() {}
void RCL_TurnFinish() {}
void RCL_PollA() {}
void RCL_PollB() {}
int RCL_CurrentClient() {
    return g_rcl.currentClient;
}
void ICOM_NotifyStateSubscribers() {}

void RCL_QueueAppend(const std::uint16_t *words, std::size_t count) {
    WIN_DeferInputEvent(words, count);
}

void RCL_SetCurrentClient(int client) {
    g_rcl.currentClient = client;
}
const std::vector<RclReply> &RCL_SentReplies() {
    return g_rcl.replies;
}
const RclRequestQueue &RCL_RequestQueue() {
    return g_rcl.queue;
}
const std::vector<std::vector<std::uint8_t>> &RCL_ServedRequests() {
    return g_rcl.served;
}

void RCL_Reset() {
    g_rcl = RemoteState{};
}
