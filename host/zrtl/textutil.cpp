#include "host/zrtl/textutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/zrtl/containers.h"
#include "host/zrtl/stringbuf.h"

namespace ZRTL {
namespace {

char UpperC(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerC(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::uint64_t SwapBytes(std::uint64_t value, std::uint32_t size) {
    switch (size) {
    case 2:
        return __builtin_bswap16(static_cast<std::uint16_t>(value));
    case 4:
        return __builtin_bswap32(static_cast<std::uint32_t>(value));
    case 8:
        return __builtin_bswap64(value);
    default:
        return value;
    }
}

std::uint64_t MaskToSize(std::uint64_t value, std::uint32_t size) {
    return size >= 8 ? value : value & ((std::uint64_t{1} << (size * 8)) - 1);
}

// The text of one integer, at most 64 digits plus sign and radix mark.
struct IntegerText {
    char text[80];
    std::size_t length = 0;
    void Set(const char *s) {
        length = std::strlen(s);
        std::memcpy(text, s, length + 1);
    }
    void InsertAt(std::size_t position, const char *s) {
        const std::size_t n = std::strlen(s);
        std::memmove(text + position + n, text + position, length - position + 1);
        std::memcpy(text + position, s, n);
        length += n;
    }
};

bool AppendIntegerText(CStringBuf &out, std::uint64_t value, std::uint32_t flags, std::uint32_t size,
                       bool signedVariant) {
    if ((flags & kIntSwapBytes) && (size == 2 || size == 4 || size == 8)) {
        value = SwapBytes(value, size);
        if (signedVariant && size < 8) {
            const unsigned shift = 64 - size * 8;
            value = static_cast<std::uint64_t>(static_cast<std::int64_t>(value << shift) >> shift);
        }
    }
    IntegerText digits;
    bool negative = false;
    const std::uint32_t mode = flags & 0xF;
    if (mode == kIntHex && (size == 1 || size == 2 || size == 3 || size == 4 || size == 8)) {
        std::snprintf(digits.text, sizeof digits.text, (flags & kIntUpperCase) ? "%0*llX" : "%0*llx",
                      static_cast<int>(size * 2), static_cast<unsigned long long>(MaskToSize(value, size)));
    } else if (mode == kIntDecimal && signedVariant) {
        negative = static_cast<std::int64_t>(value) < 0;
        const std::uint64_t magnitude = negative ? 0 - value : value;
        std::snprintf(digits.text, sizeof digits.text, "%020llu", static_cast<unsigned long long>(magnitude));
    } else if (mode == kIntDecimal) {
        static constexpr int kWidths[] = {20, 4, 6, 9, 11};
        const bool narrow = size >= 1 && size <= 4;
        std::snprintf(digits.text, sizeof digits.text, "%0*llu", narrow ? kWidths[size] : 20,
                      static_cast<unsigned long long>(narrow ? MaskToSize(value, size) : value));
    } else if (mode == kIntBinary) {
        const std::uint32_t bits = signedVariant ? 64 : std::min<std::uint32_t>(size, 8) * 8;
        for (std::uint32_t i = 0; i < bits; ++i) {
            digits.text[i] = (value >> (bits - 1 - i)) & 1 ? '1' : '0';
        }
        digits.text[bits] = 0;
    } else {
        return out.AppendText("error", kAll);
    }
    digits.length = std::strlen(digits.text);

    if (flags & kIntZerosToBlanks) {
        for (std::size_t i = 0; i < digits.length && digits.text[i] == '0'; ++i) {
            digits.text[i] = ' ';
        }
    } else if (!(flags & kIntKeepZeros)) {
        std::size_t skip = 0;
        while (skip < digits.length && (digits.text[skip] == '0' || digits.text[skip] == ' ')) {
            ++skip;
        }
        std::memmove(digits.text, digits.text + skip, digits.length - skip + 1);
        digits.length -= skip;
    }
    if (digits.length == 0) {
        digits.Set("0");
    }
    if (negative) {
        digits.InsertAt(0, "-");
    }
    if (flags & kIntRadixMark) {
        if (mode == kIntDecimal) {
            digits.InsertAt(digits.length, ".");
        } else {
            std::size_t at = 0;
            while (at < digits.length && (digits.text[at] == ' ' || digits.text[at] == '-')) {
                ++at;
            }
            digits.InsertAt(at, mode == kIntHex ? "0x" : "0y");
        }
    }
    return out.AppendBytes(digits.text, static_cast<std::uint32_t>(digits.length));
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 99;
}

bool SameChar(char a, char b, bool ignoreCase) {
    return ignoreCase ? UpperC(a) == UpperC(b) : a == b;
}

// Matches one character against the pattern element at p; `next` gets the element after it.
bool MatchElement(const char *pattern, std::uint32_t n, std::uint32_t p, char c, bool ignoreCase,
                  std::uint32_t &next) {
    const char e = pattern[p];
    if (e == '?') {
        next = p + 1;
        return true;
    }
    if (e == '\\') {
        if (p + 1 < n) {
            next = p + 2;
            return SameChar(pattern[p + 1], c, ignoreCase);
        }
        next = p + 1;
        return c == '\\';
    }
    if (e == '[') {
        std::uint32_t close = p + 1;
        while (close < n && pattern[close] != ']') {
            close += pattern[close] == '\\' && close + 1 < n ? 2 : 1;
        }
        if (close < n) {
            next = close + 1;
            const char variants[3] = {c, LowerC(c), UpperC(c)};
            const int tries = ignoreCase ? 3 : 1;
            std::uint32_t q = p + 1;
            while (q < close) {
                if (pattern[q] == '\\' && q + 1 < close) {
                    ++q;
                }
                const char low = pattern[q++];
                char high = low;
                if (q + 1 < close && pattern[q] == '-') {
                    q += pattern[q + 1] == '\\' && q + 2 < close ? 2 : 1;
                    high = pattern[q++];
                }
                for (int i = 0; i < tries; ++i) {
                    const auto v = static_cast<unsigned char>(variants[i]);
                    if (v >= static_cast<unsigned char>(low) && v <= static_cast<unsigned char>(high)) {
                        return true;
                    }
                }
            }
            return false;
        }
        // No closing bracket: an ordinary character.
    }
    next = p + 1;
    return SameChar(e, c, ignoreCase);
}

// Finds field n: its start and its end (the separator behind it or the end of the text).
bool LocateField(const CStringBuf &s, std::uint32_t n, char separator, std::uint32_t &start,
                 std::uint32_t &end) {
    const char *text = s.Text();
    const std::uint32_t length = s.Length();
    start = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const void *at = std::memchr(text + start, separator, length - start);
        if (at == nullptr) {
            return false;
        }
        start = static_cast<std::uint32_t>(static_cast<const char *>(at) - text) + 1;
    }
    const void *at = std::memchr(text + start, separator, length - start);
    end = at == nullptr ? length : static_cast<std::uint32_t>(static_cast<const char *>(at) - text);
    return true;
}

// Splits [start, end) at its first key separator: the key ends at keyEnd, the value starts at valueStart.
void SplitKey(const CStringBuf &s, std::uint32_t start, std::uint32_t end, char keySeparator,
              std::uint32_t &keyEnd, std::uint32_t &valueStart) {
    const void *at = std::memchr(s.Text() + start, keySeparator, end - start);
    keyEnd = at == nullptr ? end : static_cast<std::uint32_t>(static_cast<const char *>(at) - s.Text());
    valueStart = at == nullptr ? end : keyEnd + 1;
}

bool KeyEquals(const CStringBuf &s, std::uint32_t start, std::uint32_t keyEnd, const char *key,
               bool ignoreCase) {
    const std::size_t n = std::strlen(key);
    if (n != keyEnd - start) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!SameChar(s.Text()[start + i], key[i], ignoreCase)) {
            return false;
        }
    }
    return true;
}

// End of the field that starts at `start`.
std::uint32_t FieldEnd(const CStringBuf &s, std::uint32_t start, char separator) {
    const void *at = std::memchr(s.Text() + start, separator, s.Length() - start);
    return at == nullptr ? s.Length() : static_cast<std::uint32_t>(static_cast<const char *>(at) - s.Text());
}

// The first field whose key matches: its start, end and key end.
bool LocateKey(const CStringBuf &s, const char *key, bool ignoreCase, char separator, char keySeparator,
               std::uint32_t &start, std::uint32_t &end, std::uint32_t &keyEnd, std::uint32_t &valueStart) {
    for (start = 0;; start = end + 1) {
        end = FieldEnd(s, start, separator);
        SplitKey(s, start, end, keySeparator, keyEnd, valueStart);
        if (KeyEquals(s, start, keyEnd, key, ignoreCase)) {
            return true;
        }
        if (end == s.Length()) {
            return false;
        }
    }
}

} // namespace

// ---- integer text

bool CStringBuf::AssignInteger(std::uint64_t value, std::uint32_t flags, std::uint32_t size) noexcept {
    return AppendIntegerText(*this, value, flags, size, false);
}

bool CStringBuf::AppendSignedInteger(std::int64_t value, std::uint32_t flags, std::uint32_t size) noexcept {
    return AppendIntegerText(*this, static_cast<std::uint64_t>(value), flags, size, true);
}

bool ParseInteger(const char *text, std::uint32_t flags, std::uint32_t width,
                  std::uint64_t &result) noexcept {
    result = 0;
    if (text == nullptr || width == 0 || width > 64) {
        return false;
    }
    const std::uint32_t allowed = flags & 0xF;
    int radix = (flags & kParseHexDefault) ? 16 : 10;
    if (allowed == kParseDecimal) {
        radix = 10;
    } else if (allowed == kParseHex) {
        radix = 16;
    } else if (allowed == kParseBinary) {
        radix = 2;
    }
    const bool isSigned = flags & kParseSigned;
    const char *p = text;
    bool negative = false;
    if (*p == '-') {
        if (!isSigned) {
            return false;
        }
        negative = true;
        ++p;
    }
    std::size_t n = std::strlen(p);
    bool marked = false;
    if (n >= 2 && p[0] == '0' && p[1] == 'x' && (allowed & kParseHex)) {
        radix = 16;
        marked = true;
    } else if (n >= 2 && p[0] == '0' && p[1] == 'y' && (allowed & kParseBinary)) {
        radix = 2;
        marked = true;
    }
    if (marked) {
        p += 2;
        n -= 2;
    } else if (n > 0 && p[n - 1] == '.' && (allowed & kParseDecimal)) {
        radix = 10;
        --n;
    }
    if (n == 0) {
        return false;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int digit = DigitValue(p[i]);
        if (digit >= radix || value > (~std::uint64_t{0} - static_cast<std::uint64_t>(digit)) / radix) {
            return false;
        }
        value = value * radix + digit;
    }
    if (width < 64) {
        const std::uint64_t full = std::uint64_t{1} << width;
        const std::uint64_t half = std::uint64_t{1} << (width - 1);
        if (!isSigned || (!negative && radix != 10)) {
            if (value >= full) {
                return false;
            }
        } else if (negative ? value > half : value >= half) {
            return false;
        }
    } else if (negative && value > (std::uint64_t{1} << 63)) {
        return false; // would wrap into a positive value
    }
    result = negative ? 0 - value : value;
    return true;
}

// ---- wildcards

bool MatchWildcard(const char *pattern, std::uint32_t patternLength, const char *text,
                   std::uint32_t textLength, bool ignoreCase) noexcept {
    std::uint32_t p = 0;
    std::uint32_t t = 0;
    std::uint32_t starP = 0;
    std::uint32_t starT = 0;
    bool haveStar = false;
    while (t < textLength) {
        std::uint32_t next = 0;
        if (p < patternLength && pattern[p] == '*') {
            haveStar = true;
            starP = ++p;
            starT = t;
        } else if (p < patternLength && MatchElement(pattern, patternLength, p, text[t], ignoreCase, next)) {
            p = next;
            ++t;
        } else if (haveStar) {
            // Let the last star swallow one more character and try again behind it.
            p = starP;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < patternLength && pattern[p] == '*') {
        ++p;
    }
    return p == patternLength;
}

// ---- fields and key-value items

std::int64_t CStringBuf::GetField(std::uint32_t n, char separator, std::uint32_t &length) const noexcept {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    length = 0;
    if (!LocateField(*this, n, separator, start, end)) {
        return -1;
    }
    length = end - start;
    return start;
}

std::uint32_t CStringBuf::CountFields(char separator) const noexcept {
    return 1 + static_cast<std::uint32_t>(std::count(text_, text_ + length_, separator));
}

bool CStringBuf::SplitInto(CStringArray &array, char separator) const noexcept {
    // Read through a share of our text: this string may be an element of the array, which growing moves.
    CStringBuf self;
    if (!self.CopyConstruct(*this)) {
        return false;
    }
    const std::uint32_t original = array.Count();
    for (std::uint32_t start = 0, end = 0;; start = end + 1) {
        end = FieldEnd(self, start, separator);
        CStringBuf field;
        bool ok = true;
        if (end == self.length_ && self.kind_ == kConst) {
            field.ConstructConst(self.text_ + start); // the tail of constant text needs no copy
        } else {
            ok = field.ConstructCopy(self.text_ + start, end - start);
        }
        if (!ok || !array.Append(field)) {
            array.SetCount(original, nullptr);
            return false;
        }
        if (end == self.length_) {
            return true;
        }
    }
}

bool CStringBuf::GetKeyValue(std::uint32_t n, CStringBuf &key, CStringBuf &value, char separator,
                             char keySeparator) const noexcept {
    if (&key == this || &value == this) {
        CStringBuf self;
        return self.CopyConstruct(*this) && self.GetKeyValue(n, key, value, separator, keySeparator);
    }
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    if (!LocateField(*this, n, separator, start, end)) {
        return false;
    }
    std::uint32_t keyEnd = 0;
    std::uint32_t valueStart = 0;
    SplitKey(*this, start, end, keySeparator, keyEnd, valueStart);
    return key.AssignSubstring(*this, start, keyEnd - start) &&
           value.AssignSubstring(*this, valueStart, end - valueStart);
}

bool CStringBuf::FindKeyValue(const char *key, CStringBuf &value, char separator, char keySeparator,
                              bool ignoreCase) const noexcept {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t keyEnd = 0;
    std::uint32_t valueStart = 0;
    if (key == nullptr ||
        !LocateKey(*this, key, ignoreCase, separator, keySeparator, start, end, keyEnd, valueStart)) {
        return false;
    }
    return value.AssignSubstring(*this, valueStart, end - valueStart);
}

bool CStringBuf::SetKeyValue(const char *key, const char *value, bool ignoreCase, char separator,
                             char keySeparator) noexcept {
    if (key == nullptr) {
        return false;
    }
    if (value == nullptr) {
        value = "";
    }
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t keyEnd = 0;
    std::uint32_t valueStart = 0;
    CStringBuf result;
    if (LocateKey(*this, key, ignoreCase, separator, keySeparator, start, end, keyEnd, valueStart)) {
        // A field without a key separator gets one in front of its new value.
        const bool ok = result.AppendBytes(text_, keyEnd) && result.AppendChar(keySeparator) &&
                        result.AppendText(value, kAll) && result.AppendBytes(text_ + end, length_ - end);
        return ok && AssignSubstring(result, 0, kAll);
    }
    const bool ok = (length_ == 0 || result.AppendChar(separator)) && result.AppendText(key, kAll) &&
                    result.AppendChar(keySeparator) && result.AppendText(value, kAll);
    return ok && AppendString(result);
}

bool CStringBuf::RemoveKeyValue(const char *key, bool ignoreCase, char separator,
                                char keySeparator) noexcept {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t keyEnd = 0;
    std::uint32_t valueStart = 0;
    if (key == nullptr ||
        !LocateKey(*this, key, ignoreCase, separator, keySeparator, start, end, keyEnd, valueStart)) {
        return false;
    }
    if (start > 0) {
        return Erase(start - 1, end - start + 1);
    }
    return Erase(0, end < length_ ? end + 1 : end);
}

bool CStringBuf::AppendFieldTo(CStringBuf &other, std::uint32_t n, char separator) const noexcept {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    if (!LocateField(*this, n, separator, start, end)) {
        return false;
    }
    return other.AppendBytes(text_ + start, end - start);
}

} // namespace ZRTL
