// Stand-in of the remote-control side: no remote clients, no VadarUdo partners. Command-line frames
// that reach it are given back to the window system, which runs them once the program is idle.
#include "remote/services.h"

#include "win/passes.h"

namespace {
struct RemoteState {
    int currentClient = 0;
    std::vector<RclReply> replies;
};
RemoteState g_rcl;
} // namespace

void RCL_FetchRequests() {}
void RCL_ServeRequests(int) {}

void RCL_SendReply(int client, std::uint32_t status, const void *payload, std::size_t length, int) {
    auto *bytes = static_cast<const std::uint8_t *>(payload);
    g_rcl.replies.push_back({client, status, std::vector<std::uint8_t>(bytes, bytes + (bytes ? length : 0))});
}

bool RCL_Pending() {
    return false;
}
void RCL_TurnPrepare() {}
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

void RCL_Reset() {
    g_rcl = RemoteState{};
}
