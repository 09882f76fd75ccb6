// The remote-control side as the host level needs it: a thin stand-in until the remote API,
// the TCP server and VadarUdo replace it.
#pragma once

#include <cstddef>
#include <cstdint>

void RCL_FetchRequests();
void RCL_ServeRequests(int flag);
void RCL_SendReply(int client, std::uint32_t status, const void* payload, std::size_t length, int flags);
bool RCL_Pending();
void RCL_TurnPrepare();
void RCL_ServeReplies();
void RCL_TurnFinish();
void RCL_PollA();
void RCL_PollB();
int RCL_CurrentClient();
void ICOM_NotifyStateSubscribers();
void RCL_Reset();
