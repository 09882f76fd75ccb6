#include "host/drivers/tcpserver.h"

#include <cstring>
#include <memory>
#include <string>

#include "host/drivers/tcpip.h"
#include "host/drivertable.h"
#include "host/startup.h"
#include "host/zrtl/resetreg.h"
#include "remote/tcpsrv.h"

namespace {

struct InterfaceDeleter {
    void operator()(TcpSrvInterface *p) const { TCPSRV_FreeInterface(p); }
};
struct ObjectDeleter {
    void operator()(TcpSrvObject *p) const { TCPSRV_FreeObject(p); }
};

struct Instance {
    TcpSrvInstanceRecord record; // port 10000 until "PORT=", port retry 1 until then
    std::unique_ptr<TcpSrvInterface, InterfaceDeleter> server;
    std::unique_ptr<TcpSrvObject, ObjectDeleter> second;
};

struct TcpServerState {
    std::unique_ptr<Instance> instances[TCPSRV_MAX_INSTANCES];
};
TcpServerState g_srvdrv;

// The 4 bytes behind the name: the record's format version and the default port.
const std::uint8_t kDescribeTail[4] = {0x00, 0x01, 0x27, 0x10};

} // namespace

void TCPSRV_Driver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    HOST_PutU16(reply, 0);
    if (*state >= TCPSRV_MAX_INSTANCES)
        HOST_FatalExit("TCP Server - Instance table overrun.");
    std::unique_ptr<Instance> &entry = g_srvdrv.instances[*state];
    if (!entry) {
        entry.reset(new (std::nothrow) Instance);
        TcpSrvObject *second = entry ? TCPSRV_CreateObject() : nullptr;
        if (!second) {
            entry.reset();
            NET_ReplyStatusText(reply, 32, "memory allocation fault (instance)");
            return;
        }
        entry->second.reset(second);
    }
    Instance &in = *entry;
    std::size_t length = HOST_GetU16(request);
    std::size_t size = length ? length - 1 : 0;
    const char *payload = reinterpret_cast<const char *>(request + 3);
    switch (length ? request[2] : 0xFF) {
    case HDRV_Init:
        if (!in.server) {
            in.server.reset(TCPSRV_CreateInterface());
            if (!in.server) {
                NET_ReplyStatusText(reply, 32, "memory allocation fault (interface)");
                return;
            }
        }
        if (in.record.port == 0)
            in.record.port = TCPSRV_DEFAULT_PORT;
        if (TCPSRV_Start(in.server.get(), &in.record, in.record.portRetry, static_cast<int>(*state)) != 0)
            NET_ReplyStatusText(reply, 32, "initialize TCP server error");
        break;
    case HDRV_Stop:
        entry.reset();
        break;
    case HDRV_ConfigLine: {
        std::string line(payload, strnlen(payload, size));
        const char *p = line.c_str();
        if (CFG_MatchKeyword(&p, "PORT=")) {
            in.record.port = static_cast<int>(CFG_ParseNumber(p) & 0xFFFF);
            in.record.portRetry = 0;
        }
        break;
    }
    case HDRV_Describe: {
        std::uint8_t record[68] = {'6', 0x10, 0x10};
        std::memcpy(record + 3, "TCP Server", 10);
        std::memcpy(record + 64, kDescribeTail, sizeof kDescribeTail);
        HOST_SetDriverReply(reply, record, sizeof record);
        break;
    }
    default:
        NET_ReplyStatusText(reply, 32, "syntax error");
        break;
    }
}

bool TCPSRV_InstanceSettings(int instance, int *port, int *portRetry) {
    if (instance < 0 || instance >= TCPSRV_MAX_INSTANCES || !g_srvdrv.instances[instance])
        return false;
    *port = g_srvdrv.instances[instance]->record.port;
    *portRetry = g_srvdrv.instances[instance]->record.portRetry;
    return true;
}

void TCPSRV_ResetDriver() {
    for (auto &entry : g_srvdrv.instances)
        entry.reset();
}

QVX_REGISTER_RESET(TCPSRV_ResetDriver, QVX_RESET_HOST)
