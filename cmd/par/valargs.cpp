#include "cmd/par/valargs.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "cmd/cmdline.h"
#include "cmd/cmdtable.h"
#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/compose.h"
#include "cmd/par/parser.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr uint32_t PH = CBF_TYPEPLACEHOLDER;

// Indexes of the expression-argument table.
enum {
    X_OK = CBF_XARG_OK,
    X_FORMAT = CBF_XARG_FORMAT,
    X_STRING = CBF_XARG_STRING,
    X_ADDRESS = CBF_XARG_ADDRESS,
    X_ADDRESSRANGE = CBF_XARG_ADDRESSRANGE,
    X_VALUE = CBF_XARG_VALUE,
    X_RANGE = CBF_XARG_RANGE,
    X_FLOAT = CBF_XARG_FLOAT,
    X_BITMASK = CBF_XARG_BITMASK,
    X_BOOLEAN = CBF_XARG_BOOLEAN,
    X_TIME = CBF_XARG_TIME,
    X_TIMERANGE = CBF_XARG_TIMERANGE,
    X_SYMBOL = CBF_XARG_SYMBOL,
    X_SLASH = CBF_XARG_SLASH,
    X_END
};

const char *const kStandardLabels[] = {"<string> ", "<address>",  "<addressrange>", " <value> ",
                                       " <range> ", " <float> ",  "<bitmask>",      "<boolean>",
                                       " <time>  ", "<timerange>"};

struct ValueArgsState {
    CBF_entry valueTable[4] = {
        {CBF_TYPEOK, "_ok_", "_ok_", "", 0, nullptr, nullptr, nullptr},
        {PH, "", "", " <value> ", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEPUNCTUATION, "/", "/", "/", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    CBF_entry expressionTable[X_END + 1] = {
        {CBF_TYPEOK, "_ok_", "_ok_", "", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEPUNCTUATION, "%", "%", "format", 0, nullptr, nullptr, nullptr},
        {PH, "", "", "<string> ", 0, nullptr, nullptr, nullptr},
        {PH, "", "", "<address>", 2, nullptr, nullptr, nullptr},
        {PH, "", "", "<addressrange>", 3, nullptr, nullptr, nullptr},
        {PH, "", "", " <value> ", 0, nullptr, nullptr, nullptr},
        {PH, "", "", " <range> ", 0, nullptr, nullptr, nullptr},
        {PH, "", "", " <float> ", 0, nullptr, nullptr, nullptr},
        {PH, "", "", "<bitmask>", 0, nullptr, nullptr, nullptr},
        {PH, "", "", "<boolean>", 0, nullptr, nullptr, nullptr},
        {PH, "", "", " <time>  ", 0, nullptr, nullptr, nullptr},
        {PH, "", "", "<timerange>", 0, nullptr, nullptr, nullptr},
        {PH, "", "", "<symbol name>", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEPUNCTUATION, "/", "/", "/", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    CBF_entry formatTable[9] = {
        {CBF_TYPEOK, "_ok_", "_ok_", "", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEKEYWORD, "B", "BYTE", "Byte", 0, CBF_SelectDataWidth, nullptr, nullptr},
        {CBF_TYPEKEYWORD, "W", "WORD", "Word", 1, CBF_SelectDataWidth, nullptr, nullptr},
        {CBF_TYPEKEYWORD, "L", "LONG", "Long", 2, CBF_SelectDataWidth, nullptr, nullptr},
        {CBF_TYPEKEYWORD, "Q", "QUAD", "Quad", 3, CBF_SelectDataWidth, nullptr, nullptr},
        {CBF_TYPEKEYWORD, "O", "OCT", "Oct", 4, CBF_SelectDataWidth, nullptr, nullptr},
        {CBF_TYPEKEYWORD, "BE", "BE", "BE", 0, CBF_SelectBigEndian, nullptr, nullptr},
        {CBF_TYPEKEYWORD, "LE", "LE", "LE", 0, CBF_SelectLittleEndian, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    CBF_entry dataTable[6] = {
        {CBF_TYPEOK, "_ok_", "_ok_", "", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEPUNCTUATION, "%", "%", " formats ", 0, nullptr, nullptr, nullptr},
        {PH, "", "", " <data>  ", 0, nullptr, nullptr, nullptr},
        {PH, "", "", "<string> ", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEPUNCTUATION, "/", "/", "/", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    CBF_entry frequencyTable[3] = {
        {CBF_TYPEOK, "_ok_", "_ok_", "", 0, nullptr, nullptr, nullptr},
        {PH, "", "", " <freq>  ", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    CbfDataList data{};
    int lastRadix = 16;
    // The placeholder labels' own copies: one shared label buffer would give all ten the last text.
    char labels[X_TIMERANGE - X_STRING + 1][64] = {};
};

ValueArgsState &S() {
    static ValueArgsState state;
    return state;
}

bool ExecutePass() {
    return !PAR_TypingPass();
}

void Enable(CBF_entry &entry, bool on) {
    if (on)
        entry.type &= ~CBF_FLAGDISABLED;
    else
        entry.type |= CBF_FLAGDISABLED;
}

void Record(CBF_entry *entry, uint32_t flags) {
    if (!(flags & CBF_EXPR_NO_PROMPT))
        CBF_SetCurrentEntry(entry);
}

void SkipBlanks() {
    const char *p = CBF_GetScanPosition();
    while (*p == ' ' || *p == '\t')
        ++p;
    CBF_SetScanPosition(p);
}

uint32_t ParserFlags(uint32_t flags) {
    return (flags & CBF_EXPR_KEEP_END) ? 0x200u : 0x201u;
}

// The device's default address attributes: the generic class of the current model.
void IntegerToDefaultAddress() {
    if (PAR_IntegerToAddress(PAR_ACC_GENERIC, 0) != 0)
        CBF_Error("@(=)##PAR_279");
}

uint32_t ScanSimple(CBF_entry *table, const char *prompt, uint32_t mask, bool slashAllowed,
                    uint32_t parserFlags) {
    if (ExecutePass())
        mask |= CBF_EXPR_NO_PROMPT;
    if (!(mask & CBF_EXPR_NO_PROMPT) && prompt) {
        CBF_SetEntryLabelCopy(&table[1], prompt);
        Enable(table[2], slashAllowed);
        CBF_PushTableEx(table, CBF_COMPLETE_EXPRESSION, mask & PAR_TYPE_ALL_VALUES);
    }
    const char *p = CBF_GetScanPosition();
    if (slashAllowed && *p == '/') {
        PAR_SetEmpty(PAR_Result());
        Record(table, mask);
        return PAR_TYPE_EMPTY;
    }
    uint32_t type = PAR_ParseExpression(mask & (PAR_TYPE_ALL_VALUES | PAR_TYPE_EMPTY), parserFlags);
    if (type != PAR_TYPE_EMPTY)
        Record(&table[1], mask);
    return type;
}

} // namespace

uint32_t CBF_ScanValue(const char *prompt) {
    return ScanSimple(S().valueTable, prompt, PAR_TYPE_EMPTY | PAR_TYPE_INTEGER | PAR_TYPE_HEX, true, 0x201);
}

uint32_t CBF_ScanValueWithDefault(const char *prompt, const char *defaultText) {
    (void)defaultText;
    return CBF_ScanValue(prompt);
}

uint32_t CBF_ScanPlainValue() {
    return CBF_ScanValue(" <value> ");
}

uint32_t CBF_ScanTypedExpression(uint32_t flags, const char *prompt) {
    return ScanSimple(S().valueTable, prompt, flags, (flags & CBF_EXPR_SLASH) != 0, ParserFlags(flags));
}

uint32_t CBF_ScanExpressionOrSlash(uint32_t flags, const char *prompt, const char *defaultText) {
    (void)defaultText;
    return ScanSimple(S().valueTable, prompt, flags, (flags & CBF_EXPR_SLASH) != 0, 0x201);
}

uint32_t CBF_ScanExpressionAlt(uint32_t mask, const char *prompt, const char *value) {
    (void)value;
    return ScanSimple(S().valueTable, prompt, mask, false, 0x201);
}

uint32_t CBF_ScanExpressionPrompted(uint32_t mask, const char *prompt) {
    return ScanSimple(S().valueTable, prompt, mask, false, 0x201);
}

uint32_t CBF_PrepareExpressionArgument(uint32_t flags) {
    ValueArgsState &s = S();
    if (ExecutePass())
        flags |= CBF_EXPR_NO_PROMPT;
    uint32_t mask = flags & ~(CBF_EXPR_SLASH | CBF_EXPR_ONE_RANGE | CBF_EXPR_KEEP_END | CBF_EXPR_WRAP_RANGE |
                              CBF_EXPR_NO_CONVERT | CBF_EXPR_NO_PROMPT | CBF_EXPR_FORMAT | CBF_EXPR_SYMBOL);
    if (!(flags & CBF_EXPR_NO_CONVERT)) {
        if (mask & PAR_TYPE_ADDRESSRANGE)
            mask |= PAR_TYPE_RANGE;
        if (mask & PAR_TYPE_ADDRESS)
            mask |= PAR_TYPE_HEX | PAR_TYPE_INTEGER;
        if (mask & PAR_TYPE_TIME)
            mask |= PAR_TYPE_INTEGER | PAR_TYPE_FLOAT;
    }
    if (!(flags & CBF_EXPR_NO_PROMPT)) {
        CBF_entry *t = s.expressionTable;
        Enable(t[X_OK], flags & PAR_TYPE_EMPTY);
        Enable(t[X_FORMAT], flags & CBF_EXPR_FORMAT);
        Enable(t[X_STRING], flags & PAR_TYPE_STRING);
        Enable(t[X_ADDRESS], flags & PAR_TYPE_ADDRESS);
        Enable(t[X_ADDRESSRANGE], flags & PAR_TYPE_ADDRESSRANGE);
        Enable(t[X_VALUE], flags & (PAR_TYPE_HEX | PAR_TYPE_INTEGER));
        Enable(t[X_RANGE], flags & PAR_TYPE_RANGE);
        Enable(t[X_FLOAT], flags & PAR_TYPE_FLOAT);
        Enable(t[X_BITMASK], flags & PAR_TYPE_BITMASK);
        Enable(t[X_BOOLEAN], flags & PAR_TYPE_BOOLEAN);
        Enable(t[X_TIME], flags & PAR_TYPE_TIME);
        Enable(t[X_TIMERANGE], flags & PAR_TYPE_TIMERANGE);
        Enable(t[X_SYMBOL], flags & CBF_EXPR_SYMBOL);
        Enable(t[X_SLASH], flags & CBF_EXPR_SLASH);
        // Addresses are completed from the symbols once the debugger core has registered that.
        const bool symbols =
            (flags & (PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE)) && CBF_HasSymbolCompletionHandler();
        CBF_PushTableEx(t, symbols ? CBF_COMPLETE_SYMBOL : CBF_COMPLETE_EXPRESSION, flags);
    }
    const char *p = CBF_GetScanPosition();
    if (*p == '/' && (flags & CBF_EXPR_SLASH)) {
        Record(&s.expressionTable[X_SLASH], flags);
        SkipBlanks();
        return 0;
    }
    if (*p == '%' && (flags & CBF_EXPR_FORMAT)) {
        Record(&s.expressionTable[X_FORMAT], flags);
        return 0;
    }
    return mask;
}

uint32_t CBF_ScanConvertedExpression(uint32_t flags) {
    ValueArgsState &s = S();
    if (ExecutePass())
        flags |= CBF_EXPR_NO_PROMPT;
    uint32_t mask = CBF_PrepareExpressionArgument(flags);
    ParResult &r = PAR_Result();
    if (mask == 0) {
        PAR_SetEmpty(r);
        return PAR_TYPE_EMPTY;
    }
    const char *argumentStart = CBF_GetScanPosition();
    uint32_t type = PAR_ParseExpression(mask, ParserFlags(flags));
    bool convert = !(flags & CBF_EXPR_NO_CONVERT);
    if (flags & CBF_EXPR_ONE_RANGE) {
        if (type == PAR_TYPE_RANGE && r.value.r.elnumber != 2) {
            bool wraps = (flags & CBF_EXPR_WRAP_RANGE) && r.value.r.elnumber == 4 &&
                         PAR_IntegerIsZero(r.value.r.elemente[0]) &&
                         PAR_IntegerLow64(r.value.r.elemente[3]) == ~uint64_t(0);
            if (!wraps) {
                CBF_SetScanPosition(argumentStart);
                CBF_Error("##cbf_simplerange");
            }
            // One range that wraps around the top: from the third bound to the second.
            NumBigInt from, to;
            NUM_BigCopy(&from, &r.value.r.elemente[2]);
            NUM_BigCopy(&to, &r.value.r.elemente[1]);
            NUM_BigCopy(&r.value.r.elemente[0], &from);
            NUM_BigCopy(&r.value.r.elemente[1], &to);
            r.value.r.elnumber = 2;
            r.length = PAR_RangeLength(2);
        }
        if (type == PAR_TYPE_ADDRESSRANGE && r.value.adrr.elnumber != 2) {
            CBF_SetScanPosition(argumentStart);
            CBF_Error("##cbf_simplerange");
        }
    }
    if (convert && type == PAR_TYPE_RANGE && !(flags & PAR_TYPE_RANGE)) {
        r.value.type = PAR_OP_RANGE;
        if (PAR_RangeToAddressRange(PAR_ACC_GENERIC, 0) != 0)
            CBF_Error("@(=)##PAR_297");
        r.value.type = type = PAR_TYPE_ADDRESSRANGE;
        Record(&s.expressionTable[X_ADDRESSRANGE], flags);
    }
    if (convert && type == PAR_TYPE_INTEGER && !(flags & PAR_TYPE_INTEGER)) {
        if (flags & PAR_TYPE_ADDRESS) {
            r.value.type = PAR_OP_INTEGER;
            IntegerToDefaultAddress();
            r.value.type = type = PAR_TYPE_ADDRESS;
        } else if (flags & PAR_TYPE_TIME) {
            int64_t seconds = int64_t(PAR_IntegerLow64(r.value.i)), ticks = 0;
            if (__builtin_mul_overflow(seconds, int64_t(12800000000), &ticks))
                CBF_Error("##conv_ovf");
            PAR_SetTime(r, ticks);
            r.value.type = type = PAR_TYPE_TIME;
        }
    }
    if (convert && type == PAR_TYPE_HEX && !(flags & PAR_TYPE_HEX) && (flags & PAR_TYPE_ADDRESS)) {
        r.value.type = PAR_OP_HEX;
        IntegerToDefaultAddress();
        r.value.type = type = PAR_TYPE_ADDRESS;
    }
    if (convert && type == PAR_TYPE_FLOAT && !(flags & PAR_TYPE_FLOAT)) {
        PAR_SetTime(r, CBF_FloatSecondsToTicks(r.value.f, INT64_MAX));
        r.value.type = type = PAR_TYPE_TIME;
    }
    if (type == PAR_TYPE_ADDRESS)
        Record(&s.expressionTable[X_ADDRESS], flags);
    else if (type == PAR_TYPE_EMPTY)
        Record(s.expressionTable, flags);
    return type;
}

int64_t CBF_FloatSecondsToTicks(const NumFloat &seconds, int64_t maxTicks) {
    NumFloat scaled{}, factor{}, eight{};
    NUM_FloatFromInt64(&factor, 1600000000);
    NUM_FloatFromInt64(&eight, 8);
    NUM_FloatMultiply(&scaled, seconds, factor);
    NUM_FloatMultiply(&scaled, scaled, eight);
    bool negative = NUM_FloatIsNegative(scaled);
    NumFloat magnitude{}, limit{};
    NUM_FloatAbs(&magnitude, scaled);
    NUM_FloatFromInt64(&limit, maxTicks);
    if (NUM_FloatLess(limit, magnitude) || NUM_FloatIsInfinite(magnitude))
        CBF_Error("##conv_ovf");
    int64_t ticks = NUM_FloatRoundToInt64(magnitude);
    if (ticks > maxTicks)
        CBF_Error("##conv_ovf");
    return negative ? -ticks : ticks;
}

void CBF_RecordExpressionEntry(CbfExpressionEntry entry, uint32_t flags) {
    Record(&S().expressionTable[entry], flags);
}

void CBF_SetExpressionLabel(CbfExpressionEntry entry, const char *label) {
    if (entry < X_STRING || entry > X_TIMERANGE)
        return;
    char *copy = S().labels[entry - X_STRING];
    std::snprintf(copy, sizeof S().labels[0], "%s", label ? label : kStandardLabels[entry - X_STRING]);
    S().expressionTable[entry].softkey = copy;
}

void CBF_RestoreExpressionLabels() {
    for (int i = X_STRING; i <= X_TIMERANGE; ++i)
        CBF_SetExpressionLabel(CbfExpressionEntry(i), nullptr);
}

uint32_t CBF_ScanExpressionArgument(uint32_t flags) {
    if (!ExecutePass())
        CBF_RestoreExpressionLabels();
    return CBF_ScanConvertedExpression(flags);
}

uint32_t CBF_ScanExpressionArgumentPrompt(uint32_t flags, const char *prompt) {
    if (!ExecutePass())
        for (int i = X_STRING; i <= X_TIMERANGE; ++i)
            CBF_SetExpressionLabel(CbfExpressionEntry(i), prompt);
    return CBF_ScanConvertedExpression(flags);
}

uint32_t CBF_ScanExpressionArgumentRange(uint32_t flags, const char *valuePrompt, const char *rangePrompt) {
    if (!ExecutePass()) {
        CBF_RestoreExpressionLabels();
        if (flags & PAR_TYPE_RANGE) {
            CBF_SetExpressionLabel(CBF_XARG_VALUE, valuePrompt);
            CBF_SetExpressionLabel(CBF_XARG_RANGE, rangePrompt);
        }
    }
    return CBF_ScanConvertedExpression(flags);
}

void CBF_ScanFormatPrefixes(uint32_t flags, CBF_entry *formatTable) {
    while (CBF_PrepareExpressionArgument(flags) == 0) {
        const char *p = CBF_GetScanPosition();
        if (*p != '%')
            return;
        CBF_SetScanPosition(p + 1);
        Record(&S().expressionTable[X_FORMAT], flags);
        CBF_ExecuteKeyword(formatTable);
        if (*CBF_GetScanPosition() == '\0') {
            Record(formatTable, flags);
            return;
        }
    }
}

int64_t CBF_ParseNumber(const char **position, int radix) {
    const char *p = *position;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-')
        negative = true, ++p;
    if (radix == 0)
        radix = 16;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        radix = 16, p += 2;
    const char *q = p;
    while (std::isxdigit(static_cast<unsigned char>(*q)))
        ++q;
    if (*q == '.')
        radix = 10;
    S().lastRadix = radix;
    if (radix == 1) {
        *position = p;
        return 0;
    }
    uint64_t value = 0;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (radix == 16 && std::isxdigit(static_cast<unsigned char>(*p)))
            digit = std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
        else
            break;
        value = value * uint64_t(radix) + uint64_t(digit);
    }
    if (*p == '.' && (p[1] == '\0' || p[1] == ' ' || p[1] == '\t'))
        ++p;
    *position = p;
    return negative ? -int64_t(value) : int64_t(value);
}

int CBF_LastParseRadix() {
    return S().lastRadix;
}

uint64_t CBF_ParseHex64(const char **text) {
    const char *p = *text;
    while (*p == ' ' || *p == '\t')
        ++p;
    uint64_t value = 0;
    for (int n = 0; n < 16 && std::isxdigit(static_cast<unsigned char>(*p)); ++n, ++p)
        value = value * 16 + uint64_t(std::isdigit(static_cast<unsigned char>(*p))
                                          ? *p - '0'
                                          : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
    *text = p;
    return value;
}

int CBF_ScanFrequency(uint64_t *out) {
    if (!ExecutePass())
        CBF_PushTable(S().frequencyTable);
    const char *start = CBF_GetScanPosition();
    const char *p = start;
    while (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')
        ++p;
    if (*p == '\0' && !ExecutePass())
        CBF_StopParse();
    char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (unit != 'G' && unit != 'M' && unit != 'K' && unit != 'H') {
        uint32_t mask = PAR_TYPE_EMPTY | PAR_TYPE_INTEGER | PAR_TYPE_FLOAT | CBF_EXPR_NO_PROMPT;
        if (!std::isdigit(static_cast<unsigned char>(*start)))
            mask |= PAR_TYPE_HEX;
        uint32_t type = CBF_ScanExpressionArgument(mask);
        const ParResult &r = PAR_Result();
        if (type == PAR_TYPE_EMPTY)
            return 0;
        if (type == PAR_TYPE_INTEGER || type == PAR_TYPE_HEX) {
            *out = PAR_IntegerLow64(r.value.i);
            return 2;
        }
        NumFloat mega{}, scaled{}, half{};
        NUM_FloatFromInt64(&mega, 1000000);
        NUM_FloatMultiply(&scaled, r.value.f, mega);
        half = NUM_FloatHalf();
        NUM_FloatAdd(&scaled, scaled, half);
        *out = NUM_FloatToUInt64(scaled);
        return 3;
    }
    // A number with a unit, read by hand.
    auto fail = [&]() {
        CBF_SetScanPosition(start);
        CBF_Error("##cbf_serror");
    };
    uint64_t digits = 0, divisor = 1;
    int count = 0;
    bool point = false;
    for (p = start; std::isdigit(static_cast<unsigned char>(*p)) || *p == '.'; ++p) {
        if (*p == '.') {
            if (point)
                fail();
            point = true;
            continue;
        }
        if (++count > 17)
            fail();
        digits = digits * 10 + uint64_t(*p - '0');
        if (point)
            divisor *= 10;
    }
    uint64_t factor = 1;
    unit = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (unit == 'G')
        factor = 1000000000, ++p;
    else if (unit == 'M')
        factor = 1000000, ++p;
    else if (unit == 'K')
        factor = 1000, ++p;
    uint64_t value;
    if (!point || divisor == factor)
        value = point ? digits : digits * factor;
    else if (divisor > factor)
        value = digits / (divisor / factor);
    else
        value = digits * (factor / divisor);
    if (std::toupper(static_cast<unsigned char>(*p)) == 'H') {
        ++p;
        if (*p == '\0' && !ExecutePass())
            CBF_StopParse();
        if (std::toupper(static_cast<unsigned char>(*p)) != 'Z')
            fail();
        ++p;
    }
    if (*p != '\0' && *p != ' ' && *p != '\t')
        fail();
    while (*p == ' ' || *p == '\t')
        ++p;
    CBF_SetScanPosition(p);
    *out = value;
    return 1;
}

int CBF_ScanFrequencyInRange(uint64_t *out, uint64_t minimum, uint64_t maximum) {
    const char *start = CBF_GetScanPosition();
    int result = CBF_ScanFrequency(out);
    if ((result == 2 || result == 3) && (*out < minimum || *out > maximum)) {
        uint64_t mega = *out * 1000000, kilo = *out * 1000;
        if (mega / 1000000 == *out && mega >= minimum && mega <= maximum)
            *out = mega;
        else if (kilo / 1000 == *out && kilo >= minimum && kilo <= maximum)
            *out = kilo;
    }
    if (result != 0 && (*out < minimum || *out > maximum)) {
        CBF_SetScanPosition(start);
        CBF_Error(*out < minimum ? "##cbf_valtoosmall" : "##cbf_valtoolarge");
    }
    return result;
}

const CbfDataList &CBF_DataList() {
    return S().data;
}

void CBF_AppendDataItem(const NumBigInt *value) {
    CbfDataList &d = S().data;
    static const int widths[] = {1, 2, 4, 8, 16};
    int width = widths[d.widthIndex];
    if (d.length + width > CBF_DATA_LIST_SIZE)
        CBF_Error("##cbf_toolongspec");
    uint8_t bytes[16] = {};
    uint64_t low = value->length >= 8 ? NUM_BigWord(value, 0) : 0;
    uint64_t high =
        value->length >= 16 ? NUM_BigWord(value, 1) : (NUM_BigIsNegative(value) ? ~uint64_t(0) : 0);
    for (int i = 0; i < 8; ++i) {
        bytes[i] = uint8_t(low >> (8 * i));
        bytes[8 + i] = uint8_t(high >> (8 * i));
    }
    for (int i = 0; i < width; ++i)
        d.bytes[d.length + i] = d.littleEndian ? bytes[i] : bytes[width - 1 - i];
    d.length += width;
    d.commonWidth = (d.commonWidth == -1 || d.commonWidth == width) ? width : 0;
    d.lastWidth = width;
}

int CBF_SelectDataWidth(std::intptr_t index) {
    S().data.widthIndex = int(index) & 7;
    if (S().data.widthIndex > 4)
        S().data.widthIndex = 4;
    return 1;
}
int CBF_SelectLittleEndian(std::intptr_t) {
    S().data.littleEndian = true;
    return 1;
}
int CBF_SelectBigEndian(std::intptr_t) {
    S().data.littleEndian = false;
    return 1;
}
CBF_entry *CBF_DataFormatTable() {
    return S().formatTable;
}

void CBF_ScanDataList(uint32_t flags) {
    ValueArgsState &s = S();
    CbfDataList &d = s.data;
    d.length = 0;
    d.widthIndex = 0;
    d.littleEndian = !(flags & 4);
    d.commonWidth = -1;
    d.lastWidth = 0;
    Enable(s.dataTable[4], flags & 1);
    bool prompt = !ExecutePass();
    for (;;) {
        if (prompt)
            CBF_PushTable(s.dataTable);
        const char *p = CBF_GetScanPosition();
        if (*p == '\0') {
            if (!prompt) {
                return;
            }
            CBF_StopParse();
        }
        if (*p == '\n') {
            if (prompt)
                CBF_SetCurrentEntry(s.dataTable);
            return;
        }
        if (*p == '%') {
            CBF_SetScanPosition(p + 1);
            if (prompt)
                CBF_SetCurrentEntry(&s.dataTable[1]);
            SkipBlanks();
            CBF_ExecuteKeyword(s.formatTable);
            SkipBlanks();
            continue;
        }
        if (*p == '/') {
            if (prompt)
                CBF_SetCurrentEntry(&s.dataTable[4]);
            return;
        }
        uint32_t type = PAR_ParseExpression(PAR_TYPE_EMPTY | PAR_TYPE_STRING | PAR_TYPE_ASCII |
                                                PAR_TYPE_INTEGER | PAR_TYPE_HEX | PAR_TYPE_BINARY,
                                            (flags & 2) ? 0x200 : 0x201);
        if (prompt)
            CBF_SetCurrentEntry(type == PAR_TYPE_EMPTY ? s.dataTable : &s.dataTable[2]);
        if (flags & 2)
            SkipBlanks();
        const ParResult &r = PAR_Result();
        if (type == PAR_TYPE_STRING) {
            std::string text(r.value.s);
            for (char c : text) {
                NumBigInt v;
                NUM_BigFromUnsigned64(&v, static_cast<unsigned char>(c));
                CBF_AppendDataItem(&v);
            }
        } else if (type != PAR_TYPE_EMPTY) {
            NumBigInt v;
            NUM_BigCopy(&v, &r.value.i);
            CBF_AppendDataItem(&v);
        } else if (CBF_GetScanPosition() == p) {
            return; // an empty item that took nothing ends the list
        }
    }
}

void PAR_CopyValuePair(NumBigInt *destination, const NumBigInt *source) {
    NUM_BigCopy(&destination[0], &source[0]);
    NUM_BigCopy(&destination[1], &source[1]);
}

void PAR_CopyValueList(ParRangeValue *destination, const ParRangeValue *source) {
    uint32_t n = source->elnumber <= PAR_MAX_BOUNDS ? source->elnumber : PAR_MAX_BOUNDS;
    destination->elnumber = n;
    for (uint32_t i = 0; i < n; ++i)
        NUM_BigCopy(&destination->elemente[i], &source->elemente[i]);
}

void PAR_CopyAddressList(ParAddressRangeValue *destination, const ParAddressRangeValue *source) {
    uint32_t n = source->elnumber <= PAR_MAX_BOUNDS ? source->elnumber : PAR_MAX_BOUNDS;
    destination->elnumber = n;
    for (uint32_t i = 0; i < n; ++i)
        destination->elemente[i] = source->elemente[i];
}

void CBF_ValueArgsResetState() {
    S().data = CbfDataList{};
    S().data.commonWidth = -1;
    S().data.littleEndian = true;
    S().lastRadix = 16;
}

QVX_REGISTER_RESET(CBF_ValueArgsResetState, QVX_RESET_COMMANDS)
