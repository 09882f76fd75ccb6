// The breakpoint record, its bit words and the list object that pools records and keeps their
// committed (sorted, active) view, with the side entries that hold the long parts of a breakpoint.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cmd/par/address.h"

// typeMask bits.
enum BreakTypeBits : std::uint32_t {
    BREAK_TYPE_PROGRAM = 0x1u,
    BREAK_TYPE_READ = 0x8u,
    BREAK_TYPE_WRITE = 0x10u,
    BREAK_TYPE_ANY = 0x20u,
    BREAK_TYPE_REGISTER_READ = 0x400u,
    BREAK_TYPE_REGISTER_WRITE = 0x800u,
    BREAK_TYPE_MEMORY_READ = 0x1000u,
    BREAK_TYPE_MEMORY_WRITE = 0x2000u,
    BREAK_TYPE_PROGRAM_PASS = 0x4000u,
    BREAK_TYPE_PROGRAM_FAIL = 0x8000u,
    BREAK_TYPE_VAR = 0x10000u,
    BREAK_TYPE_TASK = 0x20000u,
    BREAK_TYPE_MACHINE = 0x40000u,
    BREAK_TYPE_ZONE = 0x80000u,
    BREAK_TYPE_MASTER = 0x100000u,
};
// The program types (Program, ProgramPass, ProgramFail).
constexpr std::uint32_t BREAK_TYPES_PROGRAM = 0xC001u;
// Types with a register or memory operand range (dataStart/dataEnd).
constexpr std::uint32_t BREAK_TYPES_OPERAND = 0x3C00u;
// Types whose addresses take the program access-class defaults; the others take the data defaults.
constexpr std::uint32_t BREAK_TYPES_PROGRAM_CLASS = 0xFC01u;
// A record whose typeMask has no bit of this mask is empty and freed.
constexpr std::uint32_t BREAK_TYPES_LIVE = 0x7FFFFFFFu;
// Types for which uniqueness is checked per access kind.
constexpr std::uint32_t BREAK_TYPES_ACCESS = 0x19u;

// options bits.
enum BreakOptionBits : std::uint32_t {
    BREAK_OPT_DISABLE_HIT = 0x2u,
    BREAK_OPT_NO_MARK = 0x4u,
    BREAK_OPT_DELETE_HIT = 0x8u,
    BREAK_OPT_MACHINE = 0x10u,
    BREAK_OPT_EXCLUDE = 0x20u,
    BREAK_OPT_TASK = 0x40u,
    BREAK_OPT_COUNT = 0x80u,
    BREAK_OPT_HLL_ADDRESS = 0x100u,
    BREAK_OPT_HLL_OPERAND = 0x200u,
    BREAK_OPT_ONCHIP = 0x400u,
    BREAK_OPT_SOFT = 0x800u,
    BREAK_OPT_HARD = 0x1000u,
    BREAK_OPT_CMD = 0x2000u,
    BREAK_OPT_INEXACT_ADDRESS = 0x4000u,
    BREAK_OPT_INEXACT_DATA = 0x8000u,
    BREAK_OPT_TEMPORARY = 0x10000u,
    BREAK_OPT_RUN_TEMPORARY = 0x20000u,
    BREAK_OPT_SUSPENDED = 0x40000u,
    BREAK_OPT_DISABLED = 0x80000u,
    BREAK_OPT_CORE = 0x200000u,
    BREAK_OPT_DATA = 0x400000u,
    BREAK_OPT_CONDITION = 0x800000u,
    BREAK_OPT_SHOW_AS_MEMORY = 0x1000000u,
    BREAK_OPT_COVERAGE = 0x20000000u,
};
// Suspended or disabled.
constexpr std::uint32_t BREAK_OPT_INACTIVE = 0xC0000u;
// The implementation options (Onchip, SOFT, HARD); also the implementation filter of the edits.
constexpr std::uint32_t BREAK_OPT_METHODS = 0x1C00u;

// actions bits.
enum BreakActionBits : std::uint32_t {
    BREAK_ACT_STOP = 0x1u,
    BREAK_ACT_ALPHA = 0x20u,
    BREAK_ACT_BETA = 0x40u,
    BREAK_ACT_CHARLY = 0x80u,
    BREAK_ACT_DELTA = 0x100u,
    BREAK_ACT_ECHO = 0x200u,
    BREAK_ACT_BUS_TRIGGER = 0x4000u,
    BREAK_ACT_BUS_COUNT = 0x8000u,
    BREAK_ACT_BUS_TIME = 0x400000u,
    BREAK_ACT_BUS_CLOCKS = 0x800000u,
    BREAK_ACT_SPOT = 0x1000000u,
    BREAK_ACT_WATCH = 0x2000000u,
    BREAK_ACT_TRACE_ENABLE = 0x4000000u,
    BREAK_ACT_TRACE_DATA = 0x8000000u,
    BREAK_ACT_TRACE_ON = 0x10000000u,
    BREAK_ACT_TRACE_OFF = 0x20000000u,
    BREAK_ACT_TRACE_TRIGGER = 0x40000000u,
    BREAK_ACT_COVERAGE = 0x80000000u,
};
// The markers Alpha to Echo.
constexpr std::uint32_t BREAK_ACT_MARKERS = 0x3E0u;
// Actions that stop the core: stop, Spot, COVerage.
constexpr std::uint32_t BREAK_ACT_STOPPING = 0x81000001u;

// BreakpointState: the 16-bit state word of a record. 0 marks a free record.
enum BreakpointState : std::uint16_t {
    BREAK_STATE_SOFT = 0x1u,
    BREAK_STATE_ONCHIP = 0x2u,
    BREAK_STATE_HARD = 0x4u,
    BREAK_STATE_MARKER = 0x8u,
    BREAK_STATE_IN_MEMORY = 0x10u,
    BREAK_STATE_CHANGED = 0x20u,
    BREAK_STATE_NEW = 0x80u,
    BREAK_STATE_PAGED = 0x100u,
    BREAK_STATE_UNMAPPED = 0x200u,
    BREAK_STATE_AUTO_METHOD = 0x400u,
    BREAK_STATE_SOFT_FAILED = 0x800u,
    BREAK_STATE_CONFIRMED = 0x1000u,
    BREAK_STATE_SHARED_CODE = 0x4000u,
};
// The implementation chosen by the last commit.
constexpr std::uint16_t BREAK_STATE_METHOD_MASK = 0x000Fu;
// What a new record starts with: new and changed.
constexpr std::uint16_t BREAK_STATE_CREATED = 0xA0u;
// Disabling keeps these bits (drops the implementation, the break code mark and the shared mark).
constexpr std::uint16_t BREAK_STATE_KEEP_ON_DISABLE = 0xBFE0u;
// Suspending and reclassifying keep these bits (drop the implementation).
constexpr std::uint16_t BREAK_STATE_KEEP_ON_SUSPEND = 0xFFF0u;

// taskMagic and machine/core of an unbound record.
constexpr std::uint64_t BREAK_TASK_UNBOUND = 0x00FFFFFFFFFFFFFFull;
constexpr std::uint16_t BREAK_MACHINE_UNBOUND = 255;
constexpr std::int32_t BREAK_CORE_UNBOUND = -1;

// coreSelector of an on-chip record that applies to every core.
constexpr std::uint32_t BREAK_CORE_SELECT_ALL = 0x20000u;

// Bytes of break code and saved instruction a record can hold.
constexpr std::size_t BREAK_CODE_BYTES = 32;

// dataError of a DATA record the processor cannot compare on chip (-425 as 16-bit unsigned).
constexpr std::uint16_t BREAK_DATA_ERROR_NO_ONCHIP = 65111;

struct BreakpointRecord {
    ParAddress start;
    ParAddress end; // inclusive
    std::uint32_t typeMask = 0;
    std::uint32_t options = 0;
    std::uint32_t actions = 0;
    std::int32_t dataCompareIndex = -1; // in the owning list's dataCompares
    std::int32_t conditionIndex = -1;   // in the condition table
    std::int32_t commandIndex = -1;     // in the command table
    std::int32_t counterIndex = -1;     // in the counter table
    std::uint64_t taskMagic = BREAK_TASK_UNBOUND;
    std::uint16_t machineId = BREAK_MACHINE_UNBOUND;
    std::int32_t core = BREAK_CORE_UNBOUND;
    ParAddress dataStart; // operand range of the register and memory types
    ParAddress dataEnd;
    std::uint8_t rangeGiven = 0;
    std::uint8_t dataEndGiven = 0;
    std::uint16_t state = 0;
    std::uint8_t breakCodeLength = 0; // 0: not chosen yet
    ParAddress patchAddress;          // after translation: where the code is patched or programmed
    std::uint32_t hitQualifier = 0;
    std::uint32_t comparatorMask = 0;
    std::uint32_t eventId = 0;
    std::uint32_t coreSelector = 0;
    std::uint32_t serialNumber = 0;
    std::uint32_t slotIndex = 0; // position in the owning list's pool; never copied between records
    std::uint32_t onchipWords[2] = {0, 0};
    std::uint32_t errorReference = 0;
    std::uint32_t onchipFlags = 0;
    std::uint16_t onchipError = 0;
    std::uint16_t onchipError2 = 0;
    std::uint16_t dataError = 0;
    std::array<std::uint8_t, BREAK_CODE_BYTES> savedCode{};
    std::array<std::uint8_t, BREAK_CODE_BYTES> breakCode{};
    BreakpointRecord *rangeLink = nullptr; // only while the range list is merged

    // Copies everything but slotIndex, which belongs to the slot.
    void CopyFrom(const BreakpointRecord &other) {
        const std::uint32_t slot = slotIndex;
        *this = other;
        slotIndex = slot;
    }
};

// Bits of BreakCounterRecord::flags.
constexpr std::uint32_t BREAK_COUNTER_IN_USE = 0x1u;

struct BreakCounterRecord {
    std::uint32_t flags = 0; // BREAK_COUNTER_IN_USE: set by the commit's marking pass
    std::int64_t target = 0;
    std::int64_t current = 0;
};

// Bits of BreakDataCompare::flags.
enum BreakDataCompareBits : std::uint32_t {
    BREAK_DATA_IN_USE = 0x1u,
    BREAK_DATA_RANGE = 0x2u,        // value is the lower bound, mask the upper bound
    BREAK_DATA_WIDTH_MASK = 0x3FCu, // width in bytes << 2; 0 automatic
    BREAK_DATA_SIGNED = 0x400u,
    BREAK_DATA_NEGATED = 0x800u,
};
constexpr int BREAK_DATA_WIDTH_SHIFT = 2;
// The flag bits two DATA tests must share to be the same test.
constexpr std::uint32_t BREAK_DATA_COMPARED_FLAGS = 0xFFEu;

struct BreakDataCompare {
    std::uint32_t flags = 0;
    std::uint64_t value = 0;
    std::uint64_t mask = 0; // or the upper bound in range form; 0 = no mask
};

// Bits of BreakConditionRecord::flags and BreakCommandRecord::flags.
constexpr std::uint32_t BREAK_CONDITION_HLL = 0x2u;
constexpr std::uint32_t BREAK_CONDITION_AFTER_STEP = 0x4u;
constexpr std::uint32_t BREAK_COMMAND_RESUME = 0x2u;

constexpr std::size_t BREAK_CONDITION_TEXT_SIZE = 256;
constexpr std::size_t BREAK_COMMAND_TEXT_SIZE = 4000;

// Free when the first text byte is 0.
struct BreakConditionRecord {
    std::uint32_t flags = 0;
    char text[BREAK_CONDITION_TEXT_SIZE] = {};
};

// Line-feed separated commands; free when the first text byte is 0.
struct BreakCommandRecord {
    std::uint32_t flags = 0;
    char text[BREAK_COMMAND_TEXT_SIZE] = {};
};

// A pool of records and the committed view of them. Records are owned by the list and never move
// while it lives, so pointers into it stay valid; recordCount may fall below records.size() (a
// list emptied for reuse), and the slots behind it are handed out again with their old contents.
struct BreakpointList {
    std::int32_t status = 1;            // trigger-program list: 1 usable, negative the load error
    std::uint32_t actionSummary = 0;    // trigger-program list: actions of the loaded program
    std::uint32_t *coreTable = nullptr; // on-chip list: per-core words of the bus model; not owned

    std::size_t recordCount = 0;
    std::vector<std::unique_ptr<BreakpointRecord>> records; // capacity is records.size()
    std::size_t freeCursor = 0; // where the next free-record search starts; SIZE_MAX when none is free

    // Records with a non-zero state, sorted; valid between commits.
    std::vector<BreakpointRecord *> committed;
    std::size_t lookupCursor = 0; // last per-address lookup; reset by every commit

    std::vector<BreakDataCompare> dataCompares;

    BreakpointRecord &Record(std::size_t index) { return *records[index]; }
    const BreakpointRecord &Record(std::size_t index) const { return *records[index]; }
};

constexpr std::size_t BREAK_NO_FREE_RECORD = SIZE_MAX;
