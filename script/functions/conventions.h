// Conventions of script functions: the value kinds of arguments and results, how a handler reads
// its arguments and writes its result, the error raisers the handlers share, the forwarders to the
// hooks of the current command-line context and the function tables that extensions add at run
// time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"

// Kind of a script-function result or argument; kind k is the result type bit 0x10 << (k - 1).
enum KelFunctionKind : uint32_t {
    KEL_KIND_BOOLEAN = 1,
    KEL_KIND_BINARY = 2,
    KEL_KIND_HEX = 3,
    KEL_KIND_INTEGER = 4,
    KEL_KIND_FLOAT = 5,
    KEL_KIND_ASCII = 6,
    KEL_KIND_STRING = 7,
    KEL_KIND_RANGE = 8,
    KEL_KIND_ADDRESS = 9,
    KEL_KIND_ADDRESSRANGE = 10,
    KEL_KIND_TIME = 11,
    KEL_KIND_TIMERANGE = 12,
    KEL_KIND_BITMASK = 13,
};

// Raw-text mask bit of string argument i (counted from 0).
constexpr uint32_t KEL_FUNC_RAWTEXT(unsigned i) {
    return 1u << i;
}

// Longest text a handler may return (the result area holds one more byte for the terminator).
constexpr size_t FCT_RESULT_MAX = 4095;

// Time values: ticks of 78.125 ps; only the top bit set means that no valid time is known.
constexpr int64_t FCT_TICKS_PER_SECOND = 12800000000LL;
constexpr int64_t FCT_TICKS_PER_MILLISECOND = 12800000LL;
constexpr uint64_t FCT_TIME_INVALID = 0x8000000000000000ull;

// Address values: a handler that builds one sets the width word to 32; the access word carries
// the space id (bits 0-15), the access-class number (bits 16-19) and the program, data and
// physical marks.
constexpr uint32_t FCT_ADDRESS_WIDTH = 32;
constexpr uint64_t FCT_ACCESS_PROGRAM = 1ull << 28;
constexpr uint64_t FCT_ACCESS_DATA = 1ull << 29;
constexpr uint64_t FCT_ACCESS_PHYSICAL = 1ull << 30;

// True when a value of kind given may be passed for an argument declared as kind declared: the
// four integer kinds (Binary, Hex, Integer, Ascii) stand in for each other, all others must match.
bool FCT_KindAccepts(uint32_t declared, uint32_t given);
// Upper-case name of a kind as the parser reports an expected kind ("STRING", "INTNUMERIC" ...).
const char *FCT_KindName(uint32_t kind);

// ---- Result area ----

// The result area as a handler finds it: the integer 0 (8 bytes).
void FCT_PresetResult(ParResult *result);
// Gives the result the type of the kind and brings its value into that kind's form: integers
// keep their value (a Boolean becomes 0 or 1), an integer left for a Float becomes that number, a
// text is cut to 4095 characters, and a kind the handler did not write becomes its neutral value
// (0, FALSE, the empty text, a zero time or address, an empty range).
void FCT_NormalizeResult(ParResult *result, uint32_t kind);
// Calls a handler the way the conventions promise: result preset to 0, handler, result
// normalised to the kind (0: left as the handler wrote it).
void FCT_CallHandler(KelFunctionHandler handler, uint32_t kind, ParResult *result,
                     const ParResult *const *args);
// The row handler for a handler written to the conventions: the result kind is that of the row
// the parser is calling.
template <KelFunctionHandler H> void FCT_Conventional(ParResult *result, const ParResult *const *args) {
    const KelFunctionRecord *row = PAR_CurrentCallRecord();
    FCT_CallHandler(H, row ? row->resultKind : 0, result, args);
}

// Result writers. Integers take the sign flag of the signed-arithmetic mode; a value with its top
// bit set outside that mode stays positive.
void FCT_SetInteger(ParResult *result, int64_t value);
void FCT_SetBoolean(ParResult *result, bool value);
// Copies at most 4095 characters, as a bounded copy into the result area does.
void FCT_SetString(ParResult *result, const char *text, size_t length);
void FCT_SetString(ParResult *result, const char *text);

// ---- Arguments ----

// The text of a string argument ("" for an omitted one).
const char *FCT_ArgText(const ParResult *arg);
// An integer argument compared as a whole with the limits and clamped into them.
int64_t FCT_ArgClamped(const ParResult *arg, int64_t low, int64_t high);
// An integer argument checked against the limits: below raises "##FCT_PARAMVALUETOOSMALL", above
// "##FCT_PARAMVALUETOOHUGE", with the limit in decimal as the insert text.
int64_t FCT_ArgInRange(const ParResult *arg, int64_t low, int64_t high);
// Raises "##PAR_276" when a required argument of a function with optional arguments is missing.
const ParResult *FCT_Required(const ParResult *arg);
// True in the execute pass; handlers with effects outside their result return at once otherwise.
bool FCT_Executing();

// ---- Error raisers ----

[[noreturn]] void FCT_Error(const char *id);
[[noreturn]] void FCT_Error2(const char *id);
// Puts the insert text (at most 511 characters, "" for null) into placeholder slot n (0 to 9) of
// the message and raises the id; for n above 9 slot 0 gets an internal-error text instead.
[[noreturn]] void PAR_FunctionSyntaxErrorWithArgN(const char *id, const char *insert, int n);

// ---- Hooks of the current command-line context ----

struct CbfCommandLineHooks {
    int (*symbolA)() = nullptr;
    int (*symbolB)() = nullptr;
    int (*helpFilter)(char *buffer, int size) = nullptr;
    int (*formatAddress)(char *buffer, const ParAddressElement *address) = nullptr;
    int (*formatRange)(char *buffer, const ParAddressElement *start, const ParAddressElement *end) = nullptr;
};
// Installs the hooks of the context that becomes current (null: none).
void CBF_SetCommandLineHooks(const CbfCommandLineHooks *hooks);
int CBF_CallSymbolHookA();
int CBF_CallSymbolHookB();
int CBF_CallHelpFilterHook(char *buffer, int size);
int CBF_CallFormatAddressHook(char *buffer, const ParAddressElement *address);
int CBF_CallFormatRangeHook(char *buffer, const ParAddressElement *start, const ParAddressElement *end);

// ---- Function tables ----

// The end row of the debugger configuration's table: run-time tables are linked behind it.
KelFunctionRecord *PAR_GetFunctionTableChain();
// Links the script-function families of this folder into the general table's chain and makes the
// configuration table current when no context has a table of its own. Safe to call again.
void FCT_InstallFunctionTables();
void KEL_ClearFunctionRecords(KelFunctionRecord *records, size_t n);

// Growable storage of records.
class KelFunctionRecordArray {
public:
    KelFunctionRecordArray() = default;
    ~KelFunctionRecordArray();
    KelFunctionRecordArray(const KelFunctionRecordArray &) = delete;
    KelFunctionRecordArray &operator=(const KelFunctionRecordArray &) = delete;

    // Copies n records to index (-1 means 0), moving the records from there up; false only when
    // memory runs out.
    bool InsertAt(const KelFunctionRecord *records, int index, int n);
    bool Reserve(int capacity);
    void Clear();

    int count = 0;
    int capacity = 0;
    KelFunctionRecord *records = nullptr;
};

// A table of functions defined at run time, linked into the chain while it lives.
class KelFunctionTable {
public:
    KelFunctionTable() = default;
    ~KelFunctionTable();
    KelFunctionTable(const KelFunctionTable &) = delete;
    KelFunctionTable &operator=(const KelFunctionTable &) = delete;

    bool Insert(const KelFunctionRecord *records, int n, bool front);
    bool Append(const KelFunctionRecord *records, int n) { return Insert(records, n, false); }
    bool Prepend(const KelFunctionRecord *records, int n) { return Insert(records, n, true); }
    KelFunctionRecord *At(int i) { return &array_.records[i]; }
    int Count() const { return array_.count > 1 ? array_.count - 1 : 0; }

private:
    KelFunctionRecordArray array_;
};

// Start-up state: no hooks, the configuration table's link cleared.
void FCT_ConventionsResetState();
