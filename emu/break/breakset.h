// Break.Set and the breakpoint option scanner that every Break command reads its "/" options
// through, and the command rows of the Break group that run it.
#pragma once

#include <cstdint>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/par/address.h"
#include "emu/break/record.h"

struct ParResult;

// The breakpoint capability word of the selected processor, as the scanner reads it.
enum BreakCapabilities : std::uint32_t {
    BREAK_CAP_VAR_WHOLE_SPACE = 0x1000,
    BREAK_CAP_REGISTER = 0x2000,
    BREAK_CAP_BUSTRIGGER = 0x4000,
    BREAK_CAP_BUSCOUNT = 0x8000,
    BREAK_CAP_TRIGGER_PROGRAM = 0x10000,
    BREAK_CAP_NO_READ = 0x800000,
    BREAK_CAP_DEFAULT_WRITE = 0x1000000,
    BREAK_CAP_WATCH = 0x2000000,
    BREAK_CAP_TRACEENABLE = 0x4000000,
    BREAK_CAP_TRACEDATA = 0x8000000,
    BREAK_CAP_TRACEON = 0x10000000,
    BREAK_CAP_TRACEOFF = 0x20000000,
    BREAK_CAP_TRACETRIGGER = 0x40000000,
};

// What the option scanner fills.
struct BreakOptionSet {
    std::uint32_t typeMask = 0;
    std::uint32_t options = 0;
    std::uint32_t actions = BREAK_ACT_STOP;
    BreakDataCompare data{};
    BreakConditionRecord condition{};
    BreakCommandRecord command{};
    std::uint8_t operandValid = 0;
    ParAddress operandStart{};
    ParAddress operandEnd{};
    std::uint64_t task = BREAK_TASK_UNBOUND;
    std::uint16_t machine = BREAK_MACHINE_UNBOUND;
    std::int32_t core = -1;
    std::uint32_t count = 0;
    std::uint8_t singleCore = 0;
    // 1 or 2 after "/DIALOG" or "/DIALOGADVANCED".
    int dialogMode = 0;
};

// Mode flags of BREAK_ScanOptions.
enum : std::uint32_t {
    BREAK_SCAN_SET = 0x1,        // set mode (else match mode)
    BREAK_SCAN_HLL = 0x2,        // the DATA value is an HLL expression
    BREAK_SCAN_RESTRICTED = 0x4, // only the types, methods and bindings
    BREAK_SCAN_TOLERANT = 0x8,   // stop quietly at the first word that is no option
    BREAK_SCAN_KEEP_SIGNED = 0x80,
    BREAK_SCAN_WIDTH_SHIFT = 8, // bits 8-11: default DATA width in bytes
};

// The outputs a caller wants beside types, options and actions; an option whose output is not
// wanted is locked (DATA, conditions, commands) or hidden (CORE, SingleCORE).
enum : std::uint32_t {
    BREAK_WANT_DATA = 0x1, // DATA, CONDition, CMD and their kin
    BREAK_WANT_CORE = 0x2,
    BREAK_WANT_SINGLE_CORE = 0x4,
    BREAK_WANT_ALL = 0x7,
};

// Scans every "/" option that follows into out. first is the parser result of the first address
// (its class chooses the default type) or null.
void BREAK_ScanOptions(const ParResult *first, std::uint32_t mode, std::uint32_t wanted, BreakOptionSet *out);

// Handler of Break.Set (0), Break.direct (0x10000), Break.Asm/Mix/Hll (0x10001..0x10003) and
// Break.REQuest (0x10100).
int BREAK_CmdSet(std::intptr_t value);

// The breakpoint capability word of the selected processor.
std::uint32_t BREAK_Capabilities();

// The root table entry of the Break group.
CBF_entry *BREAK_CommandGroupTable();

// One address or range argument of the Break commands; tag is what the caller's tag function made
// of the argument's parser result.
struct BreakAddressArgument {
    ParAddress start;
    ParAddress end;
    bool range = false;
    std::uint32_t tag = 0;
};
// Reads the address arguments up to the first option or the end of the line, at most 255
// addresses; the first argument's parser result is kept. An address typed without an access class
// keeps the generic class for the store to complete, so that every Break command finds the same
// breakpoint.
std::vector<BreakAddressArgument>
BREAK_ScanAddressArguments(ParResult *first, bool *haveFirst,
                           std::uint32_t (*tag)(const ParResult &, int) = nullptr, int tagArgument = 0);
