// The network port drivers ("NETASSIST"): the remote-control ports ("RCL=", "RCL2="), the VadarUdo
// port ("IC="), the GDB server port ("GDB=") and the MATLAB/Simulink link ("SIMULINK=").
//
// Each configured section is one driver slot whose state word is the port number: 0 to 7 remote
// control, 10 VadarUdo, 11 GDB, 12 TCF (handed to the TCF agent), 13 Simulink. A port serves one
// client. On UDP it speaks the packet protocol below (all multi-byte fields little-endian, the
// 8-byte magic "QUORVEX\0" at offset 8):
//   0x03 connect {3, level, 16-bit unused, 16-bit client transmit port, 16-bit client receive
//        port, magic, ...}; its length proposes the packet length. Answer 0x13: the same bytes
//        with byte 0 = 0x13, byte 1 = agreed level, cut to the agreed packet length.
//   0x04 disconnect; 0x02 sync request {2, -, 16-bit sequence, 4 bytes, magic}; answer 0x12
//        {0x12, 0, 16-bit host transmit sequence, 4 zero bytes, magic}; confirmation 0x22.
//   0x11 request data {0x11, more-follows, 16-bit sequence, payload}; 0x01 answer data, same
//        layout; 0x06 notification {6, code, 6 zero bytes, magic, [data]}; "+" flow control.
//   "D"  VadarUdo datagram {"D", device << 4 | flag bits, 16-bit sender port, payload}.
// The GDB port speaks the GDB remote serial protocol on TCP ("$data#cc", "+"/"-", break 0x03).
//
// Every socket binds to 127.0.0.1 unless the section names another address with "ADDRESS=".
// All requests and services run on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hostif.h"

// Port numbers (driver state words).
inline constexpr int PORT_RCL_COUNT = 8;
inline constexpr int PORT_VADARUDO = 10;
inline constexpr int PORT_GDB = 11;
inline constexpr int PORT_TCF = 12;
inline constexpr int PORT_SIMULINK = 13;

// Port kinds.
enum PortKind : int {
    PORT_KIND_NONE = 0,
    PORT_KIND_RCL = 2,
    PORT_KIND_VADARUDO = 3,
    PORT_KIND_GDB = 4,
    PORT_KIND_SIMULINK = 7,
    PORT_KIND_NETTCP = 8, // the port is served by a NETTCP driver
};

enum PortProtocol : int { PORT_PROTO_TCP = 1, PORT_PROTO_UDP = 2 };

enum PortRequest : std::uint8_t {
    PORTREQ_Start = 0x00,
    PORTREQ_Stop = 0x01,
    PORTREQ_ConfigLine = 0x02,
    PORTREQ_Describe = 0x03,
    PORTREQ_Lookup = 0x09,       // host name or empty -> {16-bit 4, 32-bit IPv4}
    PORTREQ_SendVadarUdo = 0x0A, // 32-bit IPv4, 16-bit port, flag bits, device, data
    PORTREQ_ConfiguredPort = 0x0B,
    PORTREQ_Name = 0x0D,
    PORTREQ_Assist = 0x0E,
    PORTREQ_Send = 0x0F,
    PORTREQ_Receive = 0x10,
    PORTREQ_Sync = 0x11,
    PORTREQ_Send2 = 0x12,
};

inline constexpr int PORT_DEFAULT_PORT = 20000;
inline constexpr int PORT_DEFAULT_PACKET_LENGTH = 1024;
inline constexpr int PORT_RETRIES = 20;
inline constexpr std::size_t PORT_BUFFER_BYTES = 16672;
// Messages reaching this size are dropped.
inline constexpr std::size_t PORT_MAX_MESSAGE = 16645;
// The poll reply of the operating-system driver never grows beyond this.
inline constexpr std::size_t PORT_MAX_COLLECT = 16638;
// Pending states of a port.
enum PortPending : int {
    PORT_PENDING_NONE = -1,
    PORT_PENDING_HOST = -2,
    PORT_PENDING_VADARUDO = -3,
    PORT_PENDING_GDB_HOST = -4,
    PORT_PENDING_DATA = 33,
    PORT_PENDING_ANSWER = 34,
};

// The driver entry of "NETASSIST" slots.
void PORT_Driver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// Services of the operating-system driver's poll. hostMessage is {16-bit length, code, ...};
// reply is the poll reply {16-bit length, payload} with room for PORT_MAX_COLLECT payload bytes.
void PORT_Poll(int port, const std::uint8_t *hostMessage);
int PORT_Collect(int port, std::uint8_t *reply);
void PORT_TransmitNotify(int port, int code, int length, const void *data);
int PORT_AnySocketReadable();
// Start-up of the ports (called when the driver table starts).
void PORT_StartRemoteControl(int port);
void PORT_StartVadarUdo(int port);
void PORT_StartGdb(int port);
void PORT_StartSimulink(int port);
void PORT_MarkNetTcp(int port);
int PORT_GdbPort();
int PORT_ConfiguredPort(int port); // ports 0 to 10, else 0
int PORT_Protocol(int port);       // ports 0 to 10, else 0
// Handshake with the client, repeated while retries remain; 1 when it succeeded.
int PORT_Sync(int port);
// Request and answer with the client: mode 1 sends hostMessage then receives, mode 2 only
// receives. The answer's length minus one, or -1 when none came.
int PORT_Exchange(int port, int mode, const std::uint8_t *hostMessage);
// Closes the port's stream socket (the GDB port's, or any TCP port whose client left) and listens
// again; 0, or -1 when the port cannot be bound.
int PORT_ReopenGdb(int port);

// State a caller may inspect (tests, diagnostics).
int PORT_Pending(int port);
bool PORT_Connected(int port);
int PORT_Kind(int port);
int PORT_PacketLength(int port);
int PORT_BoundPort(int port); // the local port after binding, 0 when closed

// The GDB server side registers these. The packet handler gets the packet as received
// ("$...#cc", or the single break byte 0x03) and writes the complete answer to send
// (at most answerCapacity bytes), returning an action code 0 to 7:
//   0 no answer now, 1 and 3 send the answer, 2 send it and clear pending, 4 the target runs
//   (the next poll does not read), 5 set the stop flag, 6 data pending, 7 send the answer and
//   close the sending side.
using PortGdbPacketHandler = int (*)(const char *packet, int packetLength, char *answer, int answerCapacity,
                                     int *answerLength);
// Produces a stop reply for a status query; 0 when it did.
using PortGdbStatusQuery = int (*)(char *answer, int answerCapacity, const char *packet);
void PORT_RegisterGdbHandlers(PortGdbPacketHandler handler, PortGdbStatusQuery statusQuery);
PortGdbStatusQuery PORT_GdbStatusQuery();
// The framing of the GDB stream, one received byte at a time: between packets only "$" (a packet
// starts) and the break byte 0x03 count; a packet ends with "#" and two hex digits of its checksum.
enum PortGdbFrameResult : int {
    PORT_GDB_MORE = 0,    // nothing complete yet
    PORT_GDB_PACKET = 1,  // a packet with a good checksum in the buffer; "+" answers it
    PORT_GDB_BREAK = 2,   // the break byte alone in the buffer
    PORT_GDB_REFUSED = 3, // a bad checksum or a packet longer than the buffer; "-" answers it
};
struct PortGdbFramer {
    char *buffer;
    int capacity;
    int length = 0; // bytes of the packet so far, of the complete one after PACKET or BREAK
    bool inPacket = false;
};
int PORT_GdbFrameByte(PortGdbFramer &framer, char c);
// The GDB stop flag (set by action 5, cleared by PORT_TransmitNotify).
bool PORT_GdbStopFlag();

// The "Large" keyword of the VadarUdo ping command and the message the next ping sends.
void ICOM_SelectLargePing();
void ICOM_ClearLargePing();
bool ICOM_LargePingSelected();
// The ping message: 15,361 bytes {0, 1, 2, ...} (byte values modulo 256) when the large ping is
// selected, else one zero byte. Returns the length written (capacity permitting).
std::size_t ICOM_PingMessage(std::uint8_t *out, std::size_t capacity);

// Closes every port and forgets the configuration (start-up and tests).
void PORT_Reset();
