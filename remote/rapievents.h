// The remote API as the debugger core's events and VadarUdo records reach it until the API is
// built: the event subscriptions of the clients, the clients that asked for go notifications, the
// routine that sends a client its notification, and the VadarUdo handler slot of the debugger. At
// start-up nobody is subscribed and nothing is sent; the remote API fills this in when it is built
// (and tests put values in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/zrtl/resetreg.h"

struct RapiEventSubscription {
    std::uint32_t clients = 0; // bit n: client n (0 to 31)
    std::string name;          // the event name, compared exactly
};

inline constexpr int RAPI_NOTIFY_EVENT = 3;
inline constexpr int RAPI_NOTIFY_GO = 6;

struct RapiEventSeam {
    // In list order; the first record of a name serves it.
    std::vector<RapiEventSubscription> subscriptions;
    std::uint32_t goSubscribers = 0;
    // Sends one client a notification (null: no client can be reached).
    void (*notifyClient)(int client, int code, const void *payload, std::size_t length) = nullptr;
    // The debugger's handler of VadarUdo records, installed by its global reset.
    void (*vadarUdoHandler)(const std::uint8_t *record, std::size_t length) = nullptr;
};

inline RapiEventSeam &RAPI_EventSeam() {
    static RapiEventSeam seam;
    return seam;
}
inline void RAPI_ResetEventSeam() {
    RAPI_EventSeam() = RapiEventSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_RAPI_ResetEventSeam{
    "RAPI_ResetEventSeam", RAPI_ResetEventSeam, QVX_RESET_SUBSYSTEM};
