// The TCP server framework as the host's TCP server driver needs it: interface objects and the
// start of a server. Until the framework itself is built, the objects are empty records and the
// start succeeds without listening; a test or the framework installs the real start.
#pragma once

struct TcpSrvInterface;
struct TcpSrvObject;

// The instance record handed to the start.
struct TcpSrvInstanceRecord {
    int port = 10000;
    int portRetry = 1; // 1 until "PORT=" is given: the server may move to another port
};

TcpSrvInterface *TCPSRV_CreateInterface(); // null when memory is short
void TCPSRV_FreeInterface(TcpSrvInterface *object);
// The second object, created with a driver instance and freed with it.
TcpSrvObject *TCPSRV_CreateObject();
void TCPSRV_FreeObject(TcpSrvObject *object);

// Starts the server of a "TCPSERVER=" section: 0, or -1 on failure.
int TCPSRV_Start(TcpSrvInterface *server, TcpSrvInstanceRecord *record, int portRetry, int instance);

// Replaces the start (null restores the empty default).
using TcpSrvStartFn = int (*)(TcpSrvInterface *, TcpSrvInstanceRecord *, int, int);
void TCPSRV_SetStartHook(TcpSrvStartFn start);
