#include "sym/db/symformat.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/zrtl/resetreg.h"
#include "sym/db/demangle.h"
#include "sym/db/nameresolve.h"
#include "sym/db/sortorder.h"
#include "sym/db/srcfile.h"
#include "sym/db/store.h"
#include "sym/db/symname.h"
#include "sym/db/sympath.h"
#include "sym/db/symresolve.h"
#include "sym/db/typerec.h"

namespace {

struct FormatState {
    SymFormatSettings settings;
    SymFormatSeam seam;
};
FormatState g_format;

void SYM_ResetFormatting() {
    g_format = FormatState{};
}

constexpr const char kSubFunction[] = "{sub-function}";
constexpr int kSubFunctionLength = 14;
// Scope chains are short; the bound only guards against a damaged chain that loops.
constexpr int kMaxChain = 256;

bool IsProgram(const SymbolRecord *r) {
    return r->kind & SYM_KIND_PROGRAM;
}
bool IsModule(const SymbolRecord *r) {
    return (r->kind & SYM_KIND_MODULE) && !(r->kind & SYM_KIND_FUNCTION);
}
bool Hidden(const SymbolRecord *r) {
    return r->kind & SYM_KIND_SCOPE;
}

const SymSourceFile *ModuleFile(const SymbolRecord *r) {
    const auto *module = reinterpret_cast<const SymModuleRecord *>(r);
    return module->primarySource ? module->primarySource : r->sourceFile;
}

bool AdaStyle() {
    return SYM_DemangleSettings().style & SYM_DEMANGLE_ADA;
}

bool IsWordChar(unsigned char c) {
    return std::isalnum(c) || c == '$' || c == '_';
}

// The element's text: its pointer and length; demangled text lives in the demangler's buffer.
struct ElementText {
    const char *text;
    int length;
    bool quoteFile;
};

ElementText TextOf(const SymbolRecord *r, int flags, char *display, int displaySize) {
    if ((flags & SYM_PATH_QUOTED_FILES) && IsModule(r)) {
        if (const SymSourceFile *file = ModuleFile(r); file && file->path)
            return {file->path, static_cast<int>(file->pathLength), true};
    }
    if (IsProgram(r) || IsModule(r))
        return {r->name, r->name ? r->nameLength : 0, false};
    if (r->name) {
        if (const char *d = SYM_FormatDemangle(r->name, r->nameLength))
            return {d, static_cast<int>(std::strlen(d)), false};
    }
    if (flags & SYM_PATH_DISPLAY_NAMES) {
        const int n = SYM_CopyDisplayName(display, displaySize, r->name, r->name ? r->nameLength : 0);
        return {display, n, false};
    }
    return {r->name, r->name ? r->nameLength : 0, false};
}

// Appends bytes while one byte stays free for the terminator; false when they did not all fit.
bool Append(char *out, int size, int &pos, const char *text, int length) {
    const int room = size - 1 - pos;
    const int n = std::max(0, std::min(room, length));
    if (n)
        std::memcpy(out + pos, text, static_cast<std::size_t>(n));
    pos += n;
    return n == length;
}

bool ValidAt(const SymbolRecord *s, const ParAddress *address) {
    const auto o = static_cast<std::uint32_t>(address->address);
    return s->validityStart <= o && o <= s->validityEnd;
}

// With flag 4: the plain name is enough when the name alone denotes the symbol at the address.
bool PlainNameSuffices(const SymbolRecord *s, const ParAddress *scope) {
    if (scope && (s->attributes & 0x04) && (s->attributes & 0x30) && ValidAt(s, scope))
        return true;
    if ((s->attributes & 0x30) || IsProgram(s) || IsModule(s) || !s->name || !s->nameLength)
        return false;
    if (s->nameLength >= SYM_NAME_ELEMENT)
        return false;
    char name[SYM_NAME_ELEMENT];
    std::memcpy(name, s->name, s->nameLength);
    name[s->nameLength] = 0;
    SymbolRecord *found = nullptr;
    const int code = SYM_ResolveNameAtAddress(name, scope, false, false, false, false, false, false, &found);
    return code == 0 && found == s;
}

} // namespace

QVX_REGISTER_RESET(SYM_ResetFormatting, QVX_RESET_SUBSYSTEM)

SymFormatSettings &SYM_FormatSettings() {
    return g_format.settings;
}

SymFormatSeam &SYM_FormatSeam() {
    return g_format.seam;
}

const char *SYM_FormatDemangle(const char *name, std::size_t length) {
    const SymDemangleSettings &s = SYM_DemangleSettings();
    if (!s.on || !name || !length)
        return nullptr;
    if (g_format.seam.demangle)
        return g_format.seam.demangle(name, length, s.detail);
    int n = 0;
    return SYM_DemangleName(name, length, s.detail, &n);
}

SymbolRecord *SYM_ResolveFormattedPath(const char *path, const ParAddress *scope, bool *notidy) {
    if (notidy)
        *notidy = false;
    if (g_format.seam.resolvePath)
        return g_format.seam.resolvePath(path, scope, notidy);
    // The resolver's last error belongs to the command that asked; a check here leaves it alone.
    const SymPathError saved = SYM_LastPathError();
    SymbolRecord *found = SYM_ResolveSymbolPath(path, scope, 0, 0, 0, 0, nullptr, nullptr);
    if (notidy)
        *notidy = !found && std::strcmp(SYM_LastPathError().id, "##sym_notidy") == 0;
    SYM_SetLastPathError(saved.id, saved.offset);
    return found;
}

bool SYM_IsSubFunction(const SymbolRecord *symbol) {
    return symbol && (symbol->kind & SYM_KIND_FUNCTION) &&
           reinterpret_cast<const SymFunctionRecord *>(symbol)->function.owner;
}

int SYM_FormatSymbolPath(char *out, int size, const SymbolRecord *symbol, const ParAddress *scope,
                         int *outLastElement, int flags) {
    if (outLastElement)
        *outLastElement = 0;
    if (!out || size <= 0)
        return 0;
    out[0] = 0;
    if (!symbol)
        return 0;
    const SymbolRecord *chain[kMaxChain];
    int count = 0;
    bool programLevel = false;
    if (flags & SYM_PATH_NAME_ONLY) {
        chain[count++] = symbol;
    } else {
        chain[count++] = symbol;
        for (const SymbolRecord *s = symbol->scope; s && count < kMaxChain; s = s->scope)
            if (!Hidden(s))
                chain[count++] = s;
        const bool outermostIsProgram = count > 1 && IsProgram(chain[count - 1]);
        if (flags & SYM_PATH_SHORTEST) {
            if (PlainNameSuffices(symbol, scope)) {
                count = 1;
                flags |= SYM_PATH_NAME_ONLY;
            } else {
                programLevel = outermostIsProgram && SYM_ProgramCount() >= 2;
            }
        } else {
            programLevel = outermostIsProgram && g_format.settings.programLevel;
        }
        if (outermostIsProgram && !programLevel && !(flags & SYM_PATH_NAME_ONLY))
            --count;
    }
    int pos = 0;
    if (programLevel)
        Append(out, size, pos, "\\", 1);
    char display[SYM_NAME_ELEMENT];
    int lastLength = 0;
    for (int i = count - 1; i >= 0; --i) {
        const SymbolRecord *r = chain[i];
        if (!(flags & SYM_PATH_NAME_ONLY) && !Append(out, size, pos, "\\", 1))
            break;
        const ElementText e = TextOf(r, flags, display, sizeof display);
        const int before = pos;
        int length = e.length + (e.quoteFile ? 2 : 0);
        const bool sub = SYM_IsSubFunction(r);
        const int room = size - 1 - pos;
        if (length > room) {
            // Cut: the text takes the room left before the terminator, one byte less for the marker.
            int keep = std::max(0, room - ((flags & SYM_PATH_CUT_MARK) ? 1 : 0));
            if (e.quoteFile && keep > 0) {
                out[pos++] = '"';
                --keep;
            }
            const int copy = std::min(e.length, keep);
            if (copy > 0)
                std::memcpy(out + pos, e.text, static_cast<std::size_t>(copy));
            pos += std::max(copy, 0);
            if ((flags & SYM_PATH_CUT_MARK) && size - 1 - pos >= 1)
                out[pos++] = SYM_CUT_MARKER;
            lastLength = pos - before;
            break;
        }
        if (e.quoteFile)
            Append(out, size, pos, "\"", 1);
        Append(out, size, pos, e.text, e.length);
        if (e.quoteFile)
            Append(out, size, pos, "\"", 1);
        if (sub && size - 1 - pos >= kSubFunctionLength)
            Append(out, size, pos, kSubFunction, kSubFunctionLength);
        lastLength = pos - before;
        (void)length;
    }
    out[pos] = 0;
    if (flags & SYM_PATH_QUOTE)
        pos = SYM_QuoteSymbolText(out, size, pos);
    if (outLastElement)
        *outLastElement = lastLength;
    return pos;
}

int SYM_FormatSymbolName(char *out, int size, const SymbolRecord *symbol) {
    return SYM_FormatSymbolPath(out, size, symbol, nullptr, nullptr, 0);
}

int SYM_FormatShortSymbolPath(char *out, int size, const SymbolRecord *symbol) {
    return SYM_FormatSymbolPath(out, size, symbol, nullptr, nullptr, SYM_PATH_SHORTEST);
}

namespace {

bool Resolves(char *text, int size, int length, const ParAddress *scope) {
    // The text is checked in the form the caller will type back: quoted when it needs quoting.
    char quoted[SYM_NAME_ELEMENT + 8];
    if (length >= static_cast<int>(sizeof quoted) - 1)
        return false;
    std::memcpy(quoted, text, static_cast<std::size_t>(length));
    quoted[length] = 0;
    SYM_QuoteSymbolText(quoted, sizeof quoted, length);
    bool notidy = false;
    (void)size;
    return SYM_ResolveFormattedPath(quoted, scope, &notidy) != nullptr;
}

int FormatUnique(char *out, int size, const SymbolRecord *symbol, const ParAddress *scope) {
    if (!out || size <= 0)
        return 0;
    int n = SYM_FormatSymbolPath(out, size, symbol, scope, nullptr, SYM_PATH_SHORTEST);
    out[n] = 0;
    SymDemangleSettings &s = SYM_DemangleSettings();
    if (s.on && !Resolves(out, size, n, scope)) {
        bool done = false;
        if (s.detail < 0) {
            const int saved = s.detail;
            s.detail = 0;
            n = SYM_FormatSymbolPath(out, size, symbol, scope, nullptr, SYM_PATH_SHORTEST);
            s.detail = saved;
            out[n] = 0;
            done = Resolves(out, size, n, scope);
        }
        if (!done) {
            s.on = false;
            n = SYM_FormatSymbolPath(out, size, symbol, scope, nullptr, SYM_PATH_SHORTEST);
            s.on = true;
            out[n] = 0;
        }
    }
    return SYM_QuoteSymbolText(out, size, n);
}

} // namespace

int SYM_FormatUniqueSymbolPath(char *out, int size, const SymbolRecord *symbol) {
    return FormatUnique(out, size, symbol, nullptr);
}

bool SYM_FormatterScopePc(ParAddress *out) {
    return g_format.seam.selectedPc ? g_format.seam.selectedPc(out) : SYM_OperandScope(out);
}

int SYM_FormatUniquePathAt(char *out, int size, const SymbolRecord *symbol, const ParAddress *address) {
    ParAddress pc;
    if (address && SYM_FormatterScopePc(&pc) &&
        static_cast<std::uint32_t>(pc.address) == static_cast<std::uint32_t>(address->address))
        return FormatUnique(out, size, symbol, address);
    if (!out || size <= 0)
        return 0;
    const int n = SYM_FormatSymbolPath(out, size, symbol, nullptr, nullptr, 0);
    out[n] = 0;
    return n;
}

int SYM_CopyDisplayName(char *buf, int size, const char *name, int length) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!name || length <= 0)
        return 0;
    {
        if (const char *d = SYM_FormatDemangle(name, static_cast<std::size_t>(length))) {
            const int n = SYM_CopyBounded(buf, size, d, static_cast<int>(std::strlen(d)));
            buf[n] = 0;
            return n;
        }
    }
    const SymNameChars &chars = SYM_NameChars();
    const auto first = static_cast<unsigned char>(name[0]);
    if (chars.firstLeading != -1) {
        if ((first == chars.firstLeading || (chars.secondLeading != -1 && first == chars.secondLeading)) &&
            !(length > 1 && static_cast<unsigned char>(name[1]) == chars.firstLeading)) {
            ++name;
            --length;
        }
    } else if (chars.trailing != -1 && static_cast<unsigned char>(name[length - 1]) == chars.trailing) {
        --length;
    }
    const int n = SYM_CopyBounded(buf, size, name, length);
    buf[n] = 0;
    return n;
}

int SYM_CopyQuotedDisplayName(char *buf, int size, const char *name, int length) {
    const int n = SYM_CopyDisplayName(buf, size, name, length);
    return SYM_QuoteSymbolText(buf, size, n);
}

int SYM_FormatDisplayNameEx(char *buf, int size, const SymbolRecord *symbol) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!symbol)
        return 0;
    int n = SYM_CopyDisplayName(buf, size, symbol->name, symbol->name ? symbol->nameLength : 0);
    if (SYM_IsSubFunction(symbol) && size - 1 - n >= kSubFunctionLength) {
        std::memcpy(buf + n, kSubFunction, kSubFunctionLength);
        n += kSubFunctionLength;
        buf[n] = 0;
    }
    return n;
}

int SYM_FormatModuleReference(char *buf, int size, const SymModuleRecord *module) {
    if (!buf || size <= 0)
        return 0;
    int pos = 0;
    if (module) {
        const SymbolRecord *program = module->head.scope;
        if (g_format.settings.programLevel && program && program->name) {
            Append(buf, size, pos, "\\\\", 2);
            Append(buf, size, pos, program->name, program->nameLength);
        }
        Append(buf, size, pos, "\\\"", 2);
        if (const SymSourceFile *file = ModuleFile(&module->head); file && file->path)
            Append(buf, size, pos, file->path, static_cast<int>(file->pathLength));
        Append(buf, size, pos, "\"", 1);
    }
    buf[pos] = 0;
    return pos;
}

namespace {
int FormatCast(char *buf, int size, SymTypeRecord *type) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!type || size < 3)
        return 0;
    int length = 0;
    const char *name = SYM_GetName(type, &length, false);
    length = std::min(std::max(length, 0), size - 3);
    buf[0] = '(';
    if (name && length)
        std::memcpy(buf + 1, name, static_cast<std::size_t>(length));
    buf[1 + length] = ')';
    if (2 + length < size)
        buf[2 + length] = 0;
    return 2 + length;
}
} // namespace

int SYM_FormatSymbolTypeCast(char *buf, int size, const SymbolRecord *symbol) {
    return FormatCast(buf, size, symbol ? symbol->type : nullptr);
}

int SYM_FormatValueTypeCast(char *buf, int size, const void *value) {
    SymTypeRecord *type = value && g_format.seam.valueType ? g_format.seam.valueType(value) : nullptr;
    return FormatCast(buf, size, type);
}

int SYM_QuoteSymbolText(char *buf, int size, int length) {
    if (!buf || size <= 0 || length <= 0)
        return std::max(length, 0);
    length = std::min(length, size - 1);
    bool needs = false;
    int backquotes = 0;
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(buf[i]);
        if (IsWordChar(c) || (c == '.' && AdaStyle()))
            continue;
        if (c == ':' && i + 1 < length && buf[i + 1] == ':') {
            ++i;
            continue;
        }
        if (c == '\\' && !(i + 1 < length && std::isdigit(static_cast<unsigned char>(buf[i + 1]))))
            continue;
        if (c == '`')
            ++backquotes;
        needs = true;
    }
    if (!needs)
        return length;
    const int quoted = length + 2 + backquotes;
    if (quoted >= size)
        return length;
    // From the back, so every byte is read before it is overwritten.
    int w = quoted;
    buf[w--] = 0;
    buf[w--] = '`';
    for (int i = length - 1; i >= 0; --i) {
        buf[w--] = buf[i];
        if (buf[i] == '`')
            buf[w--] = '`';
    }
    buf[w] = '`';
    return quoted;
}

int SYM_CopyQuotedName(char *buf, int size, const char *text) {
    if (!buf || size <= 0)
        return 0;
    const int n = SYM_CopyBounded(buf, size, text, text ? static_cast<int>(std::strlen(text)) : 0);
    buf[n] = 0;
    return SYM_QuoteSymbolText(buf, size, n);
}

int SYM_QuotePathForExpression(char *buf, int size, const char *text) {
    if (!buf || size <= 0)
        return 0;
    const int length = text ? static_cast<int>(std::strlen(text)) : 0;
    if (length + 3 >= size) {
        const int n = SYM_CopyBounded(buf, size, text, length);
        buf[n] = 0;
        return n;
    }
    std::memcpy(buf, text, static_cast<std::size_t>(length));
    buf[length] = 0;
    if (length == 0 || text[0] == '`' || text[0] == '(')
        return length;
    bool quote = false, backslash = false;
    for (int i = 0; i < length && !quote; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsWordChar(c) || (c == '.' && AdaStyle()))
            continue;
        if (c == ':' && i + 1 < length && text[i + 1] == ':') {
            ++i;
            continue;
        }
        if (c == '\\') {
            if (i + 1 < length && std::isdigit(static_cast<unsigned char>(text[i + 1])))
                quote = true;
            backslash = true;
            continue;
        }
        if (c == ' ' && backslash) {
            quote = true;
            continue;
        }
        break;
    }
    if (!quote)
        return length;
    std::memmove(buf + 1, buf, static_cast<std::size_t>(length));
    buf[0] = '`';
    buf[length + 1] = '`';
    buf[length + 2] = 0;
    return length + 2;
}

int SYM_CopyBounded(char *dst, int dstSize, const char *src, int srcLength) {
    if (!dst || dstSize <= 0 || !src || srcLength <= 0)
        return 0;
    const int n = std::min(srcLength, dstSize - 1);
    std::memcpy(dst, src, static_cast<std::size_t>(n));
    return n;
}

SymbolRecord *SYM_FindTopLevelFunction(const char *name, const SymLoadContext *program) {
    if (!name || !*name)
        return nullptr;
    SymbolRecord *candidate = nullptr;
    bool ambiguous = false;
    for (SymbolRecord *s = SYM_FindSymbolsByName(name, 0); s; s = SYM_NextSymbolByName(name, 0)) {
        if ((s->attributes & 0x70) != 0x40)
            continue;
        if (program) {
            const SymbolRecord *outer = s;
            for (int depth = 0; outer->scope && depth < kMaxChain; ++depth)
                outer = outer->scope;
            if (outer != &program->head)
                continue;
        }
        if (!candidate) {
            candidate = s;
            continue;
        }
        const bool haveLabel = candidate->kind & SYM_KIND_LABEL;
        const bool newLabel = s->kind & SYM_KIND_LABEL;
        if (haveLabel && !newLabel) {
            candidate = s;
            ambiguous = false;
        } else if (haveLabel == newLabel) {
            ambiguous = true;
        }
    }
    return ambiguous ? nullptr : candidate;
}

int SYM_FindLineColumnRange(SymLineRecord *const *cell, std::uint32_t key, std::uint32_t column,
                            std::uint32_t *outStart, std::uint32_t *outEnd, SymSticker **outSticker) {
    const std::uint32_t *marks = SYM_LineCellFlagWord(cell);
    if (!marks || !(*marks & 0x20))
        return 0;
    int count = 0;
    SymSticker *const *index = SYM_StickerIndex(&count);
    SymSticker *first = nullptr;
    for (int i = 0; i < count && !first; ++i)
        if (index[i] && index[i]->cell == cell && index[i]->text)
            first = index[i];
    SymSticker *found = nullptr;
    int walked = 0;
    // The chain is bounded by the index: a damaged chain that loops ends there.
    for (SymSticker *s = first; s && walked <= count; s = s->next, ++walked) {
        if (!s->text || s->order1 != key || !s->columns)
            continue;
        if (column >= s->order2 && column <= s->order2 + s->columns - 1)
            found = s;
    }
    if (!found)
        return 0;
    if (outStart)
        *outStart = found->order2;
    if (outEnd)
        *outEnd = found->order2 + found->columns - 1;
    if (outSticker)
        *outSticker = found;
    return 1;
}
