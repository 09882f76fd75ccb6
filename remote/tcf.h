// The TCF agent's host driver for a "TCF=" section (driver state word 12, port 12). A thin
// stand-in until the TCF agent replaces it.
#pragma once

#include <cstdint>

#include "host/hostif.h"

void TCF_PortDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);
