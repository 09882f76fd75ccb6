// The reply to the state poll (message code 2) on links that are not pipelined, in one place for
// every back end that answers it: each back end writes its reply with its encoder here and the
// poll reads it with the one decoder, so that the two sides cannot drift apart.
//
// Payload bytes (message offset 144 + n):
//   0      running (0: the current core is stopped)
//   1      stop cause, passed to the stop processing
//   2..3   core that caused the stop, 16 bits (0xFFFF: none)      back ends without a state byte
//   2      core that caused the stop, one byte (0xFF: none)      back ends with a state byte
//   3      state byte                                              REMOTE, MCD, GDB, QNX
//   4..5   GDB: current thread or process id (the back end's own, not read by the poll)
//   6..7   GDB, QNX: signal value (valid with state bit 0)
//   8      GDB: connection flags (bit 0 reverse debugging available, bit 1 process-level)
//   10     GDB, QNX: state flags, added to the core's
//   11     GDI: non-zero asks for a window update while running
// A two-byte core number and a state byte cannot share byte 3, so a back end with a state byte
// names the core in one byte. Bytes beyond the reply length read as 0.
#pragma once

#include <cstdint>
#include <cstring>

enum class EmuPollBackEnd : int { Link, NoHardware, Simulator, Remote, Mcd, Gdb, Qnx, Gdi };

inline constexpr int EMU_POLL_REPLY_RUNNING = 0;
inline constexpr int EMU_POLL_REPLY_CAUSE = 1;
inline constexpr int EMU_POLL_REPLY_CORE = 2;
inline constexpr int EMU_POLL_REPLY_STATE = 3;
inline constexpr int EMU_POLL_REPLY_GDB_ID = 4;
inline constexpr int EMU_POLL_REPLY_SIGNAL = 6;
inline constexpr int EMU_POLL_REPLY_GDB_CONNECTION = 8;
inline constexpr int EMU_POLL_REPLY_STATE_FLAGS = 10;
inline constexpr int EMU_POLL_REPLY_WINDOW_UPDATE = 11;
inline constexpr int EMU_POLL_REPLY_SIZE = 12;

// State byte bits of the GDB and QNX back ends.
inline constexpr std::uint8_t EMU_POLL_STATE_SIGNAL = 0x1;
inline constexpr std::uint8_t EMU_POLL_STATE_SWITCH_CORE = 0x2;

struct EmuPollReply {
    bool running = false;
    std::uint8_t stopCause = 0;
    int stoppingCore = -1; // -1: none named
    std::uint8_t stateByte = 0;
    bool signalPresent = false;
    bool switchToStoppingCore = false;
    std::uint16_t signal = 0;
    std::uint8_t stateFlags = 0;
    bool windowUpdate = false;
};

// The back end whose reply layout the interface flags select (EmuInterfaceFlags bits).
inline EmuPollBackEnd EMU_PollBackEndOf(std::uint32_t interfaceFlags) {
    if (interfaceFlags & 0x80)
        return EmuPollBackEnd::Remote;
    if (interfaceFlags & 0x400000)
        return EmuPollBackEnd::Mcd;
    if (interfaceFlags & 0x2000)
        return EmuPollBackEnd::Gdb;
    if (interfaceFlags & 0x8000000)
        return EmuPollBackEnd::Qnx;
    if (interfaceFlags & 0x1000000)
        return EmuPollBackEnd::Gdi;
    if (interfaceFlags & 0x400)
        return EmuPollBackEnd::NoHardware;
    if (interfaceFlags & 0x10)
        return EmuPollBackEnd::Simulator;
    return EmuPollBackEnd::Link;
}

inline bool EMU_PollReplyHasStateByte(EmuPollBackEnd backEnd) {
    return backEnd == EmuPollBackEnd::Remote || backEnd == EmuPollBackEnd::Mcd ||
           backEnd == EmuPollBackEnd::Gdb || backEnd == EmuPollBackEnd::Qnx;
}

inline EmuPollReply EMU_DecodePollReply(EmuPollBackEnd backEnd, const std::uint8_t *payload,
                                        int replyLength) {
    std::uint8_t bytes[EMU_POLL_REPLY_SIZE] = {};
    if (replyLength > 0)
        std::memcpy(bytes, payload, replyLength < EMU_POLL_REPLY_SIZE ? replyLength : EMU_POLL_REPLY_SIZE);
    EmuPollReply reply;
    reply.running = bytes[EMU_POLL_REPLY_RUNNING] != 0;
    reply.stopCause = bytes[EMU_POLL_REPLY_CAUSE];
    if (EMU_PollReplyHasStateByte(backEnd)) {
        const std::uint8_t core = bytes[EMU_POLL_REPLY_CORE];
        reply.stoppingCore = core == 0xFF ? -1 : core;
        reply.stateByte = bytes[EMU_POLL_REPLY_STATE];
    } else {
        const int core = bytes[EMU_POLL_REPLY_CORE] | bytes[EMU_POLL_REPLY_CORE + 1] << 8;
        reply.stoppingCore = core == 0xFFFF ? -1 : core;
    }
    if (backEnd == EmuPollBackEnd::Gdb || backEnd == EmuPollBackEnd::Qnx) {
        reply.signalPresent = (reply.stateByte & EMU_POLL_STATE_SIGNAL) != 0;
        reply.switchToStoppingCore = (reply.stateByte & EMU_POLL_STATE_SWITCH_CORE) != 0;
        reply.signal =
            static_cast<std::uint16_t>(bytes[EMU_POLL_REPLY_SIGNAL] | bytes[EMU_POLL_REPLY_SIGNAL + 1] << 8);
        reply.stateFlags = bytes[EMU_POLL_REPLY_STATE_FLAGS];
    }
    if (backEnd == EmuPollBackEnd::Gdi)
        reply.windowUpdate = bytes[EMU_POLL_REPLY_WINDOW_UPDATE] != 0;
    return reply;
}

namespace emu_pollreply_detail {
inline void PutCore16(std::uint8_t *payload, int core) {
    const int value = core < 0 || core > 0xFFFE ? 0xFFFF : core;
    payload[EMU_POLL_REPLY_CORE] = static_cast<std::uint8_t>(value);
    payload[EMU_POLL_REPLY_CORE + 1] = static_cast<std::uint8_t>(value >> 8);
}
} // namespace emu_pollreply_detail

// The transport without hardware: a target that is always stopped, no core named. The reply
// length.
inline int EMU_EncodePollReplyNoHardware(std::uint8_t *payload) {
    std::memset(payload, 0, 4);
    emu_pollreply_detail::PutCore16(payload, -1);
    return 4;
}

// The instruction-set simulator: its run state, the stop cause and the stopping core (-1: none).
inline int EMU_EncodePollReplySimulator(std::uint8_t *payload, bool running, std::uint8_t stopCause,
                                        int stoppingCore) {
    std::memset(payload, 0, 4);
    payload[EMU_POLL_REPLY_RUNNING] = running ? 1 : 0;
    payload[EMU_POLL_REPLY_CAUSE] = stopCause;
    emu_pollreply_detail::PutCore16(payload, stoppingCore);
    return 4;
}

// What the GDB back end knows after asking its remote for a stop.
struct EmuGdbPollState {
    bool running = true; // also when there is no process
    int core = -1;       // process-level connection: current thread minus the thread-number base
    bool switchToCore = false;
    bool signalPresent = false;
    std::uint16_t signal = 0;
    std::uint16_t threadOrProcessId = 0xFFFF; // low 16 bits; 0xFFFF without a process
    bool reverseDebugging = false;
    bool processLevel = false;
    std::uint8_t eventsPending = 0; // bit 0: events are queued
};

inline int EMU_EncodePollReplyGdb(std::uint8_t *payload, const EmuGdbPollState &state) {
    std::memset(payload, 0, EMU_POLL_REPLY_SIZE);
    payload[EMU_POLL_REPLY_RUNNING] = state.running ? 1 : 0;
    payload[EMU_POLL_REPLY_CORE] =
        state.core < 0 || state.core > 0xFE ? 0xFF : static_cast<std::uint8_t>(state.core);
    payload[EMU_POLL_REPLY_STATE] =
        static_cast<std::uint8_t>((state.signalPresent ? EMU_POLL_STATE_SIGNAL : 0) |
                                  (state.switchToCore ? EMU_POLL_STATE_SWITCH_CORE : 0));
    payload[EMU_POLL_REPLY_GDB_ID] = static_cast<std::uint8_t>(state.threadOrProcessId);
    payload[EMU_POLL_REPLY_GDB_ID + 1] = static_cast<std::uint8_t>(state.threadOrProcessId >> 8);
    payload[EMU_POLL_REPLY_SIGNAL] = static_cast<std::uint8_t>(state.signal);
    payload[EMU_POLL_REPLY_SIGNAL + 1] = static_cast<std::uint8_t>(state.signal >> 8);
    payload[EMU_POLL_REPLY_GDB_CONNECTION] =
        static_cast<std::uint8_t>((state.reverseDebugging ? 1 : 0) | (state.processLevel ? 2 : 0));
    payload[EMU_POLL_REPLY_STATE_FLAGS] = state.eventsPending;
    return EMU_POLL_REPLY_STATE_FLAGS + 1;
}
