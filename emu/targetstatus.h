// The outcome of target operations: one global record of the last one, filled by the message layer
// from every reply and by the layers that fail on their own, and the message (identifier, short
// text and insert text) that a failed outcome shows.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

struct EmuMessage;

// A target status. The global one holds the last target operation's; the pending asynchronous
// event keeps another of the same layout.
struct TargetStatus {
    std::int32_t code = 1;    // 1: success
    std::uint32_t aux = 0;    // the reply's extra status byte
    std::uint32_t length = 0; // bytes of the failing range; 0: a single address
    bool addressValid = false;
    ParAddress address;
    // For the codes whose text the debug module sends: "!!" and at most 97 characters of it.
    char inlineMessage[100] = {};
};

TargetStatus &EMU_TargetStatus();

// Records code (0 counts as 1) without an address in the global record, resolves its message and
// returns the stored code.
int EMU_SetError(int code);
// Records code unchanged at a known address and resolves its message; returns code.
int EMU_SetErrorAtAddress(int code, const ParAddress &address);
// Fills the record from a reply (status, extra status, the failing address and range, the
// module's own text); does not resolve. Returns the code.
int EMU_StatusFromReply(const EmuMessage &reply, TargetStatus *record);
// Makes the record's message the current one: its identifier, its short text and, for the codes
// that name something, the insert text. Returns the record's code.
int EMU_ResolveStatusMessage(const TargetStatus &record);

// The current message: its identifier (or plain text), short text and insert text.
const char *EMU_StatusCurrentAnchor();
const char *EMU_StatusCurrentText();
const char *EMU_StatusInsertText();

// Codes that stand for a failure of the debugger itself rather than of the target.
bool EMU_IsFatalStatus(int code);
