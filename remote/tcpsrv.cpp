#include "remote/tcpsrv.h"

#include "host/memory.h"

struct TcpSrvInterface {
    int unused = 0;
};
struct TcpSrvObject {
    int unused = 0;
};

namespace {
struct TcpSrvState {
    TcpSrvStartFn start = nullptr;
};
TcpSrvState g_srv;
} // namespace

TcpSrvInterface *TCPSRV_CreateInterface() {
    return static_cast<TcpSrvInterface *>(HOST_Calloc(1, sizeof(TcpSrvInterface)));
}

void TCPSRV_FreeInterface(TcpSrvInterface *object) {
    HOST_Free(object);
}

TcpSrvObject *TCPSRV_CreateObject() {
    return static_cast<TcpSrvObject *>(HOST_Calloc(1, sizeof(TcpSrvObject)));
}

void TCPSRV_FreeObject(TcpSrvObject *object) {
    HOST_Free(object);
}

int TCPSRV_Start(TcpSrvInterface *server, TcpSrvInstanceRecord *record, int portRetry, int instance) {
    return g_srv.start ? g_srv.start(server, record, portRetry, instance) : 0;
}

void TCPSRV_SetStartHook(TcpSrvStartFn start) {
    g_srv.start = start;
}
