#include "script/search.h"

#include <cstring>

#include "host/memory.h"
#include "host/zrtl/resetreg.h"

namespace {

struct SearchState {
    std::int32_t *table = nullptr;
    int tableSize = 0;
    char *upper = nullptr; // the pattern upper-cased, case-insensitive mode only
    char *lower = nullptr;
    int length = 0;
};
SearchState g_search;

unsigned char Upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}
unsigned char Lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// A byte beyond a table smaller than the byte range has no entry of its own: it cannot occur in
// the pattern's table part, so the whole pattern length is the safe shift.
std::int32_t Skip(unsigned char c) {
    return c < g_search.tableSize ? g_search.table[c] : g_search.length;
}

void SetEntry(unsigned char c, std::int32_t value) {
    if (c < g_search.tableSize)
        g_search.table[c] = value;
}

} // namespace

int KEL_SearchPrepare(const char *pattern, int length, int tableSize, bool caseSensitive) {
    KEL_SearchRelease();
    if (length < 0)
        length = 0;
    if (tableSize < 1)
        tableSize = 1;
    g_search.table = static_cast<std::int32_t *>(HOST_Malloc(sizeof(std::int32_t) * tableSize));
    if (!caseSensitive && length > 0) {
        g_search.upper = static_cast<char *>(HOST_Malloc(static_cast<std::size_t>(length)));
        g_search.lower = static_cast<char *>(HOST_Malloc(static_cast<std::size_t>(length)));
    }
    if (!g_search.table || (!caseSensitive && length > 0 && (!g_search.upper || !g_search.lower))) {
        KEL_SearchRelease();
        HOST_ReportOutOfMemory();
        return 0;
    }
    g_search.tableSize = tableSize;
    g_search.length = length;
    for (int i = 0; i < tableSize; ++i)
        g_search.table[i] = length;
    const auto *p = reinterpret_cast<const unsigned char *>(pattern);
    for (int i = 0; i < length; ++i) {
        if (!caseSensitive) {
            g_search.upper[i] = static_cast<char>(Upper(p[i]));
            g_search.lower[i] = static_cast<char>(Lower(p[i]));
        }
        if (i == length - 1)
            break;
        const std::int32_t shift = length - 1 - i;
        if (caseSensitive) {
            SetEntry(p[i], shift);
        } else {
            SetEntry(Upper(p[i]), shift);
            SetEntry(Lower(p[i]), shift);
        }
    }
    return 1;
}

int KEL_SearchRun(const char *pattern, int length, const char *text, int textLength, int tableSize,
                  bool caseSensitive) {
    (void)tableSize;
    // An empty pattern has no shift to move by; a state prepared for another length would read
    // past the copies.
    if (!g_search.table || length <= 0 || length != g_search.length || textLength < length)
        return -1;
    if (!caseSensitive && !g_search.upper)
        return -1;
    const auto *t = reinterpret_cast<const unsigned char *>(text);
    const auto *p = reinterpret_cast<const unsigned char *>(pattern);
    const auto *up = reinterpret_cast<const unsigned char *>(g_search.upper);
    const auto *low = reinterpret_cast<const unsigned char *>(g_search.lower);
    for (int pos = 0; pos <= textLength - length;) {
        int j = length - 1;
        if (caseSensitive) {
            while (j >= 0 && t[pos + j] == p[j])
                --j;
        } else {
            while (j >= 0 && (t[pos + j] == up[j] || t[pos + j] == low[j]))
                --j;
        }
        if (j < 0)
            return pos;
        pos += Skip(t[pos + length - 1]);
    }
    return -1;
}

int KEL_SearchOnce(const char *pattern, int length, const char *text, int textLength, int tableSize,
                   bool caseSensitive) {
    if (!KEL_SearchPrepare(pattern, length, tableSize, caseSensitive))
        return -1;
    const int result = KEL_SearchRun(pattern, length, text, textLength, tableSize, caseSensitive);
    KEL_SearchRelease();
    return result;
}

void KEL_SearchRelease() {
    HOST_Free(g_search.table);
    HOST_Free(g_search.upper);
    HOST_Free(g_search.lower);
    g_search = SearchState{};
}

namespace {
inline void Mix(std::uint32_t &a, std::uint32_t &b, std::uint32_t &c) {
    a -= b;
    a -= c;
    a ^= (c >> 13);
    b -= c;
    b -= a;
    b ^= (a << 8);
    c -= a;
    c -= b;
    c ^= (b >> 13);
    a -= b;
    a -= c;
    a ^= (c >> 12);
    b -= c;
    b -= a;
    b ^= (a << 16);
    c -= a;
    c -= b;
    c ^= (b >> 5);
    a -= b;
    a -= c;
    a ^= (c >> 3);
    b -= c;
    b -= a;
    b ^= (a << 10);
    c -= a;
    c -= b;
    c ^= (b >> 15);
}

inline std::uint32_t Word(const unsigned char *k) {
    return k[0] | (static_cast<std::uint32_t>(k[1]) << 8) | (static_cast<std::uint32_t>(k[2]) << 16) |
           (static_cast<std::uint32_t>(k[3]) << 24);
}
} // namespace

std::uint32_t KEL_HashBytes(const void *bytes, std::size_t length) {
    const auto *k = static_cast<const unsigned char *>(bytes);
    std::uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 0;
    std::size_t left = length;
    while (left >= 12) {
        a += Word(k);
        b += Word(k + 4);
        c += Word(k + 8);
        Mix(a, b, c);
        k += 12;
        left -= 12;
    }
    c += static_cast<std::uint32_t>(length);
    // The low byte of c holds the length, so the tail bytes of the third word start one byte up.
    switch (left) {
    case 11:
        c += static_cast<std::uint32_t>(k[10]) << 24;
        [[fallthrough]];
    case 10:
        c += static_cast<std::uint32_t>(k[9]) << 16;
        [[fallthrough]];
    case 9:
        c += static_cast<std::uint32_t>(k[8]) << 8;
        [[fallthrough]];
    case 8:
        b += static_cast<std::uint32_t>(k[7]) << 24;
        [[fallthrough]];
    case 7:
        b += static_cast<std::uint32_t>(k[6]) << 16;
        [[fallthrough]];
    case 6:
        b += static_cast<std::uint32_t>(k[5]) << 8;
        [[fallthrough]];
    case 5:
        b += k[4];
        [[fallthrough]];
    case 4:
        a += static_cast<std::uint32_t>(k[3]) << 24;
        [[fallthrough]];
    case 3:
        a += static_cast<std::uint32_t>(k[2]) << 16;
        [[fallthrough]];
    case 2:
        a += static_cast<std::uint32_t>(k[1]) << 8;
        [[fallthrough]];
    case 1:
        a += k[0];
        break;
    default:
        break;
    }
    Mix(a, b, c);
    return c;
}

int KEL_CompareStart(const char *a, const char *b, bool caseInsensitive, int n) {
    a = a ? a : "";
    b = b ? b : "";
    if (n <= 0) {
        const std::size_t la = std::strlen(a), lb = std::strlen(b);
        n = static_cast<int>(la < lb ? la : lb);
    }
    for (int i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (!x || !y)
            return 1;
        if (caseInsensitive) {
            x = Upper(x);
            y = Upper(y);
        }
        if (x != y)
            return 1;
    }
    return 0;
}

QVX_REGISTER_RESET(KEL_SearchRelease, QVX_RESET_SERVICES)
