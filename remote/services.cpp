// Stand-in of the remote-control side: the network ports' requests are fetched through the
// operating-system driver's poll into the request queue; without the remote API they are only
// taken off the queue. No VadarUdo partners. Command-line frames that reach it are given back to
// the window system, which runs them once the program is idle.
#include "remote/services.h"

#include "host/zrtl/resetreg.h"
#include "win/passes.h"

namespace {

struct RemoteState {
    int currentClient = 0;
    std::vector<RclReply> replies;
    std::vector<std::vector<std::uint8_t>> served;
};
RemoteState g_rcl;

} // namespace

void RCL_FetchRequests() {
    RCL_PollDriverRequests();
}

void RCL_ServeRequests(int) {
    RclRequestQueue &queue = RCL_Queue();
    if (queue.fill > 0) {
        g_rcl.served.emplace_back(queue.bytes, queue.bytes + queue.fill);
        RCL_QueueConsume(queue.fill);
    }
    if (g_rcl.served.size() > RCL_SERVED_KEPT)
        g_rcl.served.erase(g_rcl.served.begin(),
                           g_rcl.served.end() - static_cast<std::ptrdiff_t>(RCL_SERVED_KEPT));
}

void RCL_RecordReply(int client, std::uint32_t status, const void *payload, std::size_t length) {
    auto *bytes = static_cast<const std::uint8_t *>(payload);
    g_rcl.replies.push_back({client, status, std::vector<std::uint8_t>(bytes, bytes + (bytes ? length : 0))});
    // Kept for inspection like the served requests: a long session must not grow without bound.
    if (g_rcl.replies.size() > RCL_SERVED_KEPT)
        g_rcl.replies.erase(g_rcl.replies.begin());
}

bool RCL_Pending() {
    return RCL_Queue().fill > 0;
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
    return RCL_Queue();
}
const std::vector<std::vector<std::uint8_t>> &RCL_ServedRequests() {
    return g_rcl.served;
}

void RCL_Reset() {
    g_rcl = RemoteState{};
    RCL_ResetQueue();
}

QVX_REGISTER_RESET(RCL_Reset, QVX_RESET_SERVICES)
