// The host's socket helpers shared by the port drivers, NetLink, the line services, the link
// drivers and the TCP server framework: reference-counted socket start, name lookup with readable
// error names, connecting with an IPv4/IPv6 preference, listening sockets, the framed TCP message
// stream, the adapter address, and the configuration-line helpers of the driver sections.
//
// Sockets are plain descriptors: -1 means none. Every helper reports failure by its return value
// and keeps the system's text in NET_LastErrorText(); none raises command errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// ---------------------------------------------------------------------------------------------
// Socket helpers

// Takes a reference on the socket layer. 0, or -1 and, when reply is given,
// {16-bit 50, "TCP/IP not ready, check configuration"}.
int NET_Startup(std::uint8_t *reply = nullptr);
// Closes the socket when it is neither 0 nor -1 and drops one reference.
void NET_Release(int socket);
// The current reference count (tests and diagnostics).
int NET_StartupCount();
// Writes the reply {16-bit status, text, NUL} that drivers give on failures.
void NET_ReplyStatusText(std::uint8_t *reply, int status, const char *text);

// Starts the sockets and creates an IPv4 socket: stream when the flag is set, datagram otherwise.
// -1 on failure (no reference kept).
int NET_OpenSocket(bool stream);
void NET_CloseSocket(int socket);
int NET_Listen(int socket, int backlog); // 0 or -1
// Shuts both directions down, then closes.
void NET_ShutdownClose(int socket);

enum NetAddressCode : int {
    NET_ADDR_CONNECT = 53,
    NET_ADDR_ACCEPT = 54, // returns the accepted socket
    NET_ADDR_BIND = 55,
};
// Connects, accepts or binds with the IPv4 address parsed from text (any address when null).
// 0 (or the accepted socket) on success, -1 with the error text.
int NET_Address(int code, int socket, const char *ipv4, int port);

// Reads until length bytes are there or no data arrives within 50 ms; the count, -1 on error or a
// closed connection.
int NET_ReceiveFor(int socket, void *buffer, int length);
// 0 when everything was sent, -1 otherwise.
int NET_SendAll(int socket, const void *data, int length);
// 0 or -1 with the error text.
int NET_SetNonBlocking(int socket);
// What a socket holds now, up to length bytes: the count (0 when nothing waits on a non-blocking
// socket), -1 on error or when the peer closed ("Remote end closed TCP socket.").
int NET_ReceiveSome(int socket, void *buffer, int length);
// 1 when data (or a connection, or the peer's close) waits, 0 after the wait, -1 on error. A
// negative wait blocks.
int NET_WaitReadable(int socket, std::int64_t waitMicroseconds);
// The port the socket is bound to, -1 on failure.
int NET_LocalPort(int socket);

enum NetSocketOption : int {
    NET_OPT_REUSEADDR,
    NET_OPT_KEEPALIVE,
    NET_OPT_NODELAY,
    NET_OPT_RCVBUF,
    NET_OPT_SNDBUF,
};
int NET_SetSocketOption(int socket, int option, int value); // 0 or -1 with the text
int NET_GetSocketOption(int socket, int option);            // value or -1

// Datagrams to and from IPv4 addresses (host order). Send: 0 when sent whole, else -1.
int NET_SendTo(int socket, const void *data, int length, std::uint32_t ipv4, int port);
// One datagram (cut to length) when it arrives within the wait: its length, 0 after the wait, -1
// on error. from receives the sender.
int NET_ReceiveFrom(int socket, void *buffer, int length, std::int64_t waitMicroseconds,
                    std::uint32_t *fromIpv4, int *fromPort);

// Accepts a waiting client of an IPv4 listener: the socket (holding a reference) or -1, with the
// client's address and its registered name ("unknown" when it has none).
int NET_AcceptPeer(int listenSocket, std::uint32_t *ipv4, char *name, std::size_t size);

// The text of the last failed socket call of this thread (at most 2047 characters).
const char *NET_LastErrorText();
void NET_SetLastErrorText(const char *text);
// The system's error number of this thread's last failed socket call (0 after a lookup failure).
int NET_LastErrorNumber();
// Appends the name of the last socket error (" (HOST_NOT_FOUND)", ...) or nothing.
void NET_AppendErrorName(char *text, std::size_t size);

// IPv4 address (host order) of the name, or of the own host name when name is null or empty;
// -1 on failure and, when reply is given, {16-bit 20, "node name (" name ") unknown" + error name}.
std::int64_t HOST_LookupNodeName(const char *name, std::uint8_t *reply);
// IPv4 address of the own host name; -1 on failure.
std::int64_t HOST_OwnIpv4Address();
// 1 when a TCP (or UDP) socket binds to the port on any address and on 127.0.0.1, else 0.
int HOST_IsPortFree(int port, bool tcp);

// IP preference codes: one nibble per attempt, low nibble first.
enum NetIpPreference : int {
    NET_IP_V4 = 0x1,
    NET_IP_V6 = 0x2,
    NET_IP_V4_THEN_V6 = 0x21,
    NET_IP_V6_THEN_V4 = 0x12,
};
// The preference from QVXIPDEFAULT ("ipv4", "ipv6", "ipv46", "ipv64"; else 0x21).
int NET_DefaultIpPreference();
// Connects to host and port. A host text starting with "ipv6?", "ipv4?", "ipv64?" or "ipv46?"
// overrides the preference. 0 with *socket set, or -1 with the error text.
int NET_Connect(int *socket, const char *host, int port);

// Listening modes of NET_ListenOn.
enum NetListenMode : int {
    NET_LISTEN_DUAL = 0,      // 0 to 3: IPv6 accepting IPv4 too, else IPv4 on any address
    NET_LISTEN_IPV4_ADDR = 4, // IPv4 on the given address (4 bytes, network order)
    NET_LISTEN_IPV6_ONLY = 16 // IPv6 only, on the given 16-byte address
};
// A listening socket (backlog 5) on the port. Modes 0 to 3 read a 16-byte IPv6 address (all zero
// = any address, dual stack), mode 4 a 4-byte IPv4 address, mode 16 a 16-byte IPv6 address. A
// null address means loopback: 127.0.0.1 in modes 0 to 4, ::1 in mode 16; servers reach other
// hosts only when the configuration names an address. 0 with *socket set, or -1 with the text.
int NET_ListenOn(int *socket, int port, const std::uint8_t *address, int mode);

// The 6-byte hardware address of the preferred network adapter: out receives {16-bit 0, 6 bytes}.
// 1 when found, 0 when none qualifies, negative on a listing error.
int HOST_SelectAdapterAddress(std::uint8_t out[8]);

// One adapter as the selection sees it (exposed so the choice can be tested).
struct NetAdapterInfo {
    bool ethernet; // else wireless (IEEE 802.11)
    std::uint8_t address[8];
    int addressLength;
    const char *description;
};
// Index of the chosen adapter in the list, or -1.
int NET_ChooseAdapter(const NetAdapterInfo *adapters, int count);

// ---------------------------------------------------------------------------------------------
// The framed TCP message stream.
//
// Wire: {32-bit payload length (<= 16,632), 32-bit kind (> 0), payload, padding to 8}, both
// integers little-endian.

inline constexpr std::uint32_t NET_STREAM_MAX_PAYLOAD = 16632;
inline constexpr std::size_t NET_STREAM_BUFFER_BYTES = 83200;
inline constexpr std::size_t NET_STREAM_SLOT_BYTES = 16640;
inline constexpr std::size_t NET_STREAM_LAST_SLOT = 66560;
// Waits of this many microseconds or more block until data arrives.
inline constexpr std::uint32_t NET_STREAM_WAIT_FOREVER = 16777216;

// Bytes a message of the given payload length occupies on the wire.
constexpr std::size_t NET_StreamWireSize(std::size_t length) {
    return (length + 15) & ~std::size_t{7};
}

enum NetStreamStatus : int {
    NET_STREAM_MESSAGE = 1, // a message was returned
    NET_STREAM_NONE = 0,    // nothing (yet), or the previous message was not taken
    NET_STREAM_CLOSED = -1, // "Remote end closed TCP socket."
    NET_STREAM_ERROR = -2,  // receive error, text in NET_LastErrorText()
    NET_STREAM_TOO_LONG = -5,
    NET_STREAM_BAD_KIND = -6,
};

// A received message. The payload points into the stream's receive buffer and stays valid until
// the message is taken (kind set to 0, NET_StreamTake) and the stream receives again.
struct NetMessage {
    std::int32_t kind = 0; // 0 = taken / empty
    std::uint32_t length = 0;
    const std::uint8_t *payload = nullptr;
};
inline void NET_StreamTake(NetMessage &message) {
    message.kind = 0;
}

struct NetStream {
    int socket = -1;
    std::unique_ptr<std::uint8_t[]> receive; // NET_STREAM_BUFFER_BYTES
    std::size_t fill = 0;
    std::size_t readPosition = 0;
    std::unique_ptr<std::uint8_t[]> send; // NET_STREAM_BUFFER_BYTES
    std::size_t sendSlot = 0;
};

// Attaches the socket and allocates both buffers. 0, or -1 when memory is short.
int NET_StreamInit(NetStream &stream, int socket);
// Attaches the socket, keeping the buffers (allocating them when missing); positions reset.
int NET_StreamReuse(NetStream &stream, int socket);
// Accepts on the listening socket into the stream's socket field; the socket or -1 with the text.
int NET_Accept(NetStream &stream, int listenSocket);
// One message (see NetStreamStatus); waitMicroseconds 0 polls.
int NET_StreamReceive(NetStream &stream, NetMessage &message, std::uint32_t waitMicroseconds);
// The payload area of the next send slot (NET_STREAM_MAX_PAYLOAD bytes); filling it in place
// spares NET_StreamSend a copy.
std::uint8_t *NET_StreamSendArea(NetStream &stream);
// Sends one message (kind > 0, length <= 16,632). 0, or -1 (with the text when the call failed).
int NET_StreamSend(NetStream &stream, std::int32_t kind, const void *payload, std::uint32_t length);

// ---------------------------------------------------------------------------------------------
// Configuration-line helpers of the driver sections.

// Matches key ("PORT=", "DIAG", ...) at *text: case-sensitive, a blank in the key matches a blank
// or tab, blanks and tabs around the key's "=" are skipped, after the key the text ends or the
// key ends in a blank or "="; blanks and tabs behind the match are skipped. 1 with *text moved,
// else 0 with *text unchanged.
int CFG_MatchKeyword(const char **text, const char *key);
// "0x"/"0X" and hex digits, or decimal digits optionally ending in one "."; anything else 0.
std::uint32_t CFG_ParseNumber(const char *text);
