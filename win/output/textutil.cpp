#include "win/output/textutil.h"

#include "cmd/cmdtable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

struct TextUtilState {
    int tabSize = 8;
};
TextUtilState g;

// Includes nest this deep at most, so tables that include each other cannot recurse forever.
constexpr int kMaxIncludeDepth = 10;
constexpr int kMaxContinuations = 1000;

bool IsUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
unsigned char Up(unsigned char c) {
    return IsLower(c) ? static_cast<unsigned char>(c - 32) : c;
}
unsigned char Down(unsigned char c) {
    return IsUpper(c) ? static_cast<unsigned char>(c + 32) : c;
}
bool IsInputEnd(unsigned char c) {
    return c == 0 || c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsAlnum(unsigned char c) {
    return IsUpper(c) || IsLower(c) || (c >= '0' && c <= '9');
}

// Matches one input part against one keyword part; returns the input characters used or -1.
int MatchPart(const unsigned char *in, int inLength, const char *kw, int kwLength) {
    if (inLength == kwLength) {
        int i = 0;
        while (i < kwLength && Up(in[i]) == Up(static_cast<unsigned char>(kw[i]))) {
            ++i;
        }
        if (i == kwLength) {
            return inLength;
        }
    }
    int used = 0;
    for (int k = 0; k < kwLength; ++k) {
        auto c = static_cast<unsigned char>(kw[k]);
        if (IsLower(c)) {
            continue;
        }
        if (used >= inLength || Up(in[used]) != c) {
            return -1;
        }
        ++used;
    }
    return used == inLength ? used : -1;
}

// Remaining keyword text after a '.' holds only optional letters.
bool OnlyOptional(const char *kw) {
    for (; *kw; ++kw) {
        if (*kw != '.' && !IsLower(static_cast<unsigned char>(*kw))) {
            return false;
        }
    }
    return true;
}

int WildMatch(const unsigned char *t, const unsigned char *p, bool caseSensitive) {
    auto fold = [caseSensitive](unsigned char c) { return caseSensitive ? c : Up(c); };
    for (;;) {
        if (*p == 0) {
            return *t;
        }
        if (*p == '*') {
            ++p;
            if (*p == 0) {
                return 0;
            }
            unsigned char c = fold(*p);
            for (; *t; ++t) {
                if (fold(*t) == c && WildMatch(t + 1, p + 1, caseSensitive) == 0) {
                    return 0;
                }
            }
            return -static_cast<int>(*p);
        }
        if (*t == 0) {
            return -static_cast<int>(*p);
        }
        if (*p != '?' && fold(*t) != fold(*p)) {
            return static_cast<int>(fold(*t)) - static_cast<int>(fold(*p));
        }
        ++t;
        ++p;
    }
}

CBF_entry *FindEntry(CBF_entry *table, const char *word, int depth) {
    CBF_entry *e = table;
    for (int hops = 0; e != nullptr;) {
        if (e->type == CBF_TYPEEND) {
            if (e->next == 0 || ++hops > kMaxContinuations) {
                return e;
            }
            e = CBF_TableOf(e->next);
            continue;
        }
        if (CBF_EntryType(e) == CBF_TYPEINCLUDE) {
            if (e->next != 0 && depth < kMaxIncludeDepth) {
                CBF_entry *found = FindEntry(CBF_TableOf(e->next), word, depth + 1);
                if (found != nullptr && found->type != CBF_TYPEEND) {
                    return found;
                }
            }
        } else if ((e->name != nullptr && std::strcmp(e->name, word) == 0) ||
                   (e->longname != nullptr && std::strcmp(e->longname, word) == 0)) {
            return e;
        }
        ++e;
    }
    return e;
}

// The name of a choice entry: up to the first blank or the entry's end.
struct Entry {
    const char *start;
    int length;     // whole entry
    int nameLength; // up to the first blank
};

template <typename F> void ForEachEntry(const char *list, F f) {
    if (list == nullptr || *list == 0) {
        return;
    }
    for (const char *p = list;;) {
        const char *end = std::strchr(p, ',');
        int length = end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
        const char *blank = static_cast<const char *>(std::memchr(p, ' ', static_cast<size_t>(length)));
        f(Entry{p, length, blank ? static_cast<int>(blank - p) : length});
        if (end == nullptr) {
            return;
        }
        p = end + 1;
    }
}

bool SameName(const Entry &e, const char *name) {
    return static_cast<int>(std::strlen(name)) == e.nameLength &&
           strncasecmp(e.start, name, static_cast<size_t>(e.nameLength)) == 0;
}

int NextChoice(char *others, const char *list, char *saved, char *current, const char *override,
               bool descriptions) {
    const bool wasEmpty = current[0] == 0;
    std::string oldCurrent = current;
    int n = 0;
    Entry first{nullptr, 0, 0};
    Entry next{nullptr, 0, 0};
    bool takeNext = oldCurrent.empty();
    ForEachEntry(list, [&](const Entry &e) {
        if (first.start == nullptr) {
            first = e;
        }
        if (takeNext && next.start == nullptr) {
            next = e;
        }
        if (SameName(e, oldCurrent.c_str())) {
            takeNext = true;
            return;
        }
        int len = descriptions ? e.length : e.nameLength;
        std::memcpy(others + n, e.start, static_cast<size_t>(len));
        n += len;
        others[n++] = ' ';
    });
    others[n] = 0;
    std::strcpy(saved, override != nullptr ? override : oldCurrent.c_str());
    if (next.start == nullptr) {
        next = first;
    }
    std::memcpy(current, next.start ? next.start : "", static_cast<size_t>(next.nameLength));
    current[next.nameLength] = 0;
    if (std::strcmp(current, saved) == 0) {
        current[0] = 0;
    }
    return wasEmpty ? 0 : 1;
}

void CopyForm(std::string &out, const char *text, int form) {
    for (const char *p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        switch (form) {
        case 1:
        case 3:
            out.push_back(static_cast<char>(Up(c)));
            break;
        case 2:
            out.push_back(static_cast<char>(Down(c)));
            break;
        case 4:
        case 5:
        case 6:
            if (!IsLower(c)) {
                out.push_back(static_cast<char>(form == 6 ? Down(c) : c));
            }
            break;
        default:
            out.push_back(static_cast<char>(c));
        }
    }
}

// Kept length of a text cut for "...": before an unclosed opening bracket, without trailing
// punctuation and blanks.
int ReadableCut(const std::string &s, int keep) {
    const int limit = keep < 12 ? 3 : keep / 3;
    int depth = 0;
    for (int i = keep - 1; i >= limit && i >= 0; --i) {
        char c = s[static_cast<size_t>(i)];
        if (c == ')' || c == '>' || c == ']' || c == '}') {
            ++depth;
        } else if (c == '(' || c == '<' || c == '[' || c == '{') {
            if (depth > 0) {
                --depth;
            } else {
                keep = i;
            }
        }
    }
    while (keep > 0) {
        auto c = static_cast<unsigned char>(s[static_cast<size_t>(keep - 1)]);
        if (IsAlnum(c) || c == ')' || c == '>' || c == ']' || c == '}' ||
            (c == '"' && keep >= 2 && !IsBlank(s[static_cast<size_t>(keep - 2)]))) {
            break;
        }
        --keep;
    }
    while (keep > 0 && IsBlank(s[static_cast<size_t>(keep - 1)])) {
        --keep;
    }
    return keep;
}

// Unicode code points of the Windows-1252 bytes 0x80 to 0x9F (undefined ones stand for themselves).
constexpr std::uint16_t kCp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

int &WIN_TabSize() {
    return g.tabSize;
}

int WIN_MatchAbbreviation(const char *input, const char *keyword, int separator) {
    if (input == nullptr || keyword == nullptr) {
        return 0;
    }
    const auto *in = reinterpret_cast<const unsigned char *>(input);
    const char *kw = keyword;
    int pos = 0;
    for (;;) {
        int inLength = 0;
        while (!IsInputEnd(in[pos + inLength]) && in[pos + inLength] != separator) {
            ++inLength;
        }
        const char *dot = std::strchr(kw, '.');
        int kwLength = dot ? static_cast<int>(dot - kw) : static_cast<int>(std::strlen(kw));
        if (MatchPart(in + pos, inLength, kw, kwLength) < 0) {
            return 0;
        }
        pos += inLength;
        if (IsInputEnd(in[pos])) {
            return (dot == nullptr || OnlyOptional(dot + 1)) && pos > 0 ? pos : 0;
        }
        // The input goes on with the separator.
        if (dot == nullptr) {
            return 0;
        }
        ++pos;
        kw = dot + 1;
    }
}

int WIN_MatchWildcard(const char *text, const char *pattern, int caseSensitive) {
    if (text == nullptr || pattern == nullptr) {
        return 1;
    }
    // Each run of '*' and '?' becomes its '?'s followed by one '*'.
    std::string p;
    for (const char *s = pattern; *s;) {
        if (*s != '*' && *s != '?') {
            p.push_back(*s++);
            continue;
        }
        bool star = false;
        for (; *s == '*' || *s == '?'; ++s) {
            if (*s == '?') {
                p.push_back('?');
            } else {
                star = true;
            }
        }
        if (star) {
            p.push_back('*');
        }
    }
    return WildMatch(reinterpret_cast<const unsigned char *>(text),
                     reinterpret_cast<const unsigned char *>(p.c_str()), caseSensitive != 0);
}

int WIN_EndsWith(const char *text, const char *suffix) {
    size_t t = std::strlen(text);
    size_t s = std::strlen(suffix);
    if (t < s) {
        return -1;
    }
    int r = std::memcmp(text + t - s, suffix, s);
    return r == 0 ? 0 : (r < 0 ? -1 : 1);
}

int WIN_SpanToAny(const char *text, const char *set) {
    if (set == nullptr) {
        return 0;
    }
    return static_cast<int>(std::strcspn(text, set));
}

CBF_entry *WIN_FindCommandEntry(CBF_entry *table, const char *word) {
    return FindEntry(table, word, 0);
}

CBF_entry *WIN_FindCommandByLastWord(CBF_entry *table, const char *text) {
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') {
        --length;
    }
    if (length == 0 || length > 39) {
        return table;
    }
    size_t start = length;
    while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '.') {
        --start;
    }
    char word[40];
    for (size_t i = start; i < length; ++i) {
        word[i - start] = static_cast<char>(Up(static_cast<unsigned char>(text[i])));
    }
    word[length - start] = 0;
    return WIN_FindCommandEntry(table, word);
}

int WIN_CopyString(char *destination, const char *source) {
    size_t n = std::strlen(source);
    std::memcpy(destination, source, n);
    return static_cast<int>(n);
}

int WIN_CopyBytes(const void *source, void *destination, int n) {
    if (n > 0) {
        std::memmove(destination, source, static_cast<size_t>(n));
    }
    return n;
}

int WIN_QuoteIfBlank(char *buffer, const char *text) {
    if (std::strchr(text, ' ') == nullptr) {
        return WIN_CopyString(buffer, text);
    }
    buffer[0] = '"';
    int n = 1 + WIN_CopyString(buffer + 1, text);
    buffer[n++] = '"';
    return n;
}

int WIN_QuoteDoubled(char *buffer, const char *text) {
    int n = 0;
    buffer[n++] = '"';
    for (const char *p = text; *p; ++p) {
        if (*p == '"') {
            buffer[n++] = '"';
        }
        buffer[n++] = *p;
    }
    buffer[n++] = '"';
    return n;
}

char *WIN_TrimBlanks(char *text) {
    size_t start = 0;
    while (IsBlank(text[start])) {
        ++start;
    }
    size_t end = std::strlen(text);
    while (end > start && IsBlank(text[end - 1])) {
        --end;
    }
    std::memmove(text, text + start, end - start);
    text[end - start] = 0;
    return text;
}

int WIN_CopyTrimmed(char *buffer, const char *text) {
    while (IsBlank(*text)) {
        ++text;
    }
    size_t end = std::strlen(text);
    while (end > 0 && IsBlank(text[end - 1])) {
        --end;
    }
    std::memcpy(buffer, text, end);
    return static_cast<int>(end);
}

void WIN_RemoveChar(char *text, int c) {
    char *out = text;
    for (const char *p = text; *p; ++p) {
        if (*p != static_cast<char>(c)) {
            *out++ = *p;
        }
    }
    *out = 0;
}

void WIN_KeepPrintable(char *text) {
    char *out = text;
    for (const char *p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '\t') {
            *out++ = ' ';
        } else if (c >= 0x20 && c <= 0x7E) {
            *out++ = static_cast<char>(c);
        }
    }
    *out = 0;
}

int WIN_ExpandTabs(char *buffer, const char *text, int size) {
    const int tab = std::max(1, g.tabSize);
    int n = 0;
    for (const char *p = text; *p && n < size; ++p) {
        if (*p != '\t') {
            buffer[n++] = *p;
            continue;
        }
        do {
            buffer[n++] = ' ';
        } while (n % tab != 0 && n < size);
    }
    return n;
}

int WIN_FillToLength(char *buffer, char *position, int c, int length) {
    char *end = buffer + length;
    int count = 0;
    for (; position < end; ++position, ++count) {
        *position = static_cast<char>(c);
    }
    *position = 0;
    return count;
}

int WIN_StripLeadingZeros(char *text) {
    int length = static_cast<int>(std::strlen(text));
    int end = length; // end of the group being looked at
    while (end > 0) {
        int start = end;
        while (start > 0 && text[start - 1] != ':' && text[start - 1] != 'x') {
            --start;
        }
        int zeros = 0;
        while (start + zeros < end - 1 && text[start + zeros] == '0' && !(start + zeros == 0)) {
            ++zeros;
        }
        if (zeros > 0) {
            std::memmove(text + start, text + start + zeros, static_cast<size_t>(length - start - zeros + 1));
            length -= zeros;
        }
        end = start - 1;
    }
    return length;
}

const char *WIN_SkipBracketPrefix(const char *text) {
    if (text[0] == '[') {
        if (const char *close = std::strchr(text, ']')) {
            return close + 1;
        }
    }
    return text;
}

const char *WIN_SkipControlChars(const char *text) {
    while (*text >= 1 && *text <= 31) {
        ++text;
    }
    return text;
}

int WIN_FitString(char *buffer, const char *text, int size, int options) {
    if (size <= 0) {
        return 0;
    }
    if (options & WIN_FIT_SKIP_LEADING) {
        while (IsBlank(*text)) {
            ++text;
        }
    }
    std::string s;
    CopyForm(s, text, options & WIN_FIT_CASE_MASK);
    const int field = (options & WIN_FIT_TERMINATE) ? size - 1 : size;
    auto length = static_cast<int>(s.size());
    if (options & (WIN_FIT_TRIM | WIN_FIT_ELLIPSIS)) {
        while (length > 0 && IsBlank(s[static_cast<size_t>(length - 1)])) {
            --length;
        }
    }
    int dots = 0;
    if (length > field && (options & WIN_FIT_ELLIPSIS)) {
        length = ReadableCut(s, std::max(field - 3, 0));
        dots = std::min(3, field - length);
    } else {
        length = std::min(length, field);
    }
    std::memcpy(buffer, s.data(), static_cast<size_t>(length));
    int n = length;
    for (int i = 0; i < dots; ++i) {
        buffer[n++] = '.';
    }
    if (options & WIN_FIT_PAD) {
        while (n < field) {
            buffer[n++] = ' ';
        }
    }
    if (options & WIN_FIT_TERMINATE) {
        buffer[n] = 0;
    }
    return n;
}

int WIN_UrlEscape(char *buffer, int size, const char *text, bool extended) {
    if (size <= 0) {
        return 0;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    int n = 0;
    auto room = [&](int k) { return n + k < size; }; // one byte stays for the terminator
    for (const char *p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        unsigned char encoded[4];
        int count = 0;
        if (c > 126) {
            std::uint32_t cp = c < 0xA0 ? kCp1252[c - 0x80] : c;
            if (cp < 0x800) {
                encoded[count++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            } else {
                encoded[count++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
                encoded[count++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            }
            encoded[count++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (c == '%' && !extended && IsHex(p[1]) && IsHex(p[2])) {
            count = 0;
        } else if (c < 33 || c > 122 || std::strchr("\"<>[]\\`%", c) != nullptr ||
                   (extended && std::strchr("$&+,/:;=?@#", c) != nullptr)) {
            encoded[count++] = c;
        }
        if (count == 0) {
            if (!room(1)) {
                break;
            }
            buffer[n++] = static_cast<char>(c);
            continue;
        }
        if (!room(3 * count)) {
            break;
        }
        for (int i = 0; i < count; ++i) {
            buffer[n++] = '%';
            buffer[n++] = kDigits[encoded[i] >> 4];
            buffer[n++] = kDigits[encoded[i] & 0xF];
        }
    }
    buffer[n] = 0;
    return n;
}

int WIN_NextChoice(char *others, const void *, const char *list, char *saved, char *current,
                   const char *override) {
    return NextChoice(others, list, saved, current, override, false);
}

int WIN_NextChoiceEx(char *others, const void *, const char *list, char *saved, char *current,
                     const char *override) {
    return NextChoice(others, list, saved, current, override, true);
}

int WIN_ChoiceListNames(char *buffer, const char *list) {
    int n = 0;
    bool any = false;
    ForEachEntry(list, [&](const Entry &e) {
        if (any) {
            buffer[n++] = ' ';
        }
        std::memcpy(buffer + n, e.start, static_cast<size_t>(e.nameLength));
        n += e.nameLength;
        any = true;
    });
    buffer[n] = 0;
    return any ? 1 : 0;
}

namespace {

struct ChoiceWriter {
    char *buffer;
    int size;
    int length = 0;
    int count = 0;
    bool full = false;

    void Add(const char *text, int n) {
        int needed = n + (count > 0 ? 1 : 0);
        if (length + needed >= size) {
            full = true;
            return;
        }
        if (count > 0) {
            buffer[length++] = ',';
        }
        std::memcpy(buffer + length, text, static_cast<size_t>(n));
        length += n;
        ++count;
    }
};

void ListCommands(CBF_entry *table, ChoiceWriter &w, bool keep, const CBF_entry *current, int depth) {
    int hops = 0;
    for (CBF_entry *e = table; e != nullptr && !w.full; ++e) {
        if (e->type == CBF_TYPEEND) {
            if (e->next == 0 || ++hops > kMaxContinuations) {
                return;
            }
            e = CBF_TableOf(e->next) - 1;
            continue;
        }
        std::uint32_t type = CBF_EntryType(e);
        if (type == CBF_TYPEINCLUDE) {
            if (e->next != 0 && depth < kMaxIncludeDepth) {
                ListCommands(CBF_TableOf(e->next), w, keep, current, depth + 1);
            }
            continue;
        }
        if (type != CBF_TYPECOMMAND && type != CBF_TYPESUBCOMMAND && type != CBF_TYPEVALUEKEYWORD) {
            continue;
        }
        bool hidden = e->softkey == nullptr || e->softkey[0] == 0 ||
                      (e->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED | CBF_FLAGNOSOFTKEY)) != 0;
        if (hidden && e != current) {
            if (keep) {
                w.Add("\x02", 1);
            }
            continue;
        }
        char label[64];
        int n = WIN_FitString(label, CBF_GetEntryLabel(e), 64,
                              WIN_FIT_SKIP_LEADING | WIN_FIT_TRIM | WIN_FIT_TERMINATE);
        w.Add(label, n);
    }
}

} // namespace

int WIN_CommandChoiceList(CBF_entry *table, char *buffer, int size, bool keepPositions,
                          const CBF_entry *current) {
    if (size <= 0) {
        return 0;
    }
    ChoiceWriter w{buffer, size};
    ListCommands(table, w, keepPositions, current, 0);
    buffer[w.length] = 0;
    return w.count;
}
