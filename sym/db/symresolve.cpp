#include "sym/db/symresolve.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "awareness/machines.h"
#include "host/file/block.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/linelookup.h"
#include "sym/db/lookup.h"
#include "sym/db/store.h"
#include "sym/db/symname.h"
#include "sym/db/sympath.h"
#include "sym/db/tables.h"

namespace {

struct ResolveState {
    SymMatchMode matchMode = SYM_MATCH_BEST;
    SymLineRecord *lastLine = nullptr;
    SymSourceFile *lastFile = nullptr;
    int sourceCursor = 0;
    SymResolveSeam seam;
    SymLookupCache sectionCache{1, 0, 0, 0, 0, 0, nullptr, nullptr};
    int frameRegister = 27;
    int staticBaseRegister = -1;
    // The last "this" lookup.
    bool thisValid = false;
    ParAddress thisPc{};
    SymbolRecord *thisSymbol = nullptr;
    std::uint32_t thisCounter = 0;
};
ResolveState g_resolve;

void SYM_ResetPathResolution() {
    g_resolve = ResolveState{};
}

constexpr const char *kSyntax = "##sym_syntax";
constexpr const char *kNotFound = "##sym_notfnd";
constexpr const char *kNotInScope = "##sym_notcfnd";
constexpr const char *kNotIdentified = "##sym_notidy";
constexpr const char *kNotFunction = "##sym_notfunc";
constexpr const char *kIsSource = "##sym_issource";
constexpr const char *kIsLine = "##sym_isline";
constexpr const char *kLineNotFound = "##sym_lnotfnd";
constexpr const char *kNoMachine = "##task_nsmachine";

// A damaged record may chain its scopes or locals in a circle.
constexpr int kWalkLimit = 1 << 20;
// Components of the resolver hold up to 32767 characters.
constexpr std::size_t kElementSize = 32768;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Case-folded comparison without the tie-break of the exact bytes.
int FoldCompare(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int d = BLOCK_FoldTable[static_cast<std::uint8_t>(a[i])] -
                      BLOCK_FoldTable[static_cast<std::uint8_t>(b[i])];
        if (d)
            return d;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool IsLeading(int c) {
    const SymNameChars &chars = SYM_NameChars();
    return c != -1 && (c == chars.firstLeading || c == chars.secondLeading);
}
std::string_view NameOf(const SymbolRecord *r) {
    return r && r->name ? std::string_view(r->name, r->nameLength) : std::string_view();
}

// The walk over the path text.
struct PathCursor {
    const char *text;
    std::size_t length; // where the path ends (the closing backquote, or the end)
    std::size_t at;
    bool backquoted;

    bool AtEnd() const { return at >= length; }
    bool Backslash(std::size_t ahead = 0) const { return at + ahead < length && text[at + ahead] == '\\'; }
    char Peek(std::size_t ahead = 0) const { return at + ahead < length ? text[at + ahead] : '\0'; }
    // The next component (up to a backslash or the end); false when it is longer than the buffer.
    bool Take(std::string &out, int *start) {
        *start = static_cast<int>(at);
        out.clear();
        while (at < length && text[at] != '\\') {
            if (backquoted && text[at] == '`' && at + 1 < length && text[at + 1] == '`')
                ++at;
            out.push_back(text[at++]);
        }
        return out.size() < kElementSize;
    }
};

// Candidate choice among several symbols of one name.
struct Choice {
    SymbolRecord *first = nullptr;
    bool chosen = false;
    bool undecided = false;
    bool weighed = false;

    void Add(SymbolRecord *candidate, std::string_view typed) {
        if (!first) {
            first = candidate;
            return;
        }
        if (candidate == first)
            return;
        chosen = true;
        if (weighed || candidate->start == first->start)
            return;
        weighed = true;
        const std::string_view a = NameOf(first), b = NameOf(candidate);
        const bool aLead = !a.empty() && IsLeading(static_cast<std::uint8_t>(a[0]));
        const bool bLead = !b.empty() && IsLeading(static_cast<std::uint8_t>(b[0]));
        if (bLead && !aLead)
            return;
        if (!typed.empty() && IsLeading(static_cast<std::uint8_t>(typed[0]))) {
            const bool a2 = a.size() > 1 && IsLeading(static_cast<std::uint8_t>(a[1]));
            const bool b2 = b.size() > 1 && IsLeading(static_cast<std::uint8_t>(b[1]));
            if (b2 && !a2)
                return;
        }
        const bool aFrame = first->attributes & 0x30, bFrame = candidate->attributes & 0x30;
        if (bFrame && !aFrame)
            return;
        if (aFrame && !bFrame) {
            first = candidate;
            return;
        }
        undecided = true;
    }
};

struct Resolution {
    const ParAddress *scope;
    int nameFlags, flags1, flags2, acceptAmbiguous;
    int *outChoose;
    bool tolerant;
    bool chosen = false;    // chosen among several
    bool undecided = false; // ambiguous without a choice

    SymbolRecord *Fail(const char *id, int offset) {
        SYM_SetLastPathError(id, offset);
        return nullptr;
    }
    // "Not found", or "not found in this scope" when the name exists elsewhere.
    SymbolRecord *NotFound(const std::string &name, int offset) {
        return Fail(SYM_FindSymbolsByName(name.c_str(), tolerant) ? kNotInScope : kNotFound, offset);
    }
    SymbolRecord *Ambiguous(int offset) {
        if (outChoose && SYM_MatchMode() != SYM_MATCH_EXACT)
            *outChoose = 1;
        return Fail(kNotIdentified, offset);
    }
    SymbolRecord *Result(SymbolRecord *symbol, int offset) {
        if (undecided)
            return Ambiguous(offset);
        if (chosen) {
            if (!acceptAmbiguous && SYM_MatchMode() == SYM_MATCH_EXACT)
                return Fail(kNotIdentified, offset);
            if (outChoose && SYM_MatchMode() == SYM_MATCH_CHOOSE)
                *outChoose = 1;
        }
        SYM_ClearLastPathError();
        return symbol;
    }
};

// The module records among a symbol's scopes: the nearest one.
SymModuleRecord *ModuleOf(const SymbolRecord *symbol) {
    const SymbolRecord *s = symbol ? symbol->scope : nullptr;
    for (int step = 0; s && step < kWalkLimit; ++step, s = s->scope)
        if ((s->kind & SYM_KIND_MODULE) && !(s->kind & SYM_KIND_PROGRAM))
            return reinterpret_cast<SymModuleRecord *>(const_cast<SymbolRecord *>(s));
    return nullptr;
}

SymSourceFile *SourceOfModule(const SymModuleRecord *module) {
    return module ? (module->primarySource ? module->primarySource : module->head.sourceFile) : nullptr;
}

// The nearest scope of a local that is not hidden in paths.
const SymbolRecord *VisibleScope(const SymbolRecord *symbol) {
    const SymbolRecord *s = symbol->scope;
    for (int step = 0; s && (s->kind & SYM_KIND_SCOPE) && !(s->kind & SYM_KIND_FUNCTION) && step < kWalkLimit;
         ++step)
        s = s->scope;
    return s;
}

// Prefix-tolerant comparison of a typed local name with a stored one.
bool LocalNameMatches(std::string_view typed, std::string_view stored, bool tolerant) {
    if (tolerant && SYM_NameChars().firstLeading != -1) {
        if (!typed.empty() && static_cast<std::uint8_t>(typed[0]) == SYM_NameChars().firstLeading)
            return SYM_NamesEqual(stored.data(), stored.size(), typed.data(), typed.size());
        if (!stored.empty() && IsLeading(static_cast<std::uint8_t>(stored[0])))
            stored.remove_prefix(1);
    }
    return SYM_NamesEqual(stored.data(), stored.size(), typed.data(), typed.size());
}

bool InValidity(const SymbolRecord *r, std::uint64_t pc) {
    return pc >= r->validityStart && pc <= r->validityEnd;
}

// A line reference "n", "n\column" or "n\\occurrence" at the cursor.
bool ParseLineReference(PathCursor &c, int *line, int *column, int *occurrence, int *errorAt) {
    auto number = [&c](int *out) {
        if (!IsDigit(c.Peek()))
            return false;
        std::uint64_t v = 0;
        while (IsDigit(c.Peek())) {
            v = v * 10 + static_cast<std::uint64_t>(c.Peek() - '0');
            if (v > 0x7FFFFFFF)
                v = 0x7FFFFFFF;
            ++c.at;
        }
        *out = static_cast<int>(v);
        return true;
    };
    *column = 0;
    *occurrence = 1;
    *errorAt = static_cast<int>(c.at);
    if (!number(line))
        return false;
    if (c.AtEnd())
        return true;
    *errorAt = static_cast<int>(c.at);
    if (!c.Backslash())
        return false;
    if (c.Backslash(1)) {
        c.at += 2;
        *errorAt = static_cast<int>(c.at);
        if (!number(occurrence) || *occurrence == 0)
            return false;
    } else {
        ++c.at;
        *errorAt = static_cast<int>(c.at);
        if (!number(column))
            return false;
    }
    *errorAt = static_cast<int>(c.at);
    return c.AtEnd();
}

SymbolRecord *LineResult(Resolution &r, SymLineRecord *record, int offset) {
    if (!record)
        return r.Fail(kLineNotFound, offset);
    g_resolve.lastLine = record;
    return r.Fail(kIsLine, offset);
}

SymLineRecord *FindLineByLine(SymSourceFile *file, int line, int column, int occurrence,
                              SymModuleRecord *module) {
    if (!file)
        return nullptr;
    auto fn = g_resolve.seam.findLineRecordByLine ? g_resolve.seam.findLineRecordByLine
                                                  : SYM_FindLineRecordByLineDefault;
    return fn(file, line, column, occurrence, module);
}
SymLineRecord *FindLineNear(const ParAddress *address) {
    return g_resolve.seam.findLineNear ? g_resolve.seam.findLineNear(address)
                                       : SYM_FindLineNearDefault(address);
}
SymModuleRecord *FindModuleAt(const ParAddress *address) {
    return g_resolve.seam.findModuleAt ? g_resolve.seam.findModuleAt(address)
                                       : SYM_FindModuleAtDefault(address);
}

// A line relative to a function: n lines below its first line.
SymbolRecord *FunctionLine(Resolution &r, PathCursor &c, SymbolRecord *function) {
    int line = 0, column = 0, occurrence = 1, at = 0;
    const int start = static_cast<int>(c.at);
    if (!ParseLineReference(c, &line, &column, &occurrence, &at))
        return r.Fail(kSyntax, at);
    SymModuleRecord *module = ModuleOf(function);
    if (function->sourceFile && module)
        return LineResult(r,
                          FindLineByLine(function->sourceFile, static_cast<int>(function->firstLine) + line,
                                         column, occurrence, module),
                          start);
    const ParAddress at0{function->start, function->access, function->space};
    SymLineRecord *base = FindLineNear(&at0);
    if (!base)
        return r.Fail(kLineNotFound, start);
    return LineResult(
        r, FindLineByLine(base->sourceFile, base->line + line, column, occurrence, base->module), start);
}

// Further components after a symbol: locals of a function, or a line relative to it.
SymbolRecord *FurtherComponents(Resolution &r, PathCursor &c, SymbolRecord *current, int currentAt) {
    while (!c.AtEnd()) {
        if (!c.Backslash())
            return r.Fail(kSyntax, static_cast<int>(c.at));
        ++c.at;
        if (IsDigit(c.Peek()))
            return FunctionLine(r, c, current);
        std::string name;
        int at = 0;
        if (!c.Take(name, &at) || name.empty())
            return r.Fail(kSyntax, at);
        if (!(current->kind & SYM_KIND_FUNCTION))
            return r.Fail(kNotFunction, currentAt);
        SymbolRecord *match = nullptr;
        bool ambiguous = false;
        const SymbolRecord *locals = current->locals;
        int step = 0;
        for (SymbolRecord *l = const_cast<SymbolRecord *>(locals); l && step < kWalkLimit;
             l = l->link, ++step) {
            if (step > 0 && l->kind == SYM_KIND_SCOPE && l->scope != current && VisibleScope(l) != current)
                break; // the next function's locals
            if ((l->kind & SYM_KIND_SCOPE) || !LocalNameMatches(name, NameOf(l), r.tolerant))
                continue;
            if (!match) {
                match = l;
                continue;
            }
            if ((match->attributes & 0x38) && (l->attributes & 0x38) && r.scope) {
                if (InValidity(match, r.scope->address) || !InValidity(l, r.scope->address))
                    ambiguous = true;
                else
                    match = l;
            } else {
                ambiguous = true;
            }
        }
        for (SymbolRecord *s = SYM_FindSymbolsByNameInScopes(name.c_str(), r.scope, r.tolerant, r.nameFlags);
             s; s = SYM_NextSymbolByName(name.c_str(), r.tolerant)) {
            if (VisibleScope(s) != current || s == match)
                continue;
            if (match)
                ambiguous = true;
            else
                match = s;
        }
        if (!match)
            return r.NotFound(name, at);
        if (ambiguous)
            r.chosen = true;
        current = match;
        currentAt = at;
    }
    return r.Result(current, currentAt);
}

int MachineOf(const std::string &text) {
    if (!text.empty() && IsDigit(text[0])) {
        if (text.size() == 1)
            return text[0] - '0';
        if (text.size() == 2 && IsDigit(text[1]))
            return (text[0] - '0') * 10 + (text[1] - '0');
        return 1;
    }
    return TASK_FindMachineByName(text.c_str());
}

// A global name, of one program or of all.
SymbolRecord *GlobalName(Resolution &r, PathCursor &c, SymLoadContext *program) {
    std::string name;
    int at = 0;
    if (!c.Take(name, &at) || name.empty())
        return r.Fail(kSyntax, at);
    Choice choice;
    for (SymbolRecord *s = SYM_FindSymbolsByName(name.c_str(), r.tolerant); s;
         s = SYM_NextSymbolByName(name.c_str(), r.tolerant)) {
        if (!(s->attributes & 0x03))
            continue;
        SymLoadContext *owner = SYM_ProgramOfRecord(s);
        if (!owner)
            continue;
        if (program) {
            if (owner != program)
                continue;
            // Within the program the symbol belongs to a module (or, from the symbol table alone,
            // to the program itself).
            if (s->scope && !(s->scope->kind & SYM_KIND_MODULE) && s->scope != &program->head)
                continue;
        }
        choice.Add(s, name);
    }
    if (!choice.first)
        return r.NotFound(name, at);
    r.chosen |= choice.chosen;
    r.undecided |= choice.undecided;
    if (r.undecided)
        return r.Ambiguous(at);
    return FurtherComponents(r, c, choice.first, at);
}

// A unit whose code lies in several ranges is one module per range, each of the unit's name and
// source in its program: to a path they are one module.
bool PieceOfModule(const SymbolRecord *candidate, const SymModuleRecord *module) {
    if (candidate == &module->head)
        return true;
    if (!(candidate->kind & SYM_KIND_MODULE) || !module->primarySource)
        return false;
    const auto *other = reinterpret_cast<const SymModuleRecord *>(candidate);
    return other->primarySource == module->primarySource && NameOf(candidate) == NameOf(&module->head) &&
           SYM_ProgramOfRecord(candidate) == SYM_ProgramOfRecord(&module->head);
}

// A name (or a line) in a module or a source file.
SymbolRecord *NameInModule(Resolution &r, PathCursor &c, SymModuleRecord *module, SymSourceFile *file) {
    if (IsDigit(c.Peek())) {
        int line = 0, column = 0, occurrence = 1, at = 0;
        const int start = static_cast<int>(c.at);
        if (!ParseLineReference(c, &line, &column, &occurrence, &at))
            return r.Fail(kSyntax, at);
        if (module)
            return LineResult(r, FindLineByLine(SourceOfModule(module), line, column, occurrence, module),
                              start);
        return LineResult(r, FindLineByLine(file, line, column, occurrence, nullptr), start);
    }
    std::string name;
    int at = 0;
    if (!c.Take(name, &at) || name.empty())
        return r.Fail(kSyntax, at);
    Choice choice;
    SymbolRecord *second = nullptr;
    bool secondUnique = true;
    for (SymbolRecord *s = SYM_FindSymbolsByName(name.c_str(), r.tolerant); s;
         s = SYM_NextSymbolByName(name.c_str(), r.tolerant)) {
        const SymbolRecord *scope = s->scope;
        if (module && scope && (s->attributes & 0x40) && scope->scope == module->head.scope) {
            if (second && second->start != s->start)
                secondUnique = false;
            if (!second)
                second = s;
        }
        if (!(s->attributes & 0x03) || !scope)
            continue;
        if (module ? !PieceOfModule(scope, module)
                   : !((scope->kind & SYM_KIND_MODULE) &&
                       SourceOfModule(reinterpret_cast<const SymModuleRecord *>(scope)) == file))
            continue;
        choice.Add(s, name);
    }
    if (!choice.first)
        return r.NotFound(name, at);
    r.chosen |= choice.chosen;
    r.undecided |= choice.undecided;
    if (r.undecided)
        return r.Ambiguous(at);
    SymbolRecord *chosen = choice.first;
    if (second && secondUnique && (chosen->kind & SYM_KIND_LABEL) && (chosen->attributes & 0x40) &&
        second->start == chosen->start && second->access == chosen->access &&
        second->space == chosen->space && !(second->kind & SYM_KIND_LABEL))
        chosen = second;
    return FurtherComponents(r, c, chosen, at);
}

// The module or source file component behind a backslash (program: null for any).
SymbolRecord *ModuleLevel(Resolution &r, PathCursor &c, SymLoadContext *program, bool machineGiven,
                          bool directlyAfterFirst) {
    const int start = static_cast<int>(c.at);
    if (c.Peek() == '"') {
        std::size_t close = c.at + 1;
        while (close < c.length && c.text[close] != '"')
            ++close;
        const std::string path(c.text + c.at + 1, close - c.at - 1);
        if (path.size() > 32766)
            return r.Fail(kSyntax, start);
        c.at = close < c.length ? close + 1 : close;
        if (!c.AtEnd() && !c.Backslash())
            return r.Fail(kSyntax, static_cast<int>(c.at));
        SymSourceFile *best = nullptr;
        std::size_t bestLength = 0;
        bool tie = false;
        const int programs = SYM_ProgramCount();
        SymLoadContext *scopeProgram = r.scope ? SYM_FindProgramAt(r.scope) : nullptr;
        SYM_ResetSourceFileCursor();
        std::size_t length = 0;
        for (SymSourceFile *f = SYM_FindSourceFileByPath(path.c_str(), &length); f;
             f = SYM_FindSourceFileByPath(path.c_str(), &length)) {
            SymLoadContext *owner = static_cast<SymLoadContext *>(f->link);
            if (program) {
                if (owner == program) {
                    best = f;
                    tie = false;
                    break;
                }
                continue;
            }
            if (machineGiven) {
                if (best) {
                    tie = true;
                    break;
                }
                best = f;
                continue;
            }
            if (programs > 1 && scopeProgram && owner != scopeProgram)
                continue;
            if (!best || length > bestLength) {
                best = f;
                bestLength = length;
                tie = false;
            } else if (length == bestLength) {
                tie = true;
            }
        }
        if (!program && !machineGiven && programs > 1 && !r.scope)
            best = nullptr;
        if (tie)
            return r.Ambiguous(start);
        if (!best)
            return r.Fail(program ? kNotInScope : kNotFound, start);
        g_resolve.lastFile = best;
        if (c.AtEnd())
            return r.Fail(kIsSource, start);
        ++c.at;
        return NameInModule(r, c, nullptr, best);
    }
    if (directlyAfterFirst && IsDigit(c.Peek())) {
        // A line of the module at the scope address.
        if (!r.scope)
            return r.Fail(kNotFound, start);
        SymModuleRecord *module = FindModuleAt(r.scope);
        if (module && module->parent)
            module = module->parent;
        if (!module) {
            const SymTable &modules = SYM_ModuleTable();
            module = modules.count ? reinterpret_cast<SymModuleRecord *>(modules.cells[0]) : nullptr;
        }
        if (!module)
            return r.Fail(kNotFound, start);
        return NameInModule(r, c, module, nullptr);
    }
    std::string name;
    int at = 0;
    if (!c.Take(name, &at) || name.empty())
        return r.Fail(kSyntax, at);
    // The modules of that name in the top-level module table (by name, case-folded): the names
    // that fold equal stand together.
    const SymTable &table = SYM_TopLevelModuleTable();
    int lo = 0, hi = table.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (FoldCompare(NameOf(table.cells[mid]), name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    SymModuleRecord *found = nullptr;
    bool ambiguous = false;
    bool anyOfName = false;
    const int programs = SYM_ProgramCount();
    SymLoadContext *scopeProgram = r.scope ? SYM_FindProgramAt(r.scope) : nullptr;
    SymModuleRecord *onlyOne = nullptr;
    int ofName = 0;
    for (int i = lo; i < table.count; ++i) {
        const std::string_view stored = NameOf(table.cells[i]);
        if (FoldCompare(stored, name) != 0)
            break;
        if (!SYM_NamesEqual(stored.data(), stored.size(), name.data(), name.size()))
            continue;
        auto *module = reinterpret_cast<SymModuleRecord *>(table.cells[i]);
        anyOfName = true;
        ++ofName;
        onlyOne = module;
        SymLoadContext *owner = SYM_ProgramOfRecord(&module->head);
        if (program) {
            if (owner == program && !found)
                found = module;
            continue;
        }
        const bool pieceOfFound = found && PieceOfModule(&module->head, found);
        if (programs <= 1 || (scopeProgram == nullptr && r.scope)) {
            if (!found)
                found = module;
            else if (!pieceOfFound)
                ambiguous = true;
            continue;
        }
        if (!r.scope)
            continue;
        if (owner == scopeProgram) {
            if (!found)
                found = module;
            else if (!pieceOfFound)
                ambiguous = true;
        }
    }
    if (!program && !found && programs > 1 && r.scope && ofName > 0) {
        // None in the program at the scope address: one module of that name elsewhere is still it.
        if (ofName == 1)
            found = onlyOne;
        else
            ambiguous = true;
    }
    if (ambiguous)
        return r.Ambiguous(at);
    if (!found)
        return r.Fail(anyOfName ? kNotInScope : kNotFound, at);
    if (c.AtEnd())
        return r.Result(&found->head, at);
    ++c.at;
    return NameInModule(r, c, found, nullptr);
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetPathResolution, QVX_RESET_SUBSYSTEM)

void SYM_SetMatchMode(SymMatchMode mode) {
    g_resolve.matchMode = mode;
}
SymMatchMode SYM_MatchMode() {
    return g_resolve.matchMode;
}
SymLineRecord *SYM_LastPathLine() {
    return g_resolve.lastLine;
}
SymSourceFile *SYM_LastPathSourceFile() {
    return g_resolve.lastFile;
}
SymResolveSeam &SYM_ResolveSeam() {
    return g_resolve.seam;
}

SymbolRecord *SYM_ResolveSymbolPath(const char *path, const ParAddress *scopeAddress, int nameFlags,
                                    int acceptAmbiguous, int resolveFlags1, int resolveFlags2, void *reserved,
                                    int *outChoose) {
    (void)reserved;
    g_resolve.lastLine = nullptr;
    g_resolve.lastFile = nullptr;
    if (outChoose)
        *outChoose = 0;
    SYM_ClearLastPathError();
    SYM_ClearPathWildcard();
    if (!path)
        path = "";
    const std::size_t length = std::strlen(path);
    PathCursor c{path, length, 0, false};
    Resolution r{scopeAddress, nameFlags, resolveFlags1, resolveFlags2, acceptAmbiguous, outChoose, true};
    if (path[0] == '`') {
        c.backquoted = true;
        c.at = 1;
        // The closing backquote: the first single one (a doubled one stands for a backquote).
        std::size_t end = 1;
        while (end < length && !(path[end] == '`' && (end + 1 >= length || path[end + 1] != '`')))
            end += path[end] == '`' ? 2 : 1;
        if (end >= length)
            return r.Fail(kSyntax, static_cast<int>(length));
        if (end + 1 != length)
            return r.Fail(kSyntax, static_cast<int>(end + 1));
        c.length = end;
        r.tolerant = !(path[1] == '\\' && path[2] == '\\');
    }
    // The wildcard indication the operands ask for; the resolver itself takes them literally.
    for (std::size_t i = c.at; i < c.length; ++i)
        if (path[i] == '*' || path[i] == '?')
            SYM_MarkPathWildcard();
    if (c.Peek() != '\\') {
        // A plain name in the scope of the address.
        std::string name;
        int at = 0;
        if (!c.Take(name, &at) || name.empty())
            return r.Fail(kSyntax, at);
        SymbolRecord *found = nullptr;
        auto fn = g_resolve.seam.resolveNameAtAddress ? g_resolve.seam.resolveNameAtAddress
                                                      : SYM_ResolveNameAtAddressDefault;
        const int result = fn(name.c_str(), scopeAddress, nameFlags, resolveFlags1, resolveFlags2, &found);
        if (result == SYM_NAME_NONE || (!found && result >= 0))
            return r.Fail(kNotFound, at);
        if (result == SYM_NAME_NOT_HERE)
            return r.Fail(kNotInScope, at);
        if (result == SYM_NAME_AMBIGUOUS || result < 0)
            return r.Ambiguous(at);
        r.chosen = result == SYM_NAME_CHOSEN;
        return FurtherComponents(r, c, found, at);
    }
    std::size_t slashes = 0;
    while (slashes < 3 && c.Backslash(slashes))
        ++slashes;
    bool machineGiven = false;
    if (slashes == 3) {
        c.at += 3;
        std::string machine;
        int at = 0;
        if (!c.Take(machine, &at) || machine.empty())
            return r.Fail(kSyntax, at);
        if (MachineOf(machine) != 0)
            return r.Fail(kNoMachine, at);
        if (!c.Backslash() || !c.Backslash(1))
            return r.Fail(kSyntax, static_cast<int>(c.at));
        c.at += 2;
        machineGiven = true;
        if (c.Backslash()) {
            ++c.at;
            if (c.Backslash()) {
                ++c.at;
                return GlobalName(r, c, nullptr);
            }
            return ModuleLevel(r, c, nullptr, true, false);
        }
    } else if (slashes == 2) {
        c.at += 2;
    } else {
        ++c.at;
        return ModuleLevel(r, c, nullptr, false, true);
    }
    // The program level.
    std::string name;
    int at = 0;
    if (!c.Take(name, &at) || name.empty())
        return r.Fail(kSyntax, at);
    SymLoadContext *program = SYM_FindProgramByName(name.c_str(), 255);
    if (!program)
        return r.Fail(kNotFound, at);
    if (c.AtEnd())
        return r.Result(&program->head, at);
    ++c.at;
    if (c.Backslash()) {
        ++c.at;
        return GlobalName(r, c, program);
    }
    return ModuleLevel(r, c, program, machineGiven, false);
}

SymbolRecord *SYM_ResolvePathAtPC(const char *path) {
    ParAddress pc{};
    const bool have = SYM_OperandScope(&pc);
    return SYM_ResolveSymbolPath(path, have ? &pc : nullptr, 1, 0, 0, 0, nullptr, nullptr);
}

// ---- the least versions of the neighbouring lookups ----

int SYM_ResolveNameAtAddressDefault(const char *name, const ParAddress *scope, int nameFlags, int flags1,
                                    int flags2, SymbolRecord **out) {
    (void)flags1;
    (void)flags2;
    *out = nullptr;
    const bool tolerant = true;
    // Locals of the function at the address shadow the globals inside their validity range.
    if (scope) {
        SymbolRecord *function = SYM_FindSymbolAt(scope);
        if (function && function->kind & SYM_KIND_FUNCTION) {
            if (SymbolRecord *owner = reinterpret_cast<SymFunctionRecord *>(function)->function.owner)
                function = owner;
            int step = 0;
            for (SymbolRecord *l = function->locals; l && step < kWalkLimit; l = l->link, ++step) {
                if (step > 0 && l->kind == SYM_KIND_SCOPE && l->scope != function &&
                    VisibleScope(l) != function)
                    break;
                if ((l->kind & SYM_KIND_SCOPE) || !LocalNameMatches(name, NameOf(l), tolerant))
                    continue;
                if ((l->attributes & 0x38) && !InValidity(l, scope->address))
                    continue;
                *out = l;
                return SYM_NAME_UNIQUE;
            }
        }
    }
    Choice choice, here;
    bool any = false;
    // With several programs the one at the address comes first.
    SymLoadContext *program = scope && SYM_ProgramCount() > 1 ? SYM_FindProgramAt(scope) : nullptr;
    for (SymbolRecord *s = SYM_FindSymbolsByNameInScopes(name, scope, tolerant, nameFlags); s;
         s = SYM_NextSymbolByName(name, tolerant)) {
        any = true;
        // Locals of other functions are not visible here.
        if (s->scope && (s->scope->kind & (SYM_KIND_SCOPE | SYM_KIND_FUNCTION)))
            continue;
        choice.Add(s, name);
        if (program && SYM_ProgramOfRecord(s) == program)
            here.Add(s, name);
    }
    if (here.first)
        choice = here;
    if (!choice.first)
        return any ? SYM_NAME_NOT_HERE : SYM_NAME_NONE;
    *out = choice.first;
    if (choice.undecided)
        return SYM_NAME_AMBIGUOUS;
    return choice.chosen ? SYM_NAME_CHOSEN : SYM_NAME_UNIQUE;
}

SymLineRecord *SYM_FindLineRecordByLineDefault(SymSourceFile *file, int line, int column, int occurrence,
                                               SymModuleRecord *module) {
    if (!file)
        return nullptr;
    int seen = 0;
    int step = 0;
    for (auto *l = static_cast<SymLineRecord *>(file->lineChainHead); l && step < kWalkLimit;
         l = l->fileLink, ++step) {
        if (l->line != line || (column && l->column != column) ||
            (module && l->module && l->module != module))
            continue;
        if (++seen == occurrence)
            return l;
    }
    return nullptr;
}

SymLineRecord *SYM_FindLineNearDefault(const ParAddress *address) {
    return SYM_FindLineNear(address, nullptr, 0, false);
}

SymModuleRecord *SYM_FindModuleAtDefault(const ParAddress *address) {
    const SymTable &table = SYM_ModuleTable();
    const auto offset = static_cast<std::uint32_t>(address->address);
    SymModuleRecord *found = nullptr;
    for (int i = 0; i < table.count; ++i) {
        SymbolRecord *m = table.cells[i];
        if (m->start <= offset && offset <= m->end && m->end >= m->start)
            found = reinterpret_cast<SymModuleRecord *>(m); // the innermost comes last
    }
    return found;
}

// ---- programs ----

int SYM_ProgramCount() {
    int count = 0;
    SYM_Contexts(&count, nullptr);
    return count;
}

SymLoadContext *SYM_ProgramAt(int index) {
    int count = 0;
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    return index >= 0 && index < count ? contexts[index] : nullptr;
}

SymLoadContext *SYM_FindProgramByName(const char *name, int machine) {
    if (!name || (machine != 0 && machine != 255))
        return nullptr;
    const std::size_t length = std::strlen(name);
    int count = 0;
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    for (int i = 0; i < count; ++i) {
        SymLoadContext *c = contexts[i];
        if (SYM_NamesEqual(c->programName, std::strlen(c->programName), name, length) ||
            (c->baseName && *c->baseName &&
             SYM_NamesEqual(c->baseName, std::strlen(c->baseName), name, length)))
            return c;
    }
    return nullptr;
}

SymLoadContext *SYM_ProgramOfRecord(const SymbolRecord *record) {
    if (!record)
        return nullptr;
    const SymbolRecord *root = record;
    for (int step = 0; root->scope && step < kWalkLimit; ++step)
        root = root->scope;
    if (root != record && (root->kind & SYM_KIND_PROGRAM))
        return reinterpret_cast<SymLoadContext *>(const_cast<SymbolRecord *>(root));
    if (record->kind & SYM_KIND_PROGRAM && !record->scope)
        return reinterpret_cast<SymLoadContext *>(const_cast<SymbolRecord *>(record));
    return SYM_ContextOfRecord(record);
}

SymLoadContext *SYM_FindProgramAt(const ParAddress *address) {
    if (!address)
        return nullptr;
    if (SymModuleRecord *module = FindModuleAt(address))
        if (SymLoadContext *program = SYM_ProgramOfRecord(&module->head))
            return program;
    const auto offset = static_cast<std::uint32_t>(address->address);
    const bool spaces = SYM_AddressSpaceMode();
    int count = 0;
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    for (int i = 0; i < count; ++i) {
        const SymbolRecord &h = contexts[i]->head;
        if (h.end < h.start || h.start == 0xFFFFFFFFu)
            continue;
        if (spaces && SYM_SpaceOf(&h) != SYM_AddressSpaceId(address))
            continue;
        if (h.start <= offset && offset <= h.end)
            return contexts[i];
    }
    return nullptr;
}

SymLoadContext *SYM_FindProgramRangeAt(const ParAddress *address, ParAddress *outBase, std::uint32_t *outLow,
                                       std::uint32_t *outHigh) {
    SymModuleRecord *module = address ? FindModuleAt(address) : nullptr;
    if (!module)
        return nullptr;
    SymLoadContext *program = SYM_ProgramOfRecord(&module->head);
    if (!program)
        return nullptr;
    if (outLow)
        *outLow = module->head.start;
    if (outHigh)
        *outHigh = module->head.end;
    if (outBase)
        *outBase = ParAddress{program->head.start, program->head.access, program->head.space};
    return program;
}

// ---- sections and further address lookups ----

SymLoadContext *SYM_FindSectionOwnerAt(const ParAddress *address) {
    const SymTable &table = SYM_SectionTable();
    const auto offset = static_cast<std::uint32_t>(address->address);
    for (int i = 0; i < table.count; ++i) {
        const SymbolRecord *s = table.cells[i];
        if (s->start <= offset && offset <= s->end)
            return SYM_SectionProgram(reinterpret_cast<const SymSectionRecord *>(s));
    }
    return nullptr;
}

SymSectionRecord *SYM_FindSectionAt(const ParAddress *address, std::uint32_t flagMask) {
    SymLookupCache &cache = g_resolve.sectionCache;
    const auto offset = static_cast<std::uint32_t>(address->address);
    if (cache.low <= cache.high && cache.result && offset >= cache.low && offset <= cache.high &&
        cache.access == address->access && cache.space == address->attribute &&
        cache.sliceKeySpace == flagMask)
        return reinterpret_cast<SymSectionRecord *>(cache.result);
    SYM_EnsureTablesCurrent();
    const SymTable &table = SYM_SectionTable();
    SymbolRecord *const *cells = table.cells;
    int count = table.count;
    if (table.directoryCount) {
        const SymSpaceSlice *slice = SYM_FindSpaceSlice(
            table.directory, table.directoryCount, static_cast<std::uint32_t>(SYM_AddressSpaceKey(address)));
        cells = slice ? slice->first : nullptr;
        count = slice ? slice->count : 0;
    }
    for (int i = 0; i < count; ++i) {
        SymbolRecord *s = cells[i];
        if (s->start <= offset && offset <= s->end && (s->kind & flagMask & 0xFF)) {
            cache = SymLookupCache{s->start, s->end,   address->access, address->attribute,
                                   0,        flagMask, nullptr,         s};
            return reinterpret_cast<SymSectionRecord *>(s);
        }
    }
    return nullptr;
}

SymLoaderRecord *SYM_FindPatchAt(const ParAddress *address) {
    const SymRecordTable &table = SYM_PatchTable();
    const auto offset = static_cast<std::uint32_t>(address->address);
    for (int i = 0; i < table.count; ++i) {
        auto *p = static_cast<SymLoaderRecord *>(table.cells[i]);
        if (p->start == offset)
            return p;
    }
    return nullptr;
}

SymLoaderRecord *SYM_FindRelocInfoIn(std::uint32_t start, std::uint32_t length) {
    if (!length)
        return nullptr;
    const SymRecordTable &table = SYM_RelocInfoTable();
    const std::uint32_t last = start + length - 1;
    int lo = 0, hi = table.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (static_cast<SymLoaderRecord *>(table.cells[mid])->start <= last)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (!lo)
        return nullptr;
    auto *r = static_cast<SymLoaderRecord *>(table.cells[lo - 1]);
    if (lo == table.count && r->start != start)
        return nullptr;
    return r->start >= start ? r : nullptr;
}

SymbolRecord *SYM_FindFirstSymbolAt(const ParAddress *address) {
    const SymTable &table = SYM_AllSymbolsTable();
    SymbolRecord *const *cells = table.cells;
    int count = table.count;
    if (table.directoryCount) {
        const SymSpaceSlice *slice = SYM_FindSpaceSlice(
            table.directory, table.directoryCount, static_cast<std::uint32_t>(SYM_AddressSpaceKey(address)));
        cells = slice ? slice->first : nullptr;
        count = slice ? slice->count : 0;
    }
    return cells ? SYM_FindFirstAtStart(cells, count, static_cast<std::uint32_t>(address->address)) : nullptr;
}

SymbolRecord *SYM_FindDataSymbolAt(const char *name, const ParAddress *address) {
    SymbolRecord *found = nullptr;
    auto fn = g_resolve.seam.resolveNameAtAddress ? g_resolve.seam.resolveNameAtAddress
                                                  : SYM_ResolveNameAtAddressDefault;
    if (fn(name, address, 1, 0, 0, &found) < 0 || !found)
        return nullptr;
    return (found->kind & SYM_KIND_DATA) && found->kind != SYM_KIND_ENUM_CONSTANT ? found : nullptr;
}

// ---- source files by path ----

void SYM_ResetSourceFileCursor() {
    g_resolve.sourceCursor = 0;
}

SymSourceFile *SYM_FindSourceFileByPath(const char *path, std::size_t *outMatchLength) {
    int count = 0;
    SymSourceFile *const *files = SYM_SourceFileTable(&count);
    const std::size_t given = path ? std::strlen(path) : 0;
    auto separator = [](char ch) { return ch == '/' || ch == '\\'; };
    while (g_resolve.sourceCursor < count) {
        SymSourceFile *f = files[g_resolve.sourceCursor++];
        if (!f || !f->path || !given)
            continue;
        const std::size_t stored = f->pathLength;
        std::size_t matched = 0;
        bool lastWasSeparatorPair = false;
        while (matched < given && matched < stored) {
            const char a = path[given - 1 - matched], b = f->path[stored - 1 - matched];
            if (!(a == b || (separator(a) && separator(b))))
                break;
            lastWasSeparatorPair = separator(a);
            ++matched;
        }
        bool match = false;
        if (matched == given) {
            match = matched == stored || separator(f->path[stored - 1 - matched]);
        } else if (matched > 0 && lastWasSeparatorPair) {
            // Stopped behind a separator pair: only "." and ".." may remain of the given path, so
            // that "../app/main.c" finds /src/app/main.c but "a/util.c" does not find b/util.c.
            match = true;
            for (std::size_t i = 0; i < given - matched && match; ++i)
                match = path[i] == '.' || separator(path[i]);
        }
        if (!match)
            continue;
        if (outMatchLength)
            *outMatchLength = matched;
        return f;
    }
    return nullptr;
}

// ---- values and frames ----

void SYM_SetFrameRegisters(int frame, int staticBase) {
    g_resolve.frameRegister = frame;
    g_resolve.staticBaseRegister = staticBase;
}
int SYM_FrameRegister() {
    return g_resolve.frameRegister;
}
int SYM_StaticBaseRegister() {
    return g_resolve.staticBaseRegister;
}

namespace {
// The locals of the function at the address (its main function for a piece).
template <typename Test> SymbolRecord *FindLocalAt(const ParAddress *scope, Test test) {
    SymbolRecord *function = SYM_FindSymbolAt(scope);
    if (!function || !(function->kind & SYM_KIND_FUNCTION))
        return nullptr;
    if (SymbolRecord *owner = reinterpret_cast<SymFunctionRecord *>(function)->function.owner)
        function = owner;
    int step = 0;
    for (SymbolRecord *l = function->locals; l && step < kWalkLimit; l = l->link, ++step) {
        if (step > 0 && l->kind == SYM_KIND_SCOPE && l->scope != function && VisibleScope(l) != function)
            break;
        if (!(l->kind & SYM_KIND_SCOPE) && InValidity(l, static_cast<std::uint32_t>(scope->address)) &&
            test(l))
            return l;
    }
    return nullptr;
}
} // namespace

SymbolRecord *SYM_FindSymbolForValue(const ParAddress *scopeAddress, std::uint32_t value, int reg,
                                     bool exact) {
    if (!scopeAddress)
        return nullptr;
    if (reg == -2)
        return FindLocalAt(scopeAddress, [value](const SymbolRecord *l) {
            return (l->attributes & 0x10) && l->start == value;
        });
    if (reg >= 0 && reg == g_resolve.frameRegister)
        return FindLocalAt(scopeAddress, [value, reg](const SymbolRecord *l) {
            return (l->attributes & 0x60) == 0x20 && l->access == static_cast<std::uint32_t>(reg) &&
                   l->start == value;
        });
    if (reg >= 0 && reg == g_resolve.staticBaseRegister) {
        const SymRegisterSeam &registers = SYM_RegisterSeam();
        if (!registers.word || (registers.valid && !registers.valid()))
            return nullptr;
        value += static_cast<std::uint32_t>(registers.word(static_cast<std::uint32_t>(reg)));
    }
    if (value == 0 || value == 1 || value == 0xFFFFFFFFu)
        return nullptr;
    const ParAddress at{value, scopeAddress->access, scopeAddress->attribute};
    if (exact)
        return SYM_FindFirstSymbolAt(&at);
    return SYM_FindPrecedingSymbol(&at);
}

SymbolRecord *SYM_FindThisSymbol() {
    ParAddress pc{};
    if (!SYM_OperandScope(&pc))
        return nullptr;
    ResolveState &s = g_resolve;
    if (s.thisValid && s.thisCounter == SYM_ChangeCounter()) {
        if (s.thisSymbol && InValidity(s.thisSymbol, pc.address) &&
            (!SYM_AddressSpaceMode() || SYM_AddressSpaceId(&pc) == SYM_AddressSpaceId(&s.thisPc)))
            return s.thisSymbol;
        if (!s.thisSymbol && pc == s.thisPc)
            return nullptr;
    }
    // The resolution must not disturb the last path error of the caller's own resolution.
    const SymPathError saved = SYM_LastPathError();
    SymbolRecord *found = SYM_ResolveSymbolPath("this", &pc, 1, 0, 0, 0, nullptr, nullptr);
    SYM_SetLastPathError(saved.id, saved.offset);
    if (found && !((found->kind & SYM_KIND_DATA) && (found->attributes & 0x04)))
        found = nullptr;
    s.thisValid = true;
    s.thisPc = pc;
    s.thisSymbol = found;
    s.thisCounter = SYM_ChangeCounter();
    return found;
}

SymStackRecord *SYM_FindStackEntryAt(const ParAddress *address) {
    const SymRecordTable &table = SYM_StackTable();
    void **cells = table.cells;
    int count = table.count;
    if (table.directoryCount) {
        cells = nullptr;
        count = 0;
        const std::uint32_t space = SYM_AddressSpaceId(address);
        for (int i = 0; i < table.directoryCount; ++i) {
            auto *first = static_cast<SymStackRecord *>(table.directory[i].first[0]);
            if ((first->access & 0xFFFF) == space) {
                cells = table.directory[i].first;
                count = table.directory[i].count;
            }
        }
    }
    const auto offset = static_cast<std::uint32_t>(address->address);
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (static_cast<SymStackRecord *>(cells[mid])->start <= offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo ? static_cast<SymStackRecord *>(cells[lo - 1]) : nullptr;
}
