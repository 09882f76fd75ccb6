#include "script/functions/strfuncs.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <utf8proc.h>

#include "cmd/num/bigint.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "script/functions/conventions.h"
#include "win/output/textutil.h"

namespace {

// Positions and counts beyond any text compare as this (texts hold at most 4096 bytes).
constexpr int64_t kFar = int64_t(1) << 40;
constexpr size_t kEscapeStop = 4090;

std::string_view Text(const ParResult *arg) {
    return FCT_ArgText(arg);
}

bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

void Internal(const char *place) {
    PAR_FunctionSyntaxErrorWithArgN("##FCT_INTERNAL_ERROR", place, 0);
}

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, uint32_t result,
                      std::initializer_list<uint32_t> args, uint8_t flags = KEL_FN_CANONICAL) {
    return PAR_FunctionRow(name, handler, result, args, flags);
}

constexpr uint32_t S = KEL_KIND_STRING;
constexpr uint32_t H = KEL_KIND_HEX;

KelFunctionRecord g_functions[] = {
    Row("STRing.CUT", FCT_Conventional<FCT_StringCut>, S, {S, H}),
    Row("STRing.MID", FCT_Conventional<FCT_StringMid>, S, {S, H, H}),
    Row("STRing.SCAN", FCT_Conventional<FCT_StringScan>, H, {S, S, H}),
    Row("STRing.SCANBack", FCT_Conventional<COM_Function_StringScanBack>, H, {S, S, H}),
    Row("STRing.SCANAndExtract", FCT_Conventional<FCT_StringScanAndExtract>, S, {S, S, S}),
    Row("STRing.CHAR", FCT_Conventional<FCT_StringChar>, H, {S, H}),
    Row("STRing.COUNT", FCT_Conventional<FCT_StringCount>, KEL_KIND_INTEGER, {S, S}),
    Row("STRing.ComPare", FCT_Conventional<FCT_StringCompare>, KEL_KIND_BOOLEAN, {S, S}),
    Row("STRing.FIND", FCT_Conventional<FCT_StringFind>, KEL_KIND_BOOLEAN, {S, S}),
    Row("STRing.LENgth", FCT_Conventional<FCT_StringLength>, KEL_KIND_INTEGER, {S}),
    Row("STRing.UPpeR", FCT_Conventional<FCT_StringUpper>, S, {S}),
    Row("CONVert.TOUPPER", FCT_Conventional<FCT_StringUpper>, S, {S}),
    Row("STRing.LoWeR", FCT_Conventional<FCT_StringLower>, S, {S}),
    Row("CONVert.TOLOWER", FCT_Conventional<FCT_StringLower>, S, {S}),
    Row("STRing.TRIM", FCT_Conventional<FCT_StringTrim>, S, {S}),
    Row("STRing.ESCapeQuotes", FCT_Conventional<FCT_StringEscapeQuotes>, S, {S}),
    Row("STRing.Replace", FCT_Conventional<COM_Function_StringReplace>, S, {S, S, S, H}),
    Row("CONVert.CodePointToUtf8", FCT_Conventional<FCT_CodePointToUtf8>, S, {H}),
    Row("UTF8.FROMCP", FCT_Conventional<FCT_CodePointToUtf8>, S, {H}, KEL_FN_INTERNAL),
    KelFunctionRecord{},
};

// Non-overlapping occurrences of find in text, searched backwards from the end.
std::vector<size_t> OccurrencesFromEnd(std::string_view text, std::string_view find) {
    std::vector<size_t> found;
    found.reserve(text.size() / find.size());
    size_t limit = text.size(); // occurrences must end at or before limit
    while (limit >= find.size() && found.size() < text.size() / find.size()) {
        size_t at = text.rfind(find, limit - find.size());
        if (at == std::string_view::npos)
            break;
        found.push_back(at);
        limit = at;
    }
    return found;
}

} // namespace

KelFunctionRecord *FCT_StringFunctionTable() {
    return g_functions;
}

void FCT_StringCut(ParResult *result, const ParResult *const *args) {
    std::string_view text = Text(args[0]);
    const auto len = static_cast<int64_t>(text.size());
    const int64_t n = FCT_ArgClamped(args[1], -kFar, kFar);
    if (n >= len || -n >= len)
        return;
    if (n > 0)
        text.remove_prefix(static_cast<size_t>(n));
    else
        text.remove_suffix(static_cast<size_t>(-n));
    FCT_SetString(result, text.data(), text.size());
}

void FCT_StringMid(ParResult *result, const ParResult *const *args) {
    std::string_view text = Text(args[0]);
    const auto len = static_cast<int64_t>(text.size());
    const int64_t start = FCT_ArgClamped(args[1], -1, kFar);
    const int64_t length = FCT_ArgClamped(args[2], -1, len);
    if (start < 0 || start >= len || start > 4095 || length < 1)
        return;
    std::string_view part = text.substr(static_cast<size_t>(start), static_cast<size_t>(length));
    FCT_SetString(result, part.data(), part.size());
}

void FCT_StringScan(ParResult *result, const ParResult *const *args) {
    std::string_view text = Text(args[0]), key = Text(args[1]);
    const int64_t start = FCT_ArgClamped(args[2], -1, kFar);
    int64_t at = -1;
    if (start >= 0 && start < static_cast<int64_t>(text.size()) && !key.empty()) {
        size_t found = text.find(key, static_cast<size_t>(start));
        if (found != std::string_view::npos)
            at = static_cast<int64_t>(found);
    }
    FCT_SetInteger(result, at);
}

void COM_Function_StringScanBack(ParResult *result, const ParResult *const *args) {
    if (!result)
        Internal("COM_Function_StringScanBack.0");
    for (int i = 0; i < 3; ++i)
        if (!args || !args[i]) {
            const std::string place = "COM_Function_StringScanBack." + std::to_string(i + 1);
            Internal(place.c_str());
        }
    std::string_view text = Text(args[0]), key = Text(args[1]);
    const int64_t start = FCT_ArgClamped(args[2], -1, kFar);
    int64_t at = -1;
    const auto len = static_cast<int64_t>(text.size()), keyLength = static_cast<int64_t>(key.size());
    if (start >= 0 && start < len && keyLength > 0) {
        // The occurrence must end at or before start.
        for (int64_t p = start - keyLength + 1; p >= 0; --p)
            if (text.compare(static_cast<size_t>(p), key.size(), key) == 0) {
                at = p;
                break;
            }
    }
    FCT_SetInteger(result, at);
}

void FCT_StringScanAndExtract(ParResult *result, const ParResult *const *args) {
    std::string_view text = Text(args[0]), key = Text(args[1]), fallback = Text(args[2]);
    FCT_SetString(result, fallback.data(), fallback.size());
    if (text.empty() || key.empty() || key.size() > text.size())
        return;
    const size_t len = text.size(), keyLength = key.size();
    auto keyAt = [&](size_t p) { return p + keyLength <= len && text.compare(p, keyLength, key) == 0; };
    bool quotedForm = false, matched = false, inQuotes = false;
    size_t value = 0;
    for (size_t i = 0; i + keyLength <= len; ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < len && text[i + 1] == '"')
                    ++i;
                else
                    inQuotes = false;
            }
            continue;
        }
        if (c == '"') {
            if (keyAt(i + 1)) {
                quotedForm = matched = true;
                value = i + 1 + keyLength;
                break;
            }
            inQuotes = true;
            continue;
        }
        if (c == key[0] && (i == 0 || IsBlankOrTab(text[i - 1])) && keyAt(i)) {
            matched = true;
            value = i + keyLength;
            break;
        }
    }
    if (!matched)
        return;
    std::string out;
    if (quotedForm) {
        for (size_t p = value; p < len; ++p) {
            if (text[p] == '"') {
                if (p + 1 < len && text[p + 1] == '"') {
                    out += '"';
                    ++p;
                    continue;
                }
                break;
            }
            out += text[p];
        }
    } else if (value < len && !IsBlankOrTab(text[value])) {
        if (text[value] == '"') {
            size_t close = text.find('"', value + 1);
            if (close == std::string_view::npos)
                close = len;
            out.assign(text.substr(value, close - value));
            out += '"';
        } else {
            size_t end = value;
            while (end < len && !IsBlankOrTab(text[end]))
                ++end;
            out.assign(text.substr(value, end - value));
        }
    }
    FCT_SetString(result, out.data(), out.size());
}

void FCT_StringChar(ParResult *result, const ParResult *const *args) {
    std::string_view text = Text(args[0]);
    const int64_t index = FCT_ArgClamped(args[1], -1, kFar);
    int64_t value = -1;
    if (index >= 0 && index < static_cast<int64_t>(text.size()))
        value = static_cast<unsigned char>(text[static_cast<size_t>(index)]);
    FCT_SetInteger(result, value);
}

void FCT_StringCount(ParResult *result, const ParResult *const *args) {
    std::string_view text = Text(args[0]), key = Text(args[1]);
    int64_t count = 0;
    if (!key.empty() && key.size() <= text.size())
        for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + key.size()))
            ++count;
    FCT_SetInteger(result, count);
}

void FCT_StringCompare(ParResult *result, const ParResult *const *args) {
    FCT_SetBoolean(result, WIN_MatchWildcard(FCT_ArgText(args[0]), FCT_ArgText(args[1]), 1) == 0);
}

void FCT_StringFind(ParResult *result, const ParResult *const *args) {
    std::string_view text = Text(args[0]), characters = Text(args[1]);
    FCT_SetBoolean(result, !characters.empty() && text.find_first_of(characters) != std::string_view::npos);
}

void FCT_StringLength(ParResult *result, const ParResult *const *args) {
    FCT_SetInteger(result, static_cast<int64_t>(Text(args[0]).size()));
}

void FCT_StringUpper(ParResult *result, const ParResult *const *args) {
    std::string text(Text(args[0]));
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    FCT_SetString(result, text.data(), text.size());
}

void FCT_StringLower(ParResult *result, const ParResult *const *args) {
    std::string text(Text(args[0]));
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    FCT_SetString(result, text.data(), text.size());
}

void FCT_StringTrim(ParResult *result, const ParResult *const *args) {
    char buffer[FCT_RESULT_MAX + 1];
    const int length = WIN_FitString(buffer, FCT_ArgText(args[0]), static_cast<int>(sizeof buffer),
                                     WIN_FIT_SKIP_LEADING | WIN_FIT_TRIM | WIN_FIT_TERMINATE);
    FCT_SetString(result, buffer, static_cast<size_t>(length));
}

void FCT_StringEscapeQuotes(ParResult *result, const ParResult *const *args) {
    std::string out;
    for (char c : Text(args[0])) {
        out += c;
        if (c == '"')
            out += '"';
        if (out.size() > kEscapeStop)
            break;
    }
    FCT_SetString(result, out.data(), out.size());
}

void COM_Function_StringReplace(ParResult *result, const ParResult *const *args) {
    if (!result)
        Internal("COM_Function_StringReplace.0");
    for (int i = 0; i < 4; ++i)
        if (!args || !args[i]) {
            const std::string place = "COM_Function_StringReplace." + std::to_string(i + 1);
            Internal(place.c_str());
        }
    std::string_view text = Text(args[0]), find = Text(args[1]), replacement = Text(args[2]);
    const int64_t count = FCT_ArgClamped(args[3], -4094, 4094);

    // Positions of the occurrences to replace, in text order.
    std::vector<size_t> positions;
    if (count >= 0) {
        if (!find.empty())
            for (size_t at = text.find(find); at != std::string_view::npos;
                 at = text.find(find, at + find.size())) {
                positions.push_back(at);
                if (count > 0 && static_cast<int64_t>(positions.size()) == count)
                    break;
            }
    } else if (!text.empty() && !find.empty() && find.size() <= text.size()) {
        try {
            std::vector<size_t> fromEnd = OccurrencesFromEnd(text, find);
            const size_t keep = std::min(fromEnd.size(), static_cast<size_t>(-count));
            positions.assign(fromEnd.rend() - static_cast<std::ptrdiff_t>(keep), fromEnd.rend());
        } catch (const std::bad_alloc &) {
            FCT_SetString(
                result,
                "internal error: not enough memory free - reverse search and replace not possible now");
            Internal("COM_Function_StringReplace.4: not enough memory free");
        }
    }

    std::string out;
    size_t from = 0;
    auto append = [&](std::string_view part) {
        if (out.size() + part.size() > FCT_RESULT_MAX) {
            FCT_SetString(result, out.data(), out.size());
            FCT_Error("##FCT_RESULTSTRINGTOOLONG");
        }
        out.append(part);
    };
    for (size_t at : positions) {
        append(text.substr(from, at - from));
        append(replacement);
        from = at + find.size();
    }
    append(text.substr(from));
    FCT_SetString(result, out.data(), out.size());
}

void FCT_CodePointToUtf8(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    // Anything outside 0..0x10FFFF (negative values included) reads as too large.
    const int64_t value = FCT_ArgClamped(args[0], -1, 0x110000);
    if (value < 0 || !utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(value))) {
        char limit[16];
        std::snprintf(limit, sizeof limit, "0x%08x", 0x110000u);
        PAR_FunctionSyntaxErrorWithArgN("##FCT_PARAMVALUETOOHUGE", limit, 0);
    }
    if (value == 0)
        return;
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(value), bytes);
    FCT_SetString(result, reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
}
