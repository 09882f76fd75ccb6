#include "script/functions/numfuncs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/num/floatfunc.h"
#include "cmd/num/floattext.h"
#include "cmd/num/numfloat.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "host/display.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"

namespace {

struct NumberState {
    uint64_t script = 0;
    bool scriptSeeded = false;
    uint64_t internal = 0; // 0: not seeded
};
NumberState g_num;

constexpr uint64_t kLcgFactor = 0x5DEECE66DULL;
constexpr uint64_t kLcgAddend = 0xB0000ULL;

uint32_t Step(uint64_t &state) {
    state = state * kLcgFactor + kLcgAddend;
    return static_cast<uint32_t>(state >> 32);
}

uint64_t ClockSeed() {
    return static_cast<uint64_t>(HOST_MillisecondsSinceStart()) << 32;
}

// Two steps of the script generator: the first is the high word.
uint64_t Random64() {
    const uint64_t high = FCT_Random();
    return (high << 32) | FCT_Random();
}

bool SignedMode() {
    return NUM_NarrowMode() != 0;
}

// ---- Argument and result access ----

const NumBigInt &Big(const ParResult *arg) {
    return arg->value.i;
}
int64_t Low(const ParResult *arg) {
    return static_cast<int64_t>(NUM_BigWord(&arg->value.i, 0));
}
int64_t TimeOf(const ParResult *arg) {
    return arg->value.t.time;
}
NumFloat FloatOf(const ParResult *arg) {
    return arg->value.f;
}

void SetBig(ParResult *result, const NumBigInt &value, uint32_t code) {
    result->value.i = value;
    result->value.type = code;
    result->length = PAR_BIGINT_LENGTH;
}
// An unsigned 64-bit value; outside signed mode one with its top bit set stays positive.
void SetUnsigned64(ParResult *result, uint64_t value, uint32_t code) {
    NumBigInt word;
    NUM_BigFromUnsigned64(&word, value);
    if (!NUM_NarrowMode() && (value >> 63) != 0) {
        NUM_BigZeroExtendCopy(&word, &result->value.i, 16);
        result->value.i.flags &= ~(NUM_BIG_FIXED | NUM_BIG_UNSIGNED);
    } else {
        result->value.i = word;
    }
    result->value.type = code;
    result->length = PAR_BIGINT_LENGTH;
}
void SetHex64(ParResult *result, uint64_t value) {
    SetUnsigned64(result, value, PAR_OP_HEX);
}
void SetFloat(ParResult *result, const NumFloat &value) {
    result->value.f = value;
    result->value.type = PAR_OP_FLOAT;
    result->length = PAR_LENGTH_FLOAT;
}
void SetTime(ParResult *result, int64_t ticks) {
    result->value.t.time = ticks;
    result->value.type = PAR_OP_TIME;
    result->length = PAR_LENGTH_TIME;
}
void SetText(ParResult *result, const std::string &text) {
    FCT_SetString(result, text.data(), text.size());
}

// ---- Random ----

void RandomValue(ParResult *result, const ParResult *const *) {
    SetHex64(result, FCT_Executing() ? Random64() : 0);
}

// A copy long enough that a difference of two such copies neither wraps nor loses its sign.
NumBigInt Widened(const NumBigInt &value, uint32_t length) {
    NumBigInt out;
    NUM_BigExtendCopy(&value, &out, length);
    out.flags &= ~NUM_BIG_FIXED;
    return out;
}

void RandomRangeSigned(ParResult *result, const ParResult *const *args, uint32_t code) {
    const NumBigInt &min = Big(args[0]), &max = Big(args[1]);
    if (NUM_BigLess(&max, &min))
        FCT_Error("!!<max> argument must not be smaller than <min> argument");
    const uint32_t length = std::min<uint32_t>(std::max(min.length, max.length) + 8, NUM_BIG_MAX_BYTES);
    const NumBigInt low = Widened(min, length), high = Widened(max, length);
    NumBigInt diff;
    NUM_BigSubtract(&diff, &high, &low);
    if (!NUM_BigFitsUnsigned64(&diff))
        FCT_Error("!!Range (<max> - <min>) is too big.");
    NumBigInt out;
    NUM_BigFromUnsigned64(&out, 0);
    if (FCT_Executing()) {
        // min + (R modulo (max - min + 1)); a span that wraps to 0 takes the whole R.
        uint64_t r = Random64();
        const uint64_t span = NUM_BigWord(&diff, 0) + 1;
        if (span != 0)
            r %= span;
        NumBigInt offset, word;
        NUM_BigFromUnsigned64(&word, r);
        NUM_BigZeroExtendCopy(&word, &offset, 16);
        offset.flags &= ~(NUM_BIG_FIXED | NUM_BIG_UNSIGNED);
        NUM_BigAdd(&out, &low, &offset);
    }
    if (SignedMode())
        NUM_BigFromSigned64(&out, static_cast<int64_t>(NUM_BigWord(&out, 0)));
    SetBig(result, out, code);
}

void RandomRange(ParResult *result, const ParResult *const *args) {
    RandomRangeSigned(result, args, PAR_OP_INTEGER);
}

void RandomRangeHex(ParResult *result, const ParResult *const *args) {
    if (SignedMode()) {
        RandomRangeSigned(result, args, PAR_OP_HEX);
        return;
    }
    const uint64_t min = static_cast<uint64_t>(Low(args[0])), max = static_cast<uint64_t>(Low(args[1]));
    if (max < min)
        FCT_Error("!!<max> argument must not be smaller than <min> argument");
    if (!FCT_Executing()) {
        SetHex64(result, 0);
        return;
    }
    uint64_t r = Random64();
    const uint64_t span = max - min + 1;
    if (span != 0)
        r %= span;
    SetHex64(result, min + r);
}

void Radix(ParResult *result, const ParResult *const *) {
    SetHex64(result, static_cast<uint64_t>(CBF_GetRadixMode()));
}

// ---- FORMAT of integers ----

// The effective width: a negative one means the maximum.
size_t EffectiveWidth(const ParResult *arg, size_t maximum) {
    const int64_t width = FCT_ArgClamped(arg, -1, static_cast<int64_t>(maximum));
    return width < 0 ? maximum : static_cast<size_t>(width);
}

std::string LeftPad(std::string digits, size_t width, char fill) {
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), fill);
    return digits;
}

// The value's bits with the value marked unsigned, so that the writers see no sign.
NumBigInt Unsigned(const NumBigInt &value) {
    NumBigInt copy = value;
    NUM_BigSignExtend(&copy, copy.length ? copy.length : 8);
    return copy;
}

void FormatHex(ParResult *result, const ParResult *const *args) {
    const size_t width = EffectiveWidth(args[0], SignedMode() ? 16 : 528);
    char buffer[NUM_BIG_HEX_TEXT_SIZE];
    const int n = NUM_BigToHexText(&Big(args[1]), buffer, false, false);
    SetText(result, LeftPad(std::string(buffer, n), width, '0'));
}

std::string UnsignedDecimal(const NumBigInt &value) {
    const NumBigInt copy = Unsigned(value);
    char buffer[NUM_BIG_DECIMAL_TEXT_SIZE];
    const int n = NUM_BigToDecimalText(&copy, buffer, false);
    return std::string(buffer, n);
}

void FormatDecimalU(ParResult *result, const ParResult *const *args) {
    const size_t width = EffectiveWidth(args[0], SignedMode() ? 20 : 792);
    SetText(result, LeftPad(UnsignedDecimal(Big(args[1])), width, ' '));
}

void FormatDecimalUZ(ParResult *result, const ParResult *const *args) {
    const size_t width = EffectiveWidth(args[0], SignedMode() ? 20 : 792);
    SetText(result, LeftPad(UnsignedDecimal(Big(args[1])), width, '0'));
}

void FormatDecimal(ParResult *result, const ParResult *const *args) {
    const size_t width = EffectiveWidth(args[0], SignedMode() ? 21 : 528);
    char buffer[NUM_BIG_DECIMAL_TEXT_SIZE];
    const int n = NUM_BigToSignedDecimalText(&Big(args[1]), buffer, false);
    SetText(result, LeftPad(std::string(buffer, n), width, ' '));
}

void FormatBinary(ParResult *result, const ParResult *const *args) {
    const size_t width = EffectiveWidth(args[0], SignedMode() ? 64 : 2112);
    char buffer[NUM_BIG_BINARY_TEXT_SIZE];
    const NumBigInt copy = Unsigned(Big(args[1]));
    const int n = NUM_BigToBinaryText(&copy, buffer, false);
    std::string digits(buffer, n);
    size_t cut = 0;
    while (digits.size() - cut > width && digits.size() - cut > 1 && digits[cut] == '0')
        ++cut;
    SetText(result, LeftPad(digits.substr(cut), width, '0'));
}

void FormatOctal(ParResult *result, const ParResult *const *args) {
    const size_t width = EffectiveWidth(args[0], SignedMode() ? 22 : 792);
    char buffer[NUM_BIG_OCTAL_TEXT_SIZE];
    const NumBigInt copy = Unsigned(Big(args[1]));
    const int n = NUM_BigToOctalText(&copy, buffer);
    SetText(result, LeftPad(std::string(buffer, n), width, '0'));
}

// ---- FORMAT of floats, texts, characters and times ----

std::string FloatText(const NumFloat &value, int digits, int precision) {
    char buffer[256];
    const int n = NUM_FloatToTextEx(buffer, value, digits, precision);
    std::string text(buffer, static_cast<size_t>(std::clamp(n, 0, 255)));
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

void FormatFloat(ParResult *result, const ParResult *const *args) {
    const int64_t width = FCT_ArgClamped(args[0], -1, 30);
    const int precision = static_cast<int>(FCT_ArgClamped(args[1], -1, 20));
    const NumFloat value = FloatOf(args[2]);
    if (width <= 0) {
        SetText(result, FloatText(value, 20, precision));
        return;
    }
    std::string text;
    for (int digits = static_cast<int>(width); digits >= 1; --digits) {
        text = FloatText(value, digits, std::min(precision, digits));
        if (text.size() <= static_cast<size_t>(width)) {
            SetText(result, LeftPad(text, static_cast<size_t>(width), ' '));
            return;
        }
    }
    SetText(result, text);
}

char FillOf(const ParResult *arg) {
    return static_cast<char>(Low(arg) & 0xFF);
}

void FormatString(ParResult *result, const ParResult *const *args) {
    const std::string text = FCT_ArgText(args[0]);
    const int64_t width = FCT_ArgClamped(args[1], -4095, 4095);
    const char fill = FillOf(args[2]);
    const size_t n = static_cast<size_t>(width < 0 ? -width : width);
    if (width > 0)
        SetText(result, text.size() >= n ? text.substr(0, n) : text + std::string(n - text.size(), fill));
    else if (width < 0)
        SetText(result, text.size() >= n ? text.substr(text.size() - n) : LeftPad(text, n, fill));
    else
        SetText(result, "");
}

void FormatChar(ParResult *result, const ParResult *const *args) {
    const char c = static_cast<char>(Low(args[0]) & 0xFF);
    const int64_t width = FCT_ArgClamped(args[1], -4095, 4095);
    const char fill = FillOf(args[2]);
    if (width > 0)
        SetText(result, c + std::string(static_cast<size_t>(width - 1), fill));
    else if (width < 0)
        SetText(result, std::string(static_cast<size_t>(-width - 1), fill) + c);
    else
        SetText(result, "");
}

constexpr const char *kAutoUnits[] = {"ns", "us", "ms", "s", "ks"};
constexpr uint64_t kAutoDivisors[] = {1, 1000, 1000000, 1000000000, 1000000000000};

int AutoUnit(uint64_t magnitude) {
    int index = 0;
    while (magnitude >= 1000 && index < 4) {
        magnitude /= 1000;
        ++index;
    }
    return index;
}

// 10^n, or 0 when it does not fit 64 bits.
uint64_t PowerOfTen(int64_t n) {
    if (n > 19)
        return 0;
    uint64_t p = 1;
    for (int64_t i = 0; i < n; ++i)
        p *= 10;
    return p;
}

void FormatTime(ParResult *result, const ParResult *const *args) {
    const int64_t width = FCT_ArgClamped(args[0], -1, 4095);
    const int64_t digits = FCT_ArgClamped(args[1], -1, 4095);
    if (width < 0 || digits < 0)
        FCT_Error("##cbf_valtoosmall");
    std::string unit(FCT_ArgText(args[2]), 0, 15);
    for (char &c : unit)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int64_t ns = FCT_TimeToNanoseconds(TimeOf(args[3]));
    bool minus = ns < 0;
    uint64_t magnitude = minus ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);

    const bool automatic = unit == "auto";
    int index = -1;
    if (automatic) {
        index = AutoUnit(magnitude);
    } else {
        for (int i = 0; i < 5; ++i)
            if (unit == kAutoUnits[i])
                index = i;
        if (index < 0)
            FCT_Error("##cbf_invval");
    }
    uint64_t divisor = kAutoDivisors[index];
    const uint64_t power = PowerOfTen(digits + 1);
    const uint64_t r = power ? divisor / power : 0;
    if (r != 0) {
        if (minus && magnitude < 5 * r)
            minus = false;
        magnitude += 5 * r;
        magnitude -= magnitude % (5 * r);
        if (automatic) {
            index = AutoUnit(magnitude);
            divisor = kAutoDivisors[index];
        }
    }
    const uint64_t integer = magnitude / divisor, fraction = magnitude % divisor;

    int64_t blanks = 0;
    if (width > 2) {
        const int64_t b = FCT_DecimalDigitCount(integer) + (minus ? 1 : 0);
        blanks = digits == 0 ? width - b - 2 : width - b - digits - 3;
        blanks = std::max<int64_t>(blanks, 0);
    }
    std::string text(static_cast<size_t>(blanks), ' ');
    if (minus)
        text += '-';
    text += std::to_string(integer);
    if (digits > 0) {
        // The fraction has as many digits as the divisor has zeros; shorter requests drop the
        // low ones, longer ones are filled with zeros.
        std::string frac;
        for (uint64_t d = divisor; d > 1; d /= 10)
            frac += '0';
        std::string value = std::to_string(fraction);
        if (!frac.empty())
            frac.replace(frac.size() - value.size(), value.size(), value);
        frac.resize(static_cast<size_t>(digits), '0');
        text += '.';
        text += frac;
    }
    text += index == 3 ? "s " : kAutoUnits[index];
    if (text.size() > FCT_RESULT_MAX)
        text.resize(FCT_RESULT_MAX);
    SetText(result, text);
}

// ---- CONVert ----

void TimeSecondsToInt(ParResult *result, const ParResult *const *args) {
    FCT_SetInteger(result, TimeOf(args[0]) / FCT_TICKS_PER_SECOND);
}
void TimeMillisecondsToInt(ParResult *result, const ParResult *const *args) {
    FCT_SetInteger(result, TimeOf(args[0]) / FCT_TICKS_PER_MILLISECOND);
}
void TimeMicrosecondsToInt(ParResult *result, const ParResult *const *args) {
    FCT_SetInteger(result, TimeOf(args[0]) / 12800);
}
void TimeNanosecondsToInt(ParResult *result, const ParResult *const *args) {
    FCT_SetInteger(result, FCT_TimeToNanoseconds(TimeOf(args[0])));
}
void TimeRawToHex(ParResult *result, const ParResult *const *args) {
    SetHex64(result, static_cast<uint64_t>(TimeOf(args[0])));
}

void IntToFloat(ParResult *result, const ParResult *const *args) {
    NumFloat f;
    NUM_FloatFromInt64(&f, Low(args[0]));
    SetFloat(result, f);
}

int64_t SignExtend(uint64_t value, unsigned bits) {
    const uint64_t sign = uint64_t(1) << (bits - 1);
    value &= (sign << 1) - 1;
    return static_cast<int64_t>((value ^ sign) - sign);
}

void Linear11ToFloat(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const uint64_t v = static_cast<uint64_t>(Low(args[0])) & 0xFFFF;
    const int exponent = static_cast<int>(SignExtend(v >> 11, 5));
    const int64_t mantissa = SignExtend(v, 11);
    NumFloat f;
    NUM_FloatFromDouble(&f, std::ldexp(static_cast<double>(mantissa), exponent));
    SetFloat(result, f);
}

void Linear16ToFloat(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const int64_t mantissa = SignExtend(static_cast<uint64_t>(Low(args[0])), 16);
    const int exponent = static_cast<int>(SignExtend(static_cast<uint64_t>(Low(args[1])), 5));
    NumFloat f;
    NUM_FloatFromDouble(&f, std::ldexp(static_cast<double>(mantissa), exponent));
    SetFloat(result, f);
}

void FloatToInt(ParResult *result, const ParResult *const *args) {
    const NumFloat f = FloatOf(args[0]);
    const bool nan = f.p == NUM_FLOAT_P_NAN || f.p == NUM_FLOAT_P_SNAN;
    FCT_SetInteger(result, nan ? 0 : NUM_FloatToInt64(f));
}

void SignedOf(ParResult *result, const ParResult *const *args, unsigned bits) {
    FCT_SetInteger(result, SignExtend(static_cast<uint64_t>(Low(args[0])), bits));
    result->value.type = PAR_OP_HEX;
}
void SignedByte(ParResult *result, const ParResult *const *args) {
    SignedOf(result, args, 8);
}
void SignedWord(ParResult *result, const ParResult *const *args) {
    SignedOf(result, args, 16);
}
void SignedLong(ParResult *result, const ParResult *const *args) {
    SignedOf(result, args, 32);
}
void SignedQuad(ParResult *result, const ParResult *const *args) {
    SignedOf(result, args, 64);
}
void SignedOct(ParResult *result, const ParResult *const *args) {
    NumBigInt out;
    NUM_BigSetLength(&out, &Big(args[0]), 16);
    SetBig(result, out, PAR_OP_HEX);
}

// Same value, another kind: the row's result kind does the rest.
void SameValue(ParResult *result, const ParResult *const *args) {
    SetBig(result, Big(args[0]), PAR_OP_HEX);
}

void IntToBool(ParResult *result, const ParResult *const *args) {
    NumBigInt zero;
    NUM_BigFromUnsigned64(&zero, 0);
    FCT_SetBoolean(result, !NUM_BigEqual(&Big(args[0]), &zero));
}

void MaskToInt(ParResult *result, const ParResult *const *args) {
    SetBig(result, args[0]->value.bitmask.value_bits, PAR_OP_HEX);
}
void MaskMaskToInt(ParResult *result, const ParResult *const *args) {
    SetBig(result, args[0]->value.bitmask.mask_bits, PAR_OP_HEX);
}
void IntToMask(ParResult *result, const ParResult *const *args) {
    result->value.bitmask.value_bits = Big(args[0]);
    result->value.bitmask.mask_bits = Big(args[1]);
    result->value.type = PAR_OP_BITMASK;
    result->length = PAR_LENGTH_BITMASK;
}

void OctalToInt(ParResult *result, const ParResult *const *args) {
    const char *text = FCT_ArgText(args[0]);
    while (*text == ' ')
        ++text;
    if (!*text)
        FCT_Error("!!octal string may not be empty");
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '7')
            FCT_Error("!!unexpected character in octal string");
    // Leading zeros count as digits as the text gives them.
    if (n > 22 || (n == 22 && text[0] != '1'))
        FCT_Error("##PAR_298");
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i)
        value = (value << 3) | static_cast<uint64_t>(text[i] - '0');
    SetUnsigned64(result, value, PAR_OP_INTEGER);
}

// ---- math ----

bool Negative(const NumBigInt &value) {
    return NUM_BigIsNegative(&value);
}

void Abs(ParResult *result, const ParResult *const *args) {
    NumBigInt out = Big(args[0]);
    if (Negative(out))
        NUM_BigNegate(&out, &Big(args[0]));
    SetBig(result, out, PAR_OP_INTEGER);
}
void Sign(ParResult *result, const ParResult *const *args) {
    FCT_SetInteger(result, Negative(Big(args[0])) ? -1 : 1);
}
void Signum(ParResult *result, const ParResult *const *args) {
    NumBigInt zero;
    NUM_BigFromUnsigned64(&zero, 0);
    FCT_SetInteger(result, Negative(Big(args[0])) ? -1 : NUM_BigEqual(&Big(args[0]), &zero) ? 0 : 1);
}
void Max(ParResult *result, const ParResult *const *args) {
    SetBig(result, NUM_BigLess(&Big(args[0]), &Big(args[1])) ? Big(args[1]) : Big(args[0]), PAR_OP_INTEGER);
}
void Min(ParResult *result, const ParResult *const *args) {
    SetBig(result, NUM_BigLess(&Big(args[1]), &Big(args[0])) ? Big(args[1]) : Big(args[0]), PAR_OP_INTEGER);
}
void TimeMax(ParResult *result, const ParResult *const *args) {
    SetTime(result, std::max(TimeOf(args[0]), TimeOf(args[1])));
}
void TimeMin(ParResult *result, const ParResult *const *args) {
    SetTime(result, std::min(TimeOf(args[0]), TimeOf(args[1])));
}

template <NumFloat *(*F)(NumFloat *, NumFloat)> void Unary(ParResult *result, const ParResult *const *args) {
    NumFloat out;
    F(&out, FloatOf(args[0]));
    SetFloat(result, out);
}

void FMax(ParResult *result, const ParResult *const *args) {
    const NumFloat a = FloatOf(args[0]), b = FloatOf(args[1]);
    SetFloat(result, NUM_FloatLess(a, b) ? b : a);
}
void FMin(ParResult *result, const ParResult *const *args) {
    const NumFloat a = FloatOf(args[0]), b = FloatOf(args[1]);
    SetFloat(result, NUM_FloatLess(b, a) ? b : a);
}
void FMod(ParResult *result, const ParResult *const *args) {
    NumFloat out;
    NUM_FloatMod(&out, FloatOf(args[1]), FloatOf(args[0]));
    SetFloat(result, out);
}
void FPow(ParResult *result, const ParResult *const *args) {
    NumFloat out;
    NUM_FloatFromDouble(&out,
                        std::pow(NUM_FloatToDouble(FloatOf(args[0])), NUM_FloatToDouble(FloatOf(args[1]))));
    SetFloat(result, out);
}
void FNaN(ParResult *result, const ParResult *const *) {
    NumFloat f{};
    f.p = NUM_FLOAT_P_NAN;
    SetFloat(result, f);
}
void FInf(ParResult *result, const ParResult *const *) {
    NumFloat f{};
    f.m = 0x8000000000000000ULL;
    f.e = NUM_FLOAT_E_INFINITY;
    f.p = NUM_FLOAT_P_INFINITY;
    SetFloat(result, f);
}

// ---- Table ----

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, uint32_t result,
                      std::initializer_list<uint32_t> args, uint8_t flags = KEL_FN_CANONICAL) {
    return PAR_FunctionRow(name, handler, result, args, flags);
}

template <KelFunctionHandler H> constexpr KelFunctionHandler C = FCT_Conventional<H>;

constexpr uint32_t BO = KEL_KIND_BOOLEAN;
constexpr uint32_t H = KEL_KIND_HEX;
constexpr uint32_t I = KEL_KIND_INTEGER;
constexpr uint32_t F = KEL_KIND_FLOAT;
constexpr uint32_t A = KEL_KIND_ASCII;
constexpr uint32_t S = KEL_KIND_STRING;
constexpr uint32_t T = KEL_KIND_TIME;
constexpr uint32_t M = KEL_KIND_BITMASK;

KelFunctionRecord g_functions[] = {
    Row("RANDOM", C<RandomValue>, H, {}),
    Row("RANDOM.RANGE", C<RandomRange>, I, {I, I}),
    Row("RANDOM.RANGE.HEX", C<RandomRangeHex>, H, {H, H}),
    Row("RADIX", C<Radix>, H, {}),
    Row("FORMAT.HEX", C<FormatHex>, S, {H, H}),
    Row("FORMAT.DecimalU", C<FormatDecimalU>, S, {H, H}),
    Row("FORMAT.UDECIMAL", C<FormatDecimalU>, S, {H, H}, KEL_FN_ALIAS),
    Row("FORMAT.DecimalUZ", C<FormatDecimalUZ>, S, {H, H}),
    Row("FORMAT.UDECIMALZ", C<FormatDecimalUZ>, S, {H, H}, KEL_FN_ALIAS),
    Row("FORMAT.Decimal", C<FormatDecimal>, S, {H, H}),
    Row("FORMAT.BINary", C<FormatBinary>, S, {H, H}),
    Row("FORMAT.OCT", C<FormatOctal>, S, {H, H}),
    Row("FORMAT.FLOAT", C<FormatFloat>, S, {H, H, F}),
    Row("FORMAT.STRing", C<FormatString>, S, {S, H, A}),
    Row("FORMAT.CHAR", C<FormatChar>, S, {H, H, A}),
    Row("FORMAT.Time", C<FormatTime>, S, {H, H, S, T}),
    Row("CONVert.TIMESTOINT", C<TimeSecondsToInt>, I, {T}),
    Row("CONVert.TIMEMSTOINT", C<TimeMillisecondsToInt>, I, {T}),
    Row("CONVert.TIMEUSTOINT", C<TimeMicrosecondsToInt>, I, {T}),
    Row("CONVert.TIMENSTOINT", C<TimeNanosecondsToInt>, I, {T}),
    Row("CONVert.TIMERAWTOHEX", C<TimeRawToHex>, H, {T}),
    Row("CONVert.INTTOFLOAT", C<IntToFloat>, F, {I}),
    Row("CONVert.LINEAR11TOFLOAT", C<Linear11ToFloat>, F, {I}),
    Row("CONVert.LINEAR16TOFLOAT", C<Linear16ToFloat>, F, {I, I}),
    Row("CONVert.FLOATTOINT", C<FloatToInt>, I, {F}),
    Row("CONVert.SignedByte", C<SignedByte>, H, {H}),
    Row("CONVert.SignedWord", C<SignedWord>, H, {H}),
    Row("CONVert.SignedLong", C<SignedLong>, H, {H}),
    Row("CONVert.SignedQuad", C<SignedQuad>, H, {H}),
    Row("CONVert.SignedOct", C<SignedOct>, H, {H}),
    Row("CONVert.CHAR", C<SameValue>, A, {H}),
    Row("CONVert.BOOLTOINT", C<SameValue>, H, {BO}),
    Row("CONVert.HEXTOINT", C<SameValue>, I, {H}),
    Row("CONVert.INTTOHEX", C<SameValue>, H, {I}),
    Row("CONVert.INTTOBOOL", C<IntToBool>, BO, {I}),
    Row("CONVert.MASKTOINT", C<MaskToInt>, H, {M}),
    Row("CONVert.MASKMTOINT", C<MaskMaskToInt>, H, {M}),
    Row("CONVert.INTTOMASK", C<IntToMask>, M, {H, H}),
    Row("CONVert.OCTaltoint", C<OctalToInt>, I, {S}),
    Row("math.ABS", C<Abs>, I, {I}),
    Row("math.SIGN", C<Sign>, I, {I}),
    Row("math.SIGNUM", C<Signum>, I, {I}),
    Row("math.MAX", C<Max>, I, {I, I}),
    Row("math.MIN", C<Min>, I, {I, I}),
    Row("math.TimeMAX", C<TimeMax>, T, {T, T}),
    Row("math.TimeMIN", C<TimeMin>, T, {T, T}),
    Row("math.FABS", C<Unary<NUM_FloatAbs>>, F, {F}),
    Row("math.FSQRT", C<Unary<NUM_FloatSqrt>>, F, {F}),
    Row("math.FLOG", C<Unary<NUM_FloatLog>>, F, {F}),
    Row("math.FLOG10", C<Unary<NUM_FloatLog10>>, F, {F}),
    Row("math.FEXP", C<Unary<NUM_FloatExp>>, F, {F}),
    Row("math.FEXP10", C<Unary<NUM_FloatExp10>>, F, {F}),
    Row("math.FSIN", C<Unary<NUM_FloatSin>>, F, {F}),
    Row("math.FCOS", C<Unary<NUM_FloatCos>>, F, {F}),
    Row("math.FMAX", C<FMax>, F, {F, F}),
    Row("math.FMIN", C<FMin>, F, {F, F}),
    Row("math.FMOD", C<FMod>, F, {F, F}),
    Row("math.FPOW", C<FPow>, F, {F, F}),
    Row("math.FNAN", C<FNaN>, F, {}),
    Row("math.FINF", C<FInf>, F, {}),
    KelFunctionRecord{},
};

} // namespace

KelFunctionRecord *FCT_NumberFunctionTable() {
    return g_functions;
}

uint32_t FCT_Random() {
    if (!g_num.scriptSeeded) {
        g_num.script = ClockSeed();
        g_num.scriptSeeded = true;
    }
    return Step(g_num.script);
}

uint32_t FCT_RandomInternal() {
    if (g_num.internal == 0)
        g_num.internal = ClockSeed();
    return Step(g_num.internal);
}

void FCT_RandomSeed(uint32_t low, uint32_t high) {
    g_num.script = (static_cast<uint64_t>(high) << 32) | low;
    g_num.scriptSeeded = true;
}

int64_t FCT_TimeToNanoseconds(int64_t ticks) {
    // ticks x 10 / 128 without overflow: whole 128-tick groups first, then the rounded rest.
    const int64_t q = ticks / 128;
    const int64_t rest = (ticks - 128 * q) * 10;
    return q * 10 + (rest >= 0 ? rest + 64 : rest - 64) / 128;
}

int FCT_DecimalDigitCount(uint64_t value) {
    int n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}

void NUM_BigSetLength(NumBigInt *out, const NumBigInt *value, uint32_t n) {
    n = std::min(n, NUM_BIG_MAX_BYTES);
    *out = *value;
    const uint32_t have = value->length;
    out->length = n;
    for (uint32_t i = have / 8; i < n / 8; ++i)
        NUM_BigSetWord(out, i, 0);
}

void NUM_BigSignExtend(NumBigInt *value, uint32_t n) {
    n = std::min(n, NUM_BIG_MAX_BYTES);
    const bool negative = NUM_BigIsNegative(value);
    const uint32_t have = value->length;
    if (n > have)
        value->length = n;
    for (uint32_t i = have / 8; i < n / 8; ++i)
        NUM_BigSetWord(value, i, negative ? ~uint64_t(0) : 0);
    value->flags |= NUM_BIG_UNSIGNED;
}

void FCT_NumberResetState() {
    g_num = NumberState{};
}

QVX_REGISTER_RESET(FCT_NumberResetState, QVX_RESET_SERVICES)
