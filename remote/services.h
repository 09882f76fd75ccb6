// The remote-control side as the host level needs it: a thin stand-in until the remote API,
// the TCP server and VadarUdo replace it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win/remotequeue.h"

// Polls the network ports through the operating-system driver and queues what their clients sent
// (RCL_PollDriverRequests).
void RCL_FetchRequests();
// Takes the queued requests off the queue. Until the remote API exists nothing can answer them;
// they are kept for inspection (RCL_ServedRequests) so that none is lost and the loop never
// serves the same request twice.
void RCL_ServeRequests(int flag);
bool RCL_Pending();
// Fetches pending requests before the main loop decides whether to wait.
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

// What the ports' clients sent, as the operating-system driver's poll hands it on: the bytes
// behind the poll answers' {0xFFFF, 0xFFFF} headers (clients' messages, or records tagged by port
// or connection), in the order they came.
const RclRequestQueue &RCL_RequestQueue();
// The requests served so far, oldest first (each serving takes the whole queue as one entry); the
// most recent RCL_SERVED_KEPT are kept.
inline constexpr std::size_t RCL_SERVED_KEPT = 256;
const std::vector<std::vector<std::uint8_t>> &RCL_ServedRequests();

// The stand-in has no remote clients; tests act as one with these.
void RCL_SetCurrentClient(int client);
struct RclReply {
    int client;
    std::uint32_t status;
    std::vector<std::uint8_t> payload;
};
// The replies sent so far, oldest first (the most recent RCL_SERVED_KEPT); RCL_SendReply records
// each one here.
const std::vector<RclReply> &RCL_SentReplies();
void RCL_RecordReply(int client, std::uint32_t status, const void *payload, std::size_t length);
