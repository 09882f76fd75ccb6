// The Simulink assist messages of the TCP server framework, as the Simulink port needs them: a
// thin stand-in until the framework replaces it. Without a transport installed every send and
// receive fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t ASSIST_RESULT_BYTES = 258; // answer text with its NUL

struct AssistMessage {
    std::vector<std::uint8_t> data;        // what is sent
    char result[ASSIST_RESULT_BYTES] = {}; // the answer text
};

void ASSIST_Prepare(AssistMessage *message);
int ASSIST_Send(int socket, AssistMessage *message);    // 0 on success
int ASSIST_Receive(int socket, AssistMessage *message); // negative on failure

// The stand-in's seam: the functions that carry the messages (tests install their own).
using AssistTransportFn = int (*)(int socket, AssistMessage *message);
void ASSIST_SetTransport(AssistTransportFn send, AssistTransportFn receive);
