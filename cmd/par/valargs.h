// Argument scanners for values and expressions: numbers, addresses, ranges, times, frequencies
// and data lists that command handlers read through the expression parser, with prompting, the
// "/" shorthand for a left-out argument and the conversions the parser does not make itself.
// They live with the parser so that the command framework does not depend on it.
#pragma once

#include <cstdint>

#include "cmd/num/bigint.h"
#include "cmd/par/result.h"

struct CBF_entry;

// Flags of the expression-argument scanners (the low bits are the allowed ParResultType bits).
enum : uint32_t {
    CBF_EXPR_SLASH = 0x20000,         // "/" may stand for the argument (Empty) and options follow
    CBF_EXPR_ONE_RANGE = 0x40000,     // a Range or Addressrange must be exactly one range
    CBF_EXPR_FORMAT = 0x100000,       // "%" format prefixes may precede the value
    CBF_EXPR_KEEP_END = 0x200000,     // the terminating token is left unconsumed
    CBF_EXPR_WRAP_RANGE = 0x400000,   // with CBF_EXPR_ONE_RANGE: a range wrapping the top is accepted
    CBF_EXPR_NO_PROMPT = 0x800000,    // no table pushed, no entry recorded
    CBF_EXPR_SYMBOL = 0x8000000,      // a symbol name is offered as a placeholder
    CBF_EXPR_NO_CONVERT = 0x10000000, // results as the parser gives them
};

// Simple values; each returns the ParResultType of the result (in PAR_Result()).
uint32_t CBF_ScanValue(const char *prompt);
uint32_t CBF_ScanValueWithDefault(const char *prompt, const char *defaultText);
uint32_t CBF_ScanPlainValue();
uint32_t CBF_ScanTypedExpression(uint32_t flags, const char *prompt);
uint32_t CBF_ScanExpressionOrSlash(uint32_t flags, const char *prompt, const char *defaultText);
uint32_t CBF_ScanExpressionAlt(uint32_t mask, const char *prompt, const char *value);
uint32_t CBF_ScanExpressionPrompted(uint32_t mask, const char *prompt);

// Expression arguments with conversions.
uint32_t CBF_ScanExpressionArgument(uint32_t flags);
uint32_t CBF_ScanExpressionArgumentPrompt(uint32_t flags, const char *prompt);
uint32_t CBF_ScanExpressionArgumentRange(uint32_t flags, const char *valuePrompt, const char *rangePrompt);
// The parser mask, or 0 when the argument is left out ("/") or a "%" prefix stands first.
uint32_t CBF_PrepareExpressionArgument(uint32_t flags);
uint32_t CBF_ScanConvertedExpression(uint32_t flags);
void CBF_ScanFormatPrefixes(uint32_t flags, CBF_entry *formatTable);

// The entries of the expression-argument table, for scanners built on CBF_PrepareExpressionArgument
// that record their own entry; the placeholder labels from CBF_XARG_STRING on are ten in a row.
enum CbfExpressionEntry {
    CBF_XARG_OK,
    CBF_XARG_FORMAT,
    CBF_XARG_STRING,
    CBF_XARG_ADDRESS,
    CBF_XARG_ADDRESSRANGE,
    CBF_XARG_VALUE,
    CBF_XARG_RANGE,
    CBF_XARG_FLOAT,
    CBF_XARG_BITMASK,
    CBF_XARG_BOOLEAN,
    CBF_XARG_TIME,
    CBF_XARG_TIMERANGE,
    CBF_XARG_SYMBOL,
    CBF_XARG_SLASH,
};
// Records the entry as the current one (not with CBF_EXPR_NO_PROMPT in flags).
void CBF_RecordExpressionEntry(CbfExpressionEntry entry, uint32_t flags);
// The placeholder labels: all back to their defaults, or one of them (a null label: its default).
void CBF_RestoreExpressionLabels();
void CBF_SetExpressionLabel(CbfExpressionEntry entry, const char *label);
// Seconds to time ticks (1/12.8 GHz): times 1,600,000,000 and then 8, to the nearest tick, the sign
// kept; "##conv_ovf" when the magnitude passes maxTicks.
int64_t CBF_FloatSecondsToTicks(const NumFloat &seconds, int64_t maxTicks);

// Numbers outside the command line.
int64_t CBF_ParseNumber(const char **position, int radix);
int CBF_LastParseRadix();
uint64_t CBF_ParseHex64(const char **text);

// Frequencies: 0 left out, 1 number with unit, 2 plain integer, 3 converted from a fraction.
int CBF_ScanFrequency(uint64_t *out);
int CBF_ScanFrequencyInRange(uint64_t *out, uint64_t minimum, uint64_t maximum);

// Data lists.
constexpr int CBF_DATA_LIST_SIZE = 1024;
struct CbfDataList {
    uint8_t bytes[CBF_DATA_LIST_SIZE];
    int length;
    int widthIndex; // 0..4: 1, 2, 4, 8, 16 bytes
    bool littleEndian;
    int commonWidth; // -1 before the first item, the width while all items had it, 0 once mixed
    int lastWidth;
};
const CbfDataList &CBF_DataList();
void CBF_ScanDataList(uint32_t flags);
void CBF_AppendDataItem(const NumBigInt *value);
int CBF_SelectDataWidth(std::intptr_t index);
int CBF_SelectLittleEndian(std::intptr_t);
int CBF_SelectBigEndian(std::intptr_t);
CBF_entry *CBF_DataFormatTable();

// Value copies used by the list code.
void PAR_CopyValuePair(NumBigInt *destination, const NumBigInt *source);
void PAR_CopyValueList(ParRangeValue *destination, const ParRangeValue *source);
void PAR_CopyAddressList(ParAddressRangeValue *destination, const ParAddressRangeValue *source);

// Start-up state.
void CBF_ValueArgsResetState();
