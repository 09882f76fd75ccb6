// The TCP server driver of the "TCPSERVER=" section: it keeps the section's port and starts the
// TCP server framework's server with it.
#pragma once

#include <cstdint>

#include "host/hostif.h"

inline constexpr int TCPSRV_MAX_INSTANCES = 5;
inline constexpr int TCPSRV_DEFAULT_PORT = 10000;

// The driver entry; the slot's state word indexes the instance table.
void TCPSRV_Driver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// The configured port and port-retry flag of an instance; false when it does not exist.
bool TCPSRV_InstanceSettings(int instance, int *port, int *portRetry);

// Frees every instance (start-up and tests).
void TCPSRV_ResetDriver();
