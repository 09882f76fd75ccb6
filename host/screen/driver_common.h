// What every screen-driver library of ours does the same way: installing its table in the host,
// calling the host's start-up slots, reading the watched sockets and answering the protocol-level
// request. Header-only, because each driver is a library of its own.
#pragma once

#include "host/hostif.h"
#include "win/passes.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace screen_driver {

inline constexpr int kProtocolLevel = 20;
inline constexpr int kMaxWatchedSockets = 12;

template <typename Fn> Fn HostCallback(const HostScreenInterface *host, int slot) {
    return host ? reinterpret_cast<Fn>(host->slot[slot]) : nullptr;
}

// Stores the driver's table through slot 1 (the host reads it and its version even when the
// versions differ); false when the host's interface version is not ours.
inline bool InstallTable(HostScreenInterface *host, HostScreenDriverTable *table) {
    if (auto *where = reinterpret_cast<HostScreenDriverTable **>(host->slot[HIF_DriverTableAddress]))
        *where = table;
    return host->slot[HIF_Version] == static_cast<HostWord>(HOST_SCREEN_INTERFACE_VERSION);
}

// Host initialisation, display memory, GUI-thread registration, GUI options, driver start, in
// that order; 0, or the first nonzero result.
inline int StartHost(const HostScreenInterface *host) {
    if (auto init = HostCallback<HostInitFn>(host, HIF_HostInit))
        if (int rc = init())
            return rc;
    if (auto display = HostCallback<HostInitDisplayMemoryFn>(host, HIF_InitDisplayMemory))
        display();
    if (auto registerThread = HostCallback<HostRegisterGuiThreadFn>(host, HIF_RegisterGuiThread))
        registerThread();
    if (auto emptyOptions = HostCallback<HostEmptyGuiOptionsFn>(host, HIF_EmptyGuiOptions))
        emptyOptions();
    if (auto start = HostCallback<HostStartDriversFn>(host, HIF_StartDrivers))
        if (int rc = start())
            return rc;
    return 0;
}

// The sockets the host asks us to watch (host-interface slots 10 and 11).
inline std::vector<int> WatchedSockets(const HostScreenInterface *host) {
    std::vector<int> sockets;
    if (!host)
        return sockets;
    auto *count = reinterpret_cast<const int *>(host->slot[HIF_SocketCount]);
    auto *handles = reinterpret_cast<const int *>(host->slot[HIF_Sockets]);
    if (!count || !handles)
        return sockets;
    for (int i = 0; i < *count && i < kMaxWatchedSockets; ++i)
        if (handles[i] >= 0)
            sockets.push_back(handles[i]);
    return sockets;
}

// Answers the protocol-level request of a screen-output request that is no display list; true when
// the request was one.
inline bool AnswerLevelRequest(const std::uint8_t *request, std::uint8_t *reply) {
    std::uint16_t length;
    std::memcpy(&length, request, 2);
    if (length < 1 || !reply || request[2] != WIN_SCREEN_REQUEST_LEVEL)
        return false;
    const std::uint16_t one = 1;
    std::memcpy(reply, &one, 2);
    reply[2] = kProtocolLevel;
    return true;
}

} // namespace screen_driver
