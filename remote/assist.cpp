#include "remote/assist.h"

#include <cstring>

namespace {

struct AssistState {
    AssistTransportFn send = nullptr;
    AssistTransportFn receive = nullptr;
};
AssistState g_assist;

} // namespace

void ASSIST_Prepare(AssistMessage *message) {
    message->data.clear();
    std::memset(message->result, 0, sizeof message->result);
}

int ASSIST_Send(int socket, AssistMessage *message) {
    return g_assist.send ? g_assist.send(socket, message) : -1;
}

int ASSIST_Receive(int socket, AssistMessage *message) {
    return g_assist.receive ? g_assist.receive(socket, message) : -1;
}

void ASSIST_SetTransport(AssistTransportFn send, AssistTransportFn receive) {
    g_assist.send = send;
    g_assist.receive = receive;
}
