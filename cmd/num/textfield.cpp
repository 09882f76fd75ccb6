#include "cmd/num/textfield.h"

#include <cstring>

int CBF_StrCopy(char *destination, const char *source, int size) {
    if (size <= 0) {
        return 0;
    }
    int n = 0;
    while (n < size - 1 && source[n] != '\0') {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = '\0';
    return n;
}

int CBF_StrAppend(char *destination, const char *source, int size) {
    if (size <= 0) {
        return 0;
    }
    int length = 0;
    while (length < size - 1 && destination[length] != '\0') {
        ++length;
    }
    if (length == size - 1 && destination[length] != '\0') {
        destination[length] = '\0';
        return length;
    }
    return length + CBF_StrCopy(destination + length, source, size - length);
}

namespace {

struct FieldScanner {
    const char *text;
    const char *separator;
    size_t separatorLength; // length matched by one separator: 1 for a set
    bool set;
    bool quotes;
    char escape;

    // Length of the separator at p, or 0.
    size_t SeparatorAt(const char *p) const {
        if (*p == '\0') {
            return 0;
        }
        if (set) {
            return std::strchr(separator, *p) ? 1 : 0;
        }
        return std::strncmp(p, separator, separatorLength) == 0 ? separatorLength : 0;
    }

    // The end of the field that starts at p.
    const char *FieldEnd(const char *p) const {
        bool quoted = false;
        while (*p != '\0') {
            if (escape && *p == escape && p[1] != '\0') {
                size_t escapedSeparator = SeparatorAt(p + 1);
                if (escapedSeparator) {
                    p += 1 + escapedSeparator;
                    continue;
                }
                if ((quotes && p[1] == '"') || p[1] == escape) {
                    p += 2;
                    continue;
                }
            }
            if (quotes && *p == '"') {
                quoted = !quoted;
            } else if (!quoted && SeparatorAt(p)) {
                break;
            }
            ++p;
        }
        return p;
    }

    // Copies [begin, end) without its escapes: quotes stay and toggle the quoted state; inside
    // quotes an escape is kept with the character after it; outside, a doubled escape gives one
    // and a single escape is dropped before the character it protects.
    void CopyUnescaped(char *result, size_t resultSize, const char *begin, const char *end) const {
        size_t n = 0;
        auto put = [&](char c) {
            if (n + 1 < resultSize) {
                result[n++] = c;
            }
        };
        bool quoted = false;
        for (const char *p = begin; p < end; ++p) {
            if (quotes && *p == '"') {
                quoted = !quoted;
                put(*p);
            } else if (escape && *p == escape && p + 1 < end) {
                if (quoted) {
                    put(*p);
                }
                put(*++p);
            } else {
                put(*p);
            }
        }
        if (resultSize > 0) {
            result[n] = '\0';
        }
    }
};

} // namespace

bool STR_GetField(char *result, size_t resultSize, const char *text, const char *separator, int index,
                  int options, int *count, bool collapse) {
    if (resultSize > 0) {
        result[0] = '\0';
    }
    FieldScanner scanner{text,
                         separator,
                         0,
                         (options & STR_FIELD_SEPARATOR_SET) != 0,
                         (options & STR_FIELD_QUOTES) != 0,
                         static_cast<char>((options >> STR_FIELD_ESCAPE_SHIFT) & 0x7F)};
    size_t separatorTextLength = std::strlen(separator);
    scanner.separatorLength = scanner.set ? (separatorTextLength ? 1 : 0) : separatorTextLength;
    if (scanner.separatorLength == 0) {
        if (index != 0) {
            return false;
        }
        if (resultSize > 0) {
            CBF_StrCopy(result, text, resultSize > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(resultSize));
        }
        return true;
    }
    if ((scanner.quotes && (std::strchr(separator, '"') || scanner.escape == '"')) ||
        (scanner.escape && std::strchr(separator, scanner.escape))) {
        return false;
    }

    const char *p = text;
    if (collapse) {
        while (size_t s = scanner.SeparatorAt(p)) {
            p += s;
        }
    }
    int fields = 0;
    bool found = false;
    // With collapsing, a text of nothing but separators has no field.
    while (!(collapse && *p == '\0')) {
        const char *end = scanner.FieldEnd(p);
        if (fields == index) {
            scanner.CopyUnescaped(result, resultSize, p, end);
            found = true;
            if (!count) {
                return true;
            }
        }
        ++fields;
        if (*end == '\0') {
            break;
        }
        p = end + scanner.SeparatorAt(end);
        if (collapse) {
            while (size_t s = scanner.SeparatorAt(p)) {
                p += s;
            }
        } else if (*p == '\0') {
            // A separator at the very end leaves one more, empty field.
            if (fields == index) {
                found = true;
            }
            ++fields;
            break;
        }
    }
    if (count) {
        *count = fields;
    }
    return found;
}

namespace {

int SelectField(char *result, size_t resultSize, const char *text, const char *separator, int index,
                int options, bool token) {
    if (resultSize > 0) {
        result[0] = '\0';
    }
    if (index < 0) {
        int fields = 0;
        char none[1];
        STR_GetField(none, sizeof none, text, separator, -1, options, &fields, token);
        if (token && fields == 1) {
            return 0;
        }
        index += fields;
        if (index < 0) {
            return 0;
        }
    }
    STR_GetField(result, resultSize, text, separator, index, options, nullptr, token);
    return resultSize > 0 ? static_cast<int>(std::strlen(result)) : 0;
}

} // namespace

int STR_SplitField(char *result, size_t resultSize, const char *text, const char *separator, int index,
                   int options) {
    return SelectField(result, resultSize, text, separator, index, options, false);
}

int STR_TokenField(char *result, size_t resultSize, const char *text, const char *separator, int index,
                   int options) {
    return SelectField(result, resultSize, text, separator, index, options ^ STR_FIELD_SEPARATOR_SET, true);
}
