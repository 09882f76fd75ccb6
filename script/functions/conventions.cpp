// Conventions of script functions: argument kinds, results and function tables.
#include "script/functions/conventions.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/num/numfloat.h"
#include "cmd/par/parser.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/strfuncs.h"

namespace {

struct ConventionsState {
    const CbfCommandLineHooks *hooks = nullptr;
    // The debugger configuration's table of this build holds no functions of its own: only its
    // end row, behind which extensions link their tables.
    KelFunctionRecord configuration[1] = {};
};

ConventionsState &S() {
    static ConventionsState state;
    return state;
}

bool IsIntegerKind(uint32_t kind) {
    return kind == KEL_KIND_BINARY || kind == KEL_KIND_HEX || kind == KEL_KIND_INTEGER ||
           kind == KEL_KIND_ASCII;
}

bool IsIntegerValued(uint32_t kind) {
    return kind == KEL_KIND_BOOLEAN || IsIntegerKind(kind);
}

// The operand code of a type word a handler left: handlers may write the code or the type bit.
uint32_t CodeOf(uint32_t type) {
    if (uint32_t code = PAR_CodeOfType(type))
        return code;
    return type >= 1 && type <= 13 ? type : 0;
}

bool IsZero(const NumBigInt &value) {
    uint32_t words = std::clamp<uint32_t>(value.length, 8, NUM_BIG_MAX_BYTES) / 8;
    for (unsigned i = 0; i < words; ++i)
        if (NUM_BigWord(&value, i) != 0)
            return false;
    return true;
}

// A limit for range checks: 8 bytes, read as signed whatever the arithmetic mode.
NumBigInt Limit(int64_t value) {
    NumBigInt limit{};
    limit.length = 8;
    limit.flags = 0;
    NUM_BigSetWord(&limit, 0, static_cast<uint64_t>(value));
    return limit;
}

// The argument as an integer value; an argument of another kind (internal misuse) counts as 0.
NumBigInt IntegerOf(const ParResult *arg) {
    if (!arg || !IsIntegerValued(CodeOf(arg->value.type)) || arg->value.i.length == 0)
        return Limit(0);
    return arg->value.i;
}

bool IsEndRow(const KelFunctionRecord *row) {
    return row->name[0] == '\0' && row->flags == 0;
}

// The link word of the chain that points to records, or null when they are not linked.
KelFunctionRecord **FindLink(const KelFunctionRecord *records) {
    KelFunctionRecord *row = PAR_GetFunctionTableChain();
    while (row) {
        if (!IsEndRow(row)) {
            ++row;
            continue;
        }
        if (row->next == records)
            return &row->next;
        row = row->next;
    }
    return nullptr;
}

// The null link word at the end of the chain.
KelFunctionRecord **FindEnd() {
    KelFunctionRecord *row = PAR_GetFunctionTableChain();
    for (;;) {
        if (!IsEndRow(row)) {
            ++row;
            continue;
        }
        if (!row->next)
            return &row->next;
        row = row->next;
    }
}

// The parser's lookup cache remembers rows by address; rows of a run-time table move when it
// grows and vanish with it, so the cache must forget them.
void ForgetCachedRows() {
    PAR_FlushFunctionCache();
}

} // namespace

bool FCT_KindAccepts(uint32_t declared, uint32_t given) {
    if (IsIntegerKind(declared))
        return IsIntegerKind(given);
    return declared >= 1 && declared <= 13 && declared == given;
}

const char *FCT_KindName(uint32_t kind) {
    switch (kind) {
    case KEL_KIND_BOOLEAN:
        return "BOOLEAN";
    case KEL_KIND_FLOAT:
        return "FLOAT";
    case KEL_KIND_STRING:
        return "STRING";
    case KEL_KIND_RANGE:
        return "RANGE";
    case KEL_KIND_ADDRESS:
        return "ADDRESS";
    case KEL_KIND_ADDRESSRANGE:
        return "ADDRESSRANGE";
    case KEL_KIND_TIME:
        return "TIME";
    case KEL_KIND_TIMERANGE:
        return "TIMERANGE";
    case KEL_KIND_BITMASK:
        return "BITMASK";
    default:
        return "INTNUMERIC";
    }
}

// ---- Result area ----

void FCT_PresetResult(ParResult *result) {
    result->value.i = NumBigInt{};
    NUM_BigFromUnsigned64(&result->value.i, 0);
    result->value.type = PAR_OP_INTEGER;
    result->length = PAR_BIGINT_LENGTH;
}

void FCT_NormalizeResult(ParResult *result, uint32_t kind) {
    if (kind < 1 || kind > 13)
        return;
    ParValue &v = result->value;
    const uint32_t written = CodeOf(v.type);
    if (IsIntegerValued(kind)) {
        if (!IsIntegerValued(written) || v.i.length == 0)
            NUM_BigFromUnsigned64(&v.i, 0);
        if (kind == KEL_KIND_BOOLEAN)
            NUM_BigFromUnsigned64(&v.i, IsZero(v.i) ? 0 : 1);
        result->length = PAR_BIGINT_LENGTH;
    } else if (written == kind) {
        if (kind == KEL_KIND_STRING) {
            size_t length = strnlen(v.s, FCT_RESULT_MAX);
            v.s[length] = '\0';
            result->length = static_cast<uint32_t>(length + 1);
        }
    } else {
        switch (kind) {
        case KEL_KIND_FLOAT:
            if (IsIntegerValued(written) && v.i.length != 0) {
                const auto number = static_cast<int64_t>(NUM_BigWord(&v.i, 0));
                NUM_FloatFromInt64(&v.f, number);
            } else {
                v.f = NUM_FloatZero();
            }
            result->length = PAR_LENGTH_FLOAT;
            break;
        case KEL_KIND_STRING:
            v.s[0] = '\0';
            result->length = 1;
            break;
        case KEL_KIND_RANGE:
            v.r.elnumber = 0;
            result->length = PAR_RangeLength(0);
            break;
        case KEL_KIND_ADDRESS:
            v.adr = ParAddressElement{};
            result->length = PAR_LENGTH_ADDRESS;
            break;
        case KEL_KIND_ADDRESSRANGE:
            v.adrr.elnumber = 0;
            result->length = PAR_AddressRangeLength(0);
            break;
        case KEL_KIND_TIME:
            v.t.time = 0;
            result->length = PAR_LENGTH_TIME;
            break;
        case KEL_KIND_TIMERANGE:
            v.tr = ParTimeRangeValue{0, 0};
            result->length = PAR_LENGTH_TIMERANGE;
            break;
        case KEL_KIND_BITMASK:
            NUM_BigFromUnsigned64(&v.bitmask.value_bits, 0);
            NUM_BigFromUnsigned64(&v.bitmask.mask_bits, 0);
            result->length = PAR_LENGTH_BITMASK;
            break;
        default:
            break;
        }
    }
    v.type = kind;
}

void FCT_CallHandler(KelFunctionHandler handler, uint32_t kind, ParResult *result,
                     const ParResult *const *args) {
    FCT_PresetResult(result);
    handler(result, args);
    FCT_NormalizeResult(result, kind);
}

void FCT_SetInteger(ParResult *result, int64_t value) {
    NUM_BigFromSigned64(&result->value.i, value);
    result->value.type = PAR_OP_INTEGER;
    result->length = PAR_BIGINT_LENGTH;
}

void FCT_SetBoolean(ParResult *result, bool value) {
    NUM_BigFromUnsigned64(&result->value.i, value ? 1 : 0);
    result->value.type = PAR_OP_BOOLEAN;
    result->length = PAR_BIGINT_LENGTH;
}

void FCT_SetString(ParResult *result, const char *text, size_t length) {
    PAR_SetString(*result, text, std::min(length, FCT_RESULT_MAX));
}

void FCT_SetString(ParResult *result, const char *text) {
    FCT_SetString(result, text, std::strlen(text));
}

// ---- Arguments ----

const char *FCT_ArgText(const ParResult *arg) {
    if (!arg || CodeOf(arg->value.type) != KEL_KIND_STRING)
        return "";
    return arg->value.s;
}

int64_t FCT_ArgClamped(const ParResult *arg, int64_t low, int64_t high) {
    const NumBigInt value = IntegerOf(arg);
    const NumBigInt lowLimit = Limit(low), highLimit = Limit(high);
    if (NUM_BigLess(&value, &lowLimit))
        return low;
    if (NUM_BigLess(&highLimit, &value))
        return high;
    return static_cast<int64_t>(NUM_BigWord(&value, 0));
}

int64_t FCT_ArgInRange(const ParResult *arg, int64_t low, int64_t high) {
    const NumBigInt value = IntegerOf(arg);
    const NumBigInt lowLimit = Limit(low), highLimit = Limit(high);
    if (NUM_BigLess(&value, &lowLimit))
        PAR_FunctionSyntaxErrorWithArgN("##FCT_PARAMVALUETOOSMALL", std::to_string(low).c_str(), 0);
    if (NUM_BigLess(&highLimit, &value))
        PAR_FunctionSyntaxErrorWithArgN("##FCT_PARAMVALUETOOHUGE", std::to_string(high).c_str(), 0);
    return static_cast<int64_t>(NUM_BigWord(&value, 0));
}

const ParResult *FCT_Required(const ParResult *arg) {
    if (!arg)
        FCT_Error("##PAR_276");
    return arg;
}

bool FCT_Executing() {
    return !PAR_TypingPass();
}

// ---- Error raisers ----

void FCT_Error(const char *id) {
    CBF_Error(id);
}

void FCT_Error2(const char *id) {
    CBF_Error(id);
}

void PAR_FunctionSyntaxErrorWithArgN(const char *id, const char *insert, int n) {
    constexpr size_t kSlotText = 511;
    std::vector<std::string> inserts;
    if (n < 0 || n > 9) {
        inserts.emplace_back("internal error PAR_FunctionSyntaxErrorWithArgN");
    } else {
        inserts.resize(static_cast<size_t>(n) + 1);
        if (insert)
            inserts[static_cast<size_t>(n)].assign(insert, strnlen(insert, kSlotText));
    }
    CBF_Error(id, std::move(inserts));
}

// ---- Hooks of the current command-line context ----

void CBF_SetCommandLineHooks(const CbfCommandLineHooks *hooks) {
    S().hooks = hooks;
}

int CBF_CallSymbolHookA() {
    const CbfCommandLineHooks *h = S().hooks;
    return h && h->symbolA ? h->symbolA() : -1;
}

int CBF_CallSymbolHookB() {
    const CbfCommandLineHooks *h = S().hooks;
    return h && h->symbolB ? h->symbolB() : -1;
}

int CBF_CallHelpFilterHook(char *buffer, int size) {
    const CbfCommandLineHooks *h = S().hooks;
    if (h && h->helpFilter)
        return h->helpFilter(buffer, size);
    if (buffer && size > 0)
        buffer[0] = '\0';
    return 0;
}

int CBF_CallFormatAddressHook(char *buffer, const ParAddressElement *address) {
    const CbfCommandLineHooks *h = S().hooks;
    return h && h->formatAddress ? h->formatAddress(buffer, address) : 0;
}

int CBF_CallFormatRangeHook(char *buffer, const ParAddressElement *start, const ParAddressElement *end) {
    const CbfCommandLineHooks *h = S().hooks;
    return h && h->formatRange ? h->formatRange(buffer, start, end) : 0;
}

// ---- Function tables ----

KelFunctionRecord *PAR_GetFunctionTableChain() {
    return &S().configuration[0];
}

void FCT_InstallFunctionTables() {
    PAR_LinkFunctionTable(FCT_StringFunctionTable());
    if (!PAR_CurrentFunctionTable())
        PAR_SetCurrentFunctionTable(PAR_GetFunctionTableChain());
}

void KEL_ClearFunctionRecords(KelFunctionRecord *records, size_t n) {
    if (records && n)
        std::memset(static_cast<void *>(records), 0, n * sizeof(KelFunctionRecord));
}

KelFunctionRecordArray::~KelFunctionRecordArray() {
    Clear();
}

void KelFunctionRecordArray::Clear() {
    HOST_Free(records);
    records = nullptr;
    count = capacity = 0;
}

bool KelFunctionRecordArray::Reserve(int newCapacity) {
    if (newCapacity < 0)
        return false;
    if (count == 0 && records) {
        HOST_Free(records);
        records = nullptr;
        capacity = 0;
    }
    if (newCapacity == 0) {
        HOST_Free(records);
        records = nullptr;
        capacity = count = 0;
        return true;
    }
    auto *storage = static_cast<KelFunctionRecord *>(
        HOST_Malloc(static_cast<size_t>(newCapacity) * sizeof(KelFunctionRecord)));
    if (!storage)
        return false;
    const int kept = std::min(count, newCapacity);
    if (kept > 0)
        std::memcpy(static_cast<void *>(storage), records,
                    static_cast<size_t>(kept) * sizeof(KelFunctionRecord));
    HOST_Free(records);
    records = storage;
    capacity = newCapacity;
    count = kept;
    return true;
}

bool KelFunctionRecordArray::InsertAt(const KelFunctionRecord *source, int index, int n) {
    if (n <= 0 || !source)
        return true;
    if (index < 0)
        index = 0;
    const int needed = n + std::max(count, index);
    if (capacity < needed && !Reserve(needed + (needed + 1) / 2))
        return false;
    if (index > count) {
        KEL_ClearFunctionRecords(records + count, static_cast<size_t>(index - count));
        count = index;
    }
    std::memmove(static_cast<void *>(records + index + n), records + index,
                 static_cast<size_t>(count - index) * sizeof(KelFunctionRecord));
    std::memcpy(static_cast<void *>(records + index), source,
                static_cast<size_t>(n) * sizeof(KelFunctionRecord));
    count += n;
    return true;
}

bool KelFunctionTable::Insert(const KelFunctionRecord *source, int n, bool front) {
    KelFunctionRecord **link = array_.count > 0 ? FindLink(array_.records) : nullptr;
    bool ok = true;
    if (array_.count == 0) {
        link = FindEnd();
        const KelFunctionRecord terminator{};
        ok = array_.InsertAt(&terminator, 0, 1);
    }
    if (ok)
        ok = array_.InsertAt(source, front ? 0 : array_.count - 1, n);
    if (ok) {
        if (link)
            *link = array_.records;
    } else {
        if (link)
            *link = array_.count > 0 ? array_.records[array_.count - 1].next : nullptr;
        array_.count = 0;
    }
    ForgetCachedRows();
    return ok;
}

KelFunctionTable::~KelFunctionTable() {
    if (array_.count > 0) {
        if (KelFunctionRecord **link = FindLink(array_.records))
            *link = array_.records[array_.count - 1].next;
        ForgetCachedRows();
    }
}

void FCT_ConventionsResetState() {
    S().hooks = nullptr;
    S().configuration[0] = KelFunctionRecord{};
}

QVX_REGISTER_RESET(FCT_ConventionsResetState, QVX_RESET_SERVICES)
