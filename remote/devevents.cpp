#include "remote/devevents.h"

#include <vector>

#include "cmd/device.h"
#include "host/zrtl/resetreg.h"

namespace {
struct Handler {
    DeviceDescriptor *device;
    HostDeviceNotifyFn handler;
};
struct DeviceEventState {
    std::vector<Handler> handlers;
};
DeviceEventState g_deviceEvents;
} // namespace

void HOST_BroadcastDeviceEvent(int code) {
    // A handler may change the table; walk the devices, not a cached list.
    for (DeviceDescriptor **d = CBF_DeviceTable(); d && *d; ++d) {
        if ((*d)->deviceEvent)
            (*d)->deviceEvent(code);
        for (const Handler &h : std::vector<Handler>(g_deviceEvents.handlers))
            if (h.device == *d && h.handler)
                h.handler(*d, code);
    }
}

void HOST_SetDeviceNotifyHandler(DeviceDescriptor *device, HostDeviceNotifyFn handler) {
    std::erase_if(g_deviceEvents.handlers, [device](const Handler &h) { return h.device == device; });
    if (handler)
        g_deviceEvents.handlers.push_back({device, handler});
}

void HOST_ResetDeviceNotifyHandlers() {
    g_deviceEvents = DeviceEventState{};
}

QVX_REGISTER_RESET(HOST_ResetDeviceNotifyHandlers, QVX_RESET_SERVICES)
