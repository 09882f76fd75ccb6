// The target status-code table: each numeric status of a target operation with the message
// identifier that a failed operation raises and a short English text. 1 means success.
#pragma once

#include <cstdint>

// The identifier of the first record with the code; "" for a code that no record holds.
const char *EMU_StatusIdentifier(std::int32_t code);
// The text of the first record with the code; "" for a code that no record holds.
const char *EMU_StatusText(std::int32_t code);
