#include "cmd/par/scanner.h"

#include <cctype>
#include <cstring>

#include "cmd/execute.h"
#include "cmd/num/timeval.h"
#include "cmd/par/parser.h"

namespace {

struct ScannerState {
    ParTokenState token;
    const char *position = nullptr;
    bool rawArgument = false;
    bool bitAddress = false;
    int lineFeeds = 0;
};

ScannerState &S() {
    static ScannerState state;
    return state;
}

enum Radix { RADIX_HEX, RADIX_DECIMAL, RADIX_STRICT };

Radix CurrentRadix() {
    switch (CBF_GetRadixMode()) {
    case 0x0A:
        return RADIX_DECIMAL;
    case 0x01:
        return RADIX_STRICT;
    default:
        return RADIX_HEX;
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// ASCII answers without the locale tables; the bytes above it are asked of the locale as before.
bool IsHexDigit(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80)
        return IsDigit(c) || ((u | 0x20) >= 'a' && (u | 0x20) <= 'f');
    return std::isxdigit(u) != 0;
}
bool IsLetter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80)
        return (u | 0x20) >= 'a' && (u | 0x20) <= 'z';
    return std::isalpha(u) != 0;
}
// Bytes of the "other" class: '$', '_', control characters (not tab, vertical tab, line feed),
// 0x7F and above.
bool IsOtherClass(char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '$' || c == '_' || (u < 0x20 && u != 0 && c != '\t' && c != '\v' && c != '\n') || u >= 0x7F;
}
bool AtEnds() {
    return (PAR_Pass().flags & PAR_FLAG_AT_ENDS) != 0;
}
bool IsNameStart(char c) {
    return IsLetter(c) || IsOtherClass(c) || (c == '@' && !AtEnds()) || c == '`';
}
bool IsNameChar(char c) {
    return IsLetter(c) || IsDigit(c) || IsOtherClass(c) || c == '.' || c == '!' || c == '"' || c == '\'' ||
           c == '?' || (c == '@' && !AtEnds());
}

void AppendText(ParTokenState &t, char c, const char *at) {
    if (t.textLength >= PAR_TOKEN_TEXT_SIZE - 1)
        PAR_Error(329, at);
    t.text[t.textLength++] = c;
    t.text[t.textLength] = '\0';
}

void SetText(ParTokenState &t, const char *from, const char *to) {
    const std::ptrdiff_t length = to - from;
    if (length >= 0 && length < PAR_TOKEN_TEXT_SIZE - 1) {
        std::memcpy(t.text, from, static_cast<std::size_t>(length));
        t.text[length] = '\0';
        t.textLength = static_cast<int>(length);
        return;
    }
    // Too long: character by character, so that the error names the first character left out.
    t.textLength = 0;
    t.text[0] = '\0';
    for (const char *p = from; p < to; ++p)
        AppendText(t, *p, p);
}

int Finish(int code, const char *start, const char *end) {
    ParTokenState &t = S().token;
    t.code = code;
    t.start = start;
    t.end = end;
    S().position = end;
    return code;
}

// Reads a name from p (backquoted parts included); returns the first character behind it.
const char *ScanNameChars(const char *p) {
    for (;;) {
        if (*p == '`') {
            const char *q = p + 1;
            while (*q != '`') {
                if (*q == '\0')
                    PAR_Error(116, q);
                if (*q == '\n')
                    PAR_Error(115, q);
                ++q;
            }
            p = q + 1;
            continue;
        }
        if (*p == ':' && p[1] == ':' && IsNameStart(p[2])) {
            p += 2;
            continue;
        }
        if (!IsNameChar(*p))
            return p;
        ++p;
    }
}

int ScanName(const char *start) {
    ParTokenState &t = S().token;
    const char *p = ScanNameChars(start);
    SetText(t, start, p);
    bool singleN = p - start == 1 && (*start == 'N' || *start == 'n');
    if (*p == '{')
        PAR_Error(115, p);
    if (singleN) {
        if (*p == ':' && p[1] != ':') {
            const ParAddressModel *m = PAR_CurrentAddressModel();
            uint32_t type = m ? m->type : 0;
            if (type != 7 && type != 0x12 && type != 0x87 && type != 0x92)
                PAR_Error(385, p);
        } else if (*p == '#') {
            PAR_Error(385, p);
        } else if (*p == '/') {
            PAR_Error(115, p);
        }
    }
    if (*p == '(') {
        if (PAR_Pass().flags & PAR_FLAG_PAREN_ENDS)
            return Finish(PAR_TK_SYMBOL, start, p);
        for (int i = 0; i < t.textLength; ++i)
            t.text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(t.text[i])));
        return Finish(PAR_TK_FUNCTION, start, p + 1);
    }
    if (*p == ':' && p[1] != ':') {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(p[1])));
        if ((c == 'A' || c == 'O' || c == 'X') && p[2] == ':')
            return Finish(PAR_TK_SYMBOL, start, p);
        return Finish(PAR_TK_CLASS_PREFIX, start, p + 1);
    }
    if (*p == '\\')
        return Finish(PAR_TK_SCOPE_PART, start, p);
    return Finish(PAR_TK_SYMBOL, start, p);
}

// Backslash paths: the token text is the whole written path part.
int ScanBackslash(const char *start) {
    ParTokenState &t = S().token;
    int slashes = 0;
    const char *p = start;
    while (*p == '\\' && slashes < 3)
        ++p, ++slashes;
    if (slashes == 1) {
        if (*p == '"') {
            const char *q = std::strchr(p + 1, '"');
            if (!q)
                PAR_Error(133, p);
            SetText(t, start, q + 1);
            return Finish(q[1] == '\\' ? PAR_TK_FILE_SCOPE_PART : PAR_TK_FILE_NAME, start, q + 1);
        }
        if (IsDigit(*p)) {
            const char *q = p;
            while (IsDigit(*q))
                ++q;
            if (IsLetter(*q))
                PAR_Error(119, q);
            SetText(t, start, q);
            return Finish(*q == '\\' ? PAR_TK_LINE_REF_PART : PAR_TK_LINE_REF, start, q);
        }
        if (!IsNameStart(*p) && *p != '\\')
            PAR_Error(107, p);
    } else if (slashes == 2) {
        if (IsDigit(*p)) {
            const char *q = p;
            while (IsDigit(*q))
                ++q;
            if (IsLetter(*q))
                PAR_Error(134, q);
            SetText(t, start, q);
            return Finish(PAR_TK_ROOTED_LINE_REF, start, q);
        }
        if (!IsNameStart(*p))
            PAR_Error(122, p);
    } else if (!IsNameStart(*p) && !IsDigit(*p)) {
        PAR_Error(452, p);
    }
    const char *q = IsDigit(*p) ? p + std::strspn(p, "0123456789") : ScanNameChars(p);
    if (*q == '(' || *q == '{' || *q == '!' || (slashes >= 2 && *q == '"'))
        PAR_Error(115, q);
    int following = 0;
    while (q[following] == '\\')
        ++following;
    SetText(t, start, q);
    if (slashes == 1)
        return Finish(following ? PAR_TK_SCOPE_PART : PAR_TK_SYMBOL, start, q);
    if (slashes == 2) {
        if (following == 1)
            return Finish(PAR_TK_ROOTED_SCOPE_PART, start, q);
        if (following >= 2)
            return Finish(PAR_TK_ROOTED_SCOPE, start, q + 2);
        return Finish(PAR_TK_ROOTED_NAME, start, q);
    }
    if (following == 1)
        return Finish(PAR_TK_MACHINE_SCOPE_1, start, q);
    if (following == 2 || following == 3)
        return Finish(PAR_TK_MACHINE_SCOPE_2, start, q);
    if (following >= 4)
        return Finish(PAR_TK_MACHINE_SCOPE_3, start, q);
    return Finish(PAR_TK_MACHINE_NAME, start, q);
}

// The lower-case form of a byte; only the bytes above ASCII need the locale.
char LowerByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80)
        return u >= 'A' && u <= 'Z' ? static_cast<char>(u | 0x20) : c;
    return static_cast<char>(std::tolower(u));
}

bool TimeUnitAt(const char *p, int *length) {
    if (p[0] == '\0')
        return false;
    char c = LowerByte(p[0]);
    char d = LowerByte(p[1]);
    if (c == 's') {
        *length = 1;
        return !IsNameChar(p[1]) || p[1] == '.' || p[1] == '!';
    }
    if ((c == 'm' || c == 'u' || c == 'n' || c == 'k') && d == 's') {
        *length = 2;
        return true;
    }
    return false;
}

// What may follow a number: colons, '(' and '@' rules, '!' only as '!='.
int FinishNumber(int code, uint32_t operandCode, const char *start, const char *p, int formError) {
    ParTokenState &t = S().token;
    t.operandCode = operandCode;
    t.digitsEnd = p;
    if (*p == ':') {
        SetText(t, start, p);
        if (p[1] == ':' && p[2] == ':')
            return Finish(PAR_TK_NUMBER_3COLON, start, p + 3);
        if (p[1] == ':')
            return Finish(PAR_TK_NUMBER_2COLON, start, p + 2);
        if (PAR_Pass().flags & PAR_FLAG_SEPARATOR_ENDS)
            return Finish(code, start, p); // the grammar turns the ':' into a separator
        return Finish(PAR_TK_NUMBER_COLON, start, p + 1);
    }
    if (*p == '(' && !(PAR_Pass().flags & PAR_FLAG_PAREN_ENDS))
        PAR_Error(formError, p);
    if (*p == '@' && !AtEnds())
        PAR_Error(formError == 108 ? 130 : formError, p);
    if (*p == '!' && p[1] != '=')
        PAR_Error(385, p);
    SetText(t, start, p);
    return Finish(code, start, p);
}

int ScanNumber(const char *start) {
    ParTokenState &t = S().token;
    const char *p = start;
    bool bitMode = S().bitAddress;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        bool mask = false;
        const char *digits = p;
        while (IsHexDigit(*p) || *p == 'x' || *p == 'X')
            mask |= (*p == 'x' || *p == 'X'), ++p;
        if (p == digits)
            PAR_Error(132, p);
        if (*p == '.' && p[1] != '.') {
            if (bitMode && !mask) {
                t.operandCode = PAR_OP_HEX;
                t.digitsEnd = p;
                SetText(t, start, p + 1);
                return Finish(PAR_TK_BIT_BYTE, start, p + 1);
            }
            PAR_Error(109, p);
        }
        if (IsLetter(*p) || IsOtherClass(*p))
            PAR_Error(109, p);
        return FinishNumber(mask ? PAR_TK_HEX_MASK : PAR_TK_HEX, mask ? PAR_OP_BITMASK : PAR_OP_HEX, start, p,
                            109);
    }
    if (p[0] == '0' && (p[1] == 'y' || p[1] == 'Y')) {
        p += 2;
        bool mask = false;
        const char *digits = p;
        while (*p == '0' || *p == '1' || *p == 'x' || *p == 'X')
            mask |= (*p == 'x' || *p == 'X'), ++p;
        if (p == digits && !IsDigit(*p) && !IsLetter(*p))
            PAR_Error(131, p);
        if (IsDigit(*p) || IsLetter(*p))
            PAR_Error(121, p);
        if (*p == '.' && p[1] != '.') {
            if (bitMode && !mask) {
                t.operandCode = PAR_OP_HEX;
                t.digitsEnd = p;
                SetText(t, start, p + 1);
                return Finish(PAR_TK_BIT_BYTE, start, p + 1);
            }
            PAR_Error(109, p);
        }
        return FinishNumber(mask ? PAR_TK_BINARY_MASK : PAR_TK_BINARY, mask ? PAR_OP_BITMASK : PAR_OP_BINARY,
                            start, p, 109);
    }
    Radix radix = CurrentRadix();
    bool hexLetters = false;
    while (IsDigit(*p) || (radix != RADIX_DECIMAL && IsHexDigit(*p))) {
        hexLetters |= !IsDigit(*p);
        ++p;
    }
    if (*p == 'x' || *p == 'X')
        PAR_Error(385, p);
    if (radix == RADIX_DECIMAL && IsHexDigit(*p) && *p != 'e' && *p != 'E')
        PAR_Error(385, p);
    int unitLength = 0;
    if (*p == '.' && p[1] != '.') {
        if (bitMode) {
            t.operandCode = radix == RADIX_DECIMAL ? PAR_OP_INTEGER : PAR_OP_HEX;
            t.digitsEnd = p;
            SetText(t, start, p + 1);
            return Finish(PAR_TK_BIT_BYTE, start, p + 1);
        }
        if (hexLetters)
            PAR_Error(110, p);
        const char *point = p++;
        bool isFloat = false, exponent = false;
        if (IsDigit(*p)) {
            isFloat = true;
            while (IsDigit(*p))
                ++p;
        }
        if (*p == 'e' || *p == 'E') {
            isFloat = exponent = true;
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            if (!IsDigit(*p))
                PAR_Error(IsLetter(*p) ? 113 : 112, p);
            while (IsDigit(*p))
                ++p;
            if (IsLetter(*p) || *p == '.')
                PAR_Error(114, p);
        }
        (void)point;
        if (!exponent && TimeUnitAt(p, &unitLength)) {
            SetText(t, start, p + unitLength);
            t.operandCode = PAR_OP_TIME;
            return Finish(PAR_TK_TIME, start, p + unitLength);
        }
        int formError = isFloat ? (exponent ? 114 : 111) : 110;
        if (IsLetter(*p)) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
            PAR_Error(c == 'n' || c == 'u' || c == 'm' || c == 'k' ? 124 : formError, p);
        }
        if (*p == '.' && p[1] != '.')
            PAR_Error(formError, p);
        return FinishNumber(isFloat ? PAR_TK_FLOAT : PAR_TK_DECIMAL, isFloat ? PAR_OP_FLOAT : PAR_OP_INTEGER,
                            start, p, formError);
    }
    if (TimeUnitAt(p, &unitLength) && !hexLetters) {
        SetText(t, start, p + unitLength);
        t.operandCode = PAR_OP_TIME;
        return Finish(PAR_TK_TIME, start, p + unitLength);
    }
    if (IsLetter(*p) || IsOtherClass(*p)) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        if (c == 'n' || c == 'u' || c == 'm' || c == 'k')
            PAR_Error(124, p);
        if (p - start == 1 && *start == '0')
            PAR_Error(130, p);
        PAR_Error(hexLetters ? 109 : 108, p);
    }
    bool decimal = radix == RADIX_DECIMAL;
    return FinishNumber(decimal ? PAR_TK_DECIMAL : PAR_TK_HEX, decimal ? PAR_OP_INTEGER : PAR_OP_HEX, start,
                        p, hexLetters ? 109 : 108);
}

int ScanRaw(const char *start) {
    ParTokenState &t = S().token;
    S().rawArgument = false;
    const char *p = start;
    if (*p == ',')
        return Finish(PAR_TK_COMMA, start, p + 1);
    if (*p == ')')
        return Finish(PAR_TK_RPAREN, start, p + 1);
    if (*p == '\n')
        return Finish(PAR_TK_LINEFEED, start, p + 1);
    bool quoted = false;
    int depth = 0, lineFeeds = 0;
    for (;; ++p) {
        char c = *p;
        if (c == '\0')
            PAR_Error(quoted ? 383 : depth > 0 ? 384 : 381, p);
        if (c == '"')
            quoted = !quoted;
        else if (quoted && c == '\n')
            ++lineFeeds;
        else if (!quoted && c == '(')
            ++depth;
        else if (!quoted && c == ')' && depth > 0)
            --depth;
        else if (!quoted && depth == 0 && (c == ',' || c == ')' || c == '\n'))
            break;
    }
    const char *from = start, *to = p;
    if (to - from >= 2 && *from == '"' && to[-1] == '"')
        ++from, --to;
    SetText(t, from, to);
    S().lineFeeds += lineFeeds;
    t.operandCode = PAR_OP_STRING;
    return Finish(PAR_TK_STRING, start, p); // the terminator is the next token
}

int ScanOperator(const char *start) {
    const char *p = start;
    char c = p[0], d = p[1];
    auto two = [&](int code) { return Finish(code, start, p + 2); };
    auto one = [&](int code) { return Finish(code, start, p + 1); };
    switch (c) {
    case '|':
        return d == '|' ? two(PAR_TK_OROR) : one(PAR_TK_OR);
    case '^':
        return d == '^' ? two(PAR_TK_XORXOR) : one(PAR_TK_XOR);
    case '&':
        return d == '&' ? two(PAR_TK_ANDAND) : one(PAR_TK_AND);
    case '<':
        if (d == '>')
            PAR_Error(385, p);
        if (d == '=') {
            if (p[2] == '<')
                PAR_Error(385, p + 2);
            return two(PAR_TK_LE);
        }
        return d == '<' ? two(PAR_TK_SHL) : one(PAR_TK_LT);
    case '>':
        if (d == '<')
            PAR_Error(385, p);
        if (d == '=') {
            if (p[2] == '>')
                PAR_Error(385, p + 2);
            return two(PAR_TK_GE);
        }
        return d == '>' ? two(PAR_TK_SHR) : one(PAR_TK_GT);
    case '=':
        if (d == '<' || d == '>')
            PAR_Error(385, p);
        if (d != '=')
            PAR_Error(104, p);
        return two(PAR_TK_EQ);
    case '!':
        if (d == '=') {
            if (p[2] == '=')
                PAR_Error(385, p + 2);
            return two(PAR_TK_NE);
        }
        return one(PAR_TK_NOT);
    case '+':
        return d == '+' ? two(PAR_TK_PLUSPLUS) : one(PAR_TK_PLUS);
    case '-':
        return d == '-' ? two(PAR_TK_RANGE) : one(PAR_TK_MINUS);
    case '.':
        if (d == '.')
            return two(PAR_TK_RANGE);
        PAR_Error(386, p);
    case '*':
        return one(PAR_TK_STAR);
    case '/':
        return one(PAR_TK_SLASH);
    case '~':
        return one(PAR_TK_TILDE);
    case '%':
        return one(PAR_TK_PERCENT);
    case '(':
        return one(PAR_TK_LPAREN);
    case ')':
        return one(PAR_TK_RPAREN);
    case '{':
        return one(PAR_TK_LBRACE);
    case '}':
        return one(PAR_TK_RBRACE);
    case '[':
        return one(PAR_TK_LBRACKET);
    case ']':
        return one(PAR_TK_RBRACKET);
    case '?':
        return one(PAR_TK_QUESTION);
    case '@':
        return one(PAR_TK_AT_SEPARATOR);
    case ':':
        // With flag 0x10000 a ':' behind a number separates primaries.
        if (PAR_Pass().flags & PAR_FLAG_SEPARATOR_ENDS)
            return one(PAR_TK_PRIMARY_SEPARATOR);
        PAR_Error(385, p);
    default:
        PAR_Error(385, p);
    }
}

int ScanQuoted(const char *start) {
    ParTokenState &t = S().token;
    const char *p = start;
    t.textLength = 0;
    t.text[0] = '\0';
    if (*p == '\'') {
        if (p[1] == '\'' && p[2] == '\'') {
            AppendText(t, '\'', p + 1);
            t.operandCode = PAR_OP_ASCII;
            return Finish(PAR_TK_CHAR, start, p + 3);
        }
        if (p[1] == '\'') {
            t.operandCode = PAR_OP_ASCII;
            return Finish(PAR_TK_CHAR, start, p + 2);
        }
        if (p[1] == '\0' || p[1] == '\n' || p[2] != '\'')
            PAR_Error(105, p);
        AppendText(t, p[1], p + 1);
        t.operandCode = PAR_OP_ASCII;
        return Finish(PAR_TK_CHAR, start, p + 3);
    }
    int lineFeeds = 0;
    for (++p;; ++p) {
        if (*p == '\0')
            PAR_Error(106, p);
        if (*p == '"') {
            if (p[1] != '"')
                break;
            ++p;
        } else if (*p == '\n') {
            ++lineFeeds;
        }
        AppendText(t, *p, p);
    }
    S().lineFeeds += lineFeeds;
    t.operandCode = PAR_OP_STRING;
    return Finish(PAR_TK_STRING, start, p + 1);
}

// Value of a run of digits in base 2, 10 or 16 (leading zeros skipped), with the length limits.
void ConvertDigits(NumBigInt *out, const char *from, const char *to, int base) {
    bool narrow = NUM_NarrowMode() != 0;
    const char *p = from;
    while (p < to && *p == '0')
        ++p;
    int digits = static_cast<int>(to - p);
    if (base == 10 && narrow) {
        // One word: the common case, without the word array of the wide forms.
        if (digits > 19)
            PAR_Error(298, p + 19);
        uint64_t v = 0;
        for (const char *q = p; q < to; ++q)
            v = v * 10 + uint64_t(*q - '0');
        if (v > 0x7FFFFFFFFFFFFFFFull)
            PAR_Error(298, from);
        out->length = 8;
        out->flags = NUM_BIG_FIXED;
        NUM_BigSetWord(out, 0, v);
        return;
    }
    uint64_t words[33] = {};
    int wordCount = 1;
    if (base == 10) {
        if (digits > 630)
            PAR_Error(298, p + 630);
        NumBigInt acc;
        NUM_BigFromUnsigned64(&acc, 0);
        const char *q = p;
        int first = digits % 19 == 0 ? 19 : digits % 19;
        while (q < to) {
            int n = q == p ? first : 19;
            uint64_t group = 0;
            for (int i = 0; i < n; ++i, ++q)
                group = group * 10 + uint64_t(*q - '0');
            if (q - n != p)
                NUM_BigMultiplyScalar(&acc, 10000000000000000000ull);
            NUM_BigAddScalar(&acc, group);
        }
        acc.flags = 0;
        // As for the other radixes: a zero top word, so that a top bit of the value is no sign.
        const unsigned words = acc.length / 8;
        if ((NUM_BigWord(&acc, words - 1) >> 63) && words < NUM_BIG_MAX_BYTES / 8) {
            NUM_BigSetWord(&acc, words, 0);
            acc.length += 8;
        }
        *out = acc;
        return;
    } else {
        int bits = base == 16 ? 4 : 1;
        // Narrow numbers hold 64 bits: longer binary literals are refused like hexadecimal ones
        // instead of losing their top bits.
        int limit = base == 16 ? (narrow ? 16 : 512) : (narrow ? 64 : 2048);
        if (digits > limit)
            PAR_Error(298, p + limit - 1);
        int bit = 0;
        for (const char *q = to; q > p; --q) {
            char c = q[-1];
            uint64_t v = IsDigit(c) ? uint64_t(c - '0')
                                    : uint64_t(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
            words[bit / 64] |= v << (bit % 64);
            bit += bits;
        }
        wordCount = bit == 0 ? 1 : (bit + 63) / 64;
    }
    if (narrow)
        wordCount = 1;
    // A wide value keeps a zero top word so that it does not read as negative.
    if (!narrow && (words[wordCount - 1] >> 63) && wordCount < 33)
        ++wordCount;
    out->length = uint32_t(wordCount) * 8;
    out->flags = narrow ? NUM_BIG_FIXED : 0;
    for (int i = 0; i < wordCount; ++i)
        NUM_BigSetWord(out, unsigned(i), words[i]);
}

void ConvertMask(ParResult &r, const char *from, const char *to, int base) {
    const char *p = from;
    while (p < to && *p == '0')
        ++p;
    int limit = base == 16 ? 16 : 64;
    if (to - p > limit)
        PAR_Error(298, p);
    int bits = base == 16 ? 4 : 1;
    uint64_t value = 0, mask = 0;
    for (const char *q = p; q < to; ++q) {
        value <<= bits;
        mask <<= bits;
        if (*q == 'x' || *q == 'X')
            mask |= (1u << bits) - 1;
        else
            value |= IsDigit(*q) ? uint64_t(*q - '0')
                                 : uint64_t(std::tolower(static_cast<unsigned char>(*q)) - 'a' + 10);
    }
    NUM_BigFromUnsigned64(&r.value.bitmask.value_bits, value);
    NUM_BigFromUnsigned64(&r.value.bitmask.mask_bits, mask);
    if (NUM_NarrowMode()) {
        r.value.bitmask.value_bits.flags |= NUM_BIG_FIXED;
        r.value.bitmask.mask_bits.flags |= NUM_BIG_FIXED;
    }
    r.length = PAR_LENGTH_BITMASK;
}

// Converts the number text from..to written with the given token form into an integer operand.
void ConvertNumber(ParResult &r, const char *from, const char *to, int code, bool evaluate) {
    if (!evaluate)
        return;
    if (code == PAR_TK_BINARY)
        ConvertDigits(&r.value.i, from + 2, to, 2);
    else if (to - from > 2 && from[0] == '0' && (from[1] == 'x' || from[1] == 'X'))
        ConvertDigits(&r.value.i, from + 2, to, 16);
    else if (to - from > 2 && from[0] == '0' && (from[1] == 'y' || from[1] == 'Y'))
        ConvertDigits(&r.value.i, from + 2, to, 2);
    else if (code == PAR_TK_DECIMAL || (to > from && to[-1] == '.'))
        ConvertDigits(&r.value.i, from, to[-1] == '.' ? to - 1 : to, 10);
    else {
        if (CurrentRadix() == RADIX_STRICT)
            PAR_Error(385, to);
        ConvertDigits(&r.value.i, from, to, CurrentRadix() == RADIX_DECIMAL ? 10 : 16);
    }
    r.length = PAR_BIGINT_LENGTH;
}

void StoreOperandHeader(ParResult &r, uint32_t code) {
    r.value.type = code;
    r.f_types = PAR_TypeOfCode(code);
    r.s_variable = 0;
    r.s_adr = 0;
    r.s_tos = 0;
    r.length = 0;
}

} // namespace

ParTokenState &PAR_Token() {
    return S().token;
}

void PAR_SetScanPosition(const char *position) {
    S().position = position;
}
const char *PAR_GetScanPosition() {
    return S().position;
}
void PAR_SetRawArgumentMode(bool on) {
    S().rawArgument = on;
}
void PAR_SetBitAddressMode(bool on) {
    S().bitAddress = on;
}
bool PAR_BitAddressMode() {
    return S().bitAddress;
}
int PAR_LineFeedsInStrings() {
    return S().lineFeeds;
}

void PAR_ScannerReset(const char *text, bool bitAddress) {
    ScannerState &s = S();
    s.token.code = PAR_TK_NONE;
    s.token.start = s.token.end = text;
    s.token.textLength = 0;
    s.token.text[0] = '\0';
    s.position = text;
    s.rawArgument = false;
    s.bitAddress = bitAddress;
    s.lineFeeds = 0;
}

int PAR_NextToken() {
    ScannerState &s = S();
    const char *start = s.position;
    s.token.textLength = 0;
    s.token.text[0] = '\0';
    s.token.operandCode = 0;
    if (s.rawArgument)
        return ScanRaw(start);
    const char *p = start;
    if (IsBlank(*p)) {
        while (IsBlank(*p))
            ++p;
        if (*p == ',')
            return Finish(PAR_TK_COMMA, start, p + 1);
        if (*p == ';' || *p == '\0')
            return Finish(PAR_TK_SEMICOLON, start, p);
        if (*p == '\n')
            return Finish(PAR_TK_LINEFEED, start, p + 1);
        return Finish(PAR_TK_BLANK, start, p);
    }
    char c = *p;
    if (c == '\0')
        return Finish(PAR_TK_END, start, p);
    if (c == ',')
        return Finish(PAR_TK_COMMA, start, p + 1);
    if (c == ';')
        return Finish(PAR_TK_SEMICOLON, start, p);
    if (c == '\n')
        return Finish(PAR_TK_LINEFEED, start, p + 1);
    if (IsDigit(c))
        return ScanNumber(start);
    if (c == '\\')
        return ScanBackslash(start);
    if (c == '\'' || c == '"')
        return ScanQuoted(start);
    if (c == '@' && AtEnds())
        return Finish(PAR_TK_AT_SEPARATOR, start, p + 1);
    if (IsNameStart(c))
        return ScanName(start);
    return ScanOperator(start);
}

bool PAR_IsLiteralToken(int code) {
    return (code >= PAR_TK_BINARY && code <= PAR_TK_STRING) || code == PAR_TK_BINARY_MASK ||
           code == PAR_TK_HEX_MASK;
}

void PAR_StoreLiteral(bool evaluate) {
    ParTokenState &t = S().token;
    ParResult &r = PAR_Result();
    switch (t.code) {
    case PAR_TK_BINARY:
    case PAR_TK_HEX:
    case PAR_TK_DECIMAL:
        StoreOperandHeader(r, t.operandCode);
        ConvertNumber(r, t.start, t.end, t.code, evaluate);
        break;
    case PAR_TK_FLOAT: {
        StoreOperandHeader(r, PAR_OP_FLOAT);
        if (evaluate) {
            NumFloat f{};
            const char *end = nullptr;
            bool ok = NUM_FloatFromText(t.text, &f, &end);
            if (!ok || (end && *end != '\0'))
                PAR_Error(111, t.start + (end ? end - t.text : 0));
            if (!NUM_FloatIsSpecialPrecision(f.p))
                f.p = 18;
            r.value.f = f;
            r.length = PAR_LENGTH_FLOAT;
        }
        break;
    }
    case PAR_TK_TIME: {
        StoreOperandHeader(r, PAR_OP_TIME);
        if (evaluate) {
            int64_t ticks = 0;
            if (NUM_ParseTime(t.text, &ticks, nullptr) != 0)
                PAR_Error(245, t.start);
            r.value.t.time = ticks;
            r.length = PAR_LENGTH_TIME;
        }
        break;
    }
    case PAR_TK_CHAR:
        StoreOperandHeader(r, PAR_OP_ASCII);
        if (evaluate)
            PAR_SetUnsigned(r, PAR_OP_ASCII, static_cast<unsigned char>(t.text[0]));
        break;
    case PAR_TK_STRING:
        StoreOperandHeader(r, PAR_OP_STRING);
        if (evaluate)
            PAR_SetString(r, t.text, size_t(t.textLength));
        break;
    case PAR_TK_BINARY_MASK:
    case PAR_TK_HEX_MASK:
        StoreOperandHeader(r, PAR_OP_BITMASK);
        if (evaluate)
            ConvertMask(r, t.start + 2, t.end, t.code == PAR_TK_HEX_MASK ? 16 : 2);
        break;
    default:
        break;
    }
}

void PAR_StoreNumberPart(bool evaluate) {
    ParTokenState &t = S().token;
    ParResult &r = PAR_Result();
    uint32_t code = t.operandCode;
    StoreOperandHeader(r, code);
    if (!evaluate)
        return;
    if (code == PAR_OP_FLOAT) {
        char text[PAR_TOKEN_TEXT_SIZE];
        size_t n = size_t(t.digitsEnd - t.start);
        if (n >= sizeof text)
            n = sizeof text - 1;
        std::memcpy(text, t.start, n);
        text[n] = '\0';
        NumFloat f{};
        const char *end = nullptr;
        NUM_FloatFromText(text, &f, &end);
        r.value.f = f;
        r.length = PAR_LENGTH_FLOAT;
        return;
    }
    int form = code == PAR_OP_BINARY ? PAR_TK_BINARY : code == PAR_OP_INTEGER ? PAR_TK_DECIMAL : PAR_TK_HEX;
    const char *to = t.digitsEnd;
    // A bit-byte part in Decimal radix is a decimal number even without its point.
    ConvertNumber(r, t.start, to, form, true);
}
