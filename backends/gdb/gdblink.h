// The one link of the GDB back end: a TCP or UDP socket, or a serial port.
#pragma once

#include <cstddef>

struct OsSerialSettings;

struct GdbLinkState {
    int socket = -1; // 0 while the link is a serial port
    int serial = -1;
    bool kgdb = false;
    bool datagram = false; // the socket is a UDP one
};
GdbLinkState &GDB_Link();

// "[tcp:|udp:]host:port"; the socket, or -1.
int GDB_OpenSocket(const char *device);
// "port [mode options]"; the handle, or -1 with the reason written over device (room bytes).
int GDB_OpenComPort(char *device, std::size_t room, int previous);
void GDB_CloseLink();
// Applies a mode text ("baud=115200 parity=N data=8 stop=1 dtr=on rts=on xon=off ...") over the
// settings; false for an option it does not know or a value it cannot take.
bool GDB_ApplySerialModes(const char *text, OsSerialSettings *settings);
// Opens the link the device text names (a colon: a socket), leaving the handles in GDB_Link(); on
// failure false with the reason written over device.
bool GDB_OpenLink(char *device, std::size_t room);
