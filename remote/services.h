// The remote-control side as the host level needs it: a thin stand-in until the remote API,
// the TCP server and VadarUdo replace it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

void RCL_FetchRequests();
void RCL_ServeRequests(int flag);
void RCL_SendReply(int client, std::uint32_t status, const void *payload, std::size_t length, int flags);
bool RCL_Pending();
void RCL_TurnPrepare();
void RCL_ServeReplies();
void RCL_TurnFinish();
void RCL_PollA();
void RCL_PollB();
int RCL_CurrentClient();
void ICOM_NotifyStateSubscribers();
// A remote-request frame taken out of the input queue (event 0x6202 and its words).
void RCL_QueueAppend(const std::uint16_t *words, std::size_t count);
void RCL_Reset();

// The stand-in has no remote clients; tests act as one with these.
void RCL_SetCurrentClient(int client);
struct RclReply {
    int client;
    std::uint32_t status;
    std::vector<std::uint8_t> payload;
};
// The replies sent so far, oldest first.
const std::vector<RclReply> &RCL_SentReplies();
