#include "script/commands/macros.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/num/floattext.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/error.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/store.h"
#include "script/commands/debugcmds.h"
#include "script/functions/conventions.h"
#include "script/loader.h"
#include "win/input/area.h"
#include "win/output/format.h"

namespace {

constexpr std::size_t kPoolBlock = 16 * 1024;
constexpr int kMaxNameLength = 125;
constexpr int kMaxPasses = 10;
constexpr int kUnlimited = 1000000;

// The hidden command word that carries an assignment line "&name=value" into the command
// interpreter, whose own reading of such lines does not reach the macro store.
constexpr const char *kAssignWord = "_MACROASSIGN";

struct MacroState {
    bool executorInstalled = false;
    bool lineOption = false; // set by the LINE option for the macro named next
};
MacroState g_macros;

// The options written as "%" and a keyword in front of a macro name.
CBF_entry macroOptions[] = {
    {CBF_TYPEKEYWORD, "LINE", "LINE", "LINE", 0, KEL_MacroLineOption, nullptr, "@(=)kel_entry"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsNameChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 0x40 && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
}

KelStackFrame &Top() {
    return *KEL_GetCurrentFrame();
}

int TopIndex() {
    return KEL_FrameIndex(KEL_GetCurrentFrame());
}

KelStackFrame &FrameAt(int index) {
    return KEL_GetBaseFrame()[index];
}

bool IsScriptLevel(const KelStackFrame &frame) {
    return frame.kind >= KEL_FRAME_SCRIPT && frame.kind <= KEL_FRAME_SUBROUTINE;
}

KelMacro *AsMacro(KelScopeEntry *entry) {
    return reinterpret_cast<KelMacro *>(entry);
}

// Only records made here carry the empty release callback; other scope entries are skipped.
bool IsNamedMacro(KelScopeEntry *entry) {
    return entry->release == KEL_ReleaseNothing && AsMacro(entry)->name != nullptr;
}

KelMacro *SearchChain(const KelStackFrame &frame, const char *name) {
    for (KelScopeEntry *entry = frame.scopeChain; entry; entry = entry->next)
        if (IsNamedMacro(entry) && std::strcmp(AsMacro(entry)->name, name) == 0)
            return AsMacro(entry);
    return nullptr;
}

void SetValue(KelMacro *macro, const char *text, std::size_t length) {
    length = std::min<std::size_t>(length, KEL_MACRO_VALUE_SIZE - 1);
    std::memmove(macro->value, text, length);
    macro->value[length] = 0;
    macro->length = length ? static_cast<std::int32_t>(length + 1) : 0;
}

// Implicit creation: assignment, ENTRY, READ, ENTER, INKEY, PARAMETERS values and the like.
KelMacro *FindOrCreate(const char *name) {
    if (KelMacro *macro = KEL_FindMacro(name, 0))
        return macro;
    if (Top().explicitMacros)
        CBF_Error("##kel_macronotexist", {name});
    KelMacro *macro = KEL_NewMacro(KEL_GetMacroOwnerFrame(), name);
    macro->privateFlag = Top().implicitPrivate;
    return macro;
}

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

bool MacroNameValid(const char *name) {
    std::size_t n = 0;
    while (name[n] && IsNameChar(static_cast<unsigned char>(name[n])))
        ++n;
    return n > 0 && n <= kMaxNameLength && !name[n] && !(name[0] >= '0' && name[0] <= '9');
}

// Reads one macro name argument ("&name") into name; false at the end of the arguments.
bool ScanMacroName(char *name, int size) {
    const char *p = CBF_SkipSpaces();
    if (*p == 0 && Executing())
        return false;
    CBF_MarkArgumentStart();
    char word[256];
    CBF_ScanStringEx("<macro>", word, sizeof word - 1, 0);
    CBF_SetScanPosition(CBF_GetScanPosition());
    if (word[0] != '&') {
        CBF_SetScanPosition(p);
        CBF_ErrorAtArgument("##kel_notmacro");
    }
    if (!MacroNameValid(word + 1)) {
        CBF_SetScanPosition(p);
        KEL_CheckMacroName(word + 1);
    }
    // A valid name (at most kMaxNameLength characters after the '&') fits every caller's buffer.
    const std::size_t length = std::min(std::strlen(word), static_cast<std::size_t>(size) - 1);
    std::memcpy(name, word, length);
    name[length] = '\0';
    return true;
}

// Compares a word with a command's short and long form, as command names are matched: the
// short form, the long form, or a word between them.
bool WordMatches(const char *word, std::size_t length, const char *shortForm, const char *longForm) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    // Every line is held against all prefix and command words; most differ in the first letter.
    if (length == 0 || (upper(word[0]) != shortForm[0] && upper(word[0]) != longForm[0]))
        return false;
    const std::size_t shortLength = std::strlen(shortForm);
    const std::size_t longLength = std::strlen(longForm);
    if (length < shortLength || length > longLength)
        return false;
    bool isShort = length == shortLength, isLong = true, between = true;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = upper(word[i]);
        if (i < shortLength && c != shortForm[i]) {
            isShort = false;
            between = false;
        }
        if (c != longForm[i]) {
            isLong = false;
            between = false;
        }
    }
    return isShort || isLong || between;
}

enum class LineRule { Unlimited, None, FirstIfMacro, AfterTarget };

struct CommandWord {
    const char *shortForm;
    const char *longForm;
    LineRule rule;
};

const CommandWord kCommandWords[] = {
    {"ENTRY", "ENTRY", LineRule::None},
    {"PARAMS", "PARAMETERS", LineRule::None},
    {"RETURNVALUES", "RETURNVALUES", LineRule::None},
    {"INKEY", "INKEY", LineRule::None},
    {"LOCAL", "LOCAL", LineRule::None},
    {"PRIVATE", "PRIVATE", LineRule::None},
    {"GLOBAL", "GLOBAL", LineRule::None},
    {"ENTER", "ENTER", LineRule::None},
    {"DIALOG.STORAGE.DEFINE", "DIALOG.STORAGE.DEFINE", LineRule::None},
    {"READ", "READ", LineRule::FirstIfMacro},
    {"VU.PREAD", "VADARUDO.PIPEREAD", LineRule::FirstIfMacro},
    {"SPRINTF", "SPRINTF", LineRule::AfterTarget},
    {"MKTEMP", "MKTEMP", LineRule::AfterTarget},
};

// The upper-case first letters of the command words with a rule of their own: a line starting
// with any other letter needs no comparison with them.
bool MayBeRuledWord(const char *word, std::size_t length) {
    static const auto letters = [] {
        std::array<bool, 256> set{};
        for (const CommandWord &w : kCommandWords) {
            set[static_cast<unsigned char>(w.shortForm[0])] = true;
            set[static_cast<unsigned char>(w.longForm[0])] = true;
        }
        return set;
    }();
    const auto c = static_cast<unsigned char>(word[0]);
    return length > 0 && letters[c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c];
}

// Window-prefix commands (records of type 5) and the fixed prefixes, collected once.
struct PrefixWord {
    std::string shortForm;
    std::string longForm;
};

void CollectPrefixes(CBF_entry *table, std::vector<PrefixWord> &out, int depth) {
    if (!table || depth > 8)
        return;
    for (CBF_entry *e = table; CBF_EntryType(e) != CBF_TYPEEND; ++e) {
        if (CBF_EntryType(e) == CBF_TYPEINCLUDE) {
            CollectPrefixes(CBF_TableOf(e->next), out, depth + 1);
        } else if (CBF_EntryType(e) == CBF_TYPEPREFIX) {
            const char *s = e->name && *e->name ? e->name : e->longname;
            const char *l = e->longname && *e->longname ? e->longname : s;
            if (s && *s)
                out.push_back({s, l});
        }
    }
}

const std::vector<PrefixWord> &Prefixes() {
    static const std::vector<PrefixWord> prefixes = [] {
        std::vector<PrefixWord> list = {{"CD", "CHDIR"}, {"TDIAG", "TDIAG"}};
        CollectPrefixes(CBF_RootCommandTable(), list, 0);
        return list;
    }();
    return prefixes;
}

bool IsPrefixWord(const char *word, std::size_t length) {
    for (const PrefixWord &p : Prefixes())
        if (WordMatches(word, length, p.shortForm.c_str(), p.longForm.c_str()))
            return true;
    return false;
}

std::size_t WordLength(const char *p) {
    std::size_t n = 0;
    while (p[n] && !IsBlank(p[n]))
        ++n;
    return n;
}

// Text forms of result types that have a single formatter.
int FormatScalar(const ParResult &r, char *out) {
    const ParValue &v = r.value;
    switch (v.type) {
    case PAR_TYPE_BOOLEAN: {
        bool truth = false;
        for (unsigned i = 0; i * 8 < std::max<std::uint32_t>(v.i.length, 8); ++i)
            truth = truth || NUM_BigWord(&v.i, i) != 0;
        return std::sprintf(out, "%s", truth ? "TRUE()" : "FALSE()");
    }
    case PAR_TYPE_HEX:
        return NUM_BigToSignedHexText(&v.i, out, false, true);
    case PAR_TYPE_INTEGER:
        return NUM_BigToSignedDecimalText(&v.i, out, true);
    case PAR_TYPE_BINARY:
        return NUM_BigToBinaryText(&v.i, out, true);
    case PAR_TYPE_FLOAT:
        return NUM_FloatToText(out, v.f);
    case PAR_TYPE_TIME:
        return WIN_FormatTimeSecondsTrimmed(out, v.t.time);
    case PAR_TYPE_ASCII: {
        const char c = static_cast<char>(NUM_BigWord(&v.i, 0) & 0xFF);
        if (c == 0)
            return std::sprintf(out, "''");
        return std::sprintf(out, "'%c'", c);
    }
    case PAR_TYPE_ADDRESS:
        return CBF_CallFormatAddressHook(out, &v.adr);
    default:
        out[0] = 0;
        return 0;
    }
}

} // namespace

// ---- records ----

void KEL_ReleaseNothing(KelScopeEntry *) {}

void KEL_PrintMacro(const KelMacro *macro) {
    AREA_Printf(0, "%s = %s", macro->name ? macro->name : "", macro->value);
}

void KEL_CheckMacroName(const char *name) {
    if (name[0] >= '0' && name[0] <= '9')
        CBF_Error("##kel_invmacro2");
    std::size_t n = 0;
    for (; name[n]; ++n)
        if (!IsNameChar(static_cast<unsigned char>(name[n])) || n >= kMaxNameLength)
            CBF_Error("##kel_invmacro");
    if (n == 0)
        CBF_Error("##kel_invmacro");
}

KelMacro *KEL_FindMacro(const char *name, int mode) {
    const int top = TopIndex();
    switch (mode) {
    case 1:
    case 2: {
        const KelStackFrame &frame = FrameAt(mode == 1 ? 0 : top);
        return frame.macroLock ? nullptr : SearchChain(frame, name);
    }
    case 0:
    case 3:
        break;
    default:
        return nullptr;
    }
    bool crossed = false;
    for (int i = top; i >= 0; --i) {
        const KelStackFrame &frame = FrameAt(i);
        if (frame.macroLock)
            return nullptr;
        for (KelScopeEntry *entry = frame.scopeChain; entry; entry = entry->next) {
            if (!IsNamedMacro(entry) || std::strcmp(AsMacro(entry)->name, name) != 0)
                continue;
            if (!AsMacro(entry)->privateFlag || !crossed)
                return AsMacro(entry);
        }
        if (IsScriptLevel(frame)) {
            if (mode == 3)
                return nullptr;
            crossed = true;
        }
    }
    return nullptr;
}

KelStackFrame *KEL_GetMacroOwnerFrame() {
    for (int i = TopIndex(); i > 0; --i) {
        KelStackFrame &frame = FrameAt(i);
        if (IsScriptLevel(frame))
            return &frame;
        const KelStackFrame &below = FrameAt(i - 1);
        if (below.kind != KEL_FRAME_BASE && below.macroLock)
            return &frame;
    }
    return KEL_GetBaseFrame();
}

void *KEL_FrameAlloc(KelStackFrame *frame, std::size_t size) {
    size = (size + 7) & ~static_cast<std::size_t>(7);
    if (!frame->pool) {
        frame->pool = HOST_PoolCreate(kPoolBlock, 0);
        if (!frame->pool)
            HOST_OutOfMemory();
    }
    void *memory = HOST_PoolAlloc(&frame->pool, size);
    if (!memory)
        HOST_OutOfMemory();
    return memory;
}

KelMacro *KEL_NewMacro(KelStackFrame *frame, const char *name) {
    auto *macro = static_cast<KelMacro *>(KEL_FrameAlloc(frame, sizeof(KelMacro)));
    macro->entry.release = KEL_ReleaseNothing;
    macro->print = KEL_PrintMacro;
    macro->privateFlag = 0;
    std::snprintf(macro->nameText, sizeof macro->nameText, "%s", name);
    macro->name = macro->nameText;
    macro->value[0] = 0;
    macro->capacity = KEL_MACRO_VALUE_SIZE;
    macro->length = 0;
    // Linked only when complete, so that a failed allocation leaves nothing half-made visible.
    macro->entry.next = frame->scopeChain;
    frame->scopeChain = &macro->entry;
    return macro;
}

void *KEL_NewScopeObject(std::size_t size, bool global) {
    KelStackFrame *frame = global ? KEL_GetBaseFrame() : KEL_GetBlockFrame();
    size = std::max(size, sizeof(KelScopeObject));
    auto *object = static_cast<KelScopeObject *>(KEL_FrameAlloc(frame, size));
    std::memset(static_cast<void *>(object), 0, size);
    object->entry.release = KEL_ReleaseNothing;
    object->entry.next = frame->scopeChain;
    frame->scopeChain = &object->entry;
    return object;
}

void KEL_SetMacroText(const char *name, const char *text) {
    KelMacro *macro = FindOrCreate(name);
    SetValue(macro, text ? text : "", text ? std::strlen(text) : 0);
}

char *KEL_DialogMacroAccess(const char *name, bool read, const char *text) {
    if (read) {
        KelMacro *macro = KEL_FindMacro(name, 0);
        if (!macro)
            return nullptr;
        const std::size_t length = std::strlen(macro->value);
        auto *copy = static_cast<char *>(HOST_Malloc(length + 1));
        if (!copy)
            CBF_Error("!!Out of memory");
        std::memcpy(copy, macro->value, length + 1);
        return copy;
    }
    if (SearchChain(Top(), name) && !Top().macroLock)
        CBF_Error("##kel_macroexist", {name});
    KelMacro *macro = KEL_NewMacro(KEL_GetBlockFrame(), name);
    if (text)
        SetValue(macro, text, std::strlen(text));
    return nullptr;
}

int KEL_FormatResultText(char *buffer, int capacity) {
    if (capacity <= 0)
        return 0;
    const ParResult &r = PAR_Result();
    const ParValue &v = r.value;
    std::string text;
    if (v.type == PAR_TYPE_STRING) {
        const std::size_t length = r.length ? std::min<std::size_t>(r.length - 1, PAR_MAX_STRING) : 0;
        text.assign(v.s, strnlen(v.s, length));
    } else if (v.type == PAR_TYPE_ADDRESSRANGE) {
        char part[1024];
        for (std::uint32_t i = 0; i + 1 < v.adrr.elnumber && i + 1 < PAR_MAX_BOUNDS; i += 2) {
            const int n = CBF_CallFormatRangeHook(part, &v.adrr.elemente[i], &v.adrr.elemente[i + 1]);
            if (!text.empty())
                text += "||";
            text.append(part, static_cast<std::size_t>(std::max(n, 0)));
        }
    } else if (v.type == PAR_TYPE_BITMASK) {
        // Value bits where the mask is set, "X" where it is not, as the bitmask literal reads.
        const std::uint64_t bits = NUM_BigWord(&v.bitmask.value_bits, 0);
        const std::uint64_t mask = NUM_BigWord(&v.bitmask.mask_bits, 0);
        int top = 63;
        while (top > 0 && !((mask | bits) >> top & 1))
            --top;
        text = "0y";
        for (int i = top; i >= 0; --i)
            text += (mask >> i & 1) ? ((bits >> i & 1) ? '1' : '0') : 'X';
    } else {
        char scratch[4400];
        const int n = FormatScalar(r, scratch);
        text.assign(scratch, static_cast<std::size_t>(std::max(n, 0)));
    }
    const std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    return static_cast<int>(length + 1);
}

int KEL_QuoteMacroValue(char *buffer, int capacity, const KelMacro *macro) {
    int n = 0;
    for (const char *p = macro->value; *p; ++p) {
        const int need = *p == '"' ? 2 : 1;
        if (n + need > capacity)
            break;
        buffer[n++] = *p;
        if (*p == '"')
            buffer[n++] = '"';
    }
    return n;
}

// ---- expansion ----

int KEL_ExpandMacros(char *text, int capacity, int maximum) {
    int sawReference = 0;
    bool repeat = false;
    std::size_t scanStart = 0;
    if (text[0] == '&') {
        std::size_t p = 1;
        if (text[1] == '&') {
            repeat = true;
            p = 2;
        }
        while (IsNameChar(static_cast<unsigned char>(text[p])))
            ++p;
        while (IsBlank(text[p]))
            ++p;
        if (text[p] == '=')
            scanStart = p;
    }
    char quoted[KEL_LINE_BUFFER_SIZE * 2];
    char name[KEL_MACRO_NAME_SIZE + 2];
    // Kept up to date through the replacements: the rest of the line moves without being measured.
    std::size_t textLength = std::strlen(text);
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        int replaced = 0;
        int counted = 0;
        bool inQuotes = false;
        std::size_t i = scanStart;
        while (text[i] && counted < maximum) {
            const char c = text[i];
            if (c == '"') {
                inQuotes = !inQuotes;
                ++i;
                continue;
            }
            if (c == '\'' && !inQuotes) {
                // A character literal: the character and the closing quote are never scanned.
                ++i;
                if (text[i])
                    ++i;
                if (text[i] == '\'')
                    ++i;
                continue;
            }
            if (c != '&') {
                ++i;
                continue;
            }
            const bool bracket = text[i + 1] == '(';
            std::size_t nameStart = i + (bracket ? 2 : 1);
            if (!bracket && !IsNameChar(static_cast<unsigned char>(text[i + 1]))) {
                ++i;
                continue;
            }
            std::size_t nameEnd = nameStart;
            while (IsNameChar(static_cast<unsigned char>(text[nameEnd])))
                ++nameEnd;
            std::size_t end = nameEnd;
            if (bracket) {
                if (text[nameEnd] != ')') {
                    ++i;
                    continue;
                }
                end = nameEnd + 1;
            }
            sawReference = 1;
            ++counted;
            const std::size_t nameLength = nameEnd - nameStart;
            KelMacro *macro = nullptr;
            if (nameLength > 0 && nameLength <= kMaxNameLength) {
                name[0] = '&';
                std::memcpy(name + 1, text + nameStart, nameLength);
                name[nameLength + 1] = 0;
                macro = KEL_FindMacro(name, 0);
            }
            if (!macro) {
                i = end;
                continue;
            }
            const char *value = macro->value;
            std::size_t valueLength = std::strlen(value);
            if (inQuotes) {
                valueLength = static_cast<std::size_t>(KEL_QuoteMacroValue(quoted, sizeof quoted, macro));
                value = quoted;
            }
            if (i + valueLength >= static_cast<std::size_t>(capacity)) {
                i = end;
                continue;
            }
            const std::size_t restLength = textLength - end;
            if (i + valueLength + restLength >= static_cast<std::size_t>(capacity))
                CBF_Error("#cbf_linetoolong");
            std::memmove(text + i + valueLength, text + end, restLength + 1);
            std::memcpy(text + i, value, valueLength);
            textLength = i + valueLength + restLength;
            ++replaced;
            // The inserted value is not expanded again in this pass; its quotes count, though.
            for (std::size_t k = 0; k < valueLength; ++k)
                if (!inQuotes && text[i + k] == '"')
                    inQuotes = !inQuotes;
            i += valueLength;
        }
        if (!repeat || replaced == 0)
            break;
    }
    return sawReference;
}

int KEL_ExpandLine(char *text, int capacity) {
    int result = 0;
    std::size_t p = 0;
    // Prefixes: window-prefix commands with their dot, and RePeaT / TIMEOUT with one argument.
    for (;;) {
        while (IsBlank(text[p]))
            ++p;
        std::size_t n = 0;
        while (text[p + n] && !IsBlank(text[p + n]) && text[p + n] != '.')
            ++n;
        if (n == 0)
            break;
        if (text[p + n] == '.') {
            if (IsBlank(text[p + n + 1]) || text[p + n + 1] == 0 || !IsPrefixWord(text + p, n))
                break;
            p += n + 1;
            continue;
        }
        if (!WordMatches(text + p, n, "RPT", "REPEAT") && !WordMatches(text + p, n, "TIMEOUT", "TIMEOUT"))
            break;
        std::size_t arg = p + n;
        while (IsBlank(text[arg]))
            ++arg;
        if (!text[arg])
            break;
        // The references of the argument word are expanded, at most as many as it holds.
        const std::size_t argLength = WordLength(text + arg);
        int references = 0;
        for (std::size_t k = 0; k < argLength; ++k)
            if (text[arg + k] == '&')
                ++references;
        if (references > 0) {
            const std::size_t before = std::strlen(text);
            result |= KEL_ExpandMacros(text + arg, capacity - static_cast<int>(arg), references);
            const std::size_t grown = std::strlen(text) - before;
            p = arg + argLength + grown;
        } else {
            p = arg + argLength;
        }
    }
    char *command = text + p;
    std::size_t wordLength = 0;
    while (command[wordLength] && !IsBlank(command[wordLength]))
        ++wordLength;
    LineRule rule = LineRule::Unlimited;
    if (MayBeRuledWord(command, wordLength)) {
        for (const CommandWord &w : kCommandWords) {
            if (WordMatches(command, wordLength, w.shortForm, w.longForm)) {
                rule = w.rule;
                break;
            }
        }
    }
    const int remaining = capacity - static_cast<int>(p);
    switch (rule) {
    case LineRule::None:
        return 1;
    case LineRule::FirstIfMacro: {
        std::size_t a = wordLength;
        while (IsBlank(command[a]))
            ++a;
        if (command[a] == '#')
            ++a;
        if (command[a] != '&')
            return 1;
        return KEL_ExpandMacros(command + a, remaining - static_cast<int>(a), 1) | 1;
    }
    case LineRule::AfterTarget: {
        std::size_t a = wordLength;
        while (command[a] && command[a] != '&')
            ++a;
        if (command[a] == '&') {
            ++a;
            while (IsNameChar(static_cast<unsigned char>(command[a])))
                ++a;
        }
        return KEL_ExpandMacros(command + a, remaining - static_cast<int>(a), kUnlimited) | 1;
    }
    case LineRule::Unlimited:
        break;
    }
    return result | KEL_ExpandMacros(command, remaining, kUnlimited);
}

void KEL_ExecuteMacroLine() {
    KelStackFrame &frame = Top();
    KelLineRecord *line = frame.currentLine;
    KEL_SetExecutingLine(line);
    char buffer[KEL_LINE_BUFFER_SIZE + 16];
    const std::size_t prefix = std::strlen(kAssignWord) + 1;
    char *text = buffer + prefix;
    const int capacity = KEL_LINE_BUFFER_SIZE;
    std::size_t length = 0;
    KelLineRecord *part = line;
    for (;;) {
        const char *begin = part == line ? KEL_LineCommand(part) : part->text;
        if (part == line)
            while (IsBlank(*begin))
                ++begin;
        std::size_t pieceLength = std::strlen(begin);
        if (part->commentOffset >= 0) {
            const std::ptrdiff_t cut = part->commentOffset - (begin - part->text);
            pieceLength = std::min(pieceLength, static_cast<std::size_t>(std::max<std::ptrdiff_t>(cut, 0)));
        }
        const bool continues = (part->flags & KEL_LF_CONTINUES) && part[1].kind != KEL_LINE_END;
        if (continues) {
            while (pieceLength > 0 && IsBlank(begin[pieceLength - 1]))
                --pieceLength;
            if (pieceLength > 0 && begin[pieceLength - 1] == '\\')
                --pieceLength;
        }
        // A part that would end beyond the buffer is left out.
        if (length + pieceLength <= static_cast<std::size_t>(capacity - 1)) {
            std::memcpy(text + length, begin, pieceLength);
            length += pieceLength;
        }
        if (!continues)
            break;
        ++part;
    }
    text[length] = 0;
    frame.currentLine = part + 1;
    // The loader marks references outside strings only; those inside strings are found here.
    if ((line->flags & KEL_LF_MACRO) || std::memchr(text, '&', length)) {
        int found = 0;
        try {
            found = KEL_ExpandLine(text, capacity);
        } catch (const HostErrorUnwind &) {
            // The line is not executed; the script's error handling decides as for a failed line.
            KEL_HandleScriptError();
            throw;
        }
        if (!found)
            line->flags = static_cast<std::uint16_t>(line->flags & ~KEL_LF_MACRO);
    }
    // An assignment line reaches the macro store through its hidden command word.
    char *run = text;
    if (text[0] == '&') {
        const char *p = text + 1;
        while (*p && !IsBlank(*p) && *p != '=')
            ++p;
        while (IsBlank(*p))
            ++p;
        if (*p == '=') {
            run = buffer;
            std::memcpy(buffer, kAssignWord, prefix - 1);
            buffer[prefix - 1] = ' ';
        }
    }
    CBF_ExecuteCommandLine(run);
}

void KEL_InstallMacroExecutor() {
    KEL_SetLineExecutor(KEL_ExecuteMacroLine);
    CBF_SetMacroAssignHandler(KEL_CmdMacroAssign); // typed "&name = value" lines too
    g_macros.executorInstalled = true;
}

// ---- splitting ----

int KEL_MacroLineOption(std::intptr_t) {
    g_macros.lineOption = true;
    return 1;
}

void KEL_SplitIntoMacros(const char *text, int maximumNames, bool checkOnly, bool noOptions) {
    struct Target {
        char name[KEL_MACRO_NAME_SIZE + 1];
        bool wholeLine;
    };
    std::vector<Target> targets;
    bool wholeLine = false;
    while (static_cast<int>(targets.size()) < maximumNames) {
        const char *p = CBF_SkipSpaces();
        if (!noOptions && *p == '%') {
            CBF_SetScanPosition(p + 1);
            g_macros.lineOption = false;
            CBF_ExecuteKeyword(macroOptions);
            wholeLine = wholeLine || g_macros.lineOption;
            continue;
        }
        Target t{};
        if (!ScanMacroName(t.name, sizeof t.name))
            break;
        t.wholeLine = wholeLine;
        wholeLine = false;
        targets.push_back(t);
    }
    CBF_EndOfArguments();
    if (checkOnly || !Executing())
        return;
    const char *p = text ? text : "";
    for (const Target &t : targets) {
        while (IsBlank(*p))
            ++p;
        const char *begin = p;
        if (t.wholeLine) {
            p += std::strlen(p);
        } else if (*p == '"' || *p == '`') {
            const char quote = *p;
            const char *close = std::strchr(p + 1, quote);
            p = close ? close + 1 : p + std::strlen(p);
        } else {
            while (*p && !IsBlank(*p))
                ++p;
        }
        KelMacro *macro = FindOrCreate(t.name);
        SetValue(macro, begin, static_cast<std::size_t>(p - begin));
    }
}

void KEL_StoreGlobalMacros() {
    // The chain holds the newest first; the script recreates them oldest first, in the same order.
    std::vector<const KelMacro *> macros;
    for (KelScopeEntry *entry = FrameAt(0).scopeChain; entry; entry = entry->next)
        if (IsNamedMacro(entry) && AsMacro(entry)->print == KEL_PrintMacro)
            macros.push_back(AsMacro(entry));
    std::string quoted;
    for (auto m = macros.rbegin(); m != macros.rend(); ++m) {
        COM_StorePrintf("GLOBAL %s", (*m)->name);
        COM_StoreQuote(quoted, (*m)->value, true);
        COM_StorePrintf("%s=%s", (*m)->name, quoted.c_str());
    }
    COM_StoreEmptyLine();
}

void KEL_ResetFrameMacros() {
    KelStackFrame &top = Top();
    top.macroLock = 0;
    top.explicitMacros = 0;
    top.implicitPrivate = 0;
    for (KelScopeEntry *entry = top.scopeChain; entry;) {
        KelScopeEntry *next = entry->next;
        if (entry->release)
            entry->release(entry);
        entry = next;
    }
    top.scopeChain = nullptr;
    // The base frame's pool also holds its ON events; it is freed only when none are left.
    if (&top == KEL_GetBaseFrame() && !top.events)
        HOST_PoolDestroy(&top.pool);
}

// ---- commands ----

int KEL_CmdMacroAssign(std::intptr_t) {
    const char *p = CBF_SkipSpaces();
    if (*p != '&')
        CBF_ErrorSyntax();
    if (p[1] == '&')
        ++p;
    const char *nameEnd = p + 1;
    while (*nameEnd && !IsBlank(*nameEnd) && *nameEnd != '=')
        ++nameEnd;
    std::string name(p, nameEnd);
    CBF_SetScanPosition(p);
    KEL_CheckMacroName(name.c_str() + 1);
    const char *equal = nameEnd;
    while (IsBlank(*equal))
        ++equal;
    if (*equal != '=')
        CBF_ErrorSyntax();
    CBF_SetScanPosition(equal + 1);
    CBF_SkipSpaces();
    constexpr std::uint32_t allowed = PAR_TYPE_BOOLEAN | PAR_TYPE_BINARY | PAR_TYPE_HEX | PAR_TYPE_INTEGER |
                                      PAR_TYPE_FLOAT | PAR_TYPE_ASCII | PAR_TYPE_STRING | PAR_TYPE_ADDRESS |
                                      PAR_TYPE_ADDRESSRANGE | PAR_TYPE_TIME | PAR_TYPE_BITMASK |
                                      PAR_TYPE_EMPTY;
    const std::uint32_t type = CBF_ScanExpressionArgument(allowed);
    char value[KEL_MACRO_VALUE_SIZE];
    int length = 0;
    if (type != PAR_TYPE_EMPTY)
        length = KEL_FormatResultText(value, sizeof value);
    if (CBF_EndOfArguments() && Executing() && type != PAR_TYPE_EMPTY) {
        KelMacro *macro = FindOrCreate(name.c_str());
        SetValue(macro, value, length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    }
    return 1;
}

int KEL_CmdDeclareMacros(std::intptr_t value) {
    const bool global = value == 1;
    char names[KEL_MACRO_MAX_NAMES][KEL_MACRO_NAME_SIZE + 1];
    int count = 0;
    while (count < KEL_MACRO_MAX_NAMES && ScanMacroName(names[count], KEL_MACRO_NAME_SIZE + 1))
        ++count;
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    // LOCAL and PRIVATE look in the block scope they create in, so that a declaration inside a
    // loop body finds the macro of its earlier rounds instead of making one more.
    KelStackFrame *target = global ? KEL_GetBaseFrame() : KEL_GetBlockFrame();
    for (int i = 0; i < count; ++i) {
        KelMacro *existing = target->macroLock ? nullptr : SearchChain(*target, names[i]);
        if (!existing) {
            KelMacro *macro = KEL_NewMacro(target, names[i]);
            macro->privateFlag = value == 2 ? 1 : 0;
        } else if (Top().explicitMacros && !global) {
            CBF_Error("##kel_macroexist", {names[i]});
        }
    }
    return 1;
}

int KEL_CmdEntry(std::intptr_t) {
    KEL_SplitIntoMacros(Top().argText, KEL_MACRO_MAX_NAMES, false, false);
    return 1;
}

int KEL_CmdParameters(std::intptr_t value) {
    const bool parameters = value == 1;
    char names[KEL_MACRO_MAX_NAMES][KEL_MACRO_NAME_SIZE + 1];
    int count = 0;
    while (count < KEL_MACRO_MAX_NAMES && ScanMacroName(names[count], KEL_MACRO_NAME_SIZE + 1))
        ++count;
    if (!CBF_EndOfArguments() || !Executing() || TopIndex() == 0)
        return 1;
    std::vector<KelMacro *> macros(static_cast<std::size_t>(count), nullptr);
    for (int i = 0; i < count; ++i) {
        macros[static_cast<std::size_t>(i)] = KEL_FindMacro(names[i], 3);
        if (!macros[static_cast<std::size_t>(i)]) {
            if (!parameters)
                CBF_Error("##kel_macronotexistlocal", {names[i]});
            KelMacro *macro = KEL_NewMacro(KEL_GetMacroOwnerFrame(), names[i]);
            macro->privateFlag = 1;
            macros[static_cast<std::size_t>(i)] = macro;
        }
    }
    const char *p = Top().argText ? Top().argText : "";
    int index = 0;
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            break;
        if (*p != '"')
            CBF_Error(
                "!#Only string literals allowed here. (Character sequence must be enclosed in \"...\")");
        if (index >= count)
            CBF_Error("!#Too many parameters; not enough macro names declared");
        std::string text;
        for (++p; *p; ++p) {
            if (*p == '"') {
                if (p[1] != '"')
                    break;
                ++p;
            }
            text += *p;
        }
        if (*p == '"')
            ++p;
        SetValue(macros[static_cast<std::size_t>(index++)], text.data(), text.size());
    }
    for (; index < count; ++index)
        SetValue(macros[static_cast<std::size_t>(index)], "", 0);
    return 1;
}

namespace {

int PmacroList(std::intptr_t) {
    if (!CBF_EndOfArguments() || CBF_GetExecuteMode() == 0)
        return 1;
    KEL_OpenMacroWindow();
    return 1;
}

// 0 LOCK, 1 UNLOCK, 2 EXPLICIT, 3 IMPLICIT, 4 IMPLICITPRIVATE, 5 RESet.
int PmacroSwitch(std::intptr_t value) {
    if (!CBF_EndOfArguments())
        return 1;
    KelStackFrame &top = Top();
    switch (value) {
    case 0:
        top.macroLock = 1;
        break;
    case 1:
        top.macroLock = 0;
        break;
    case 2:
        top.explicitMacros = 1;
        top.implicitPrivate = 0;
        break;
    case 3:
        top.explicitMacros = 0;
        top.implicitPrivate = 0;
        break;
    case 4:
        top.explicitMacros = 0;
        top.implicitPrivate = 1;
        break;
    default:
        KEL_ResetFrameMacros();
        break;
    }
    return 1;
}

CBF_entry pmacroTable[] = {
    {CBF_TYPECOMMAND, "LIST", "LIST", "list", 0, PmacroList, nullptr, "@(=)kel_pmacro_list"},
    {CBF_TYPECOMMAND, "LOCK", "LOCK", "LOCK", 0, PmacroSwitch, nullptr, "@(=)kel_pmacro_lock"},
    {CBF_TYPECOMMAND, "UNLOCK", "UNLOCK", "UNLOCK", 1, PmacroSwitch, nullptr, "@(=)kel_pmacro_unlock"},
    {CBF_TYPECOMMAND, "EXPLICIT", "EXPLICIT", "EXPLICIT", 2, PmacroSwitch, nullptr,
     "@(=)kel_pmacro_explicit"},
    {CBF_TYPECOMMAND, "IMPLICIT", "IMPLICIT", "IMPLICIT", 3, PmacroSwitch, nullptr,
     "@(=)kel_pmacro_implicit"},
    {CBF_TYPECOMMAND, "IMPLICITPRIVATE", "IMPLICITPRIVATE", "IMPLICITPRIVATE", 4, PmacroSwitch, nullptr,
     "@(=)kel_pmacro_implicitprivate"},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 5, PmacroSwitch, nullptr, "@(=)kel_pmacro_reset"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *KEL_PmacroTable() {
    return pmacroTable;
}

const char *KEL_AssignCommandWord() {
    return kAssignWord;
}

void KEL_ResetMacros() {
    g_macros = MacroState{};
}

QVX_REGISTER_RESET(KEL_ResetMacros, QVX_RESET_SERVICES)
