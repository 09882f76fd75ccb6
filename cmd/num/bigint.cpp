#include "cmd/num/bigint.h"

#include "cmd/num/word64.h"

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the value bytes are read as host words");

namespace {

using u128 = unsigned __int128;

constexpr unsigned kMaxWords = NUM_BIG_MAX_BYTES / 8;
constexpr uint64_t kAllOnes = ~uint64_t{0};
constexpr uint64_t kTenPow19 = 10000000000000000000u;

struct BigState {
    uint8_t narrowMode = 1;
};

BigState g_state;

unsigned Words(const NumBigInt *v) {
    return std::min<unsigned>(v->length / 8, kMaxWords);
}

uint64_t Get(const NumBigInt *v, unsigned i) {
    uint64_t w;
    std::memcpy(&w, v->bytes + 8 * i, 8);
    return w;
}

void Put(NumBigInt *v, unsigned i, uint64_t w) {
    std::memcpy(v->bytes + 8 * i, &w, 8);
}

bool IsNeg(const NumBigInt *v) {
    unsigned n = Words(v);
    return n != 0 && !(v->flags & NUM_BIG_UNSIGNED) && (Get(v, n - 1) >> 63);
}

uint64_t Ext(const NumBigInt *v) {
    return IsNeg(v) ? kAllOnes : 0;
}

uint64_t GetExt(const NumBigInt *v, unsigned i) {
    return i < Words(v) ? Get(v, i) : Ext(v);
}

// Words up to the highest non-zero one (at least 1): the unsigned significant length.
unsigned SigWords(const NumBigInt *v) {
    unsigned n = Words(v);
    while (n > 1 && Get(v, n - 1) == 0) {
        --n;
    }
    return std::max(n, 1u);
}

// Sign-aware significant length: top words equal to the extension word do not count.
unsigned SigWordsSigned(const NumBigInt *v) {
    unsigned n = Words(v);
    uint64_t ext = Ext(v);
    while (n > 1 && Get(v, n - 1) == ext) {
        --n;
    }
    return std::max(n, 1u);
}

bool IsZero(const NumBigInt *v) {
    for (unsigned i = 0; i < Words(v); ++i) {
        if (Get(v, i) != 0) {
            return false;
        }
    }
    return true;
}

bool Fixed(uint32_t flags) {
    return (flags & NUM_BIG_FIXED) != 0;
}

// Values are a few words long: a plain loop beats the string instructions that the compiler would
// otherwise choose for the copy.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void
CopyWords(NumBigInt *v, const uint64_t *words, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        Put(v, i, words[i]);
    }
}

// Appends one word; callers check that the value is below the maximum length.
void Append(NumBigInt *v, uint64_t w) {
    Put(v, Words(v), w);
    v->length = (Words(v) + 1) * 8;
}

uint32_t ClampLength(uint32_t length) {
    uint32_t rounded = (std::min(length, NUM_BIG_MAX_BYTES) + 7) & ~7u;
    return std::max<uint32_t>(rounded, 8);
}

// After an addition or subtraction: `top` is the word of the exact result above the n result
// words. The result grows when its n words would read as another value than the exact one.
void GrowAfterAddSub(NumBigInt *out, unsigned n, uint64_t top) {
    if (Fixed(out->flags) || n == 0 || n >= kMaxWords) {
        return;
    }
    bool grow;
    if (out->flags & NUM_BIG_UNSIGNED) {
        // An unsigned result can only hold a non-negative carry; a negative exact result wraps.
        grow = top != 0 && !(top >> 63);
    } else {
        grow = top != ((Get(out, n - 1) >> 63) ? kAllOnes : 0);
    }
    if (grow) {
        Append(out, top);
    }
}

void AddOrSubtract(NumBigInt *out, const NumBigInt *a, const NumBigInt *b, bool subtract) {
    unsigned na = Words(a), nb = Words(b);
    uint32_t flags = a->flags | b->flags;
    if (na == 1 && nb == 1 && !(flags & NUM_BIG_UNSIGNED)) {
        int64_t x = static_cast<int64_t>(Get(a, 0)), y = static_cast<int64_t>(Get(b, 0)), r;
        bool overflow = subtract ? __builtin_sub_overflow(x, y, &r) : __builtin_add_overflow(x, y, &r);
        if (!overflow) {
            out->length = 8;
            out->flags = flags;
            Put(out, 0, static_cast<uint64_t>(r));
            return;
        }
    }
    unsigned n = std::max(na, nb);
    uint64_t ea = Ext(a), eb = Ext(b);
    unsigned carry = 0;
    // Word i of the operands is read before word i of out is written, so out may alias them.
    for (unsigned i = 0; i < n; ++i) {
        uint64_t x = i < na ? Get(a, i) : ea;
        uint64_t y = i < nb ? Get(b, i) : eb;
        uint64_t w;
        carry = subtract ? NUM_SubtractBorrow64(carry, x, y, &w) : NUM_AddCarry64(carry, x, y, &w);
        Put(out, i, w);
    }
    uint64_t top = subtract ? ea - eb - carry : ea + eb + carry;
    out->length = n * 8;
    out->flags = flags;
    GrowAfterAddSub(out, n, top);
}

// A positive result whose top bit would read as a sign gets a zero word (growth rule).
void GrowForSign(NumBigInt *v) {
    unsigned n = Words(v);
    if (!Fixed(v->flags) && !(v->flags & NUM_BIG_UNSIGNED) && n > 0 && n < kMaxWords &&
        (Get(v, n - 1) >> 63)) {
        Append(v, 0);
    }
}

void ShiftLeftBits(NumBigInt *v, unsigned n) {
    unsigned words = Words(v);
    if (words == 0) {
        return;
    }
    bool negative = IsNeg(v);
    uint64_t carry = 0;
    for (unsigned i = 0; i < words; ++i) {
        uint64_t w = Get(v, i);
        Put(v, i, (w << n) | carry);
        carry = w >> (64 - n);
    }
    if (Fixed(v->flags) || words >= kMaxWords) {
        return;
    }
    bool topReadsNegative = Get(v, words - 1) >> 63;
    uint64_t carryMask = (uint64_t{1} << n) - 1;
    if (negative) {
        if (!(carry == carryMask && topReadsNegative)) {
            Append(v, carry | ~carryMask);
        }
    } else if (!(carry == 0 && (!topReadsNegative || (v->flags & NUM_BIG_UNSIGNED)))) {
        Append(v, carry);
    }
}

void ShiftRightBits(NumBigInt *v, unsigned n) {
    unsigned words = Words(v);
    if (words == 0) {
        return;
    }
    uint64_t fill = IsNeg(v) ? kAllOnes << (64 - n) : 0;
    for (unsigned i = words; i-- > 0;) {
        uint64_t w = Get(v, i);
        Put(v, i, (w >> n) | fill);
        fill = w << (64 - n);
    }
}

// Knuth's long division on the unsigned words u[0..m) / v[0..n) with n >= 2, v[n-1] != 0 and
// m >= n. Writes m - n + 1 quotient words and n remainder words.
void DivideWords(const uint64_t *u, unsigned m, const uint64_t *v, unsigned n, uint64_t *q, uint64_t *r) {
    unsigned s = NUM_LeadingZeros64(v[n - 1]);
    uint64_t vn[kMaxWords];
    uint64_t un[kMaxWords + 1];
    for (unsigned i = n; i-- > 0;) {
        vn[i] = NUM_FunnelShiftLeft64(i > 0 ? v[i - 1] : 0, v[i], s);
    }
    un[m] = NUM_FunnelShiftLeft64(u[m - 1], 0, s);
    for (unsigned i = m; i-- > 0;) {
        un[i] = NUM_FunnelShiftLeft64(i > 0 ? u[i - 1] : 0, u[i], s);
    }
    const u128 base = static_cast<u128>(1) << 64;
    for (unsigned j = m - n + 1; j-- > 0;) {
        u128 top = (static_cast<u128>(un[j + n]) << 64) | un[j + n - 1];
        u128 qhat = top / vn[n - 1];
        u128 rhat = top % vn[n - 1];
        while (qhat >= base || qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= base) {
                break;
            }
        }
        // Multiply and subtract qhat * vn from the window un[j .. j+n].
        uint64_t mulCarry = 0;
        unsigned borrow = 0;
        for (unsigned i = 0; i < n; ++i) {
            u128 p = qhat * vn[i] + mulCarry;
            mulCarry = static_cast<uint64_t>(p >> 64);
            borrow = NUM_SubtractBorrow64(borrow, un[i + j], static_cast<uint64_t>(p), &un[i + j]);
        }
        borrow = NUM_SubtractBorrow64(borrow, un[j + n], mulCarry, &un[j + n]);
        uint64_t qword = static_cast<uint64_t>(qhat);
        if (borrow) {
            // The estimate was one too large: add the divisor back.
            --qword;
            unsigned carry = 0;
            for (unsigned i = 0; i < n; ++i) {
                carry = NUM_AddCarry64(carry, un[i + j], vn[i], &un[i + j]);
            }
            un[j + n] += carry;
        }
        q[j] = qword;
    }
    for (unsigned i = 0; i < n; ++i) {
        r[i] = NUM_FunnelShiftRight64(un[i], un[i + 1], s);
    }
}

int FormatUDec64(char *buffer, uint64_t value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; ++i) {
        buffer[i] = digits[count - 1 - i];
    }
    return count;
}

// Digits of a word in base 2^bitsPerDigit; without leading zeros unless width is given.
int FormatWordDigits(char *buffer, uint64_t value, unsigned bitsPerDigit, int width) {
    static const char kDigits[] = "0123456789ABCDEF";
    int count = width;
    if (count == 0) {
        count = 1;
        while (count * bitsPerDigit < 64 && (value >> (count * bitsPerDigit)) != 0) {
            ++count;
        }
    }
    uint64_t mask = (uint64_t{1} << bitsPerDigit) - 1;
    for (int i = 0; i < count; ++i) {
        buffer[count - 1 - i] = kDigits[(value >> (i * bitsPerDigit)) & mask];
    }
    return count;
}

// The top significant word without leading zeros, then every lower word in full.
int FormatWordsInBase(const NumBigInt *v, char *buffer, unsigned bitsPerDigit) {
    unsigned top = SigWords(v) - 1;
    int length = FormatWordDigits(buffer, GetExt(v, top), bitsPerDigit, 0);
    for (unsigned i = top; i-- > 0;) {
        length +=
            FormatWordDigits(buffer + length, Get(v, i), bitsPerDigit, static_cast<int>(64 / bitsPerDigit));
    }
    return length;
}

} // namespace

uint8_t &NUM_NarrowMode() {
    return g_state.narrowMode;
}

void NUM_BigResetState() {
    g_state = BigState{};
}

uint64_t NUM_BigWord(const NumBigInt *value, unsigned i) {
    return GetExt(value, i);
}

void NUM_BigSetWord(NumBigInt *value, unsigned i, uint64_t word) {
    if (i < kMaxWords) {
        Put(value, i, word);
    }
}

bool NUM_BigIsNegative(const NumBigInt *value) {
    return IsNeg(value);
}

void NUM_BigFromUnsigned64(NumBigInt *record, uint64_t value) {
    record->length = 8;
    record->flags = g_state.narrowMode ? NUM_BIG_FIXED : 0;
    Put(record, 0, value);
}

void NUM_BigFromSigned64(NumBigInt *record, int64_t value) {
    NUM_BigFromUnsigned64(record, static_cast<uint64_t>(value));
    if (!g_state.narrowMode && value < 0) {
        Put(record, 1, 0);
        record->length = 16;
    }
}

void NUM_BigCopy(NumBigInt *destination, const NumBigInt *source) {
    if (destination == source) {
        return;
    }
    destination->length = source->length;
    destination->flags = source->flags;
    std::memcpy(destination->bytes, source->bytes, Words(source) * 8);
}

void NUM_BigExtend(NumBigInt *record, uint32_t newLength) {
    newLength = ClampLength(newLength);
    uint64_t ext = Ext(record);
    for (unsigned i = Words(record); i < newLength / 8; ++i) {
        Put(record, i, ext);
    }
    record->length = newLength;
}

void NUM_BigExtendCopy(const NumBigInt *source, NumBigInt *destination, uint32_t newLength) {
    NUM_BigCopy(destination, source);
    NUM_BigExtend(destination, newLength);
}

void NUM_BigFromBytes(NumBigInt *record, const uint8_t *bytes, uint32_t count, bool zeroExtend, bool reverse,
                      bool swap16) {
    count = std::min(count, NUM_BIG_MAX_BYTES);
    for (uint32_t i = 0; i < count; ++i) {
        record->bytes[i] = reverse ? bytes[count - 1 - i] : bytes[i];
    }
    bool zeroPad = zeroExtend || count == 0 || static_cast<int8_t>(record->bytes[count - 1]) >= 0;
    uint32_t padded = std::max<uint32_t>((count + 7) & ~7u, 8);
    std::memset(record->bytes + count, zeroPad ? 0x00 : 0xFF, padded - count);
    record->length = padded;
    record->flags = NUM_BIG_FIXED | (zeroExtend ? NUM_BIG_UNSIGNED : 0);
    if (swap16) {
        for (uint32_t i = 0; i < padded; i += 2) {
            std::swap(record->bytes[i], record->bytes[i + 1]);
        }
    }
}

void NUM_BigToBytes(const NumBigInt *record, uint8_t *destination, uint32_t count, bool reverse,
                    bool swap16) {
    uint32_t length = Words(record) * 8;
    uint8_t extByte = IsNeg(record) ? 0xFF : 0x00;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t j = reverse ? count - 1 - i : i;
        destination[i] = j < length ? record->bytes[swap16 ? j ^ 1 : j] : extByte;
    }
}

bool NUM_BigFitsUnsigned64(const NumBigInt *record) {
    if (IsNeg(record)) {
        return false;
    }
    for (unsigned i = 1; i < Words(record); ++i) {
        if (Get(record, i) != 0) {
            return false;
        }
    }
    return true;
}

bool NUM_BigFitsSigned64(const NumBigInt *record) {
    unsigned n = Words(record);
    if (!IsNeg(record)) {
        return NUM_BigFitsUnsigned64(record) && !(GetExt(record, 0) >> 63);
    }
    // Negative: at least -2^63 means every upper word is all ones and bit 63 of the lowest is set.
    for (unsigned i = 1; i < n; ++i) {
        if (Get(record, i) != kAllOnes) {
            return false;
        }
    }
    return (Get(record, 0) >> 63) != 0;
}

void NUM_BigAdd(NumBigInt *out, const NumBigInt *a, const NumBigInt *b) {
    AddOrSubtract(out, a, b, false);
}

void NUM_BigSubtract(NumBigInt *out, const NumBigInt *a, const NumBigInt *b) {
    AddOrSubtract(out, a, b, true);
}

void NUM_BigNegate(NumBigInt *out, const NumBigInt *a) {
    unsigned n = Words(a);
    bool aNegative = IsNeg(a);
    uint32_t flags = a->flags;
    unsigned borrow = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint64_t w;
        borrow = NUM_SubtractBorrow64(borrow, 0, Get(a, i), &w);
        Put(out, i, w);
    }
    out->length = n * 8;
    out->flags = flags;
    // Only the most negative value of its length stays negative; its magnitude needs one more word.
    if (!Fixed(flags) && aNegative && n > 0 && n < kMaxWords && (Get(out, n - 1) >> 63)) {
        Append(out, 0);
    }
}

void NUM_BigMultiplyUnsigned(NumBigInt *out, const NumBigInt *a, const NumBigInt *b) {
    unsigned sa = SigWords(a), sb = SigWords(b);
    uint32_t flags = a->flags | b->flags;
    unsigned n = std::max(Words(a), Words(b));
    if (!Fixed(flags) && sa + sb - 1 > n) {
        n = std::min(sa + sb - 1, kMaxWords);
    }
    uint64_t product[2 * kMaxWords];
    for (unsigned i = 0; i < std::max(sa + sb, n + 1); ++i) {
        product[i] = 0;
    }
    for (unsigned i = 0; i < sa; ++i) {
        uint64_t ai = GetExt(a, i);
        if (ai == 0) {
            continue;
        }
        uint64_t carry = 0;
        for (unsigned j = 0; j < sb; ++j) {
            u128 p = static_cast<u128>(ai) * GetExt(b, j) + product[i + j] + carry;
            product[i + j] = static_cast<uint64_t>(p);
            carry = static_cast<uint64_t>(p >> 64);
        }
        product[i + sb] = carry;
    }
    out->length = n * 8;
    out->flags = flags;
    CopyWords(out, product, n);
    if (Fixed(flags) || n == 0 || n >= kMaxWords) {
        return;
    }
    uint64_t carryWord = n < sa + sb ? product[n] : 0;
    if (carryWord != 0) {
        Append(out, carryWord);
    }
    GrowForSign(out);
}

void NUM_BigMultiply(NumBigInt *out, const NumBigInt *a, const NumBigInt *b) {
    bool aNegative = IsNeg(a), bNegative = IsNeg(b);
    NumBigInt magA, magB;
    if (aNegative) {
        NUM_BigNegate(&magA, a);
        a = &magA;
    }
    if (bNegative) {
        NUM_BigNegate(&magB, b);
        b = &magB;
    }
    NUM_BigMultiplyUnsigned(out, a, b);
    if (aNegative != bNegative) {
        NUM_BigNegate(out, out);
    }
}

void NUM_BigMultiplyScalar(NumBigInt *record, uint64_t factor) {
    bool negative = IsNeg(record);
    if (negative) {
        NUM_BigNegate(record, record);
    }
    unsigned n = Words(record);
    unsigned significant = SigWords(record);
    uint64_t carry = 0;
    for (unsigned i = 0; i < significant && i < n; ++i) {
        u128 p = static_cast<u128>(Get(record, i)) * factor + carry;
        Put(record, i, static_cast<uint64_t>(p));
        carry = static_cast<uint64_t>(p >> 64);
    }
    if (carry != 0) {
        if (significant < n) {
            Put(record, significant, carry);
        } else if (!Fixed(record->flags) && n < kMaxWords) {
            Append(record, carry);
        }
    }
    GrowForSign(record);
    if (negative) {
        NUM_BigNegate(record, record);
    }
}

void NUM_BigAddScalar(NumBigInt *record, uint64_t addend) {
    unsigned n = Words(record);
    if (n == 0) {
        return;
    }
    bool negative = IsNeg(record);
    uint64_t w;
    unsigned carry = NUM_AddCarry64(0, Get(record, 0), addend, &w);
    Put(record, 0, w);
    for (unsigned i = 1; carry && i < n; ++i) {
        carry = NUM_AddCarry64(carry, Get(record, i), 0, &w);
        Put(record, i, w);
    }
    // A carry out of a negative value only means the sum crossed zero; nothing is lost.
    if (carry && !negative && !Fixed(record->flags) && n < kMaxWords) {
        Append(record, 1);
    }
}

void NUM_BigDivModUnsigned(NumBigInt *quotient, const NumBigInt *a, const NumBigInt *b,
                           NumBigInt *remainder) {
    unsigned na = Words(a), nb = Words(b);
    unsigned n = std::max(na, nb);
    uint32_t flags = a->flags | b->flags;
    unsigned sa = SigWords(a), sb = SigWords(b);
    uint64_t u[kMaxWords], v[kMaxWords], q[kMaxWords], r[kMaxWords];
    for (unsigned i = 0; i < n; ++i) {
        q[i] = r[i] = 0;
    }
    for (unsigned i = 0; i < sa; ++i) {
        u[i] = GetExt(a, i);
    }
    for (unsigned i = 0; i < sb; ++i) {
        v[i] = GetExt(b, i);
    }
    bool zero = IsZero(a) || IsZero(b) || na == 0 || nb == 0;
    if (!zero) {
        bool less = sa < sb;
        if (sa == sb) {
            unsigned i = sa;
            while (i-- > 0 && u[i] == v[i]) {
            }
            less = i < sa && u[i] < v[i];
        }
        if (less) {
            std::copy(u, u + sa, r);
        } else if (sb == 1) {
            uint64_t rem = 0;
            for (unsigned i = sa; i-- > 0;) {
                q[i] = NUM_Divide128By64(u[i], rem, v[0], &rem);
            }
            r[0] = rem;
        } else {
            DivideWords(u, sa, v, sb, q, r);
        }
    }
    quotient->length = n * 8;
    quotient->flags = flags;
    CopyWords(quotient, q, n);
    if (remainder) {
        remainder->length = n * 8;
        remainder->flags = flags;
        CopyWords(remainder, r, n);
    }
}

void NUM_BigDivide(NumBigInt *out, const NumBigInt *a, const NumBigInt *b) {
    bool aNegative = IsNeg(a), bNegative = IsNeg(b);
    NumBigInt magA, magB;
    if (aNegative) {
        NUM_BigNegate(&magA, a);
        a = &magA;
    }
    if (bNegative) {
        NUM_BigNegate(&magB, b);
        b = &magB;
    }
    NUM_BigDivModUnsigned(out, a, b, nullptr);
    if (aNegative != bNegative) {
        NUM_BigNegate(out, out);
    }
}

void NUM_BigModulo(NumBigInt *out, const NumBigInt *a, const NumBigInt *b) {
    bool aNegative = IsNeg(a), bNegative = IsNeg(b);
    NumBigInt magA, magB, quotient;
    if (aNegative) {
        NUM_BigNegate(&magA, a);
        a = &magA;
    }
    if (bNegative) {
        NUM_BigNegate(&magB, b);
        b = &magB;
    }
    NUM_BigDivModUnsigned(&quotient, a, b, out);
    if (aNegative) {
        NUM_BigNegate(out, out);
    }
}

namespace {

enum class LogicOp { And, Or, Xor };

void Logic(NumBigInt *out, const NumBigInt *a, const NumBigInt *b, LogicOp op) {
    unsigned n = std::max(Words(a), Words(b));
    uint32_t flags = a->flags | b->flags;
    unsigned na = Words(a), nb = Words(b);
    uint64_t ea = Ext(a), eb = Ext(b);
    for (unsigned i = 0; i < n; ++i) {
        uint64_t x = i < na ? Get(a, i) : ea, y = i < nb ? Get(b, i) : eb;
        Put(out, i, op == LogicOp::And ? (x & y) : op == LogicOp::Or ? (x | y) : (x ^ y));
    }
    out->length = n * 8;
    out->flags = flags;
}

} // namespace

void NUM_BigAnd(NumBigInt *out, const NumBigInt *a, const NumBigInt *b) {
    Logic(out, a, b, LogicOp::And);
}

void NUM_BigOr(NumBigInt *out, const NumBigInt *a, const NumBigInt *b) {
    Logic(out, a, b, LogicOp::Or);
}

void NUM_BigXor(NumBigInt *out, const NumBigInt *a, const NumBigInt *b) {
    Logic(out, a, b, LogicOp::Xor);
}

void NUM_BigNot(NumBigInt *out, const NumBigInt *a) {
    unsigned n = Words(a);
    for (unsigned i = 0; i < n; ++i) {
        Put(out, i, ~Get(a, i));
    }
    out->length = n * 8;
    out->flags = a->flags;
}

void NUM_BigShiftLeft(NumBigInt *out, const NumBigInt *a, unsigned bits) {
    NumBigInt source;
    NUM_BigCopy(&source, a);
    NUM_BigCopy(out, &source);
    unsigned words = Words(&source);
    if (bits == 0 || words == 0) {
        return;
    }
    if (bits >= 64) {
        unsigned shiftWords = bits / 64;
        unsigned length = words;
        if (!Fixed(source.flags)) {
            unsigned wanted =
                std::min<unsigned>(std::min(shiftWords, kMaxWords) + SigWordsSigned(&source), kMaxWords);
            length = std::max(length, wanted);
        }
        for (unsigned i = 0; i < length; ++i) {
            Put(out, i, i >= shiftWords ? GetExt(&source, i - shiftWords) : 0);
        }
        out->length = length * 8;
        if (!Fixed(source.flags) && length < kMaxWords && IsNeg(out) != IsNeg(&source)) {
            Append(out, Ext(&source));
        }
        bits %= 64;
        if (bits == 0) {
            return;
        }
    }
    ShiftLeftBits(out, bits);
}

void NUM_BigShiftRight(NumBigInt *out, const NumBigInt *a, unsigned bits) {
    NumBigInt source;
    NUM_BigCopy(&source, a);
    NUM_BigCopy(out, &source);
    unsigned words = Words(&source);
    if (bits == 0 || words == 0) {
        return;
    }
    unsigned shiftWords = bits / 64;
    if (shiftWords > 0) {
        for (unsigned i = 0; i < words; ++i) {
            Put(out, i, shiftWords < words - i ? Get(&source, i + shiftWords) : 0);
        }
    }
    if (bits % 64) {
        ShiftRightBits(out, bits % 64);
    }
}

bool NUM_BigEqual(const NumBigInt *a, const NumBigInt *b) {
    if (a->length == b->length && a->flags == b->flags) {
        for (unsigned i = 0; i < Words(a); ++i) {
            if (Get(a, i) != Get(b, i)) {
                return false;
            }
        }
        return true;
    }
    if ((a->length == 0 && a->flags == 0) || (b->length == 0 && b->flags == 0)) {
        return false;
    }
    if (((a->flags ^ b->flags) & NUM_BIG_UNSIGNED) && IsNeg(a) != IsNeg(b)) {
        return false;
    }
    unsigned n = std::max(Words(a), Words(b));
    for (unsigned i = 0; i < n; ++i) {
        if (GetExt(a, i) != GetExt(b, i)) {
            return false;
        }
    }
    return true;
}

bool NUM_BigLess(const NumBigInt *a, const NumBigInt *b) {
    unsigned n = std::max(Words(a), Words(b));
    if (n == 0) {
        return false;
    }
    if ((a->flags ^ b->flags) & NUM_BIG_UNSIGNED) {
        bool aNegative = IsNeg(a), bNegative = IsNeg(b);
        if (aNegative != bNegative) {
            return aNegative;
        }
    } else if (!(a->flags & NUM_BIG_UNSIGNED)) {
        auto x = static_cast<int64_t>(GetExt(a, n - 1)), y = static_cast<int64_t>(GetExt(b, n - 1));
        if (x != y) {
            return x < y;
        }
    }
    // Equal top words (or both non-negative): the rest compares unsigned.
    return NUM_BigLessUnsigned(a, b);
}

bool NUM_BigLessUnsigned(const NumBigInt *a, const NumBigInt *b) {
    unsigned n = std::max(Words(a), Words(b));
    for (unsigned i = n; i-- > 0;) {
        uint64_t x = GetExt(a, i), y = GetExt(b, i);
        if (x != y) {
            return x < y;
        }
    }
    return false;
}

bool NUM_BigLessEqualUnsigned(const NumBigInt *a, const NumBigInt *b) {
    return !NUM_BigLessUnsigned(b, a);
}

bool NUM_BigGreaterUnsigned(const NumBigInt *a, const NumBigInt *b) {
    return NUM_BigLessUnsigned(b, a);
}

bool NUM_BigGreaterEqualUnsigned(const NumBigInt *a, const NumBigInt *b) {
    return !NUM_BigLessUnsigned(a, b);
}

int NUM_BigToDecimalText(const NumBigInt *record, char *buffer, bool decimalMarker) {
    unsigned n = SigWords(record);
    uint64_t work[kMaxWords];
    for (unsigned i = 0; i < n; ++i) {
        work[i] = GetExt(record, i);
    }
    // 19-digit groups are collected right to left until one word below 10^19 remains.
    char groups[NUM_BIG_DECIMAL_TEXT_SIZE];
    int groupStart = sizeof groups;
    while (n > 1 || work[0] >= kTenPow19) {
        uint64_t rem = 0;
        for (unsigned i = n; i-- > 0;) {
            work[i] = NUM_Divide128By64(work[i], rem, kTenPow19, &rem);
        }
        while (n > 1 && work[n - 1] == 0) {
            --n;
        }
        for (int d = 0; d < 19; ++d) {
            groups[--groupStart] = static_cast<char>('0' + rem % 10);
            rem /= 10;
        }
    }
    int length = FormatUDec64(buffer, work[0]);
    int groupLength = static_cast<int>(sizeof groups) - groupStart;
    std::memcpy(buffer + length, groups + groupStart, groupLength);
    length += groupLength;
    if (decimalMarker) {
        buffer[length++] = '.';
    }
    return length;
}

int NUM_BigToSignedDecimalText(const NumBigInt *record, char *buffer, bool decimalMarker) {
    if (!IsNeg(record)) {
        return NUM_BigToDecimalText(record, buffer, decimalMarker);
    }
    NumBigInt magnitude;
    NUM_BigNegate(&magnitude, record);
    buffer[0] = '-';
    return 1 + NUM_BigToDecimalText(&magnitude, buffer + 1, decimalMarker);
}

int NUM_BigToBinaryText(const NumBigInt *record, char *buffer, bool prefix) {
    int length = 0;
    if (prefix) {
        buffer[length++] = '0';
        buffer[length++] = 'y';
    }
    return length + FormatWordsInBase(record, buffer + length, 1);
}

int NUM_BigToHexText(const NumBigInt *record, char *buffer, bool zeroBeforeLetter, bool prefix) {
    int length = 0;
    if (prefix) {
        buffer[length++] = '0';
        buffer[length++] = 'x';
    }
    int digits = FormatWordsInBase(record, buffer + length, 4);
    if (!prefix && zeroBeforeLetter && buffer[0] >= 'A') {
        std::memmove(buffer + 1, buffer, digits);
        buffer[0] = '0';
        ++length;
    }
    return length + digits;
}

int NUM_BigToSignedHexText(const NumBigInt *record, char *buffer, bool zeroBeforeLetter, bool prefix) {
    if (!IsNeg(record)) {
        return NUM_BigToHexText(record, buffer, zeroBeforeLetter, prefix);
    }
    NumBigInt magnitude;
    NUM_BigNegate(&magnitude, record);
    buffer[0] = '-';
    return 1 + NUM_BigToHexText(&magnitude, buffer + 1, zeroBeforeLetter, prefix);
}

int NUM_BigToOctalText(const NumBigInt *record, char *buffer) {
    unsigned n = Words(record);
    unsigned totalBits = n * 64;
    char digits[NUM_BIG_OCTAL_TEXT_SIZE];
    int count = 0;
    for (unsigned bit = 0; bit < totalBits; bit += 3) {
        unsigned word = bit / 64, offset = bit % 64;
        uint64_t value =
            NUM_FunnelShiftRight64(Get(record, word), word + 1 < n ? Get(record, word + 1) : 0, offset);
        digits[count++] = static_cast<char>('0' + (value & 7));
    }
    while (count > 1 && digits[count - 1] == '0') {
        --count;
    }
    if (count == 0) {
        digits[count++] = '0';
    }
    for (int i = 0; i < count; ++i) {
        buffer[i] = digits[count - 1 - i];
    }
    return count;
}

void NUM_BigZeroExtendCopy(const NumBigInt *source, NumBigInt *destination, uint32_t length) {
    NUM_BigCopy(destination, source);
    length = ClampLength(length);
    for (unsigned i = Words(destination); i < length / 8; ++i) {
        Put(destination, i, 0);
    }
    destination->length = length;
}

void NUM_BigMakeUnsignedWidth(NumBigInt *record, uint32_t length) {
    NUM_BigExtend(record, length);
    record->flags = NUM_BIG_FIXED | NUM_BIG_UNSIGNED;
}

QVX_REGISTER_RESET(NUM_BigResetState, QVX_RESET_BOTTOM)
