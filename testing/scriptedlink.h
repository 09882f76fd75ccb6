// A back end written from the message table: it records every request it is handed (header and
// total length) and answers from a list of replies in order; without a scripted reply it leaves
// the status at 0, as a peer that never answers, unless a responder computes the reply. The same
// object serves as transport and as the link's channels, and a fake millisecond clock stands in
// for the host's: the waits only move it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "emu/message.h"
#include "emu/transport.h"

struct ScriptedReply {
    ScriptedReply(int status_ = 1, int replyLength_ = 0, int written_ = -2)
        : status(status_), replyLength(replyLength_), written(written_) {}
    int status;
    int replyLength;
    int written; // -2: the header and the reply length; -1: do not say
    std::vector<std::uint8_t> payload;
};

struct ScriptedRequest {
    std::uint8_t header[EMU_MSG_HEADER];
    int totalLength;
    // The payload as sent (the bytes behind the header up to the total length).
    std::vector<std::uint8_t> payload;
    std::uint8_t Code() const { return header[8]; }
    std::uint8_t SubCode() const { return header[9]; }
};

struct ScriptedLink {
    std::deque<ScriptedReply> replies;
    std::vector<ScriptedRequest> requests;
    std::uint32_t nowMs = 0;
    int sleeps = 0;
    int busyWaits = 0;
    int breakAfterPolls = -1; // the user's break after so many display polls (-1: never)
    int polls = 0;
    // Answers when no scripted reply is left: fills the reply into the message and returns what
    // the transport returns (bytes the reply occupies, or -1 for no answer).
    std::function<int(EmuMessage *message, int totalLength)> responder;

    static ScriptedLink &The() {
        static ScriptedLink link;
        return link;
    }
    static int Transport(EmuMessage *message, int totalLength) {
        ScriptedLink &link = The();
        ScriptedRequest request;
        std::memcpy(request.header, message->bytes, EMU_MSG_HEADER);
        request.totalLength = totalLength;
        if (totalLength > EMU_MSG_HEADER)
            request.payload.assign(message->bytes + EMU_MSG_HEADER,
                                   message->bytes + std::min(totalLength, EMU_MSG_TOTAL_MAX));
        link.requests.push_back(request);
        if (link.replies.empty())
            return link.responder ? link.responder(message, totalLength) : -1;
        const ScriptedReply reply = link.replies.front();
        link.replies.pop_front();
        message->bytes[12] = static_cast<std::uint8_t>(reply.status);
        message->bytes[14] = static_cast<std::uint8_t>(reply.replyLength);
        message->bytes[15] = static_cast<std::uint8_t>(reply.replyLength >> 8);
        if (!reply.payload.empty())
            std::memcpy(message->bytes + 144, reply.payload.data(), reply.payload.size());
        return reply.written == -2 ? 144 + reply.replyLength : reply.written;
    }
    static std::uint32_t Now() { return The().nowMs; }
    static void Sleep(int ms) {
        ++The().sleeps;
        The().nowMs += static_cast<std::uint32_t>(ms);
    }
    static void BusyWait(std::int64_t us) {
        ++The().busyWaits;
        The().nowMs += static_cast<std::uint32_t>(us / 1000);
    }
    // Each display poll takes a millisecond, so that the unpaced first passes of a wait move on.
    static void Poll() {
        ++The().polls;
        ++The().nowMs;
    }
    static bool Break() { return The().breakAfterPolls >= 0 && The().polls >= The().breakAfterPolls; }

    // Puts the link behind the debug module's pipelined channel: a ring of 6 whose messages go out
    // on the controller channel, where this link answers (or stays silent).
    static void UsePipelinedChannel() {
        EMU_MsgCreateRing(6);
        EmuLinkServices services;
        services.linkKind = [] { return 1; };
        services.sendControllerMessage = Transport;
        EMU_SetLinkServices(services);
        EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    }

    // Installs the clock and waits; resets what was recorded.
    static ScriptedLink &Install() {
        The() = ScriptedLink{};
        EmuWaitServices wait;
        wait.nowMs = Now;
        wait.sleepMs = Sleep;
        wait.busyWaitUs = BusyWait;
        wait.pollDisplay = Poll;
        wait.userBreak = Break;
        EMU_SetWaitServices(wait);
        return The();
    }
};
