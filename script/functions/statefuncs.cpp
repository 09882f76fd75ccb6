#include "script/functions/statefuncs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/num/floattext.h"
#include "cmd/par/functable.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"
#include "script/functions/numfuncs.h"
#include "win/marks.h"
#include "win/message.h"
#include "win/output/format.h"

namespace {

struct StateModule {
    EvalResult eval;
    uint64_t hitCount = 0;
    int64_t trackLine = 0;
    int64_t trackColumn = 0;
    int64_t trackTime = 0;
    int64_t timeReference = 0;
    bool stimuliGenerator = false;
};
StateModule g_state;

// ---- Result writers ----

void SetText(ParResult *result, const std::string &text) {
    FCT_SetString(result, text.data(), text.size());
}

// The text unless it reaches the limit, in which case the empty text.
void SetTextOrEmpty(ParResult *result, const char *text) {
    const size_t n = strnlen(text, 4096);
    FCT_SetString(result, n >= 4096 ? "" : text, n >= 4096 ? 0 : n);
}

void SetHex(ParResult *result, const NumBigInt &value) {
    result->value.i = value;
    result->value.type = PAR_OP_HEX;
    result->length = PAR_BIGINT_LENGTH;
}

void SetHex64(ParResult *result, uint64_t value) {
    NUM_BigFromUnsigned64(&result->value.i, value);
    result->value.type = PAR_OP_HEX;
    result->length = PAR_BIGINT_LENGTH;
}

void SetTime(ParResult *result, int64_t ticks) {
    result->value.t.time = ticks;
    result->value.type = PAR_OP_TIME;
    result->length = PAR_LENGTH_TIME;
}

// ---- Search, messages and errors ----

void Found(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, g_state.hitCount != 0);
}
void FoundCount(ParResult *result, const ParResult *const *) {
    NUM_BigFromUnsigned64(&result->value.i, g_state.hitCount);
    result->value.type = PAR_OP_INTEGER;
    result->length = PAR_BIGINT_LENGTH;
}
void Warnings(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, (WIN_MessageState().state & (0x02 | 0x10)) != 0);
}
void HelpMessage(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, WIN_MessageState().helpContext);
}
// The window system keeps the last error it showed; an error that a script's ON ERROR took
// before it was shown is known only to the command framework and the host's error record.
const char *LastErrorId() {
    const WinMessageLine &s = WIN_MessageState();
    if (s.lastErrorSet)
        return s.lastErrorHelp;
    const char *id = CBF_GetLastError();
    return id ? id : "";
}
void ErrorCommandLine(ParResult *result, const ParResult *const *) {
    const WinMessageLine &s = WIN_MessageState();
    FCT_SetString(result, s.lastErrorSet ? s.lastErrorCommand : HOST_GetLastError().commandLine);
}
void ErrorId(ParResult *result, const ParResult *const *) {
    SetTextOrEmpty(result, LastErrorId());
}
void ErrorFirstId(ParResult *result, const ParResult *const *) {
    const WinMessageLine &s = WIN_MessageState();
    SetTextOrEmpty(result, s.firstErrorKept ? s.firstErrorHelp : "");
}
void ErrorOccurred(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, *LastErrorId() != '\0');
}
// Kept with the error when it was shown: the command reading it has a position of its own.
void ErrorPosition(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, static_cast<int32_t>(HOST_GetLastError().position));
}
void ErrorMessage(ParResult *result, const ParResult *const *) {
    SetTextOrEmpty(result, HOST_GetLastError().text);
}

// ---- Tracking and selection ----

void TrackTime(ParResult *result, const ParResult *const *) {
    SetTime(result, static_cast<int64_t>(static_cast<uint64_t>(g_state.trackTime) -
                                         static_cast<uint64_t>(g_state.timeReference)));
}
void TrackLine(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, g_state.trackLine + 1);
}
void TrackColumn(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, g_state.trackColumn + 1);
}
void SelectionString(ParResult *result, const ParResult *const *) {
    const char *text = WIN_PasteBuffer();
    FCT_SetString(result, text ? text : "");
}

// ---- Function availability ----

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trimmed(std::string text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool Usable(const KelFunctionRecord *row) {
    return row && !(row->flags & (KEL_FN_MARKER | KEL_FN_HIDDEN | KEL_FN_DISABLED));
}

void FunctionAvailable(ParResult *result, const ParResult *const *args) {
    std::string name = Trimmed(std::string(FCT_ArgText(args[0]), 0, 4095));
    if (name.size() > 1 && name.front() == '"' && name.back() == '"')
        name = Trimmed(name.substr(1, name.size() - 2));
    if (!name.empty() && name.back() == ')') {
        const size_t open = name.rfind('(');
        name = open == std::string::npos ? std::string() : name.substr(0, open);
    }
    if (!FCT_Executing() || name.empty()) {
        FCT_SetBoolean(result, false);
        return;
    }
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const KelFunctionRecord *row = nullptr;
    if (const KelFunctionRecord *current = PAR_CurrentFunctionTable())
        row = PAR_FindFunction(current, name.c_str(), '.');
    if (!row && PAR_GeneralFunctionTable())
        row = PAR_FindFunction(PAR_GeneralFunctionTable(), name.c_str(), '.');
    FCT_SetBoolean(result, Usable(row));
}

void TimeIsValid(ParResult *result, const ParResult *const *args) {
    FCT_SetBoolean(result, static_cast<uint64_t>(args[0]->value.t.time) != FCT_TIME_INVALID);
}

// ---- The EVAL store ----

uint32_t StoredType() {
    return g_state.eval.type;
}

void Eval(ParResult *result, const ParResult *const *) {
    if (StoredType() & 0x2F0)
        SetHex(result, g_state.eval.value.i);
    else
        SetHex64(result, 0);
}
void EvalString(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, StoredType() == PAR_TYPE_STRING ? g_state.eval.value.s : "");
}
void EvalTime(ParResult *result, const ParResult *const *) {
    SetTime(result, StoredType() == PAR_TYPE_TIME ? g_state.eval.value.t.time : 0);
}
void EvalBoolean(ParResult *result, const ParResult *const *) {
    bool any = false;
    if (StoredType() & PAR_TYPE_BOOLEAN) {
        const NumBigInt &v = g_state.eval.value.i;
        for (unsigned i = 0; i < v.length / 8 && !any; ++i)
            any = NUM_BigWord(&v, i) != 0;
    }
    FCT_SetBoolean(result, any);
}
void EvalAddress(ParResult *result, const ParResult *const *) {
    result->value.adr = StoredType() == PAR_TYPE_ADDRESS ? g_state.eval.value.adr : ParAddressElement{};
    result->value.type = PAR_OP_ADDRESS;
    result->length = PAR_LENGTH_ADDRESS;
}
void EvalFloat(ParResult *result, const ParResult *const *) {
    result->value.f = StoredType() == PAR_TYPE_FLOAT ? g_state.eval.value.f : NUM_FloatZero();
    result->value.type = PAR_OP_FLOAT;
    result->length = PAR_LENGTH_FLOAT;
}
void EvalType(ParResult *result, const ParResult *const *) {
    const uint32_t type = StoredType();
    SetHex64(result, type == PAR_TYPE_BITMASK ? 0x4000 : type >> 4);
}

std::string ParamText() {
    const EvalResult &e = g_state.eval;
    const uint64_t low =
        e.type & PAR_TYPE_INTEGERS || e.type == PAR_TYPE_BOOLEAN ? NUM_BigWord(&e.value.i, 0) : 0;
    switch (e.type) {
    case PAR_TYPE_BOOLEAN:
        return low ? "TRUE()" : "FALSE()";
    case PAR_TYPE_BINARY:
    case PAR_TYPE_HEX: {
        NumBigInt bits;
        NUM_BigFromUnsigned64(&bits, low);
        NUM_BigMakeUnsignedWidth(&bits, 8);
        char buffer[NUM_BIG_BINARY_TEXT_SIZE];
        const int n = e.type == PAR_TYPE_BINARY ? NUM_BigToBinaryText(&bits, buffer, false)
                                                : NUM_BigToHexText(&bits, buffer, false, false);
        return (e.type == PAR_TYPE_BINARY ? "0y" : "0x") + std::string(buffer, n);
    }
    case PAR_TYPE_INTEGER: {
        char buffer[32];
        const int n = WIN_FormatSDec64Dot(buffer, static_cast<int64_t>(low));
        return std::string(buffer, n);
    }
    case PAR_TYPE_FLOAT: {
        char buffer[256];
        const int n = NUM_FloatToText(buffer, e.value.f);
        return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, 255)));
    }
    case PAR_TYPE_ASCII:
        return std::string("'") + static_cast<char>(low & 0xFF) + "'";
    case PAR_TYPE_STRING:
        return "\"" + std::string(e.value.s, strnlen(e.value.s, 4093)) + "\"";
    case PAR_TYPE_ADDRESS:
        return e.addressText;
    default:
        return "";
    }
}

void EvalParam(ParResult *result, const ParResult *const *) {
    SetText(result, ParamText());
}

// ---- Constants ----

void ConstTrue(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, true);
}
void ConstFalse(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, false);
}
void ConstZero(ParResult *result, const ParResult *const *) {
    SetHex64(result, 0);
}
void EmptyText(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, "");
}
void StimuliGenerator(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, g_state.stimuliGenerator);
}

// ---- Table ----

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, uint32_t result,
                      std::initializer_list<uint32_t> args = {}, uint8_t flags = KEL_FN_CANONICAL) {
    return PAR_FunctionRow(name, handler, result, args, flags);
}

KelFunctionRecord RawRow(const char *name, KelFunctionHandler handler, uint32_t result) {
    KelFunctionRecord row = Row(name, handler, result, {KEL_KIND_STRING});
    row.rawTextArgs = KEL_FUNC_RAWTEXT(0);
    return row;
}

template <KelFunctionHandler H> constexpr KelFunctionHandler C = FCT_Conventional<H>;

constexpr uint32_t BO = KEL_KIND_BOOLEAN;
constexpr uint32_t H = KEL_KIND_HEX;
constexpr uint32_t I = KEL_KIND_INTEGER;
constexpr uint32_t S = KEL_KIND_STRING;
constexpr uint32_t T = KEL_KIND_TIME;
constexpr uint8_t X = KEL_FN_ALIAS; // answered only when no debugger table has the name

KelFunctionRecord g_functions[] = {
    Row("FOUND", C<Found>, BO),
    Row("FOUND.COUNT", C<FoundCount>, I),
    Row("WARNINGS", C<Warnings>, BO),
    Row("HELP.MESSAGE", C<HelpMessage>, S),
    Row("ERROR.CMDLINE", C<ErrorCommandLine>, S),
    Row("ERROR.ID", C<ErrorId>, S),
    Row("ERROR.FIRSTID", C<ErrorFirstId>, S),
    Row("ERROR.OCCURRED", C<ErrorOccurred>, BO),
    Row("ERROR.POSITION", C<ErrorPosition>, I),
    Row("ERROR.MESSAGE", C<ErrorMessage>, S),
    Row("TRACK.TIME", C<TrackTime>, T),
    Row("TRACK.LINE", C<TrackLine>, I),
    Row("TRACK.COLUMN", C<TrackColumn>, I),
    Row("SELECTION.STRing", C<SelectionString>, S),
    Row("TRACK.STRing", C<SelectionString>, S),
    RawRow("KELPHORN.FUNCtion.AVAILable", C<FunctionAvailable>, BO),
    Row("TEST.TIMEISVALID", C<TimeIsValid>, BO, {T}),
    Row("EVAL", C<Eval>, H),
    Row("EVAL.STRing", C<EvalString>, S),
    Row("EVAL.PARAM", C<EvalParam>, S),
    Row("EVAL.TIme", C<EvalTime>, T),
    Row("EVAL.BOOLEAN", C<EvalBoolean>, BO),
    Row("EVAL.ADDRESS", C<EvalAddress>, KEL_KIND_ADDRESS),
    Row("EVAL.FLOAT", C<EvalFloat>, KEL_KIND_FLOAT),
    Row("EVAL.TYPE", C<EvalType>, H),
    Row("TRUE", C<ConstTrue>, BO),
    Row("FALSE", C<ConstFalse>, BO),
    Row("_INTERNAL_CRASH_FCT", C<ConstZero>, H, {}, KEL_FN_INTERNAL),
    // Hardware and interface queries of the host's own table.
    Row("BDM", C<ConstFalse>, BO, {}, X),
    Row("DEBUGger", C<ConstFalse>, BO, {}, X),
    Row("ETM", C<ConstFalse>, BO),
    Row("FLAG", C<ConstFalse>, BO),
    Row("MONITOR", C<ConstFalse>, BO),
    Row("SIMULATOR", C<ConstFalse>, BO),
    Row("Analyzer", C<ConstFalse>, BO),
    Row("TAnalyzer", C<ConstFalse>, BO),
    Row("Brillow", C<ConstFalse>, BO),
    Row("Nuvette", C<ConstFalse>, BO),
    Row("Nuvette.ANALOG", C<ConstFalse>, BO),
    Row("Nuvette.PROBE", C<ConstFalse>, BO),
    Row("TNuvette", C<ConstFalse>, BO),
    Row("Probe", C<ConstFalse>, BO),
    Row("hardware.TANDREL", C<ConstFalse>, BO),
    Row("hardware.HOLBRIN", C<ConstFalse>, BO),
    Row("hardware.ICD", C<ConstFalse>, BO),
    Row("hardware.ICE", C<ConstFalse>, BO, {}, X),
    Row("hardware.CORVIAL", C<ConstFalse>, BO),
    Row("hardware.VELMOR", C<ConstFalse>, BO),
    Row("hardware.BRILLOW", C<ConstFalse>, BO),
    Row("hardware.BRILLOW2", C<ConstFalse>, BO),
    Row("hardware.TRENNIC", C<ConstFalse>, BO),
    Row("hardware.QUILLET", C<ConstFalse>, BO),
    Row("hardware.SKARNEL", C<ConstFalse>, BO),
    Row("hardware.SKARNEL2", C<ConstFalse>, BO),
    Row("hardware.PIRRIK", C<ConstFalse>, BO),
    Row("interface.DAS", C<ConstFalse>, BO),
    Row("INTERFACE.GDB", C<ConstFalse>, BO),
    Row("interface.GDI", C<ConstFalse>, BO),
    Row("INTERFACE.HOST", C<ConstFalse>, BO),
    Row("LUMAFIX", C<ConstFalse>, BO),
    Row("SYStem.TRACEINT", C<ConstFalse>, BO, {}, X),
    Row("HEADID", C<ConstZero>, H),
    Row("NOMESSAGE", C<ConstZero>, H, {}, X),
    Row("SYStem.TRACEEXT", C<ConstTrue>, BO, {}, X),
    // Earlier hardware families and analyser configurations.
    Row("hardware.MARLOW", C<ConstFalse>, BO, {}, X),
    Row("hardware.MARLOW2", C<ConstFalse>, BO, {}, X),
    Row("hardware.ORTHEN", C<ConstFalse>, BO, {}, X),
    Row("hardware.KESTRIL", C<ConstFalse>, BO, {}, X),
    Row("hardware.TOLVAN", C<ConstFalse>, BO, {}, X),
    Row("hardware.VESPIN", C<ConstFalse>, BO, {}, X),
    Row("hardware.GRELLIC", C<ConstFalse>, BO, {}, X),
    Row("hardware.FENDRA", C<ConstFalse>, BO),
    Row("Analyzer.CONFIG.EXTENDED", C<ConstFalse>, BO, {}, X),
    Row("Analyzer.CONFIG.COMPACT", C<ConstFalse>, BO, {}, X),
    Row("Analyzer.CONFIG.STANDARD", C<ConstTrue>, BO),
    Row("CPU", C<EmptyText>, S),
    Row("CPUFAMILY", C<EmptyText>, S),
    Row("hardware.STG", C<StimuliGenerator>, BO),
    KelFunctionRecord{},
};

} // namespace

KelFunctionRecord *FCT_StateFunctionTable() {
    return g_functions;
}

void FCT_InstallNumberAndStateTables() {
    PAR_LinkFunctionTable(FCT_NumberFunctionTable());
    PAR_LinkFunctionTable(FCT_StateFunctionTable());
}

const EvalResult &FCT_EvalResult() {
    return g_state.eval;
}

void FCT_EvalStoreValue(uint32_t type, uint32_t length, const ParValue &value) {
    EvalResult &e = g_state.eval;
    e.type = type;
    e.length = std::min<uint32_t>(length, PAR_VALUE_CAPACITY);
    e.addressText[0] = '\0';
    std::memset(e.value.s, 0, sizeof e.value.s);
    e.value.type = PAR_CodeOfType(type);
    if (e.length != 0) {
        switch (type) {
        case PAR_TYPE_STRING: {
            const size_t n = strnlen(value.s, std::min<size_t>(e.length, PAR_MAX_STRING));
            std::memcpy(e.value.s, value.s, n);
            e.value.s[n] = '\0';
            break;
        }
        case PAR_TYPE_RANGE: {
            e.value.r.elnumber = std::min(value.r.elnumber, PAR_MAX_BOUNDS);
            for (uint32_t i = 0; i < e.value.r.elnumber; ++i)
                e.value.r.elemente[i] = value.r.elemente[i];
            break;
        }
        case PAR_TYPE_ADDRESSRANGE: {
            e.value.adrr.elnumber = std::min(value.adrr.elnumber, PAR_MAX_BOUNDS);
            for (uint32_t i = 0; i < e.value.adrr.elnumber; ++i)
                e.value.adrr.elemente[i] = value.adrr.elemente[i];
            break;
        }
        case PAR_TYPE_FLOAT:
            e.value.f = value.f;
            break;
        case PAR_TYPE_ADDRESS:
            e.value.adr = value.adr;
            break;
        case PAR_TYPE_TIME:
            e.value.t = value.t;
            break;
        case PAR_TYPE_TIMERANGE:
            e.value.tr = value.tr;
            break;
        case PAR_TYPE_BITMASK:
            e.value.bitmask = value.bitmask;
            break;
        default:
            e.value.i = value.i;
            break;
        }
    }
    if (type == PAR_TYPE_ADDRESS) {
        char buffer[4096] = {};
        const int n = CBF_CallFormatAddressHook(buffer, &e.value.adr);
        const size_t length = n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof e.addressText - 1) : 0;
        std::memcpy(e.addressText, buffer, length);
        e.addressText[length] = '\0';
    }
}

void FCT_EvalStoreInteger(const NumBigInt &value, uint32_t type) {
    ParValue v;
    v.i = value;
    FCT_EvalStoreValue(type, PAR_BIGINT_LENGTH, v);
}

void FCT_EvalStoreString(const char *text) {
    ParValue v;
    const size_t n = text ? strnlen(text, FCT_RESULT_MAX) : 0;
    if (n)
        std::memcpy(v.s, text, n);
    v.s[n] = '\0';
    FCT_EvalStoreValue(PAR_TYPE_STRING, static_cast<uint32_t>(n + 1), v);
}

void FCT_SetSearchHitCount(uint64_t count) {
    g_state.hitCount = count;
}

uint64_t FCT_SearchHitCount() {
    return g_state.hitCount;
}

void FCT_SetTrackPosition(int64_t line, int64_t column) {
    g_state.trackLine = line;
    g_state.trackColumn = column;
}

void FCT_SetTrackTime(int64_t time, int64_t reference) {
    g_state.trackTime = time;
    g_state.timeReference = reference;
}

void FCT_SetStimuliGeneratorPresent(bool present) {
    g_state.stimuliGenerator = present;
}

void FCT_StateResetState() {
    g_state.eval.type = 0;
    g_state.eval.length = 0;
    g_state.eval.addressText[0] = '\0';
    g_state.hitCount = 0;
    g_state.trackLine = 0;
    g_state.trackColumn = 0;
    g_state.trackTime = 0;
    g_state.timeReference = 0;
    g_state.stimuliGenerator = false;
}

QVX_REGISTER_RESET(FCT_StateResetState, QVX_RESET_SERVICES)
