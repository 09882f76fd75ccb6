#include "host/file/block.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<std::uint8_t, 256> MakeTable(bool upperAfterLower) {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<std::uint8_t>(i);
    const char signs[] = "[\\]^_`{|}~\x7f";
    for (int i = 0; i < 11; ++i)
        t[static_cast<std::uint8_t>(signs[i])] = static_cast<std::uint8_t>(64 + i);
    t['@'] = 75;
    for (int k = 0; k < 26; ++k) {
        t['a' + k] = static_cast<std::uint8_t>(76 + 2 * k);
        t['A' + k] = static_cast<std::uint8_t>(76 + 2 * k + (upperAfterLower ? 1 : 0));
    }
    return t;
}

constexpr auto kFold = MakeTable(false);
constexpr auto kTieBreak = MakeTable(true);

constexpr std::uint64_t kOnes64 = 0x0101010101010101ull;
constexpr std::uint64_t kHighs64 = 0x8080808080808080ull;
constexpr std::uint32_t kOnes32 = 0x01010101u;
constexpr std::uint32_t kHighs32 = 0x80808080u;

// Nonzero exactly when one of the bytes of word is zero.
inline std::uint32_t HasZero32(std::uint32_t w) {
    return (w - kOnes32) & ~w & kHighs32;
}

inline bool Aligned(const void *p, std::size_t a) {
    return (reinterpret_cast<std::uintptr_t>(p) & (a - 1)) == 0;
}

inline int FoldCaseAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

} // namespace

const std::uint8_t BLOCK_FoldTable[256] = {
#define X(i) kFold[i]
#define X8(i) X(i), X(i + 1), X(i + 2), X(i + 3), X(i + 4), X(i + 5), X(i + 6), X(i + 7)
#define X64(i) X8(i), X8(i + 8), X8(i + 16), X8(i + 24), X8(i + 32), X8(i + 40), X8(i + 48), X8(i + 56)
    X64(0), X64(64), X64(128), X64(192)
#undef X
};
const std::uint8_t BLOCK_TieBreakTable[256] = {
#define X(i) kTieBreak[i]
    X64(0), X64(64), X64(128), X64(192)
#undef X
#undef X8
#undef X64
};

std::size_t BLOCK_MemCmp(const void *a, const void *b, std::size_t n) {
    const auto *pa = static_cast<const std::uint8_t *>(a);
    const auto *pb = static_cast<const std::uint8_t *>(b);
    std::size_t i = 0;
    while (i < n && !Aligned(pa + i, 8)) {
        if (pa[i] != pb[i])
            return n - i;
        ++i;
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, pa + i, 8);
        std::memcpy(&wb, pb + i, 8);
        if (wa != wb)
            break;
    }
    for (; i < n; ++i)
        if (pa[i] != pb[i])
            return n - i;
    return 0;
}

int BLOCK_StrNCmpTable(const char *a, const char *b, const std::uint8_t *table, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<std::uint8_t>(a[i]);
        const auto cb = static_cast<std::uint8_t>(b[i]);
        if (table[ca] != table[cb])
            return table[ca] - table[cb];
        if (ca == 0 || cb == 0)
            return 0;
    }
    return 0;
}

int BLOCK_StrCmpTable(const char *a, const char *b, const std::uint8_t *table) {
    return BLOCK_StrNCmpTable(a, b, table, SIZE_MAX);
}

int BLOCK_StrCmpNoCase(const char *a, const char *b) {
    const int folded = BLOCK_StrCmpTable(a, b, BLOCK_FoldTable);
    if (folded != 0)
        return folded;
    for (std::size_t j = 0;; ++j) {
        const auto ca = static_cast<std::uint8_t>(a[j]);
        const auto cb = static_cast<std::uint8_t>(b[j]);
        if (ca != cb)
            return BLOCK_TieBreakTable[ca] - BLOCK_TieBreakTable[cb];
        if (ca == 0)
            return 0;
    }
}

// The copies go byte by byte: a source may end at its terminator well before n, and reading the
// rest of an aligned word would touch bytes the copy is not allowed to read.
std::size_t BLOCK_StrCpy(char *destination, const char *source, std::size_t n) {
    return BLOCK_CopyUntil(destination, source, n, '\0');
}

std::size_t BLOCK_CopyUntil(char *destination, const char *source, std::size_t n, char stop) {
    std::size_t i = 0;
    while (i < n && source[i] != stop) {
        destination[i] = source[i];
        ++i;
    }
    return i;
}

std::size_t BLOCK_CopyLine(char *destination, const char *source, std::size_t n) {
    std::size_t i = 0;
    while (i < n && source[i] != '\r' && source[i] != '\n') {
        destination[i] = source[i];
        ++i;
    }
    return i;
}

std::size_t BLOCK_CopyTextFit(const char *text, char *destination, std::size_t capacity) {
    const std::size_t length = std::strlen(text);
    if (length > capacity)
        return 0;
    std::memcpy(destination, text, length);
    if (length < capacity)
        destination[length] = '\0';
    return length;
}

void BLOCK_ReverseCopy(void *destination, const void *source, std::size_t n) {
    auto *d = static_cast<std::uint8_t *>(destination);
    const auto *s = static_cast<const std::uint8_t *>(source);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = s[n - 1 - i];
}

void BLOCK_ReverseInPlace(void *buffer, std::size_t n) {
    auto *b = static_cast<std::uint8_t *>(buffer);
    for (std::size_t i = 0, j = n; i + 1 < j; ++i, --j) {
        const std::uint8_t t = b[i];
        b[i] = b[j - 1];
        b[j - 1] = t;
    }
}

void BLOCK_Fill16(void *block, std::uint16_t value, std::size_t n) {
    auto *p = static_cast<std::uint8_t *>(block);
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(p + 2 * i, &value, 2);
}

void BLOCK_Fill32(void *block, std::uint32_t value, std::size_t n) {
    auto *p = static_cast<std::uint8_t *>(block);
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(p + 4 * i, &value, 4);
}

void BLOCK_Fill32Alt(void *block, std::uint32_t value, std::size_t n) {
    BLOCK_Fill32(block, value, n);
}

void BLOCK_Fill64(void *block, std::uint64_t value, std::size_t n) {
    auto *p = static_cast<std::uint8_t *>(block);
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(p + 8 * i, &value, 8);
}

std::ptrdiff_t BLOCK_MemChr(const void *block, int byte, std::size_t n) {
    const auto *p = static_cast<const std::uint8_t *>(block);
    const auto c = static_cast<std::uint8_t>(byte);
    std::size_t i = 0;
    while (i < n && !Aligned(p + i, 4)) {
        if (p[i] == c)
            return static_cast<std::ptrdiff_t>(i);
        ++i;
    }
    const std::uint32_t pattern = c * kOnes32;
    for (; i + 4 <= n; i += 4) {
        std::uint32_t w;
        std::memcpy(&w, p + i, 4);
        if (HasZero32(w ^ pattern))
            break;
    }
    for (; i < n; ++i)
        if (p[i] == c)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::ptrdiff_t BLOCK_MemRChr(const void *block, int byte, std::size_t n) {
    const auto *p = static_cast<const std::uint8_t *>(block);
    const auto c = static_cast<std::uint8_t>(byte);
    std::size_t i = n;
    while (i > 0 && !Aligned(p + i, 8)) {
        if (p[--i] == c)
            return static_cast<std::ptrdiff_t>(i);
    }
    const std::uint64_t pattern = c * kOnes64;
    for (; i >= 8; i -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i - 8, 8);
        const std::uint64_t x = w ^ pattern;
        if ((x - kOnes64) & ~x & kHighs64)
            break;
    }
    while (i > 0)
        if (p[--i] == c)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::size_t BLOCK_StrLen(const char *text) {
    return std::strlen(text);
}

int BLOCK_CountOccurrences(const char *text, const char *pattern, std::size_t n, bool caseSensitive) {
    const std::size_t textLength = std::strlen(text);
    const std::size_t patternLength = std::strlen(pattern);
    if (n == 0 || textLength < patternLength)
        return 0;
    const std::size_t m = n < patternLength ? n : patternLength;
    if (m == 0)
        return 0;
    int count = 0;
    std::size_t i = 0;
    while (i + m <= textLength) {
        std::size_t k = 0;
        while (k < m && (caseSensitive ? text[i + k] == pattern[k]
                                       : FoldCaseAscii(text[i + k]) == FoldCaseAscii(pattern[k])))
            ++k;
        if (k == m) {
            ++count;
            i += m;
        } else {
            ++i;
        }
    }
    return count;
}
