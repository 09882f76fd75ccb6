#include "sym/db/sympath.h"

#include <cstring>

#include "awareness/machines.h"
#include "host/zrtl/resetreg.h"
#include "sym/browse.h"
#include "sym/db/lookup.h"
#include "sym/db/store.h"
#include "sym/db/symname.h"
#include "sym/db/symresolve.h"
#include "sym/db/tables.h"

namespace {

struct PathState {
    SymPathError error{"", 0};
    int significantLength = 0;
    bool wildcard = false;
    SymOperandSeam seam;
};
PathState g_path;

void SYM_ResetSymbolPaths() {
    g_path = PathState{};
}

constexpr const char *kSyntax = "##sym_syntax";
constexpr const char *kIsLine = "##sym_isline";
constexpr const char *kNotFound = "##sym_notfnd";
constexpr const char *kNotIdentified = "##sym_notidy";
constexpr const char *kNoMachine = "##task_nsmachine";
constexpr const char *kNoLvalue = "##sym_nolvalue";
constexpr const char *kNoAccess = "##sym_noaccess";

int Fail(const char *id, int offset) {
    SYM_SetLastPathError(id, offset);
    return -1;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The parse of one path: the text, where it ends and the position within it.
struct Cursor {
    const char *text;
    std::size_t length; // the terminator's position (the closing backquote or the end)
    std::size_t at;
    char terminator;

    bool AtEnd() const { return at >= length; }
    bool Backslash(std::size_t ahead = 0) const { return at + ahead < length && text[at + ahead] == '\\'; }
    // Copies the component at the cursor; its start offset in start.
    std::size_t Take(char *out, int *start) {
        *start = static_cast<int>(at);
        const std::size_t used = SYM_CopyPatternElement(out, text + at, terminator);
        at += used;
        if (at > length)
            at = length;
        return std::strlen(out);
    }
};

} // namespace
QVX_REGISTER_RESET(SYM_ResetSymbolPaths, QVX_RESET_SUBSYSTEM)

const SymPathError &SYM_LastPathError() {
    return g_path.error;
}
void SYM_SetLastPathError(const char *id, int offset) {
    g_path.error = SymPathError{id ? id : "", offset};
}
void SYM_ClearLastPathError() {
    g_path.error = SymPathError{"", 0};
}

void SYM_SetSignificantNameLength(int length) {
    g_path.significantLength = length < 0 ? 0 : length;
}
int SYM_SignificantNameLength() {
    return g_path.significantLength;
}
bool SYM_PathWildcard() {
    return g_path.wildcard;
}
void SYM_ClearPathWildcard() {
    g_path.wildcard = false;
}
void SYM_MarkPathWildcard() {
    g_path.wildcard = true;
}

std::size_t SYM_CopyPatternElement(char *out, const char *text, char terminator) {
    std::size_t in = 0, n = 0;
    bool tooLong = false;
    while (text[in] && text[in] != '\\') {
        if (text[in] == terminator) {
            // Inside backquotes a doubled backquote stands for one.
            if (terminator != '`' || text[in + 1] != '`')
                break;
            ++in;
        }
        const char c = text[in++];
        if (c == '*' || c == '?')
            g_path.wildcard = true;
        if (n < SYM_PATH_COMPONENT_SIZE - 1)
            out[n++] = c;
        else
            tooLong = true;
    }
    if (tooLong)
        n = 0;
    if (g_path.significantLength > 0 && n > static_cast<std::size_t>(g_path.significantLength))
        n = static_cast<std::size_t>(g_path.significantLength);
    out[n] = 0;
    return in;
}

int SYM_ParseSymbolPath(const char *text, SymPathComponents *out) {
    for (auto &component : out->text)
        component[0] = 0;
    g_path.wildcard = false;
    if (!text)
        text = "";
    const std::size_t length = std::strlen(text);
    Cursor c{text, length, 0, '\0'};
    if (length >= 3 && text[0] == '`' && text[1] == '\\' && text[length - 1] == '`') {
        c = Cursor{text, length - 1, 1, '`'};
    } else if (text[0] != '\\') {
        // A plain name, its further components behind it.
        int start = 0;
        if (!c.Take(out->text[SYM_PATH_NAME], &start))
            return Fail(kSyntax, start);
        int count = 4;
        while (c.Backslash()) {
            ++c.at;
            if (count == SYM_PATH_COMPONENTS)
                return Fail(kSyntax, static_cast<int>(c.at));
            if (!c.Take(out->text[count], &start))
                return Fail(kSyntax, start);
            ++count;
        }
        return count;
    }
    int start = 0;
    const std::size_t first = c.at;
    std::size_t slashes = 0;
    while (slashes < 3 && c.Backslash(slashes))
        ++slashes;
    bool programLevel = false;
    if (slashes == 3) {
        c.at += 3;
        if (!c.Take(out->text[SYM_PATH_MACHINE], &start))
            return Fail(kSyntax, start);
        if (c.AtEnd())
            return 1;
        if (!c.Backslash() || !c.Backslash(1))
            return Fail(kSyntax, static_cast<int>(c.at));
        c.at += 2;
        programLevel = true;
    } else if (slashes == 2) {
        c.at += 2;
        programLevel = true;
    } else {
        c.at += 1;
    }
    (void)first;
    if (programLevel) {
        if (!c.Take(out->text[SYM_PATH_PROGRAM], &start))
            return Fail(kSyntax, start);
        if (c.AtEnd())
            return 2;
        if (c.Backslash() && c.Backslash(1)) {
            c.at += 2;
            if (c.AtEnd())
                return 3;
            // A global name of the program: what follows it is not examined.
            if (!c.Take(out->text[SYM_PATH_NAME], &start))
                return Fail(kSyntax, start);
            return 4;
        }
        ++c.at; // the single backslash before the module
    }
    // The module, or a source file in double quotes.
    char *module = out->text[SYM_PATH_MODULE];
    start = static_cast<int>(c.at);
    if (!c.AtEnd() && text[c.at] == '"') {
        std::size_t n = 0, at = c.at;
        bool tooLong = false;
        do {
            if (n < SYM_PATH_COMPONENT_SIZE - 1)
                module[n++] = text[at];
            else
                tooLong = true;
            ++at;
        } while (at < c.length && text[at] != '"');
        if (at < c.length) {
            if (n < SYM_PATH_COMPONENT_SIZE - 1)
                module[n++] = '"';
            else
                tooLong = true;
            ++at;
        }
        module[tooLong ? 0 : n] = 0;
        c.at = at;
        if (tooLong)
            return Fail(kSyntax, start);
        if (!c.AtEnd() && !c.Backslash())
            return Fail(kSyntax, static_cast<int>(c.at));
    } else if (!c.Take(module, &start)) {
        return Fail(kSyntax, start);
    } else if (IsDigit(module[0])) {
        return Fail(kIsLine, start);
    }
    if (c.AtEnd())
        return 3;
    ++c.at;
    if (!c.Take(out->text[SYM_PATH_NAME], &start))
        return Fail(kSyntax, start);
    if (IsDigit(out->text[SYM_PATH_NAME][0]))
        return Fail(kIsLine, start);
    int count = 4;
    while (!c.AtEnd()) {
        if (!c.Backslash())
            return Fail(kSyntax, static_cast<int>(c.at));
        ++c.at;
        if (count == SYM_PATH_COMPONENTS)
            return Fail(kSyntax, static_cast<int>(c.at));
        if (!c.Take(out->text[count], &start))
            return Fail(kSyntax, start);
        ++count;
    }
    return count;
}

// ---- section paths ----

SymLoadContext *SYM_SectionProgram(const SymSectionRecord *section) {
    if (!section)
        return nullptr;
    if (section->head.scope)
        return SYM_ProgramOfRecord(&section->head);
    return SYM_ContextOfRecord(section);
}

namespace {
// The machine a prefix names: one or two digits give their number (a digit followed by anything
// else counts as machine 1), a name what the OS awareness maps it to.
int MachineOf(const char *text) {
    if (IsDigit(text[0])) {
        if (!text[1])
            return text[0] - '0';
        if (IsDigit(text[1]) && !text[2])
            return (text[0] - '0') * 10 + (text[1] - '0');
        return 1;
    }
    return TASK_FindMachineByName(text);
}

bool AppendRange(SymRangeList *out, const SymAddressRange &range) {
    if (out->count + 2 > SYM_SECTION_RANGE_ELEMENTS + 2)
        return false;
    out->elements[out->count++] = ParAddressElement{32, 0, range.start, range.access, range.space};
    out->elements[out->count++] = ParAddressElement{32, 0, range.end, range.access, range.space};
    return true;
}
} // namespace

SymSectionRecord *SYM_ResolveSectionPath(const char *path, SymRangeList *outRanges, int useLoadAddress) {
    SymSectionRecord *section = nullptr;
    SymbolRecord *head = SYM_ResolveSectionPathHead(path, outRanges, useLoadAddress, &section);
    return head ? section : nullptr;
}

SymSectionRecord *SYM_ResolveSectionPathSimple(const char *path) {
    return SYM_ResolveSectionPath(path, nullptr, 0);
}

SymbolRecord *SYM_ResolveSectionPathHead(const char *path, SymRangeList *outRanges, int useLoadAddress,
                                         SymSectionRecord **outSection) {
    SYM_ClearLastPathError();
    *outSection = nullptr;
    if (!path)
        path = "";
    std::size_t length = std::strlen(path);
    Cursor c{path, length, 0, '\0'};
    int shift = 0; // offsets count in the text as written
    auto fail = [&shift](const char *id, int offset) { Fail(id, offset + shift); };
    // A path in backquotes: section names may hold any character but the backquote.
    if (length >= 2 && path[0] == '`' && path[length - 1] == '`') {
        ++path;
        length -= 2;
        shift = 1;
        c = Cursor{path, length, 0, '`'};
    }
    static char component[SYM_PATH_COMPONENT_SIZE];
    int start = 0;
    int machine = 255;
    SymLoadContext *program = nullptr;
    bool programGiven = false;
    auto at = [&](std::size_t i) { return i < length ? path[i] : '\0'; };
    if (at(0) == '\\' && at(1) == '\\' && at(2) == '\\') {
        c.at = 3;
        if (!c.Take(component, &start)) {
            fail(kSyntax, start);
            return nullptr;
        }
        machine = MachineOf(component);
        if (machine != 0) {
            fail(kNoMachine, start);
            return nullptr;
        }
        if (!c.Backslash() || !c.Backslash(1)) {
            fail(kSyntax, static_cast<int>(c.at));
            return nullptr;
        }
        c.at += 2;
        programGiven = true;
    } else if (at(0) == '\\' && at(1) == '\\') {
        c.at = 2;
        programGiven = true;
    } else if (at(0) == '\\') {
        c.at = 1;
        ParAddress pc{};
        program = SYM_OperandScope(&pc) ? SYM_FindProgramAt(&pc) : nullptr;
        if (!program)
            program = SYM_ProgramAt(0);
    }
    if (programGiven) {
        if (!c.Take(component, &start)) {
            fail(kSyntax, start);
            return nullptr;
        }
        program = SYM_FindProgramByName(component, machine == 0 ? 0 : 255);
        if (!program) {
            fail(kNotFound, start);
            return nullptr;
        }
        if (c.AtEnd())
            return &program->head;
        if (!c.Backslash() || c.Backslash(1)) {
            fail(kSyntax, static_cast<int>(c.at));
            return nullptr;
        }
        ++c.at;
    }
    static char name[SYM_PATH_COMPONENT_SIZE];
    int nameStart = 0;
    if (!c.Take(name, &nameStart)) {
        fail(kSyntax, nameStart);
        return nullptr;
    }
    int flags = -1;
    if (c.Backslash()) {
        ++c.at;
        c.Take(component, &start);
        flags = 0;
        for (const char *p = component; *p; ++p) {
            switch (*p) {
            case 'R':
            case 'r':
                flags |= 0x01;
                break;
            case 'W':
            case 'w':
                flags |= 0x02;
                break;
            case 'X':
            case 'x':
                flags |= 0x04;
                break;
            case '0':
                flags |= 0x10;
                break;
            case 'L':
            case 'l':
                flags |= 0x20;
                break;
            default:
                fail(kSyntax, start + static_cast<int>(p - component));
                return nullptr;
            }
        }
        if (!c.AtEnd()) {
            fail(kSyntax, static_cast<int>(c.at));
            return nullptr;
        }
    }
    const std::size_t nameLength = std::strlen(name);
    const SymTable &table = SYM_SectionTable();
    SymSectionRecord *first = nullptr;
    SymAddressRange current{};
    for (int i = 0; i < table.count; ++i) {
        auto *section = reinterpret_cast<SymSectionRecord *>(table.cells[i]);
        if (!SYM_NamesEqual(section->head.name, section->head.nameLength, name, nameLength))
            continue;
        if (flags >= 0 && (section->head.kind & 0xFF) != flags)
            continue;
        if (program && SYM_SectionProgram(section) != program)
            continue;
        SymAddressRange range{section->head.start, section->head.end, section->head.access,
                              section->head.space};
        if (useLoadAddress && section->data[2]) {
            range.start = static_cast<std::uint32_t>(section->data[2]);
            range.end = range.start + (section->head.end - section->head.start);
            range.access = static_cast<std::uint32_t>(section->data[3]);
        }
        if (!first) {
            first = section;
            current = range;
            continue;
        }
        if (range.start == current.end + 1 && range.start != 0) {
            current.end = range.end;
            continue;
        }
        if (range.start >= current.start && range.end <= current.end)
            continue;
        if (!outRanges || outRanges->count > 63) {
            fail(kNotIdentified, nameStart);
            return nullptr;
        }
        AppendRange(outRanges, current);
        current = range;
    }
    if (!first) {
        fail(kNotFound, nameStart);
        return nullptr;
    }
    if (outRanges)
        AppendRange(outRanges, current);
    *outSection = first;
    return &first->head;
}

// ---- the expression parser's operands ----

SymOperandSeam &SYM_OperandSeam() {
    return g_path.seam;
}

bool SYM_OperandScope(ParAddress *out) {
    if (g_path.seam.selectedFramePc && g_path.seam.selectedFramePc(out))
        return true;
    const SymRegisterSeam &registers = SYM_RegisterSeam();
    if (registers.valid && registers.pc && registers.valid()) {
        *out = registers.pc();
        return true;
    }
    return false;
}

namespace {
ParAddressElement Translated(std::uint64_t offset, std::uint32_t access, std::uint32_t attribute) {
    ParAddress a{offset, access, attribute};
    if (g_path.seam.translate)
        a = g_path.seam.translate(a);
    return ParAddressElement::Make(32, a);
}

// The program a symbol belongs to when its scope or its scope's scope is that program.
bool InProgram(const SymbolRecord *symbol, const SymLoadContext *program) {
    if (!program)
        return false;
    const SymbolRecord *scope = symbol->scope;
    return scope && (scope == &program->head || (scope->scope && scope->scope == &program->head));
}
} // namespace

int SYM_EvalSymbolOperand(const char *text, ParAddressElement *out) {
    ParAddress scope{};
    const bool haveScope = SYM_OperandScope(&scope);
    SymbolRecord *symbol =
        SYM_ResolveSymbolPath(text, haveScope ? &scope : nullptr, 1, 0, 0, 0, nullptr, nullptr);
    if (SYM_PathWildcard() && !(g_path.seam.noBrowse && g_path.seam.noBrowse())) {
        const int answer = SYM_BrowseWildcard(text, std::strlen(text), text, 130);
        if (answer == 1) {
            *out = ParAddressElement{32, 0, 0, 0, 0};
            return 1;
        }
        if (answer == 2)
            return 2;
    }
    if (symbol) {
        const SymPathError saved = SYM_LastPathError();
        if (symbol->attributes & 0x18)
            return Fail(kNoLvalue, 0);
        if (symbol->attributes & 0x20) {
            const SymRegisterSeam &registers = SYM_RegisterSeam();
            if (!haveScope || !registers.valid || !registers.word || !registers.valid())
                return Fail(kNoAccess, 0);
            const auto pc = static_cast<std::uint32_t>(scope.address);
            if (pc < symbol->validityStart || pc > symbol->validityEnd)
                return Fail(kNoAccess, 0);
            if (SYM_AddressSpaceMode() && symbol->scope &&
                SYM_AddressSpaceId(&scope) != SYM_SpaceOf(symbol->scope))
                return Fail(kNoAccess, 0);
            if (!(symbol->attributes & 0x40)) {
                const std::uint32_t reg = symbol->access;
                const std::uint64_t value = registers.word(reg < 0x4000 ? reg : reg - 16270);
                *out = Translated(static_cast<std::uint32_t>(value) + symbol->start, scope.access,
                                  scope.attribute);
                return 1;
            }
        }
        const bool hasAddress = symbol->start != 0xFFFFFFFFu || symbol->end != 0;
        if (hasAddress || (symbol->kind & (SYM_KIND_MODULE | SYM_KIND_PROGRAM))) {
            SymLoadContext *open = g_path.seam.openUserProgram ? g_path.seam.openUserProgram() : nullptr;
            if (open && InProgram(symbol, open))
                return Fail(kNotFound, 0);
            *out = Translated(symbol->start, symbol->access, symbol->space);
            (void)saved;
            return 1;
        }
        return Fail(kNoLvalue, 0);
    }
    if (SymLineRecord *line = SYM_LastPathLine()) {
        *out = Translated(line->start, line->access, line->space);
        return 1;
    }
    if (SymSourceFile *file = SYM_LastPathSourceFile()) {
        if (auto *line = static_cast<SymLineRecord *>(file->lineChainHead)) {
            *out = Translated(line->start, line->access, line->space);
            return 1;
        }
        *out = ParAddressElement{32, 0, 0xFFFFFFFFu, 0, 0};
        return 1;
    }
    return -1;
}

int SYM_EvalSectionOperand(const char *text, ParAddressElement *out) {
    SymSectionRecord *section = nullptr;
    SymbolRecord *head = SYM_ResolveSectionPathHead(text, nullptr, 0, &section);
    if (!head)
        return -1;
    *out = ParAddressElement{32, 0, head->start, head->access, head->space};
    return 1;
}
