#include "cmd/par/functable.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cmd/execute.h"
#include "cmd/par/parser.h"
#include "host/zrtl/resetreg.h"

namespace {

// Name index of a marker span: rows filed under the upper-case forms of their first name part
// (full and short); the rest of the name is matched part by part.
struct SpanIndex {
    std::unordered_map<std::string, std::vector<const KelFunctionRecord *>> byFirstPart;
    const KelFunctionRecord *endRow = nullptr;
};

struct CacheEntry {
    char name[KEL_FN_NAME_SIZE + 1] = {};
    const KelFunctionRecord *table = nullptr;
    const KelFunctionRecord *row = nullptr;
};

struct CallFrame {
    const KelFunctionRecord *row;
    int arguments;
};

struct FunctionState {
    KelFunctionRecord *general = nullptr;
    KelFunctionRecord *current = nullptr;
    CacheEntry cache[10];
    uint64_t random = 0x2545F4914F6CDD1Dull;
    std::vector<CallFrame> frames;
    std::vector<std::unique_ptr<SpanIndex>> indexes; // owned here, referenced by the start rows
};

FunctionState &S() {
    static FunctionState state;
    return state;
}

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The short form of a name part: its characters that are not lower-case letters.
std::string ShortForm(const char *part, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i)
        if (!std::islower(static_cast<unsigned char>(part[i])))
            out += part[i];
    return out;
}

std::string UpperText(const char *text, size_t length) {
    std::string out(text, length);
    for (char &c : out)
        c = Upper(c);
    return out;
}

// A written part matches a name part when it equals (without regard to case) the full part or
// its short form.
bool PartMatches(const char *written, size_t writtenLength, const char *part, size_t partLength) {
    if (UpperText(written, writtenLength) == UpperText(part, partLength))
        return true;
    std::string shortForm = ShortForm(part, partLength);
    return !shortForm.empty() &&
           UpperText(written, writtenLength) == UpperText(shortForm.data(), shortForm.size());
}

// The whole text (its parts separated by separator) against a row name (parts separated by '.').
bool NameMatches(const char *text, char separator, const char *name) {
    const char *t = text, *n = name;
    for (;;) {
        const char *tEnd = t;
        while (*tEnd && *tEnd != separator && *tEnd != '.')
            ++tEnd;
        const char *nEnd = std::strchr(n, '.');
        if (!nEnd)
            nEnd = n + std::strlen(n);
        if (!PartMatches(t, size_t(tEnd - t), n, size_t(nEnd - n)))
            return false;
        if (*tEnd == '\0' && *nEnd == '\0')
            return true;
        if (*tEnd == '\0' || *nEnd == '\0')
            return false;
        t = tEnd + 1;
        n = nEnd + 1;
    }
}

bool IsEndRow(const KelFunctionRecord *row) {
    return row->name[0] == '\0';
}

SpanIndex *BuildIndex(KelFunctionRecord *start) {
    auto index = std::make_unique<SpanIndex>();
    const KelFunctionRecord *row = start + 1;
    for (; !IsEndRow(row); ++row) {
        if ((row->flags & KEL_FN_MARKER) && std::strcmp(row->name, KEL_FN_SPAN_END) == 0)
            break;
        if (row->flags & KEL_FN_MARKER)
            continue;
        const char *dot = std::strchr(row->name, '.');
        size_t length = dot ? size_t(dot - row->name) : std::strlen(row->name);
        std::string full = UpperText(row->name, length);
        std::string shortForm =
            UpperText(ShortForm(row->name, length).c_str(), ShortForm(row->name, length).size());
        index->byFirstPart[full].push_back(row);
        if (!shortForm.empty() && shortForm != full)
            index->byFirstPart[shortForm].push_back(row);
    }
    index->endRow = row;
    SpanIndex *raw = index.get();
    S().indexes.push_back(std::move(index));
    start->index = raw;
    return raw;
}

const char *KindName(uint32_t kind) {
    switch (kind) {
    case 1:
        return "BOOLEAN";
    case 5:
        return "FLOAT";
    case 7:
        return "STRING";
    case 8:
        return "RANGE";
    case 9:
        return "ADDRESS";
    case 10:
        return "ADDRESSRANGE";
    case 11:
        return "TIME";
    case 12:
        return "TIMERANGE";
    case 13:
        return "BITMASK";
    default:
        return "INTNUMERIC";
    }
}

bool IsIntegerKind(uint32_t code) {
    return code == 2 || code == 3 || code == 4 || code == 6;
}

} // namespace

const KelFunctionRecord *PAR_FindFunction(const KelFunctionRecord *first, const char *text, char separator) {
    if (!text || !*text)
        return nullptr;
    const KelFunctionRecord *row = first;
    while (row) {
        if (IsEndRow(row)) {
            if (row->flags != 0) {
                ++row;
                continue;
            }
            row = row->next;
            continue;
        }
        if ((row->flags & KEL_FN_MARKER) && std::strcmp(row->name, KEL_FN_SPAN_START) == 0) {
            auto *start = const_cast<KelFunctionRecord *>(row);
            auto *index = static_cast<SpanIndex *>(start->index);
            if (!index)
                index = BuildIndex(start);
            const char *partEnd = text;
            while (*partEnd && *partEnd != separator && *partEnd != '.')
                ++partEnd;
            auto found = index->byFirstPart.find(UpperText(text, size_t(partEnd - text)));
            if (found != index->byFirstPart.end())
                for (const KelFunctionRecord *candidate : found->second)
                    if (NameMatches(text, separator, candidate->name))
                        return candidate;
            row = index->endRow;
            if (!IsEndRow(row))
                ++row;
            continue;
        }
        if (!(row->flags & KEL_FN_MARKER) &&
            (std::islower(static_cast<unsigned char>(row->name[0])) ||
             Upper(row->name[0]) == Upper(text[0])) &&
            NameMatches(text, separator, row->name))
            return row;
        ++row;
    }
    return nullptr;
}

const char *PAR_CanonicalFunctionName(const KelFunctionRecord *first, const KelFunctionRecord *row) {
    if (!row || !(row->flags & KEL_FN_ALIAS))
        return row ? row->name : nullptr;
    const KelFunctionRecord *canonical = nullptr;
    int count = 0;
    for (const KelFunctionRecord *r = first; !(IsEndRow(r) && r->flags == 0); ++r)
        if (r->handler == row->handler && (r->flags & KEL_FN_CANONICAL))
            canonical = r, ++count;
    return count == 1 ? canonical->name : row->name;
}

void PAR_SetGeneralFunctionTable(KelFunctionRecord *table) {
    S().general = table;
}
KelFunctionRecord *PAR_GeneralFunctionTable() {
    return S().general;
}
void PAR_LinkFunctionTable(KelFunctionRecord *table) {
    if (!table)
        return;
    KelFunctionRecord *row = S().general;
    if (!row) {
        S().general = table;
        return;
    }
    // A chain that loops back must not hang the start-up: the hops are bounded.
    for (int hops = 0; hops < 100000; ++hops) {
        if (row == table)
            return;
        if (row->name[0] || row->flags) {
            ++row;
        } else if (row->next) {
            row = row->next;
        } else {
            // A stale link left from an earlier chain must not lead back into this one.
            KelFunctionRecord *end = table;
            while (end->name[0] || end->flags)
                ++end;
            end->next = nullptr;
            row->next = table;
            return;
        }
    }
}

void PAR_SetCurrentFunctionTable(KelFunctionRecord *table) {
    S().current = table;
}
KelFunctionRecord *PAR_CurrentFunctionTable() {
    return S().current;
}

int PAR_BeginFunctionCall(const char *name) {
    FunctionState &s = S();
    const KelFunctionRecord *row = nullptr;
    for (const CacheEntry &e : s.cache)
        if (e.row && e.table == s.current && e.name[0] == name[0] && std::strcmp(e.name, name) == 0) {
            row = e.row;
            break;
        }
    if (!row) {
        if (s.current)
            row = PAR_FindFunction(s.current, name, '.');
        if (!row && s.general)
            row = PAR_FindFunction(s.general, name, '.');
        if (!row)
            return 2;
        if (!(row->flags & KEL_FN_NOCACHE) && std::strlen(name) <= KEL_FN_NAME_SIZE) {
            s.random = s.random * 6364136223846793005ull + 1442695040888963407ull;
            CacheEntry &e = s.cache[(s.random >> 32) % 10];
            std::snprintf(e.name, sizeof e.name, "%s", name);
            e.table = s.current;
            e.row = row;
        }
    }
    if (row->flags & KEL_FN_DISABLED)
        return 1;
    if (row->argCount > KEL_FN_MAX_ARGS)
        return 3;
    if (!row->handler)
        return 4;
    s.frames.push_back(CallFrame{row, 0});
    return 0;
}

const KelFunctionRecord *PAR_CurrentCallRecord() {
    return S().frames.empty() ? nullptr : S().frames.back().row;
}
int PAR_CurrentCallArguments() {
    return S().frames.empty() ? 0 : S().frames.back().arguments;
}

int PAR_CheckFunctionArgument(uint32_t operandCode) {
    if (S().frames.empty())
        return 2;
    CallFrame &frame = S().frames.back();
    uint32_t n = uint32_t(frame.arguments);
    if (n >= frame.row->argCount)
        return 2;
    uint32_t kind = frame.row->argKinds[n];
    if (kind < 1 || kind > 13) {
        char text[16];
        std::snprintf(text, sizeof text, "%X", kind);
        PAR_SetInsert1(text);
        return 3;
    }
    bool ok = IsIntegerKind(kind) ? IsIntegerKind(operandCode) : operandCode == kind;
    if (!ok) {
        PAR_SetInsert1(KindName(kind));
        return 1;
    }
    ++frame.arguments;
    return 0;
}

void PAR_EndFunctionCall() {
    if (S().frames.empty())
        PAR_Error(259, nullptr);
    S().frames.pop_back();
}

void PAR_BeginFunctionCalls() {
    S().frames.clear();
}
void PAR_EndAllFunctionCalls() {
    S().frames.clear();
}

uint32_t PAR_SetArgumentSoftkeys(uint32_t kind, bool rawText) {
    if (kind == 7 && rawText)
        return 0x8001000;
    return kind >= 1 && kind <= 13 ? PAR_TypeOfCode(kind) : 0;
}

bool PAR_FunctionExists(const char *text) {
    if (PAR_TypingPass())
        return false;
    std::string name;
    for (const char *p = text; *p; ++p)
        if (*p != ' ' && *p != '\t')
            name += *p;
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    size_t paren = name.find('(');
    if (paren != std::string::npos)
        name.erase(paren);
    name = UpperText(name.data(), name.size());
    const KelFunctionRecord *row = nullptr;
    if (S().current)
        row = PAR_FindFunction(S().current, name.c_str(), '.');
    if (!row && S().general)
        row = PAR_FindFunction(S().general, name.c_str(), '.');
    return row && !(row->flags & (KEL_FN_MARKER | KEL_FN_HIDDEN | KEL_FN_DISABLED));
}

KelFunctionRecord PAR_FunctionRow(const char *name, KelFunctionHandler handler, uint32_t resultKind,
                                  std::initializer_list<uint32_t> argKinds, uint8_t flags,
                                  uint32_t rawTextArgs) {
    KelFunctionRecord row{};
    row.flags = flags;
    std::snprintf(row.name, sizeof row.name, "%s", name);
    row.handler = handler;
    row.resultKind = resultKind;
    row.rawTextArgs = rawTextArgs;
    for (uint32_t kind : argKinds)
        if (row.argCount < KEL_FN_MAX_ARGS)
            row.argKinds[row.argCount++] = kind;
    return row;
}

void PAR_FlushFunctionCache() {
    for (CacheEntry &e : S().cache)
        e = CacheEntry{};
}

void PAR_FunctionTableResetState() {
    FunctionState &s = S();
    s.general = s.current = nullptr;
    for (CacheEntry &e : s.cache)
        e = CacheEntry{};
    s.frames.clear();
}

QVX_REGISTER_RESET(PAR_FunctionTableResetState, QVX_RESET_COMMANDS)
