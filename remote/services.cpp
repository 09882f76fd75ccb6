// Placeholder bodies; the remote-control stand-in replaces them.
#include "remote/services.h"

void RCL_FetchRequests() {}
void RCL_ServeRequests(int) {}
void RCL_SendReply(int, std::uint32_t, const void*, std::size_t, int) {}
bool RCL_Pending() { return false; }
void RCL_TurnPrepare() {}
void RCL_ServeReplies() {}
void RCL_TurnFinish() {}
void RCL_PollA() {}
void RCL_PollB() {}
int RCL_CurrentClient() { return 0; }
void ICOM_NotifyStateSubscribers() {}
void RCL_Reset() {}
