// The expression parser's result record: the one current ParResult that every parse leaves its
// value in, the second record that receives a popped left operand, the result types and the
// caller's flags. The parser runs on the main thread only and is not reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/num/bigint.h"
#include "cmd/num/numfloat.h"
#include "cmd/par/address.h"

// Result types: one bit each. The same bits form the callers' allowed-type masks and f_types.
constexpr uint32_t PAR_TYPE_BOOLEAN = 0x10;
constexpr uint32_t PAR_TYPE_BINARY = 0x20;
constexpr uint32_t PAR_TYPE_HEX = 0x40;
constexpr uint32_t PAR_TYPE_INTEGER = 0x80;
constexpr uint32_t PAR_TYPE_FLOAT = 0x100;
constexpr uint32_t PAR_TYPE_ASCII = 0x200;
constexpr uint32_t PAR_TYPE_STRING = 0x400;
constexpr uint32_t PAR_TYPE_RANGE = 0x800;
constexpr uint32_t PAR_TYPE_ADDRESS = 0x1000;
constexpr uint32_t PAR_TYPE_ADDRESSRANGE = 0x2000;
constexpr uint32_t PAR_TYPE_TIME = 0x4000;
constexpr uint32_t PAR_TYPE_TIMERANGE = 0x8000;
constexpr uint32_t PAR_TYPE_BITMASK = 0x10000;
constexpr uint32_t PAR_TYPE_EMPTY = 0x80000;
constexpr uint32_t PAR_TYPE_ERROR = 0x40000000;
// No single known type (a function handler that set none); the entry rejects it (STDPAR_102).
constexpr uint32_t PAR_TYPE_UNKNOWN = 0x20000000;
// Integer-valued types (the type only records the radix of writing or showing).
constexpr uint32_t PAR_TYPE_INTEGERS = PAR_TYPE_BINARY | PAR_TYPE_HEX | PAR_TYPE_INTEGER | PAR_TYPE_ASCII;
constexpr uint32_t PAR_TYPE_ALL_VALUES = 0x1FFF0; // Boolean to Bitmask

// Operand codes: value.type while the passes run (code n stands for bit 0x10 << (n - 1)).
enum : uint32_t {
    PAR_OP_BOOLEAN = 1,
    PAR_OP_BINARY = 2,
    PAR_OP_HEX = 3,
    PAR_OP_INTEGER = 4,
    PAR_OP_FLOAT = 5,
    PAR_OP_ASCII = 6,
    PAR_OP_STRING = 7,
    PAR_OP_RANGE = 8,
    PAR_OP_ADDRESS = 9,
    PAR_OP_ADDRESSRANGE = 10,
    PAR_OP_TIME = 11,
    PAR_OP_TIMERANGE = 12,
    PAR_OP_BITMASK = 13,
    PAR_OP_FUNCTION = 14, // unresolved function call (type not yet known)
};
constexpr uint32_t PAR_TypeOfCode(uint32_t code) {
    return code >= 1 && code <= 13 ? 0x10u << (code - 1) : 0;
}
constexpr uint32_t PAR_CodeOfType(uint32_t type) {
    for (uint32_t code = 1; code <= 13; ++code)
        if (type == (0x10u << (code - 1)))
            return code;
    return 0;
}

// Caller flags of PAR_ParseExpression ("s_switches").
enum : uint32_t {
    PAR_FLAG_CONSUME_END = 0x1,        // p_ib behind the terminating token; a final line feed counts
    PAR_FLAG_PAREN_ENDS = 0x2,         // '(' may end; name '(' is a symbol; number '(' allowed
    PAR_FLAG_BRACKET_CLOSE_ENDS = 0x4, // ']' may end
    PAR_FLAG_QUIET_282 = 0x8,
    PAR_FLAG_QUIET_345 = 0x10,
    PAR_FLAG_CLOSE_PAREN_ENDS = 0x20,  // ')' may end
    PAR_FLAG_BRACKET_OPEN_ENDS = 0x40, // '[' may end
    PAR_FLAG_QUIET_219 = 0x80,         // an Error result comes back as the result
    PAR_FLAG_SYNTAX_ONLY = 0x100,
    PAR_FLAG_EVALUATE_ONLY = 0x200,
    PAR_FLAG_QUIET = 0x800, // every error becomes an Error result
    PAR_FLAG_BIT_ADDRESS = 0x1000,
    PAR_FLAG_AT_ENDS = 0x2000,
    PAR_FLAG_QUIET_386 = 0x4000,
    PAR_FLAG_STAR_ENDS = 0x8000,
    PAR_FLAG_SEPARATOR_ENDS = 0x10000,
    PAR_FLAG_WARN_219 = 0x20000,
    PAR_FLAG_SHIFT_ENDS = 0x40000,
};

// Capacities.
constexpr uint32_t PAR_VALUE_CAPACITY = 4360; // bytes of the value union
constexpr uint32_t PAR_MAX_STRING = 4096;     // characters of a String value (without the NUL)
constexpr uint32_t PAR_MAX_BOUNDS = 16;       // bounds of a range or address-range list (8 intervals)
constexpr uint32_t PAR_BIGINT_LENGTH = sizeof(NumBigInt); // 272: length of an integer value
constexpr uint32_t PAR_STACK_SIZE = 50000;                // value stack and argument store
constexpr uint32_t PAR_IDENTIFIER_SIZE = 32;

struct ParRangeValue {
    uint32_t elnumber; // number of bounds, two per range (from, to; both inclusive)
    uint32_t pad;
    NumBigInt elemente[PAR_MAX_BOUNDS];
};

struct ParAddressRangeValue {
    uint32_t elnumber; // number of bounds, two per range
    uint32_t pad;
    ParAddressElement elemente[PAR_MAX_BOUNDS];
};

struct ParTimeValue {
    int64_t time; // ticks of 1/12,800,000,000 s
};

struct ParTimeRangeValue {
    int64_t from;
    int64_t to;
};

struct ParBitmaskValue {
    NumBigInt value_bits;
    NumBigInt mask_bits;
};

struct ParErrorValue {
    uint32_t no;
    const char *p_position;
    char search_item[PAR_IDENTIFIER_SIZE];
};

// Operand code 14 (during the passes only): a function name not yet resolved.
struct ParFunctionValue {
    const char *name; // start of the name in the expression text
    uint32_t nameLength;
    uint32_t argumentCount;
};

struct ParScanInfo {
    uint32_t last_symbol;          // token code that ended the expression
    uint32_t skipped_LF;           // the terminating line feed was consumed (flag 0x1)
    uint32_t skipped_LF_in_String; // line feeds inside strings and raw arguments
    uint32_t s_segment_scanned;
    uint32_t s_bankno_scanned;
    uint32_t s_filename_scanned; // 0, 1 file, 3 file and line, 7, 11, 15 the longer line forms
    uint32_t s_machineid_scanned;
    uint32_t s_accessmode_scanned;
    uint64_t machineid; // written with a ':::' prefix
};

struct ParValue {
    uint32_t type = 0; // ParResultType bit (operand code while the passes run)
    uint32_t pad = 0;
    union {
        NumBigInt i; // Boolean, Binary, Hex, Integer, Ascii
        NumFloat f;
        char s[PAR_VALUE_CAPACITY];
        ParRangeValue r;
        ParAddressElement adr;
        ParAddressRangeValue adrr;
        ParTimeValue t;
        ParTimeRangeValue tr;
        ParBitmaskValue bitmask;
        ParErrorValue error;
        ParFunctionValue function;
    };
    ParValue() : s{} {}
};
static_assert(sizeof(ParRangeValue) == PAR_VALUE_CAPACITY);

struct ParResult {
    uint32_t first = 0; // cleared when an evaluation completes
    uint32_t f_types = 0;
    uint32_t s_variable = 0;
    uint32_t s_adr = 0;
    uint32_t s_tos = 0;
    uint32_t work[2] = {0, 0};
    const char *p_ib = nullptr; // where the scan continues; error position; stack link
    ParScanInfo scaninfo{};
    uint32_t length = 0; // bytes of value in use
    ParValue value;
};

// Bytes of a record up to the start of the value union; a stacked copy holds these plus length.
constexpr size_t PAR_RESULT_HEADER = offsetof(ParResult, value) + offsetof(ParValue, i);

// Lengths of the fixed-size kinds.
constexpr uint32_t PAR_LENGTH_FLOAT = 16;
constexpr uint32_t PAR_LENGTH_ADDRESS = 24;
constexpr uint32_t PAR_LENGTH_TIME = 8;
constexpr uint32_t PAR_LENGTH_TIMERANGE = 16;
constexpr uint32_t PAR_LENGTH_BITMASK = 2 * PAR_BIGINT_LENGTH;
constexpr uint32_t PAR_LENGTH_ERROR = 4;
inline uint32_t PAR_RangeLength(uint32_t bounds) {
    return bounds * PAR_BIGINT_LENGTH + 8;
}
inline uint32_t PAR_AddressRangeLength(uint32_t bounds) {
    return bounds * PAR_ADDRESS_ELEMENT_SIZE + 8;
}

// The current result record and the popped-operand record (the left operand of a binary
// operator after PAR_PopOperand).
ParResult &PAR_Result();
ParResult &PAR_PoppedResult();

// Setters of the current (or a given) record; each sets type code, value and length.
void PAR_SetInteger(ParResult &r, uint32_t code, const NumBigInt &value);
void PAR_SetUnsigned(ParResult &r, uint32_t code, uint64_t value);
void PAR_SetBoolean(ParResult &r, bool value);
void PAR_SetFloat(ParResult &r, const NumFloat &value);
// Copies at most PAR_MAX_STRING characters.
void PAR_SetString(ParResult &r, const char *text, size_t length);
void PAR_SetAddress(ParResult &r, const ParAddressElement &element);
void PAR_SetTime(ParResult &r, int64_t time);
void PAR_SetTimeRange(ParResult &r, int64_t from, int64_t to);
void PAR_SetEmpty(ParResult &r);
// Copies record source into destination: the header and length bytes of the value.
void PAR_CopyResult(ParResult &destination, const ParResult &source);

// Start-up state of both records.
void PAR_ResultResetState();
