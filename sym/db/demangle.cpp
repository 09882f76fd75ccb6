#include "sym/db/demangle.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

// The C library declares basename already; libiberty's own declaration would clash with it.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/sortorder.h"

namespace {

// Offsets of the buffers in the work area.
constexpr std::size_t kResult = 0;
constexpr std::size_t kSecond = 0x8000;
constexpr std::size_t kKeys = 0x10000;
constexpr std::size_t kKeysEnd = 0x38000;

// A name longer than this is no name a tool chain wrote, nor one a user typed.
constexpr std::size_t kNameLimit = SYM_DEMANGLE_TEXT - 1;
constexpr int kMaxComponents = 32;

struct DemangleState {
    SymDemangleSettings settings;
    SymDemangleSeam seam;
    SymLookupKey keys[SYM_LOOKUP_KEYS];
    std::size_t keyFill = 0;
};
DemangleState g_demangle;
// Kept for the life of the program, like the results handed out from it.
char *g_area = nullptr;

void SYM_ResetDemangleSettings() {
    g_demangle.settings = SymDemangleSettings{};
    g_demangle.keys[0].text = SYM_LOOKUP_KEY_END;
    g_demangle.keyFill = 0;
}

char *Area() {
    if (!g_area)
        g_area = static_cast<char *>(HOST_MallocOrFail(SYM_DEMANGLE_AREA));
    return g_area;
}

struct OperatorRow {
    const char *code;
    const char *text;
    int operands;
};

// Sorted by code.
constexpr OperatorRow kArmOperators[] = {
    {"aa", "&&", 1},   {"aad", "&=", 1}, {"ad", "&", 1},    {"adv", "/=", 1},     {"aer", "^=", 1},
    {"als", "<<=", 1}, {"amd", "%=", 1}, {"ami", "-=", 1},  {"aml", "*=", 1},     {"amu", "*=", 1},
    {"aor", "|=", 1},  {"apl", "+=", 1}, {"ars", ">>=", 1}, {"as", "=", 1},       {"cl", "()", 1},
    {"cm", ",", 1},    {"cn", "?:", 1},  {"co", "~", 1},    {"dl", " delete", 1}, {"dv", "/", 1},
    {"eq", "==", 1},   {"er", "^", 1},   {"ge", ">=", 1},   {"gt", ">", 1},       {"le", "<=", 1},
    {"ls", "<<", 1},   {"lt", "<", 1},   {"md", "%", 1},    {"mi", "-", 1},       {"ml", "*", 1},
    {"mm", "--", 1},   {"mn", "<?", 1},  {"mx", ">?", 1},   {"ne", "!=", 1},      {"nt", "!", 1},
    {"nw", " new", 1}, {"oo", "||", 1},  {"or", "|", 1},    {"pl", "+", 1},       {"pp", "++", 1},
    {"rf", "->", 1},   {"rm", "->*", 1}, {"rs", ">>", 1},   {"vc", "[]", 1},
};

constexpr OperatorRow kGnuNames[] = {
    {"addr", "&", 0},
    {"alshift", "<<", 0},
    {"array", "[]", 0},
    {"arshift", ">>", 0},
    {"bit_and", "&", 0},
    {"bit_ior", "|", 0},
    {"bit_not", "~", 0},
    {"bit_xor", "^", 0},
    {"call", "()", 0},
    {"component", "->", 0},
    {"compound", ",", 0},
    {"cond", "?:", 0},
    {"convert", "+", 0},
    {"delete", " delete", 0},
    {"indirect", "*", 0},
    {"max", ">?", 0},
    {"method_call", "->()", 0},
    {"min", "<?", 0},
    {"minus", "-", 0},
    {"mult", "*", 0},
    {"negate", "-", 0},
    {"new", " new", 0},
    {"nop", "", 0},
    {"plus", "+", 0},
    {"postdecrement", "--", 0},
    {"postincrement", "++", 0},
    {"predecrement", "--", 0},
    {"trunc_div", "/", 0},
    {"trunc_mod", "%", 0},
    {"truth_andif", "&&", 0},
    {"truth_not", "!", 0},
    {"truth_orif", "||", 0},
};

// The operand count decides between the unary and binary rows of one text: a typed operator name
// says nothing of its operands, so the binary row is tried first.
constexpr OperatorRow kItaniumOperators[] = {
    {"aN", "&=", 2}, {"aS", "=", 2},       {"aa", "&&", 2},   {"ad", "&", 1},      {"an", "&", 2},
    {"cl", "()", 0}, {"cm", ",", 2},       {"co", "~", 1},    {"dV", "/=", 2},     {"da", " delete[]", 1},
    {"de", "*", 1},  {"dl", " delete", 1}, {"dv", "/", 2},    {"eO", "^=", 2},     {"eo", "^", 2},
    {"eq", "==", 2}, {"ge", ">=", 2},      {"gt", ">", 2},    {"ix", "[]", 2},     {"lS", "<<=", 2},
    {"le", "<=", 2}, {"ls", "<<", 2},      {"lt", "<", 2},    {"mI", "-=", 2},     {"mL", "*=", 2},
    {"mi", "-", 2},  {"ml", "*", 2},       {"mm", "--", 1},   {"na", " new[]", 1}, {"ne", "!=", 2},
    {"ng", "-", 1},  {"nt", "!", 1},       {"nw", " new", 1}, {"oR", "|=", 2},     {"oo", "||", 2},
    {"or", "|", 2},  {"pL", "+=", 2},      {"pl", "+", 2},    {"pm", "->*", 2},    {"pp", "++", 1},
    {"ps", "+", 1},  {"pt", "->", 2},      {"qu", "?:", 3},   {"rM", "%=", 2},     {"rS", ">>=", 2},
    {"rm", "%", 2},  {"rs", ">>", 2},      {"ss", "<=>", 2},
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

template <std::size_t N>
const char *FindInTable(const OperatorRow (&table)[N], std::string_view text, bool binaryFirst) {
    for (int pass = binaryFirst ? 0 : 1; pass < 2; ++pass)
        for (const OperatorRow &row : table)
            if ((pass == 1 || row.operands == 2) && Trimmed(row.text) == text)
                return row.code;
    return nullptr;
}

bool GnuDollarRow(const OperatorRow &row) {
    return std::strcmp(row.code, "amu") != 0 && std::strcmp(row.code, "as") != 0;
}
bool GnuArmRow(const OperatorRow &row) {
    return GnuDollarRow(row) || std::strcmp(row.code, "as") == 0;
}

const char *FindGnuOperator(std::string_view text, bool dollar) {
    for (const OperatorRow &row : kArmOperators) {
        const bool dropped = !std::strcmp(row.code, "aa") || !std::strcmp(row.code, "aad") ||
                             !std::strcmp(row.code, "ad") || !std::strcmp(row.code, "amu");
        if (dollar ? !GnuDollarRow(row) : (!GnuArmRow(row) || dropped))
            continue;
        if (Trimmed(row.text) == text)
            return row.code;
    }
    if (dollar)
        return nullptr;
    for (const OperatorRow &row : kGnuNames)
        if (Trimmed(row.text) == text && *row.text)
            return row.code;
    return nullptr;
}

// The output of a dependency's demangler, cut at the buffer's end.
struct Sink {
    char *out;
    std::size_t limit; // including the terminator
    std::size_t used;
};

void Collect(const char *text, std::size_t length, void *opaque) {
    auto *sink = static_cast<Sink *>(opaque);
    const std::size_t room = sink->limit - 1 - sink->used;
    const std::size_t n = std::min(room, length);
    std::memcpy(sink->out + sink->used, text, n);
    sink->used += n;
}

int OptionsOf(int detail) {
    if (detail < 0)
        return 0;
    return detail == 0 ? DMGL_PARAMS : DMGL_PARAMS | DMGL_ANSI;
}

// The name, NUL-terminated in the second buffer; null when it is too long to be one.
const char *Terminated(const char *name, std::size_t length) {
    if (!name || length == 0 || length > kNameLimit)
        return nullptr;
    char *copy = Area() + kSecond;
    std::memcpy(copy, name, length);
    copy[length] = 0;
    if (std::strlen(copy) != length)
        return nullptr;
    return copy;
}

const char *RunDependency(bool rust, const char *name, int options, int *outLength) {
    Sink sink{Area() + kResult, SYM_DEMANGLE_TEXT, 0};
    const int ok = rust ? rust_demangle_callback(name, options, Collect, &sink)
                        : cplus_demangle_v3_callback(name, options, Collect, &sink);
    // Whatever the length of the expansion, the result ends inside the buffer.
    sink.out[sink.used] = 0;
    if (!ok) {
        *outLength = 0;
        return nullptr;
    }
    *outLength = static_cast<int>(sink.used);
    return sink.out;
}

// ---- Lookup keys ----

char PrefixChar() {
    const int c = SYM_NameChars().firstLeading;
    return c >= 0 ? static_cast<char>(c) : '_';
}

// Appends one form to the key table; false when the table or the key area is full.
bool AddForm(std::string_view text) {
    int slot = 0;
    while (slot < SYM_LOOKUP_KEYS - 1 && g_demangle.keys[slot].text != SYM_LOOKUP_KEY_END)
        ++slot;
    if (slot >= SYM_LOOKUP_KEYS - 1 || kKeys + g_demangle.keyFill + text.size() + 1 > kKeysEnd)
        return false;
    char *at = Area() + kKeys + g_demangle.keyFill;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = 0;
    g_demangle.keyFill += text.size() + 1;
    g_demangle.keys[slot] = SymLookupKey{at, static_cast<int>(text.size())};
    g_demangle.keys[slot + 1].text = SYM_LOOKUP_KEY_END;
    return true;
}

void AddKeyPair(const std::string &key, bool prefixed) {
    AddForm(key);
    if (prefixed)
        AddForm(std::string(1, PrefixChar()) + key);
}

// The typed name taken apart.
struct TypedName {
    const char *special = nullptr; // Itanium special prefix
    std::string components[kMaxComponents];
    int count = 0;
    bool parameters = false;
    bool tooMany = false;
};

constexpr struct {
    const char *text;
    const char *prefix;
} kSpecialNames[] = {
    {"non-virtual thunk to ", "_ZTh"},
    {"virtual thunk to ", "_ZTv"},
    {"covariant return thunk to ", "_ZTc"},
    {"vtable for ", "_ZTV"},
    {"construction vtable for ", "_ZTC"},
    {"VTT for ", "_ZTT"},
    {"typeinfo for ", "_ZTI"},
    {"typeinfo name for ", "_ZTS"},
    {"typeinfo fn for ", "_ZTF"},
};

constexpr std::string_view kAnonymous = "(anonymous namespace)";
constexpr std::string_view kAnonymousMangled = "_GLOBAL__N_1";

TypedName Split(std::string_view name) {
    TypedName out;
    for (const auto &s : kSpecialNames) {
        if (name.substr(0, std::strlen(s.text)) == s.text) {
            out.special = s.prefix;
            name.remove_prefix(std::strlen(s.text));
            break;
        }
    }
    std::string current;
    int depth = 0;
    std::size_t i = 0;
    auto push = [&out, &current]() {
        if (out.count >= kMaxComponents) {
            out.tooMany = true;
            return;
        }
        out.components[out.count++] = current;
        current.clear();
    };
    while (i < name.size()) {
        const char c = name[i];
        if (depth == 0 && current.empty() && name.substr(i, kAnonymous.size()) == kAnonymous) {
            current.assign(kAnonymous);
            i += kAnonymous.size();
            continue;
        }
        if (depth == 0 && current.empty() && name.substr(i, 8) == "operator" &&
            (i + 8 >= name.size() ||
             !(std::isalnum(static_cast<unsigned char>(name[i + 8])) || name[i + 8] == '_'))) {
            // An operator name runs to its parameter list; the call operator's own brackets first.
            std::size_t j = i + 8;
            while (j < name.size() && name[j] == ' ')
                ++j;
            if (name.substr(j, 2) == "()")
                j += 2;
            while (j < name.size() && name[j] != '(')
                ++j;
            current.assign(name.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            push();
            i += 2;
            continue;
        }
        if (depth == 0 && c == '(') {
            out.parameters = true;
            break;
        }
        current.push_back(c);
        ++i;
    }
    if (!current.empty() || out.count)
        push();
    return out;
}

bool IsOperator(const std::string &component) {
    return component.compare(0, 8, "operator") == 0 &&
           (component.size() == 8 ||
            !(std::isalnum(static_cast<unsigned char>(component[8])) || component[8] == '_'));
}
std::string_view OperatorText(const std::string &component) {
    return Trimmed(std::string_view(component).substr(8));
}
// The name of a component without its template arguments.
std::string BareName(const std::string &component) {
    return std::string(Trimmed(std::string_view(component).substr(0, component.find('<'))));
}
bool HasTemplate(const std::string &component) {
    return component.find('<') != std::string::npos && !IsOperator(component);
}
std::string LengthAndText(std::string_view text) {
    return std::to_string(text.size()) + std::string(text);
}

// One Itanium source name; false when the key must end after it (template arguments that a prefix
// cannot spell).
bool ItaniumName(std::string &key, const std::string &component) {
    if (component == kAnonymous) {
        key += LengthAndText(kAnonymousMangled);
        return true;
    }
    key += LengthAndText(BareName(component));
    if (HasTemplate(component)) {
        key += 'I';
        return false;
    }
    return true;
}

// The qualifying components as the Itanium nested-name form writes them; false when it ended early.
bool ItaniumQualifiers(std::string &key, const TypedName &name, int count) {
    for (int i = 0; i < count; ++i) {
        if (i == 0 && name.components[0] == "std") {
            key += "St";
            continue;
        }
        if (!ItaniumName(key, name.components[i]))
            return false;
    }
    return true;
}

// The member part of an Itanium nested name; false when no key can spell it.
bool ItaniumMember(std::string &key, const TypedName &name) {
    const std::string &member = name.components[name.count - 1];
    if (IsOperator(member)) {
        const std::string_view op = OperatorText(member);
        const char *code = SYM_FindOperatorCode(op.data(), op.size());
        if (!code)
            return false;
        key += code;
        return true;
    }
    const std::string owner = name.count > 1 ? BareName(name.components[name.count - 2]) : std::string();
    if (!member.empty() && member[0] == '~') {
        key += 'D';
        return true;
    }
    if (BareName(member) == owner) {
        key += 'C';
        return true;
    }
    ItaniumName(key, member);
    return true;
}

// "_ZTV" and its kin: the prefix and the type the rest names.
std::string ItaniumSpecialKey(const TypedName &name) {
    std::string key = name.special;
    if (name.count == 1) {
        ItaniumName(key, name.components[0]);
        return key;
    }
    if (name.count == 2 && name.components[0] == "std") {
        key += "St";
        ItaniumName(key, name.components[1]);
        return key;
    }
    key += 'N';
    if (ItaniumQualifiers(key, name, name.count))
        key += 'E';
    return key;
}

void ItaniumKeys(const TypedName &name) {
    if (name.special) {
        AddKeyPair(ItaniumSpecialKey(name), false);
        return;
    }
    std::string body;
    if (ItaniumQualifiers(body, name, name.count - 1) && !ItaniumMember(body, name))
        return;
    for (const char *head : {"_ZN", "_ZNK", "_ZNV"})
        AddForm(std::string(head) + body);
    // A function directly in std is not nested.
    if (name.count == 2 && name.components[0] == "std") {
        std::string key = "_ZSt";
        ItaniumName(key, name.components[1]);
        AddForm(key);
    }
}

// The class part of the GNU 2 and annotated-reference-manual forms; empty when it cannot be spelt.
std::string ClassPart(const TypedName &name, bool qualifiedSeparator) {
    const int classes = name.count - 1;
    std::string part;
    for (int i = 0; i < classes; ++i) {
        const std::string &c = name.components[i];
        std::string encoded;
        if (HasTemplate(c)) {
            const std::uint32_t style = g_demangle.settings.style;
            if ((style & SYM_DEMANGLE_GCC_DOLLAR))
                return std::string();
            encoded = BareName(c);
            if ((style & (SYM_DEMANGLE_ARM | SYM_DEMANGLE_GREENHILLS)) ==
                (SYM_DEMANGLE_ARM | SYM_DEMANGLE_GREENHILLS))
                encoded += "__pt__2_";
            else if (style & SYM_DEMANGLE_ARM)
                encoded += "__tm__";
        } else {
            encoded = c;
        }
        part += LengthAndText(encoded);
    }
    if (classes > 1) {
        std::string q = "Q" + std::to_string(classes);
        if (qualifiedSeparator && g_demangle.settings.separator)
            q += g_demangle.settings.separator;
        part = q + part;
    }
    return part;
}

void GnuKeys(const TypedName &name) {
    const std::uint32_t style = g_demangle.settings.style;
    const std::string &member = name.components[name.count - 1];
    const std::string cls = ClassPart(name, false);
    if (cls.empty())
        return;
    const std::string owner = BareName(name.components[name.count - 2]);
    if (member == "_vt$" || member == "__vt$") {
        AddKeyPair(member, true);
        return;
    }
    if (IsOperator(member)) {
        const std::string_view op = OperatorText(member);
        const char *code = SYM_FindOperatorCode(op.data(), op.size());
        if (!code)
            return;
        const std::string key = (style & SYM_DEMANGLE_GCC_DOLLAR) ? "__" + std::string(code) + "__" + cls
                                                                  : "op$" + std::string(code) + "__" + cls;
        AddKeyPair(key, true);
        return;
    }
    if (!member.empty() && member[0] == '~') {
        AddKeyPair(((style & SYM_DEMANGLE_GCC_DOT) ? "_._" : "_$_") + cls, true);
        return;
    }
    if (BareName(member) == owner) {
        AddKeyPair("__" + cls, true);
        return;
    }
    AddKeyPair(member + "__" + cls, true);
    AddForm(std::string(1, PrefixChar()) + cls + ((style & SYM_DEMANGLE_GCC_DOT) ? "." : "$") + member);
    AddKeyPair(member + "__C" + cls, true);
}

void ArmKeys(const TypedName &name) {
    const std::string &member = name.components[name.count - 1];
    const std::string cls = ClassPart(name, true);
    if (cls.empty())
        return;
    const std::string owner = BareName(name.components[name.count - 2]);
    std::string head;
    if (IsOperator(member)) {
        const std::string_view op = OperatorText(member);
        const char *code = SYM_FindOperatorCode(op.data(), op.size());
        if (!code)
            return; // "__op_" would match nothing a tool chain wrote
        head = "__" + std::string(code);
    } else if (!member.empty() && member[0] == '~') {
        head = "__dt";
    } else if (BareName(member) == owner) {
        head = "__ct";
    } else {
        head = member;
    }
    AddKeyPair(head + "__" + cls, true);
}

std::string QualifyingPart(const TypedName &name, const char *joiner) {
    std::string part;
    for (int i = 0; i + 1 < name.count; ++i) {
        if (i)
            part += joiner;
        part += name.components[i];
    }
    return part;
}

void ClearKeys() {
    g_demangle.keys[0].text = SYM_LOOKUP_KEY_END;
    g_demangle.keyFill = 0;
}

// The plain forms 0 and 1, and empty forms 2 and 3 that the keys of form 4 on stand behind.
void PlainForms(std::string_view typed, bool placeholders) {
    ClearKeys();
    AddForm(typed);
    AddForm(std::string(1, PrefixChar()) + std::string(typed));
    if (placeholders) {
        g_demangle.keys[2] = SymLookupKey{nullptr, 0};
        g_demangle.keys[3] = SymLookupKey{nullptr, 0};
        g_demangle.keys[4].text = SYM_LOOKUP_KEY_END;
    }
}

std::string RustEscaped(std::string_view text, std::size_t *consumed) {
    std::string out;
    int depth = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            ++depth;
            out += "$LT$";
        } else if (c == '>') {
            out += "$GT$";
            if (--depth == 0) {
                ++i;
                break;
            }
        } else if (c == ' ') {
            out += "$u20$";
        } else if (c == ':') {
            out += '.';
        } else {
            out += c;
        }
    }
    *consumed = i;
    return out;
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetDemangleSettings, QVX_RESET_SUBSYSTEM)

SymDemangleSettings &SYM_DemangleSettings() {
    return g_demangle.settings;
}

SymDemangleSeam &SYM_DemangleSeam() {
    return g_demangle.seam;
}

const char *SYM_DemangleStyleName(std::uint32_t style) {
    if (style & SYM_DEMANGLE_IA64)
        return (style & SYM_DEMANGLE_RUST) ? "RUST+IA64" : "IA64";
    if (style & SYM_DEMANGLE_RUST)
        return "RUST";
    if (style & SYM_DEMANGLE_ADA)
        return "ADA";
    if (style & SYM_DEMANGLE_GCC_DOT)
        return "GCC2.";
    if (style & SYM_DEMANGLE_GCC_DOLLAR)
        return "GCC2$";
    if (style & SYM_DEMANGLE_GCC)
        return "GCC";
    if (style & (SYM_DEMANGLE_METAWARE | SYM_DEMANGLE_METAWARE_TEMPLATE))
        return "METAWARE";
    if (style & SYM_DEMANGLE_BORLAND)
        return "BORLAND";
    if (style & SYM_DEMANGLE_GREENHILLS)
        return "GREENHILLS";
    if (style & SYM_DEMANGLE_ARM)
        return "ARM";
    return "OTHER";
}

char SYM_InitDemangler() {
    Area();
    SymDemangleSettings &s = g_demangle.settings;
    s.on = true;
    if (s.style & SYM_DEMANGLE_SEPARATOR_NONE)
        s.separator = 0;
    else if (s.style & SYM_DEMANGLE_SEPARATOR_B)
        s.separator = 'B';
    else
        s.separator = '_';
    return s.separator;
}

const char *SYM_DemangleName(const char *name, std::size_t length, int detail, int *outLength) {
    int ignored = 0;
    int &n = outLength ? *outLength : ignored;
    n = 0;
    const std::uint32_t style = g_demangle.settings.style;
    if (style & (SYM_DEMANGLE_IA64 | SYM_DEMANGLE_RUST)) {
        const char *text = Terminated(name, length);
        if (!text)
            return nullptr;
        if (style & SYM_DEMANGLE_RUST) {
            const char *result = RunDependency(true, text, OptionsOf(detail), &n);
            if (result || !(style & SYM_DEMANGLE_IA64))
                return result;
        }
        return RunDependency(false, text, OptionsOf(detail), &n);
    }
    if (!name || length > kNameLimit)
        return nullptr;
    if (style & SYM_DEMANGLE_ADA)
        return g_demangle.seam.ada ? g_demangle.seam.ada(name, length, detail, &n) : nullptr;
    return g_demangle.seam.olderScheme ? g_demangle.seam.olderScheme(name, length, detail, &n) : nullptr;
}

const char *SYM_DemangleClassName(const char *name, std::size_t length, int detail, int *outLength) {
    int ignored = 0;
    int &n = outLength ? *outLength : ignored;
    n = 0;
    const std::uint32_t style = g_demangle.settings.style;
    if (style & (SYM_DEMANGLE_ADA | SYM_DEMANGLE_RUST) && !(style & SYM_DEMANGLE_IA64))
        return nullptr;
    if (style & SYM_DEMANGLE_IA64) {
        const char *text = Terminated(name, length);
        if (!text)
            return nullptr;
        return RunDependency(false, text, OptionsOf(detail) | DMGL_TYPES, &n);
    }
    if (!name || length > kNameLimit)
        return nullptr;
    return g_demangle.seam.olderClassName ? g_demangle.seam.olderClassName(name, length, detail, &n)
                                          : nullptr;
}

const char *SYM_EncodeQualifiedTypeName(const char *text, int *outLength) {
    int ignored = 0;
    int &n = outLength ? *outLength : ignored;
    n = 0;
    if (!text)
        return nullptr;
    const std::string_view typed(text);
    if (typed.size() > kNameLimit ||
        (typed.find("::") == std::string_view::npos && typed.find('<') == std::string_view::npos))
        return nullptr;
    std::string out;
    const std::size_t lt = typed.find('<');
    if (lt != std::string_view::npos) {
        int depth = 0;
        std::size_t close = std::string_view::npos;
        for (std::size_t i = lt; i < typed.size(); ++i) {
            if (typed[i] == '<')
                ++depth;
            else if (typed[i] == '>' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close != std::string_view::npos && typed.substr(close + 1, 2) == "::") {
            out = "__Q";
        } else if (close == typed.size() - 1 && typed.substr(0, lt).find("::") == std::string_view::npos) {
            out = std::string(typed.substr(0, lt)) + "__pt__";
        }
    }
    if (out.empty()) {
        std::string parts;
        int count = 0;
        std::size_t start = 0;
        while (true) {
            const std::size_t sep = typed.find("::", start);
            const std::string_view part =
                typed.substr(start, sep == std::string_view::npos ? sep : sep - start);
            parts += LengthAndText(part);
            ++count;
            if (sep == std::string_view::npos)
                break;
            start = sep + 2;
        }
        out = "__Q" + std::to_string(count);
        if (g_demangle.settings.separator)
            out += g_demangle.settings.separator;
        out += parts;
    }
    if (out.size() > kNameLimit)
        return nullptr;
    char *result = Area() + kResult;
    std::memcpy(result, out.data(), out.size());
    result[out.size()] = 0;
    n = static_cast<int>(out.size());
    return result;
}

int SYM_EncodeMemberName(char *out, std::size_t limit, const char *classText, const char *member) {
    if (!out || !classText || !member || limit == 0)
        return -1;
    const std::string cls(classText);
    const std::string len = std::to_string(cls.size());
    const std::uint32_t style = g_demangle.settings.style;
    std::string text;
    if (style & SYM_DEMANGLE_GCC_DOT)
        text = len + cls + "." + member;
    else if (style & SYM_DEMANGLE_GCC_DOLLAR)
        text = "__" + len + cls + "$" + member;
    else if (style & SYM_DEMANGLE_GCC)
        text = cls + "$" + member;
    else if ((style & SYM_DEMANGLE_ARM) &&
             !(style & (SYM_DEMANGLE_IA64 | SYM_DEMANGLE_RUST | SYM_DEMANGLE_ADA)))
        text =
            cls.compare(0, 2, "__") == 0 ? std::string(member) + cls : std::string(member) + "__" + len + cls;
    else
        text = cls + "::" + member;
    if (text.size() + 1 > limit)
        return -1;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return static_cast<int>(text.size());
}

const char *SYM_FindOperatorCode(const char *text, std::size_t length) {
    if (!text)
        return nullptr;
    const std::string_view op = Trimmed(std::string_view(text, length));
    const std::uint32_t style = g_demangle.settings.style;
    if (style & (SYM_DEMANGLE_IA64 | SYM_DEMANGLE_RUST))
        return FindInTable(kItaniumOperators, op, true);
    if (style & SYM_DEMANGLE_BORLAND) {
        if (const char *code = FindInTable(kArmOperators, op, false))
            return code;
        return FindGnuOperator(op, false);
    }
    if (style & SYM_DEMANGLE_GCC_DOLLAR)
        return FindGnuOperator(op, true);
    if (style & (SYM_DEMANGLE_GCC | SYM_DEMANGLE_GCC_DOT))
        return FindGnuOperator(op, false);
    return FindInTable(kArmOperators, op, false);
}

const SymLookupKey *SYM_LookupKeys() {
    return g_demangle.keys;
}

int SYM_PrepareLookupKeys(const char *typed) {
    Area();
    ClearKeys();
    if (!typed)
        return 0;
    const std::string_view name(typed);
    if (name.size() > kNameLimit) {
        // Too long for any key or stored name: no form at all, so nothing is found.
        return 0;
    }
    const std::uint32_t style = g_demangle.settings.style;
    if ((style & SYM_DEMANGLE_ADA) && !(style & (SYM_DEMANGLE_IA64 | SYM_DEMANGLE_RUST))) {
        PlainForms(name, true);
        std::string dotted;
        for (char c : name)
            dotted += c == '.' ? std::string("__") : std::string(1, c);
        AddForm("__ada_" + std::string(name));
        AddForm("_" + dotted);
        AddForm(std::string(1, PrefixChar()) + std::string(name));
        return 4;
    }
    if ((style & SYM_DEMANGLE_RUST) && !name.empty() && name[0] == '<') {
        std::size_t consumed = 0;
        const std::string escaped = RustEscaped(name, &consumed);
        PlainForms(name, false);
        AddKeyPair("_ZN" + std::to_string(escaped.size() + 1) + "_" + escaped, true);
        return 2;
    }
    const TypedName parts = Split(name);
    if (parts.tooMany || parts.count == 0) {
        PlainForms(name, false);
        return 0;
    }
    const bool itanium = style & (SYM_DEMANGLE_IA64 | SYM_DEMANGLE_RUST);
    if (parts.special && itanium) {
        PlainForms(name, false);
        AddKeyPair(ItaniumSpecialKey(parts), false);
        return 2;
    }
    if (parts.count == 1) {
        const std::string &only = parts.components[0];
        if (!parts.parameters && !HasTemplate(only)) {
            PlainForms(name, false);
            return 0;
        }
        PlainForms(name, false);
        std::string key;
        if (itanium) {
            // An unqualified function: the key spells its name as the mangled form does.
            key = "_Z";
            if (IsOperator(only)) {
                const std::string_view op = OperatorText(only);
                const char *code = SYM_FindOperatorCode(op.data(), op.size());
                if (!code)
                    return 0;
                key += code;
            } else {
                ItaniumName(key, only);
            }
        } else if (style & SYM_DEMANGLE_GCC_DOLLAR && HasTemplate(only)) {
            return 0;
        } else {
            key = HasTemplate(only) ? BareName(only) : only;
            if (HasTemplate(only)) {
                if ((style & (SYM_DEMANGLE_ARM | SYM_DEMANGLE_GREENHILLS)) ==
                    (SYM_DEMANGLE_ARM | SYM_DEMANGLE_GREENHILLS))
                    key += "__pt__2_";
                else if (style & SYM_DEMANGLE_ARM)
                    key += "__tm__";
            }
            if ((style & SYM_DEMANGLE_ARM) && parts.parameters)
                key += "__";
        }
        AddKeyPair(key, !itanium);
        return 2;
    }
    PlainForms(name, true);
    if (itanium) {
        ItaniumKeys(parts);
    } else if (style & (SYM_DEMANGLE_METAWARE | SYM_DEMANGLE_METAWARE_TEMPLATE)) {
        std::string member = parts.components[parts.count - 1];
        if (!member.empty() && member[0] == '~') {
            if (BareName(member.substr(1)) != BareName(parts.components[parts.count - 2])) {
                PlainForms(name, false);
                return 0;
            }
            member.erase(0, 1);
        }
        AddKeyPair(member, true);
    } else if (style & SYM_DEMANGLE_BORLAND) {
        AddKeyPair("@" + QualifyingPart(parts, "@") + "@", true);
    } else if (style & (SYM_DEMANGLE_GCC | SYM_DEMANGLE_GCC_DOT | SYM_DEMANGLE_GCC_DOLLAR)) {
        GnuKeys(parts);
    } else {
        ArmKeys(parts);
    }
    // Without a key the plain forms are all there is.
    if (g_demangle.keys[4].text == SYM_LOOKUP_KEY_END) {
        PlainForms(name, false);
        return 0;
    }
    return 4;
}

int SYM_EncodeNameForms(const char *name, char forms[][256], bool *qualified, int maxForms) {
    if (!g_demangle.settings.on || !name || !forms || !qualified || maxForms <= 0)
        return 0;
    const std::size_t length = std::strlen(name);
    if (length >= 256)
        return 0;
    int n = 0;
    std::memcpy(forms[n], name, length + 1);
    qualified[n++] = false;
    const int first = SYM_PrepareLookupKeys(name);
    const SymLookupKey *keys = g_demangle.keys;
    for (int i = first ? first : SYM_LOOKUP_KEYS; i < SYM_LOOKUP_KEYS && n < maxForms; ++i) {
        if (keys[i].text == SYM_LOOKUP_KEY_END)
            break;
        if (!keys[i].text || keys[i].length <= 0 || keys[i].length >= 256)
            continue;
        std::memcpy(forms[n], keys[i].text, static_cast<std::size_t>(keys[i].length));
        forms[n][keys[i].length] = 0;
        qualified[n++] = true;
    }
    return n;
}

bool SYM_DemangleInto(const char *name, std::size_t length, char *out, std::size_t size) {
    if (!g_demangle.settings.on || !out || size == 0)
        return false;
    int n = 0;
    const char *text = SYM_DemangleName(name, length, g_demangle.settings.detail, &n);
    if (!text)
        return false;
    const std::size_t copied = std::min(static_cast<std::size_t>(n), size - 1);
    std::memcpy(out, text, copied);
    out[copied] = 0;
    return true;
}
