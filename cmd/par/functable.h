// Script-function tables: the rows through which expressions call functions by name
// (STRing.SPLIT(...)), their chaining, the name lookup with its cache, the call frames of the
// evaluation and the check of each argument against its declared kind.
#pragma once

#include <initializer_list>

#include <cstdint>

#include "cmd/par/result.h"

// Row flags.
enum : uint8_t {
    KEL_FN_CANONICAL = 0x01,
    KEL_FN_MARKER = 0x02,
    KEL_FN_HIDDEN = 0x04,
    KEL_FN_NOCACHE = 0x08,
    KEL_FN_INTERNAL = 0x10,
    KEL_FN_ALIAS = 0x20,
    KEL_FN_DISABLED = 0x40,
    KEL_FN_OPTIONALARGS = 0x80,
};

constexpr int KEL_FN_NAME_SIZE = 39;
constexpr int KEL_FN_MAX_ARGS = 6;

// The handler writes the result value and its operand code into result (preset to Error and
// 0); args holds argCount arguments in declaration order, null for those left out.
using KelFunctionHandler = void (*)(ParResult *result, const ParResult *const *args);

struct KelFunctionRecord {
    uint8_t flags;
    char name[KEL_FN_NAME_SIZE]; // softkey spelling: upper case required, lower case optional
    KelFunctionHandler handler;
    uint32_t resultKind;  // operand code 1..13
    uint32_t argCount;    // 0..6
    uint32_t rawTextArgs; // bit i: argument i is raw text
    uint32_t argKinds[KEL_FN_MAX_ARGS];
    // End row (empty name, flags 0): the first row of the next table of the chain, or null.
    KelFunctionRecord *next;
    // "PATRICIA START" row: its name index, built on first use.
    void *index;
};

// One row of a function table: name, handler, result kind, argument kinds (at most
// KEL_FN_MAX_ARGS), flags and the raw-text argument bits.
KelFunctionRecord PAR_FunctionRow(const char *name, KelFunctionHandler handler, uint32_t resultKind,
                                  std::initializer_list<uint32_t> argKinds = {},
                                  uint8_t flags = KEL_FN_CANONICAL, uint32_t rawTextArgs = 0);

constexpr const char *KEL_FN_SPAN_START = "PATRICIA START";
constexpr const char *KEL_FN_SPAN_END = "PATRICIA END";

// The matching row of the chain that starts at first, or null. separator stands for the dot
// between name parts.
const KelFunctionRecord *PAR_FindFunction(const KelFunctionRecord *first, const char *text, char separator);
// The canonical spelling of the function whose alias row was found in the table starting at
// first: the one canonical row with the same handler, else the row's own name.
const char *PAR_CanonicalFunctionName(const KelFunctionRecord *first, const KelFunctionRecord *row);

// The general table (searched after the current one) and the current command-line context's
// table (may be null).
void PAR_SetGeneralFunctionTable(KelFunctionRecord *table);
KelFunctionRecord *PAR_GeneralFunctionTable();
// Links a table at the end of the general chain (it becomes the general table when there is none);
// nothing when the chain holds it already.
void PAR_LinkFunctionTable(KelFunctionRecord *table);
void PAR_SetCurrentFunctionTable(KelFunctionRecord *table);
KelFunctionRecord *PAR_CurrentFunctionTable();

// Call frames of the evaluation. Begin answers 0 opened, 1 disabled, 2 not found, 3 more than
// six declared arguments, 4 no handler.
int PAR_BeginFunctionCall(const char *name);
const KelFunctionRecord *PAR_CurrentCallRecord();
int PAR_CurrentCallArguments();
// Checks the operand code just evaluated against the next declared kind: 0 accepted (counted),
// 1 wrong kind (its name in the first insert text), 2 too many arguments, 3 invalid declared
// kind (its number in hexadecimal in the insert text).
int PAR_CheckFunctionArgument(uint32_t operandCode);
void PAR_EndFunctionCall();
// Start of a pass, and the clean-up after an error.
void PAR_BeginFunctionCalls();
void PAR_EndAllFunctionCalls();

// The type mask that an argument of the given kind accepts (for the typing pass's softkeys).
uint32_t PAR_SetArgumentSoftkeys(uint32_t kind, bool rawText);

// The script function's existence test: TRUE for a callable, visible function.
bool PAR_FunctionExists(const char *text);

// Forgets the rows the name lookup remembers: a table whose rows move or vanish calls it.
void PAR_FlushFunctionCache();

// Start-up state: cache and frames emptied, tables removed.
void PAR_FunctionTableResetState();
