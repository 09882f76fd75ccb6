#include "win/output/format.h"

#include "cmd/num/bigint.h"
#include "cmd/num/floattext.h"
#include "cmd/num/timeval.h"

#include <utf8proc.h>

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct FormatState {
    FormatState() {
        for (int i = 0; i < 256; ++i) {
            chars.charMap[i] = chars.alternateMap[i] = static_cast<std::uint8_t>(i);
        }
    }
    bool plainExport = false;
    bool unitFree = false;
    int maxDecimalDigits = 0; // computed by WIN_FormatInit
    WinCharDisplay chars{};
};
FormatState g;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// 1000 x log2(e / 128) for e = 128 to 255, rounded down: the log scale of the percent bars.
constexpr std::uint16_t kLog2Table[128] = {
    0,   11,  22,  33,  44,  55,  66,  76,  87,  98,  108, 118, 129, 139, 149, 159, 169, 179, 189,
    199, 209, 219, 228, 238, 247, 257, 266, 276, 285, 294, 303, 312, 321, 330, 339, 348, 357, 366,
    375, 383, 392, 400, 409, 417, 426, 434, 442, 451, 459, 467, 475, 483, 491, 499, 507, 515, 523,
    531, 539, 546, 554, 562, 569, 577, 584, 592, 599, 607, 614, 622, 629, 636, 643, 651, 658, 665,
    672, 679, 686, 693, 700, 707, 714, 721, 727, 734, 741, 748, 754, 761, 768, 774, 781, 787, 794,
    800, 807, 813, 820, 826, 832, 839, 845, 851, 857, 864, 870, 876, 882, 888, 894, 900, 906, 912,
    918, 924, 930, 936, 942, 948, 954, 960, 965, 971, 977, 982, 988, 994};

constexpr const char *kMonths[13] = {"   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char *kMonthsLong[13] = {"",        "January",  "February", "March",  "April",
                                         "May",     "June",     "July",     "August", "September",
                                         "October", "November", "December"};

std::uint64_t Magnitude(std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

int Digits(char *buffer, std::uint64_t value) {
    char tmp[20];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i) {
        buffer[i] = tmp[n - 1 - i];
    }
    return n;
}

int SignedDigits(char *buffer, std::int64_t value) {
    int n = 0;
    if (value < 0) {
        buffer[n++] = '-';
    }
    return n + Digits(buffer + n, Magnitude(value));
}

int ZeroDigits(char *buffer, std::uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return n;
}

int RightDigits(char *buffer, std::uint64_t value, int n) {
    char tmp[20];
    int len = Digits(tmp, value);
    int keep = std::min(len, n);
    std::memset(buffer, ' ', static_cast<size_t>(n - keep));
    std::memcpy(buffer + n - keep, tmp + len - keep, static_cast<size_t>(keep));
    return n;
}

// Puts '-' into the blank just before the first non-blank of a right-aligned field (or its first
// column when the digits fill it).
void SignBeforeFirstDigit(char *field, int n) {
    int i = 0;
    while (i < n && field[i] == ' ') {
        ++i;
    }
    field[i > 0 ? i - 1 : 0] = '-';
}

int HexFixed(char *buffer, std::uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        buffer[i] = kHexDigits[value & 0xF];
        value >>= 4;
    }
    return n;
}

int HexSignificant(std::uint64_t value) {
    int n = 1;
    while (n < 16 && (value >> (4 * n)) != 0) {
        ++n;
    }
    return n;
}

int BinFixed(char *buffer, std::uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + (value & 1));
        value >>= 1;
    }
    return n;
}

int BinMaskedFixed(char *buffer, std::uint64_t value, std::uint64_t mask, int n) {
    for (int i = n - 1; i >= 0; --i) {
        buffer[i] = (mask & 1) ? 'x' : static_cast<char>('0' + (value & 1));
        value >>= 1;
        mask >>= 1;
    }
    return n;
}

void Put(const char *text, int n) {
    WIN_Sink().ops->PutChars(text, n);
}

template <typename F, typename... A> void PrintVia(F format, A... args) {
    char buffer[80];
    Put(buffer, format(buffer, args...));
}

bool AllNibblesFull(std::uint64_t mask) {
    for (int i = 0; i < 16; ++i) {
        unsigned nib = (mask >> (4 * i)) & 0xF;
        if (nib != 0 && nib != 0xF) {
            return false;
        }
    }
    return true;
}

int HexMaskedFixed(char *buffer, std::uint64_t value, std::uint64_t mask, int digits) {
    buffer[0] = '0';
    buffer[1] = 'x';
    for (int i = 0; i < digits; ++i) {
        int shift = 4 * (digits - 1 - i);
        buffer[2 + i] = ((mask >> shift) & 0xF) ? 'x' : kHexDigits[(value >> shift) & 0xF];
    }
    return digits + 2;
}

// Drops trailing zeros after the point of text[0..len), keeping at least one decimal.
int TrimDecimals(const char *text, int len) {
    const char *point = static_cast<const char *>(std::memchr(text, '.', static_cast<size_t>(len)));
    if (point == nullptr) {
        return len;
    }
    int minimum = static_cast<int>(point - text) + 2;
    while (len > minimum && text[len - 1] == '0') {
        --len;
    }
    return len;
}

int WithUnit(char *buffer, int len, char prefix, const char *unit) {
    if (prefix != 0) {
        buffer[len++] = prefix;
    }
    for (const char *u = unit; *u; ++u) {
        buffer[len++] = *u;
    }
    return len;
}

int ScaledSmall(char *buffer, std::uint64_t value, const char *unit) {
    int len = Digits(buffer, value);
    if (g.plainExport) {
        return len;
    }
    buffer[len++] = '.';
    return WithUnit(buffer, len, 0, unit);
}

int Scaled(char *buffer, std::uint64_t value, const char *unit) {
    if (value < 1000 || g.plainExport) {
        return ScaledSmall(buffer, value, unit);
    }
    std::uint64_t divisor = value < 1000000 ? 1000 : 1000000;
    int decimals = value < 1000000 ? 3 : 6;
    char number[40];
    int len = Digits(number, value / divisor);
    number[len++] = '.';
    len += ZeroDigits(number + len, value % divisor, decimals);
    len = TrimDecimals(number, len);
    std::memcpy(buffer, number, static_cast<size_t>(len));
    return WithUnit(buffer, len, value < 1000000 ? 'K' : 'M', unit);
}

int ScaledRounded(char *buffer, std::uint64_t value, const char *unit) {
    if (value < 1000 || g.plainExport) {
        return ScaledSmall(buffer, value, unit);
    }
    std::uint64_t divisor;
    int decimals;
    char prefix;
    if (value < 1000000) {
        value += value >= 100000 ? 5 : 0;
        divisor = 1000, decimals = 3, prefix = 'K';
    } else if (value < 1000000000) {
        value += value >= 100000000 ? 5000 : value >= 10000000 ? 500 : 50;
        divisor = 1000000, decimals = 6, prefix = 'M';
    } else {
        value += value >= 100000000000ull ? 5000000 : value >= 10000000000ull ? 500000 : 50000;
        divisor = 1000000000, decimals = 9, prefix = 'G';
    }
    char number[40];
    int integer = Digits(number, value / divisor);
    int len = integer;
    number[len++] = '.';
    len += ZeroDigits(number + len, value % divisor, decimals);
    // Five characters, but never fewer than the integer digits: cutting those would change the value.
    len = std::max(std::min(len, 5), integer);
    len = TrimDecimals(number, len);
    std::memcpy(buffer, number, static_cast<size_t>(len));
    return WithUnit(buffer, len, prefix, unit);
}

// The 20-column energy and power field.
void PrintFixedEnergy(std::int64_t value, char unit) {
    std::uint64_t m = Magnitude(value);
    std::uint64_t q = m / 1280000000u;
    auto r = static_cast<std::uint32_t>(m % 1280000000u);
    std::uint32_t f = r * 3 + r / 8 + 20;
    std::uint32_t d;
    if (f >= 4000000000u) {
        ++q;
        d = 0;
    } else {
        d = f / 40;
    }
    char field[20];
    field[0] = field[1] = ' ';
    RightDigits(field + 2, q / 10, 7);
    field[9] = '.';
    field[10] = static_cast<char>('0' + q % 10);
    ZeroDigits(field + 11, d, 8);
    field[19] = (g.plainExport || g.unitFree) ? ' ' : unit;
    if (value < 0 && (q != 0 || d != 0)) {
        SignBeforeFirstDigit(field, 9);
    }
    Put(field, 20);
}

int ScaledEnergy(char *buffer, std::int64_t value, char unit) {
    std::uint64_t m = Magnitude(value);
    if (m == 0) {
        std::memcpy(buffer, "   0.000  ", 10);
        return 10;
    }
    static constexpr char kPrefixes[] = "num ";
    static constexpr const char *kExponents[] = {"e-9", "e-6", "e-3", nullptr};
    int step;
    std::uint64_t x;
    if (m < 1000000) {
        step = 0, x = m;
    } else if (m < 1000000000) {
        step = 1, x = (m + 500) / 1000;
    } else if (m < 1000000000000ull) {
        step = 2, x = (m + 500000) / 1000000;
    } else {
        step = 3, x = (m + 500000000) / 1000000000;
    }
    // Rounding up to 1000 of a unit shows as 1.000 of the next one rather than a cut "000.000".
    if (step < 3 && x >= 1000000) {
        ++step;
        x /= 1000;
    }
    buffer[0] = ' ';
    RightDigits(buffer + 1, x / 1000, 3);
    buffer[4] = '.';
    ZeroDigits(buffer + 5, x % 1000, 3);
    bool exponent = g.plainExport || g.unitFree;
    if (exponent && kExponents[step] != nullptr) {
        std::memcpy(buffer + 7, kExponents[step], 3);
    } else {
        buffer[8] = exponent ? ' ' : (kPrefixes[step] == ' ' ? unit : kPrefixes[step]);
        buffer[9] = kPrefixes[step] == ' ' || exponent ? ' ' : unit;
    }
    if (value < 0) {
        SignBeforeFirstDigit(buffer, 4);
    }
    return 10;
}

int Trimmed(char *buffer, const char *field, int n, int trailing) {
    int start = 0;
    while (start < n && field[start] == ' ') {
        ++start;
    }
    int end = n;
    for (int i = 0; i < trailing && end > start && field[end - 1] == ' '; ++i) {
        --end;
    }
    std::memmove(buffer, field + start, static_cast<size_t>(end - start));
    return end - start;
}

} // namespace

bool WIN_PlainExportMode() {
    return g.plainExport;
}
void WIN_SetPlainExportMode(bool on) {
    g.plainExport = on;
    NUM_SetTimePlainExport(on);
}
bool WIN_UnitFree() {
    return g.unitFree;
}
void WIN_SetUnitFree(bool on) {
    g.unitFree = on;
}

WinCharDisplay &WIN_CharDisplay() {
    return g.chars;
}

void WIN_FormatInit() {
    NumBigInt one;
    NUM_BigFromUnsigned64(&one, 1);
    one.flags |= NUM_BIG_UNSIGNED;
    NUM_BigExtend(&one, NUM_BIG_MAX_BYTES); // room for bit 2048
    NumBigInt shifted;
    NUM_BigShiftLeft(&shifted, &one, 2048);
    NumBigInt largest;
    NUM_BigSubtract(&largest, &shifted, &one);
    largest.flags |= NUM_BIG_UNSIGNED;
    char text[NUM_BIG_DECIMAL_TEXT_SIZE];
    g.maxDecimalDigits = NUM_BigToDecimalText(&largest, text, false);
}

int WIN_MaxDecimalDigits() {
    if (g.maxDecimalDigits == 0) {
        WIN_FormatInit();
    }
    return g.maxDecimalDigits;
}

void WIN_FormatResetState() {
    WIN_SetPlainExportMode(false);
    g.unitFree = false;
    g.chars = FormatState().chars;
    WIN_FormatInit();
}

// ---- decimal, 32-bit

int WIN_FormatUDec(char *buffer, std::uint32_t value) {
    return Digits(buffer, value);
}
int WIN_FormatSDec(char *buffer, std::int32_t value) {
    return SignedDigits(buffer, value);
}
int WIN_FormatUDecDot(char *buffer, std::uint32_t value) {
    int n = Digits(buffer, value);
    if (!g.plainExport) {
        buffer[n++] = '.';
    }
    return n;
}
int WIN_FormatSDecDot(char *buffer, std::int32_t value) {
    int n = SignedDigits(buffer, value);
    if (!g.plainExport) {
        buffer[n++] = '.';
    }
    return n;
}
int WIN_FormatUDecRight(char *buffer, std::uint32_t value, int n) {
    return n > 0 ? RightDigits(buffer, value, n) : 0;
}
int WIN_FormatUDecRight3(char *buffer, std::uint32_t value) {
    return RightDigits(buffer, value, 3);
}
int WIN_FormatUDecRight5(char *buffer, std::uint32_t value) {
    return RightDigits(buffer, value, 5);
}
int WIN_FormatUDecRight10(char *buffer, std::uint32_t value) {
    return RightDigits(buffer, value, 10);
}
int WIN_FormatSDecRight11(char *buffer, std::int32_t value) {
    char digits[12];
    int n = SignedDigits(digits, value);
    std::memset(buffer, ' ', static_cast<size_t>(11 - n));
    std::memcpy(buffer + 11 - n, digits, static_cast<size_t>(n));
    return 11;
}
int WIN_FormatDecZ(char *buffer, std::uint32_t value, int n) {
    return n > 0 ? ZeroDigits(buffer, value, n) : 0;
}
int WIN_FormatLastDigit(char *buffer, std::uint32_t value) {
    return ZeroDigits(buffer, value, 1);
}
int WIN_FormatDec2Z(char *buffer, std::uint32_t value) {
    return ZeroDigits(buffer, value, 2);
}
int WIN_FormatDec3Z(char *buffer, std::uint32_t value) {
    return ZeroDigits(buffer, value, 3);
}
int WIN_FormatDec5Z(char *buffer, std::uint32_t value) {
    return ZeroDigits(buffer, value, 5);
}
int WIN_Format5Digits(char *buffer, std::uint32_t value) {
    return ZeroDigits(buffer, value, 5);
}
int WIN_FormatDec10Z(char *buffer, std::uint32_t value) {
    return ZeroDigits(buffer, value, 10);
}
int WIN_FormatUDecCentered10(char *buffer, std::uint32_t value) {
    char text[12];
    int n = std::min(WIN_FormatUDecDot(text, value), 10);
    std::memset(buffer, ' ', 10);
    std::memcpy(buffer + (11 - n) / 2, text, static_cast<size_t>(n));
    return 10;
}

void WIN_PrintUDec(std::uint32_t value) {
    PrintVia(WIN_FormatUDec, value);
}
void WIN_PrintSDec(std::int32_t value) {
    PrintVia(WIN_FormatSDec, value);
}
void WIN_PrintSDecDot(std::int32_t value) {
    PrintVia(WIN_FormatSDecDot, value);
}
void WIN_PrintUDecRight2(std::uint32_t value) {
    PrintVia(WIN_FormatUDecRight, value, 2);
}
void WIN_PrintUDecRight3(std::uint32_t value) {
    PrintVia(WIN_FormatUDecRight, value, 3);
}
void WIN_PrintUDecRight5(std::uint32_t value) {
    PrintVia(WIN_FormatUDecRight, value, 5);
}
void WIN_PrintUDecRight6(std::uint32_t value) {
    PrintVia(WIN_FormatUDecRight, value, 6);
}
void WIN_PrintUDecRight8(std::uint32_t value) {
    PrintVia(WIN_FormatUDecRight, value, 8);
}
void WIN_PrintUDecRight10(std::uint32_t value) {
    PrintVia(WIN_FormatUDecRight, value, 10);
}
void WIN_PrintUDecRight5Dot(std::uint32_t value) {
    WIN_PrintUDecRight5(value);
    WIN_PrintDecimalMarker();
}
void WIN_PrintUDecRight7Dot(std::uint32_t value) {
    PrintVia(WIN_FormatUDecRight, value, 7);
    WIN_PrintDecimalMarker();
}
void WIN_PrintUDecRight8Dot(std::uint32_t value) {
    WIN_PrintUDecRight8(value);
    WIN_PrintDecimalMarker();
}
void WIN_PrintSDecRight11(std::int32_t value) {
    char digits[12];
    int n = SignedDigits(digits, value);
    WIN_PadToColumn(WIN_Sink().cursorColumn + 11 - n);
    Put(digits, n);
}
void WIN_PrintSDecRight10(std::int32_t value) {
    char digits[12];
    int n = SignedDigits(digits, value);
    if (n > 10) {
        Put("**********", 10);
        return;
    }
    char field[10];
    std::memset(field, ' ', 10);
    std::memcpy(field + 10 - n, digits, static_cast<size_t>(n));
    Put(field, 10);
}
void WIN_PrintDec2Z(std::uint32_t value) {
    PrintVia(WIN_FormatDec2Z, value);
}
void WIN_PrintDec3Z(std::uint32_t value) {
    PrintVia(WIN_FormatDec3Z, value);
}
void WIN_PrintDec5Z(std::uint32_t value) {
    PrintVia(WIN_FormatDec5Z, value);
}
void WIN_PrintUDecCentered10(std::uint32_t value) {
    PrintVia(WIN_FormatUDecCentered10, value);
}

// ---- decimal, 64-bit

int WIN_FormatUDec64(char *buffer, std::uint64_t value) {
    return Digits(buffer, value);
}
int WIN_FormatSDec64(char *buffer, std::int64_t value) {
    return SignedDigits(buffer, value);
}
int WIN_FormatUDec64Dot(char *buffer, std::uint64_t value) {
    int n = Digits(buffer, value);
    buffer[n++] = g.plainExport ? ' ' : '.';
    return n;
}
int WIN_FormatSDec64Dot(char *buffer, std::int64_t value) {
    int n = SignedDigits(buffer, value);
    buffer[n++] = g.plainExport ? ' ' : '.';
    return n;
}
int WIN_FormatUDec64Right15(char *buffer, std::uint64_t value) {
    return RightDigits(buffer, value, 15);
}
int WIN_FormatSDec64Right16(char *buffer, std::int64_t value) {
    buffer[0] = ' ';
    RightDigits(buffer + 1, Magnitude(value), 15);
    if (value < 0) {
        SignBeforeFirstDigit(buffer, 16);
    }
    return 16;
}
int WIN_FormatUDec64Right20(char *buffer, std::uint64_t value) {
    return RightDigits(buffer, value, 20);
}
int WIN_FormatSDec64Right21(char *buffer, std::int64_t value) {
    buffer[0] = ' ';
    RightDigits(buffer + 1, Magnitude(value), 20);
    if (value < 0) {
        SignBeforeFirstDigit(buffer, 21);
    }
    return 21;
}
int WIN_FormatDec64Z11(char *buffer, std::uint64_t value) {
    return ZeroDigits(buffer, value, 11);
}
int WIN_FormatDec64Z15(char *buffer, std::uint64_t value) {
    return ZeroDigits(buffer, value, 15);
}
int WIN_FormatDec64Z20(char *buffer, std::uint64_t value) {
    return ZeroDigits(buffer, value, 20);
}
int WIN_FormatUDec64Zero20(char *buffer, std::uint64_t value) {
    return ZeroDigits(buffer, value, 20);
}
void WIN_PrintUDec64(std::uint64_t value) {
    PrintVia(WIN_FormatUDec64, value);
}
void WIN_PrintSDec64(std::int64_t value) {
    PrintVia(WIN_FormatSDec64, value);
}
void WIN_PrintUDec64Right15(std::uint64_t value) {
    PrintVia(WIN_FormatUDec64Right15, value);
}
void WIN_PrintUDec64Right20(std::uint64_t value) {
    PrintVia(WIN_FormatUDec64Right20, value);
}

int WIN_FormatCount10(char *buffer, std::int64_t value) {
    std::uint64_t m = Magnitude(value);
    bool negative = value < 0;
    std::uint64_t tier = negative ? 10 : 1; // a negative value gives one column to its sign
    if (m < 1000000000 / tier) {
        RightDigits(buffer, m, 9);
        buffer[9] = g.plainExport ? ' ' : '.';
        if (negative) {
            SignBeforeFirstDigit(buffer, 9);
        }
        return 10;
    }
    if (m < 1000000000000000ull / tier) {
        bool millions = m < 1000000000000ull / tier;
        buffer[0] = ' ';
        RightDigits(buffer + 1, m / (millions ? 1000000 : 1000000000), 6);
        std::memcpy(buffer + 7, millions ? ".e6" : ".e9", 3);
    } else {
        RightDigits(buffer, m / 1000000000000ull, 6);
        std::memcpy(buffer + 6, ".e12", 4);
    }
    if (negative) {
        SignBeforeFirstDigit(buffer, 7);
    }
    return 10;
}
void WIN_PrintCount10(std::int64_t value) {
    PrintVia(WIN_FormatCount10, value);
}

// ---- hex

int WIN_FormatHexDigit(char *buffer, std::uint32_t value) {
    return HexFixed(buffer, value, 1);
}
int WIN_FormatHex8(char *buffer, std::uint32_t value) {
    return HexFixed(buffer, value, 2);
}
int WIN_FormatHex16(char *buffer, std::uint32_t value) {
    return HexFixed(buffer, value, 4);
}
int WIN_FormatHex24(char *buffer, std::uint32_t value) {
    return HexFixed(buffer, value, 6);
}
int WIN_FormatHex32(char *buffer, std::uint32_t value) {
    return HexFixed(buffer, value, 8);
}
int WIN_FormatHex64(char *buffer, std::uint32_t low, std::uint32_t high) {
    HexFixed(buffer, high, 8);
    return 8 + HexFixed(buffer + 8, low, 8);
}
int WIN_FormatHexDigits(char *buffer, std::uint64_t value, int n) {
    return n > 0 ? HexFixed(buffer, value, std::min(n, 16)) : 0;
}
int WIN_FormatHex(char *buffer, std::uint32_t value) {
    return WIN_FormatHexMinPlain(buffer, value);
}
int WIN_FormatHexMin(char *buffer, std::uint32_t value) {
    return HexFixed(buffer, value, value < 10 ? 1 : value < 256 ? 2 : HexSignificant(value));
}
int WIN_FormatHexMinPlain(char *buffer, std::uint32_t value) {
    return HexFixed(buffer, value, HexSignificant(value));
}
int WIN_FormatHexLeadDigit(char *buffer, std::uint32_t value) {
    int n = HexSignificant(value);
    if (((value >> (4 * (n - 1))) & 0xF) >= 10) {
        *buffer++ = '0';
        return 1 + HexFixed(buffer, value, n);
    }
    return HexFixed(buffer, value, n);
}
int WIN_FormatHexRight8(char *buffer, std::uint32_t value) {
    int n = value < 10 ? 1 : value < 256 ? 2 : value < 65536 ? 4 : 8;
    std::memset(buffer, ' ', static_cast<size_t>(8 - n));
    HexFixed(buffer + 8 - n, value, n);
    return 8;
}
int WIN_FormatHex0x(char *buffer, std::uint32_t value) {
    buffer[0] = '0';
    buffer[1] = 'x';
    return 2 + WIN_FormatHexMin(buffer + 2, value);
}
int WIN_FormatSHex0x(char *buffer, std::int32_t value) {
    int n = 0;
    if (value < 0) {
        buffer[n++] = '-';
    }
    buffer[n++] = '0';
    buffer[n++] = 'x';
    return n + WIN_FormatHexMin(buffer + n, static_cast<std::uint32_t>(Magnitude(value)));
}
int WIN_FormatHex0x8(char *buffer, std::uint32_t value) {
    buffer[0] = '0';
    buffer[1] = 'x';
    return 2 + HexFixed(buffer + 2, value, 2);
}
int WIN_FormatHex64Min(char *buffer, std::uint64_t value) {
    auto high = static_cast<std::uint32_t>(value >> 32);
    if (high != 0) {
        int n = WIN_FormatHexMinPlain(buffer, high);
        return n + HexFixed(buffer + n, value, 8);
    }
    return WIN_FormatHexMinPlain(buffer, static_cast<std::uint32_t>(value));
}
int WIN_FormatHex64LeadDigit(char *buffer, std::uint64_t value) {
    auto high = static_cast<std::uint32_t>(value >> 32);
    if (high != 0) {
        int n = WIN_FormatHexLeadDigit(buffer, high);
        return n + HexFixed(buffer + n, value, 8);
    }
    return WIN_FormatHexLeadDigit(buffer, static_cast<std::uint32_t>(value));
}
int WIN_FormatHex0x64(char *buffer, std::uint64_t value) {
    buffer[0] = '0';
    buffer[1] = 'x';
    if ((value >> 32) != 0) {
        return 2 + WIN_FormatHex64Min(buffer + 2, value);
    }
    return 2 + WIN_FormatHexMin(buffer + 2, static_cast<std::uint32_t>(value));
}
int WIN_FormatHex0x64Plain(char *buffer, std::uint64_t value) {
    buffer[0] = '0';
    buffer[1] = 'x';
    return 2 + WIN_FormatHex64Min(buffer + 2, value);
}
int WIN_FormatSHex0x64(char *buffer, std::int64_t value) {
    int n = 0;
    if (value < 0) {
        buffer[n++] = '-';
    }
    return n + WIN_FormatHex0x64(buffer + n, Magnitude(value));
}
std::uint32_t WIN_FormatHexBytes(char *buffer, const std::uint8_t *bytes, int count) {
    std::uint32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        HexFixed(buffer + 2 * i, bytes[i], 2);
        sum += bytes[i];
    }
    return sum;
}
int WIN_FormatHexMasked(char *buffer, std::uint32_t value, std::uint32_t mask) {
    if (AllNibblesFull(mask)) {
        return HexMaskedFixed(buffer, value, mask, 8);
    }
    return WIN_FormatBin0yMasked(buffer, value, mask);
}
int WIN_FormatHex64Masked(char *buffer, std::uint64_t value, std::uint64_t mask) {
    if (((value | mask) >> 32) == 0) {
        return WIN_FormatHexMasked(buffer, static_cast<std::uint32_t>(value),
                                   static_cast<std::uint32_t>(mask));
    }
    if (AllNibblesFull(mask)) {
        return HexMaskedFixed(buffer, value, mask, 16);
    }
    buffer[0] = '0';
    buffer[1] = 'y';
    return 2 + BinMaskedFixed(buffer + 2, value, mask, 64);
}
void WIN_PrintHexDigit(std::uint32_t value) {
    PrintVia(WIN_FormatHexDigit, value);
}
void WIN_PrintHex8(std::uint32_t value) {
    PrintVia(WIN_FormatHex8, value);
}
void WIN_PrintHex16(std::uint32_t value) {
    PrintVia(WIN_FormatHex16, value);
}
void WIN_PrintHex24(std::uint32_t value) {
    PrintVia(WIN_FormatHex24, value);
}
void WIN_PrintHex32(std::uint32_t value) {
    PrintVia(WIN_FormatHex32, value);
}
void WIN_PrintHex64(std::uint32_t low, std::uint32_t high) {
    PrintVia(WIN_FormatHex64, low, high);
}
void WIN_PrintHexDigits(std::uint64_t value, int n) {
    PrintVia(WIN_FormatHexDigits, value, n);
}
void WIN_PrintHexLeadDigit(std::uint32_t value) {
    PrintVia(WIN_FormatHexLeadDigit, value);
}
void WIN_PrintHexRight8(std::uint32_t value) {
    PrintVia(WIN_FormatHexRight8, value);
}
void WIN_PrintHex0x(std::uint32_t value) {
    PrintVia(WIN_FormatHex0x, value);
}
void WIN_PrintHex0x64(std::uint64_t value) {
    PrintVia(WIN_FormatHex0x64, value);
}
void WIN_PrintSHex0x64(std::int64_t value) {
    PrintVia(WIN_FormatSHex0x64, value);
}
void WIN_PrintHex64Right16(std::uint64_t value) {
    char field[16];
    if ((value >> 32) != 0) {
        HexFixed(field, value, 16);
    } else {
        std::memset(field, ' ', 8);
        WIN_FormatHexRight8(field + 8, static_cast<std::uint32_t>(value));
    }
    Put(field, 16);
}

// ---- binary

int WIN_FormatBin8(char *buffer, std::uint32_t value) {
    return BinFixed(buffer, value, 8);
}
int WIN_FormatBin32(char *buffer, std::uint32_t value) {
    return BinFixed(buffer, value, 32);
}
int WIN_FormatBin64(char *buffer, std::uint64_t value) {
    return BinFixed(buffer, value, 64);
}
int WIN_FormatBinMin(char *buffer, std::uint32_t value) {
    return BinFixed(buffer, value, value < 256 ? 8 : value < 65536 ? 16 : 32);
}
int WIN_FormatBin64Min(char *buffer, std::uint64_t value) {
    auto high = static_cast<std::uint32_t>(value >> 32);
    if (high == 0) {
        return WIN_FormatBinMin(buffer, static_cast<std::uint32_t>(value));
    }
    int n = WIN_FormatBinMin(buffer, high);
    return n + BinFixed(buffer + n, value, 32);
}
int WIN_FormatBin0y64(char *buffer, std::uint64_t value) {
    buffer[0] = '0';
    buffer[1] = 'y';
    return 2 + WIN_FormatBin64Min(buffer + 2, value);
}
int WIN_FormatBin(char *buffer, std::uint64_t value) {
    return WIN_FormatBin64Min(buffer, value);
}
int WIN_FormatBinPrefixed(char *buffer, std::uint64_t value) {
    return WIN_FormatBin0y64(buffer, value);
}
int WIN_FormatBinDigits(char *buffer, std::uint64_t value, int n) {
    return n > 0 ? BinFixed(buffer, value, std::min(n, 64)) : 0;
}
int WIN_FormatBin0yDigits(char *buffer, std::uint64_t value, int n) {
    buffer[0] = '0';
    buffer[1] = 'y';
    return 2 + WIN_FormatBinDigits(buffer + 2, value, n);
}
int WIN_FormatBinMasked32(char *buffer, std::uint32_t value, std::uint32_t mask) {
    return BinMaskedFixed(buffer, value, mask, 32);
}
int WIN_FormatBinMasked(char *buffer, std::uint32_t value, std::uint32_t mask) {
    std::uint32_t all = value | mask;
    return BinMaskedFixed(buffer, value, mask, all < 256 ? 8 : all < 65536 ? 16 : 32);
}
int WIN_FormatBin0yMasked(char *buffer, std::uint32_t value, std::uint32_t mask) {
    buffer[0] = '0';
    buffer[1] = 'y';
    return 2 + WIN_FormatBinMasked(buffer + 2, value, mask);
}
int WIN_FormatBinMasked64(char *buffer, std::uint64_t value, std::uint64_t mask) {
    if (((value | mask) >> 32) == 0) {
        return WIN_FormatBinMasked(buffer, static_cast<std::uint32_t>(value),
                                   static_cast<std::uint32_t>(mask));
    }
    return BinMaskedFixed(buffer, value, mask, 64);
}
int WIN_FormatBin0yMasked64(char *buffer, std::uint64_t value, std::uint64_t mask) {
    buffer[0] = '0';
    buffer[1] = 'y';
    return 2 + WIN_FormatBinMasked64(buffer + 2, value, mask);
}
void WIN_PrintBin8(std::uint32_t value) {
    PrintVia(WIN_FormatBin8, value);
}

// ---- octal

namespace {
void PrintOctal(std::uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        WIN_Sink().ops->PutChar(static_cast<std::uint32_t>('0' + ((value >> (3 * i)) & 7)));
    }
}
} // namespace

void WIN_PrintOct9(std::uint32_t value) {
    PrintOctal(value & 0x1FF, 3);
}
void WIN_PrintOct16(std::uint32_t value) {
    PrintOctal(value & 0xFFFF, 6);
}
void WIN_PrintOct24(std::uint32_t value) {
    PrintOctal(value & 0xFFFFFF, 8);
}
void WIN_PrintOct32(std::uint32_t value) {
    PrintOctal(value, 11);
}
void WIN_PrintOct64(std::uint64_t value) {
    WIN_PrintOct24(static_cast<std::uint32_t>(value >> 48));
    WIN_PrintOct24(static_cast<std::uint32_t>(value >> 24));
    WIN_PrintOct24(static_cast<std::uint32_t>(value));
}

// ---- network addresses

int WIN_FormatMacAddress(char *buffer, std::uint64_t value) {
    for (int i = 0; i < 6; ++i) {
        HexFixed(buffer + 3 * i, value >> (8 * (5 - i)), 2);
        buffer[3 * i + 2] = i < 5 ? '-' : '\0';
    }
    return 17;
}
int WIN_FormatIpv4(char *buffer, std::uint32_t address) {
    int n = 0;
    for (int i = 3; i >= 0; --i) {
        n += Digits(buffer + n, (address >> (8 * i)) & 0xFF);
        if (i > 0) {
            buffer[n++] = '.';
        }
    }
    buffer[n] = '\0';
    return n;
}

// ---- time

int WIN_FormatTime(char *buffer, std::int64_t time) {
    return NUM_FormatTime10(buffer, time, false);
}
int WIN_FormatTimeTrimmed(char *buffer, std::int64_t time) {
    char field[10];
    NUM_FormatTime10(field, time, false);
    return Trimmed(buffer, field, 10, 2);
}
int WIN_FormatTimeSecondsTrimmed20(char *buffer, std::int64_t time) {
    char field[20];
    NUM_FormatInt64Decimal(field, time);
    return Trimmed(buffer, field, 20, 1);
}
int WIN_FormatTimeSecondsTrimmed(char *buffer, std::int64_t time) {
    char field[22];
    NUM_FormatTimeSeconds22(field, time);
    return Trimmed(buffer, field, 22, 1);
}
void WIN_PrintTime(std::int64_t time) {
    PrintVia(WIN_FormatTime, time);
}
void WIN_PrintTimeTrimmed(std::int64_t time) {
    PrintVia(WIN_FormatTimeTrimmed, time);
}
void WIN_PrintTimeEx(std::int64_t time, int option) {
    char field[10];
    Put(field, NUM_FormatTime10(field, time, option != 0));
}
void WIN_PrintTimeExTrimmed(std::int64_t time, int option) {
    char field[10];
    NUM_FormatTime10(field, time, option != 0);
    Put(field, Trimmed(field, field, 10, 2));
}
void WIN_PrintTimeSeconds(std::int64_t time) {
    char field[20];
    Put(field, NUM_FormatInt64Decimal(field, time));
}
void WIN_PrintTimeSecondsTrimmed(std::int64_t time) {
    PrintVia(WIN_FormatTimeSecondsTrimmed20, time);
}

// ---- energy and power

void WIN_PrintEnergy(std::int64_t value) {
    PrintFixedEnergy(value, 'J');
}
void WIN_PrintPower(std::int64_t value) {
    PrintFixedEnergy(value, 'W');
}
int WIN_FormatEnergyScaled(char *buffer, std::int64_t value) {
    return ScaledEnergy(buffer, value, 'J');
}
int WIN_FormatPowerScaled(char *buffer, std::int64_t value) {
    return ScaledEnergy(buffer, value, 'W');
}
void WIN_PrintEnergyScaled(std::int64_t value) {
    PrintVia(WIN_FormatEnergyScaled, value);
}
void WIN_PrintPowerScaled(std::int64_t value) {
    PrintVia(WIN_FormatPowerScaled, value);
}

// ---- frequency and byte sizes

int WIN_FormatFrequency(char *buffer, std::uint64_t value) {
    return Scaled(buffer, value, "Hz");
}
int WIN_FormatFrequencyRounded(char *buffer, std::uint64_t value) {
    return ScaledRounded(buffer, value, "Hz");
}
int WIN_FormatBytesScaled(char *buffer, std::uint64_t value) {
    return Scaled(buffer, value, "B");
}
int WIN_FormatBytesScaledRounded(char *buffer, std::uint64_t value) {
    return ScaledRounded(buffer, value, "B");
}
void WIN_PrintFrequency(std::uint64_t value) {
    PrintVia(WIN_FormatFrequency, value);
}

// ---- percentages

int WIN_FormatPercent(char *buffer, std::int32_t value) {
    if (value < 0) {
        const char *text = g.plainExport ? "      0 " : value == -2 ? "   -    " : " <0.001%";
        std::memcpy(buffer, text, 8);
        return 8;
    }
    if (value >= 1000000000) {
        std::memcpy(buffer, g.plainExport ? "9999999 " : ">999999%", 8);
        return 8;
    }
    if (value < 1000000) {
        RightDigits(buffer, static_cast<std::uint32_t>(value) / 1000, 3);
        buffer[3] = '.';
        ZeroDigits(buffer + 4, static_cast<std::uint32_t>(value) % 1000, 3);
    } else if (value < 100000000) {
        RightDigits(buffer, static_cast<std::uint32_t>(value) / 1000, 5);
        buffer[5] = '.';
        buffer[6] = static_cast<char>('0' + (value / 100) % 10);
    } else {
        buffer[0] = ' ';
        RightDigits(buffer + 1, static_cast<std::uint32_t>(value) / 1000, 6);
    }
    buffer[7] = g.plainExport ? ' ' : '%';
    return 8;
}
void WIN_PrintPercent(std::int32_t value) {
    PrintVia(WIN_FormatPercent, value);
}

int WIN_FormatPercentScale(char *buffer, const WinRecord *, int width, bool logarithmic) {
    const char *text;
    if (width == 20) {
        text = logarithmic ? "1%      10%       100" : "0%      50%       100";
    } else {
        text = logarithmic ? "1%     2%        5%     10%     20%       50%   100"
                           : "0%  10%  20%  30%  40%  50%  60%  70%  80%  90% 100";
    }
    auto n = std::strlen(text);
    std::memcpy(buffer, text, n + 1);
    return static_cast<int>(n);
}

void WIN_PrintPercentBar(const WinRecord *window, std::int32_t value, int barWidth, int fieldWidth,
                         bool logarithmic) {
    WinSinkState &sink = WIN_Sink();
    const int start = sink.cursorColumn;
    const std::int64_t s = WIN_WindowCellPixels(window);
    const std::int64_t w = std::max(barWidth, 0);
    std::int64_t v = std::max(value, 0);
    std::int64_t n = 0;
    if (!logarithmic) {
        n = s * v * w / 100000;
    } else {
        v = std::min<std::int64_t>(v, 100000);
        if (v >= 1000) {
            std::int64_t h = 0;
            auto e = static_cast<std::uint32_t>(v);
            while (e >= 256) {
                e >>= 1;
                h += 1000;
            }
            if (e >= 128) {
                n = (h + kLog2Table[e - 128] - 2965) * s * w / 6642;
            }
        }
    }
    // Above 100 % the bar would run over the next columns; it stops at the end of its field.
    n = std::clamp<std::int64_t>(n, 0, s * w);
    sink.attribute = std::uint64_t{0x2000000} << 32;
    const auto fullGlyph = static_cast<std::uint32_t>(0xE05F + s);
    for (std::int64_t i = 0; i < n / s; ++i) {
        sink.ops->PutCell(fullGlyph, 0x2000000);
    }
    std::int64_t r = n % s;
    if (value > 0 && n == 0) {
        sink.ops->PutChar(4);
    } else if (r != 0) {
        sink.ops->PutCell(static_cast<std::uint32_t>(0xE05F + r), 0x2000000);
    }
    WIN_PadToColumn(start + fieldWidth);
}

// ---- text

void WIN_Printf(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args); // longer texts are cut at 1023 characters
    va_end(args);
    WinSinkState &sink = WIN_Sink();
    char *chunk = text;
    for (char *nl; (nl = std::strchr(chunk, '\n')) != nullptr; chunk = nl + 1) {
        *nl = '\0';
        sink.ops->PutString(chunk);
        std::uint64_t blank = sink.attribute + 32;
        WIN_BlankToLineEnd(static_cast<std::uint32_t>(blank), static_cast<std::uint32_t>(blank >> 32));
        sink.ops->SetCursor(0, sink.cursorLine + 1);
    }
    sink.ops->PutString(chunk);
}

void WIN_PrintStringPadded(const char *text, int n) {
    WinSinkState &sink = WIN_Sink();
    int start = sink.cursorColumn;
    sink.ops->PutStringMax(text, n);
    WIN_PadToColumn(start + n);
}

void WIN_PrintFitted(const char *text, int n) {
    if (n <= 0) {
        return;
    }
    struct Char {
        std::uint32_t code;
        int width;
    };
    // Decode up to the width that matters: enough to know the text's last n columns.
    const auto *bytes = reinterpret_cast<const utf8proc_uint8_t *>(text);
    auto length = static_cast<utf8proc_ssize_t>(std::strlen(text));
    static thread_local Char chars[WIN_CELL_SCRATCH_SIZE];
    int count = 0;
    int total = 0;
    int first = 0; // first character kept in a ring of the last characters
    for (utf8proc_ssize_t i = 0; i < length;) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t step = utf8proc_iterate(bytes + i, length - i, &cp);
        Char c{'?', 1};
        if (step > 0) {
            c = {static_cast<std::uint32_t>(cp), std::max(1, utf8proc_charwidth(cp))};
            i += step;
        } else {
            ++i;
        }
        if (count == WIN_CELL_SCRATCH_SIZE) {
            total -= chars[first].width;
            chars[first] = c;
            first = (first + 1) % WIN_CELL_SCRATCH_SIZE;
        } else {
            chars[(first + count++) % WIN_CELL_SCRATCH_SIZE] = c;
        }
        total += c.width;
    }
    WinSinkState &sink = WIN_Sink();
    const auto low = static_cast<std::uint32_t>(sink.attribute);
    const auto high = static_cast<std::uint32_t>(sink.attribute >> 32);
    auto putChar = [&](const Char &c) {
        sink.ops->PutCell(c.code | low, high);
        for (int k = 1; k < c.width; ++k) {
            sink.ops->PutCell(0xFFFFFFFFu, high);
        }
    };
    bool longer = total > n || count == WIN_CELL_SCRATCH_SIZE;
    if (!longer) {
        for (int i = 0; i < count; ++i) {
            putChar(chars[(first + i) % WIN_CELL_SCRATCH_SIZE]);
        }
        for (int k = total; k < n; ++k) {
            sink.ops->PutCell(32 | low, high);
        }
        return;
    }
    // The cut mark, then the last n - 1 columns; a wide character split by the left edge becomes
    // further cut marks.
    int room = n - 1;
    int i = count;
    int used = 0;
    while (i > 0 && used + chars[(first + i - 1) % WIN_CELL_SCRATCH_SIZE].width <= room) {
        --i;
        used += chars[(first + i) % WIN_CELL_SCRATCH_SIZE].width;
    }
    for (int k = 0; k < 1 + room - used; ++k) {
        sink.ops->PutCell(29 | low, high);
    }
    for (; i < count; ++i) {
        putChar(chars[(first + i) % WIN_CELL_SCRATCH_SIZE]);
    }
}

void WIN_PrintCut(const char *text, int n) {
    if (n <= 0) {
        return;
    }
    WinSinkState &sink = WIN_Sink();
    auto len = static_cast<int>(std::strlen(text));
    if (len > n) {
        sink.ops->PutChars(text, n - 1);
        sink.ops->PutChar(29);
        return;
    }
    WIN_PadToColumn(sink.cursorColumn + n - len);
    sink.ops->PutChars(text, len);
}

void WIN_PrintTail(const char *text, int n) {
    if (n <= 0) {
        return;
    }
    WinSinkState &sink = WIN_Sink();
    auto len = static_cast<int>(std::strlen(text));
    if (len > n) {
        sink.ops->PutChars(text + len - n, n);
        return;
    }
    WIN_PadToColumn(sink.cursorColumn + n - len);
    sink.ops->PutChars(text, len);
}

void WIN_PrintTextCells(const char *text, int length, std::uint32_t attributeLow, std::uint32_t attributeHigh,
                        std::uint64_t attributeStep) {
    // The scratch buffer holds 4096 cells; a longer text is cut rather than written past it.
    length = std::clamp(length, 0, WIN_CELL_SCRATCH_SIZE);
    WinCell *cells = WIN_CellScratch();
    const WinCharDisplay &cd = g.chars;
    if (cd.blankMarker || attributeStep != 0) {
        char converted[1024];
        const char *source = text;
        if (cd.conversionOn && cd.convert != nullptr && length <= 1024) {
            std::memcpy(converted, text, static_cast<size_t>(length));
            cd.convert(converted, length);
            source = converted;
        }
        std::uint64_t attribute = (std::uint64_t{attributeHigh} << 32) | attributeLow;
        for (int i = 0; i < length; ++i) {
            auto byte = static_cast<std::uint8_t>(source[i]);
            auto low = static_cast<std::uint32_t>(attribute);
            auto high = static_cast<std::uint32_t>(attribute >> 32);
            if (cd.blankMarker && byte == ' ') {
                cells[i] = {32u | low, high & ~0xFC00u};
            } else if (cd.alternateOn) {
                cells[i] = {cd.alternateMap[byte] | low, high & ~0xFC00u};
            } else {
                cells[i] = {cd.charMap[byte] | low, high};
            }
            attribute += attributeStep;
        }
    } else {
        for (int i = 0; i < length; ++i) {
            cells[i] = {cd.charMap[static_cast<std::uint8_t>(text[i])] | attributeLow, attributeHigh};
        }
    }
    WIN_Sink().ops->PutCells(cells, length);
}

void WIN_MakeTextCells(WinCell *cells, const char *text, int start, const std::uint8_t *highlight, int length,
                       std::uint32_t attributeLow, std::uint32_t attributeHigh, std::uint32_t highlightLow,
                       std::uint32_t highlightHigh, std::uint32_t markLow, std::uint32_t markHigh) {
    for (int i = 0; i < length; ++i) {
        std::uint32_t low = attributeLow;
        std::uint32_t high = attributeHigh;
        if (start >= 0 && i >= start) {
            low = markLow, high = markHigh;
        } else if (highlight != nullptr && highlight[i] != 0) {
            low = highlightLow, high = highlightHigh;
        }
        cells[i] = {g.chars.charMap[static_cast<std::uint8_t>(text[i])] | low, high};
    }
}

void WIN_MakeHexCells(WinCell *cells, std::uint8_t byte) {
    std::uint64_t attribute = WIN_Sink().attribute;
    auto low = static_cast<std::uint32_t>(attribute);
    auto high = static_cast<std::uint32_t>(attribute >> 32);
    cells[0] = {static_cast<std::uint32_t>(kHexDigits[byte >> 4]) | low, high};
    cells[1] = {static_cast<std::uint32_t>(kHexDigits[byte & 0xF]) | low, high};
}

void WIN_PrintFloat(NumFloat value) {
    char text[NUM_FLOAT_TEXT_MAX];
    Put(text, NUM_FloatToText(text, value));
}
void WIN_PrintFloatEx(NumFloat value, int digits, int fractionDigits) {
    char text[NUM_FLOAT_TEXT_MAX];
    Put(text, NUM_FloatToTextEx(text, value, digits, fractionDigits));
}
void WIN_PrintDecimalMarker() {
    WIN_Sink().ops->PutChar(g.plainExport ? ' ' : '.');
}
void WIN_PutCharCurrent(std::uint32_t code) {
    WIN_Sink().ops->PutChar(code);
}
const char *WIN_MonthName(int month) {
    return kMonths[month >= 1 && month <= 12 ? month : 0];
}
const char *WIN_MonthNameLong(int month) {
    return kMonthsLong[month >= 1 && month <= 12 ? month : 0];
}

bool WIN_ParseDecimal(const char *text, std::uint32_t *out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    const char *p = text;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    const char *digits = text;
    while (*digits == '0' && digits[1] != '\0') {
        ++digits;
    }
    if (p - digits > 10) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char *d = digits; d < p; ++d) {
        value = value * 10 + static_cast<unsigned>(*d - '0');
    }
    if (value > 0xFFFFFFFFu) {
        return false;
    }
    *out = static_cast<std::uint32_t>(value);
    return true;
}

QVX_REGISTER_RESET(WIN_FormatResetState, QVX_RESET_WINDOWS)
