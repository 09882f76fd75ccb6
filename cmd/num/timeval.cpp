#include "cmd/num/timeval.h"

#include "host/zrtl/resetreg.h"
#include <cstring>

namespace {

struct TimeState {
    bool timeFormExponent = false;
    bool plainExport = false;
};

TimeState g_state;

bool ExponentForm() {
    return g_state.timeFormExponent || g_state.plainExport;
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The value right-justified in `width` blank-padded columns (the leading digits of a wider value
// are dropped).
void FormatRight(char *columns, int width, uint64_t value) {
    std::memset(columns, ' ', width);
    int i = width;
    do {
        columns[--i] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && i > 0);
}

void FormatZeroPadded(char *columns, int width, uint64_t value) {
    for (int i = width; i-- > 0;) {
        columns[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

char ZeroIfBlank(char c) {
    return c == ' ' ? '0' : c;
}

// Puts "-" into the blank before the first non-blank character.
void InsertSign(char *text, int width) {
    for (int i = 1; i < width; ++i) {
        if (text[i] != ' ') {
            if (text[i - 1] == ' ') {
                text[i - 1] = '-';
            }
            return;
        }
    }
}

uint64_t Magnitude(int64_t time) {
    return time < 0 ? 0 - static_cast<uint64_t>(time) : static_cast<uint64_t>(time);
}

int64_t ShiftLeft(int64_t value, int shift) {
    return shift >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(value) << shift);
}

int64_t ShiftRightArithmetic(int64_t value, int shift) {
    return value >> (shift > 63 ? 63 : shift);
}

} // namespace

void NUM_SetTimeFormExponent(bool on) {
    g_state.timeFormExponent = on;
}

void NUM_SetTimePlainExport(bool on) {
    g_state.plainExport = on;
}

void NUM_TimeResetState() {
    g_state = TimeState{};
}

int NUM_ParseTime(const char *text, int64_t *result, const char **end) {
    const char *p = text;
    auto fail = [&] { return static_cast<int>(p - text) + 1; };
    bool negative = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        negative = true;
        ++p;
    }
    uint64_t digits = 0;
    int fractionDigits = 0;
    bool point = false, anyDigit = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (digits >= 1844674407370955161u) {
                return fail();
            }
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
            fractionDigits += point;
            anyDigit = true;
        } else if (*p == '.') {
            if (point) {
                return fail();
            }
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) {
        return fail();
    }
    int exponent = 0;
    const char *unitLast = p;
    switch (Upper(*p)) {
    case 'K':
        exponent = 3;
        break;
    case 'M':
        exponent = -3;
        break;
    case 'U':
        exponent = -6;
        break;
    case 'N':
        exponent = -9;
        break;
    case 'S':
        break;
    default:
        if (!end) {
            return fail();
        }
        break;
    }
    if (exponent != 0 && Upper(p[1]) == 'S') {
        unitLast = p + 1;
    }

    // ticks = D * 10^x * 1.28e10 = (D * 10^(x + 8)) * 128
    constexpr uint64_t kLimit = uint64_t{1} << 56;
    int x = exponent - fractionDigits;
    uint64_t ticks;
    if (x >= -8) {
        for (; x > -8; --x) {
            // Checked before every step so that an intermediate product never wraps.
            if (digits >= kLimit) {
                return fail();
            }
            digits *= 10;
        }
        if (digits >= kLimit) {
            return fail();
        }
        ticks = digits << 7;
    } else {
        for (; x < -10; ++x) {
            digits /= 10;
        }
        unsigned __int128 scaled = static_cast<unsigned __int128>(digits) * 128 / (x == -9 ? 10 : 100);
        if (scaled >> 63) {
            return fail();
        }
        ticks = static_cast<uint64_t>(scaled);
    }
    *result = negative ? -static_cast<int64_t>(ticks) : static_cast<int64_t>(ticks);
    if (end) {
        *end = unitLast;
    }
    return 0;
}

int NUM_FormatTime10(char *buffer, int64_t time, bool nanosecondForm) {
    uint64_t t = Magnitude(time);
    if (nanosecondForm && t <= 1) {
        std::memcpy(buffer, "   0.000  ", 10);
        return 10;
    }
    enum class Unit { Kilo, Seconds, Milli, Micro, Nano } unit;
    uint64_t q;
    if (t >= 12800000000000u) {
        unit = Unit::Kilo;
    } else if (t >= 12800000000u) {
        unit = Unit::Seconds;
    } else if (t >= 12793600u) {
        unit = Unit::Milli;
    } else if (!nanosecondForm || t >= 12800u) {
        unit = Unit::Micro;
    } else {
        unit = Unit::Nano;
    }
    // Rounding may carry into the next unit (999.9996 ms is 1.000 s, not 000.000 ms).
    if (unit == Unit::Milli && (t + 6400) / 12800 >= 1000000) {
        unit = Unit::Seconds;
    }
    if (unit == Unit::Seconds && (t + 6400000) / 12800000 >= 1000000) {
        unit = Unit::Kilo;
    }

    char T[10];
    char *out = buffer;
    const char *suffix = nullptr;
    switch (unit) {
    case Unit::Kilo:
        q = (t + 6400000000u) / 12800000000u;
        FormatRight(T, 10, q);
        out[0] = ' ';
        if (q < 1000000) {
            std::memcpy(out + 1, T + 4, 3);
            out[4] = '.';
            std::memcpy(out + 5, T + 7, 3);
        } else if (q < 100000000) {
            std::memcpy(out + 1, T + 2, 5);
            out[6] = '.';
            out[7] = T[7];
        } else {
            // 10^8 s and more: whole kiloseconds, so that no leading digit is lost.
            std::memcpy(out + 1, T + 1, 6);
            out[7] = ' ';
        }
        suffix = ExponentForm() ? "e3" : "ks";
        break;
    case Unit::Seconds:
        q = (t + 6400000) / 12800000;
        FormatRight(T, 10, q);
        out[0] = ' ';
        std::memcpy(out + 1, T + 4, 3);
        out[4] = '.';
        std::memcpy(out + 5, T + 7, 3);
        suffix = ExponentForm() ? "  " : "s ";
        break;
    case Unit::Milli:
    case Unit::Micro:
        q = unit == Unit::Milli ? (t + 6400) / 12800 : (t * 5 + 32) / 64;
        FormatRight(T, 10, q);
        out[0] = ' ';
        out[1] = T[4];
        out[2] = T[5];
        out[3] = ZeroIfBlank(T[6]);
        out[4] = '.';
        out[5] = ZeroIfBlank(T[7]);
        out[6] = ZeroIfBlank(T[8]);
        out[7] = T[9];
        suffix = unit == Unit::Milli ? "ms" : "us";
        if (ExponentForm()) {
            std::memcpy(out + 7, unit == Unit::Milli ? "e-3" : "e-6", 3);
            suffix = nullptr;
        }
        break;
    case Unit::Nano:
        q = (t * 25 + 16) / 32;
        FormatRight(T, 10, q);
        std::memcpy(out, "   ", 3);
        out[3] = T[6];
        out[4] = T[7];
        out[5] = ZeroIfBlank(T[8]);
        out[6] = '.';
        out[7] = T[9];
        suffix = "ns";
        if (ExponentForm()) {
            std::memcpy(out + 7, "e-9", 3);
            suffix = nullptr;
        }
        break;
    }
    if (suffix) {
        std::memcpy(out + 8, suffix, 2);
    }
    if (time < 0) {
        InsertSign(out, 10);
    }
    return 10;
}

int NUM_FormatInt64Decimal(char *buffer, int64_t time) {
    uint64_t t = Magnitude(time);
    uint64_t q = t / 1280000000u, r = t % 1280000000u;
    uint64_t numerator = 3 * (r + 7) + r / 8;
    uint64_t n = numerator / 40;
    if (numerator >= 4000000000u) {
        ++q;
        n -= 100000000u;
    }
    char T[15], U[10];
    FormatRight(T, 15, q);
    FormatZeroPadded(U, 10, n);
    char *out = buffer;
    int pos = 0;
    bool wide = time < 0 && T[5] != ' ';
    // A negative time of 10^8 s or more starts one column earlier to leave room for the sign.
    int first = wide ? 4 : 5;
    for (int i = first; i <= 12; ++i) {
        out[pos++] = T[i];
    }
    out[pos++] = ZeroIfBlank(T[13]);
    out[pos++] = '.';
    out[pos++] = T[14];
    for (int i = 2; i <= (wide ? 8 : 9); ++i) {
        out[pos++] = U[i];
    }
    out[pos++] = ExponentForm() ? ' ' : 's';
    if (time < 0) {
        InsertSign(out, 20);
    }
    return 20;
}

int NUM_FormatTimeSeconds22(char *buffer, int64_t time) {
    uint64_t t = Magnitude(time);
    uint64_t q = t / 1280000000u, r = t % 1280000000u;
    uint64_t n = (3 * (r + 1) + r / 8) / 4;
    if (n >= 1000000000u) {
        ++q;
        n = 0;
    }
    char T[15], U[10];
    FormatRight(T, 15, q);
    FormatZeroPadded(U, 10, n);
    char *out = buffer;
    std::memcpy(out, T + 4, 9);
    out[9] = ZeroIfBlank(T[13]);
    out[10] = '.';
    out[11] = T[14];
    std::memcpy(out + 12, U + 1, 9);
    out[21] = ExponentForm() ? ' ' : 's';
    if (time < 0 && (q != 0 || n != 0)) {
        InsertSign(out, 22);
    }
    return 22;
}

int64_t NUM_ScaleByCode(int32_t code, int64_t value) {
    int m = code & 0xF;
    int k = code >> 4;
    if (m == 0) {
        return k < 0 ? 0 : ShiftLeft(value, k);
    }
    int64_t product = static_cast<int64_t>(static_cast<uint64_t>(value) * static_cast<uint64_t>(16 + m));
    return k >= 4 ? ShiftLeft(product, k - 4) : ShiftRightArithmetic(product, 4 - k);
}

int64_t NUM_UnscaleByCode(int32_t code, int64_t value) {
    int m = code & 0xF;
    int k = code >> 4;
    int64_t base = value;
    if (m != 0) {
        base = ShiftLeft(value, 4) / (16 + m);
    }
    // A negative exponent stands for a factor below 1: dividing by it multiplies.
    return k >= 0 ? ShiftRightArithmetic(base, k) : ShiftLeft(base, -k);
}

QVX_REGISTER_RESET(NUM_TimeResetState, QVX_RESET_BOTTOM)
