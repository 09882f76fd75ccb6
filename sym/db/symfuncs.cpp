#include "sym/db/symfuncs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "emu/addrtext.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"
#include "sym/db/addrtables.h"
#include "sym/db/gentables.h"
#include "sym/db/linelookup.h"
#include "sym/db/lookup.h"
#include "sym/db/records.h"
#include "sym/db/srcfile.h"
#include "sym/db/symformat.h"
#include "sym/db/sympath.h"
#include "sym/db/symresolve.h"
#include "sym/db/tables.h"
#include "win/message.h"

namespace {

constexpr std::uint16_t kAttrRegister = 0x10;
constexpr std::uint16_t kAttrStack = 0x20;
constexpr std::uint16_t kAttrStatic = 0x40;

struct State {
    // Iterations live across calls; the program iteration restarts when the database changed.
    int programPosition = 0;
    std::uint32_t programCounterSeen = 0;
    bool programCounterValid = false;
    SymbolRecord *iterationSymbol = nullptr;
    // One position per kind of the source-file iteration, and the database it walked.
    int sourcePosition[5] = {};
    std::uint32_t sourceCounterSeen = 0;
    bool sourceCounterValid = false;
    SymLookupCache precedingCache{};
    SymTableCursor attributeCursor{};
};
State g;

void ResetSymbolFunctionState() {
    g = State{};
    SYM_ResetLookupCache(&g.precedingCache);
    SYM_ResetTableCursor(&g.attributeCursor);
}

struct Range {
    ParAddress start;
    ParAddress end;
};

[[noreturn]] void RaiseResolverMessage() {
    const SymPathError &error = SYM_LastPathError();
    FCT_Error2(error.id && error.id[0] ? error.id : "##sym_notfnd");
}

SymbolRecord *ResolveQuiet(const ParResult *arg) {
    const char *text = FCT_ArgText(arg);
    SYM_ClearLastPathError();
    return text[0] ? SYM_ResolvePathAtPC(text) : nullptr;
}

SymbolRecord *ResolveOrRaise(const ParResult *arg) {
    SymbolRecord *symbol = ResolveQuiet(arg);
    if (!symbol)
        RaiseResolverMessage();
    return symbol;
}

ParAddress AddressArgument(const ParResult *arg) {
    ParAddress address = arg->value.adr.Address();
    EMU_AddressDefaultProgramClass(&address);
    return address;
}

ParAddress RecordAddress(std::uint32_t offset, std::uint32_t access, std::uint32_t space) {
    return ParAddress{offset, access, space};
}

void SetAddress(ParResult *result, ParAddress address) {
    EMU_ApuTranslateAddress(&address);
    result->value.adr = ParAddressElement::Make(FCT_ADDRESS_WIDTH, address);
    result->value.type = PAR_OP_ADDRESS;
    result->length = PAR_LENGTH_ADDRESS;
}

void SetRange(ParResult *result, Range range) {
    EMU_ApuTranslateRange(&range.start, &range.end);
    // An empty range (start one above the end) still denotes its start.
    if (range.start.address == range.end.address + 1)
        range.end.address = range.start.address;
    result->value.type = PAR_OP_ADDRESSRANGE;
    result->value.adrr.elnumber = 2;
    result->value.adrr.elemente[0] = ParAddressElement::Make(FCT_ADDRESS_WIDTH, range.start);
    result->value.adrr.elemente[1] = ParAddressElement::Make(FCT_ADDRESS_WIDTH, range.end);
    result->length = PAR_AddressRangeLength(2);
}

void SetHex(ParResult *result, std::uint64_t value) {
    FCT_SetInteger(result, static_cast<std::int64_t>(value));
}

void SetPath(ParResult *result, const SymbolRecord *symbol) {
    if (!symbol)
        return;
    char text[FCT_RESULT_MAX + 1];
    text[0] = 0;
    SYM_FormatSymbolPath(text, sizeof text, symbol, nullptr, nullptr, 0);
    text[FCT_RESULT_MAX] = 0;
    FCT_SetString(result, text);
}

// A section's path as the section resolver reads it back: the program level and the section name.
// The symbol-path formatter is not used: it takes a section head for a piece of a function.
void SetSectionPath(ParResult *result, const SymSectionRecord *section) {
    if (!section)
        return;
    std::string text;
    if (const SymLoadContext *program = SYM_SectionProgram(section)) {
        text = "\\\\";
        text += program->programName;
    }
    text += '\\';
    if (section->head.name)
        text.append(section->head.name,
                    section->head.nameLength ? section->head.nameLength : std::strlen(section->head.name));
    FCT_SetString(result, text.c_str(), text.size());
}

// The address range a symbol occupies now: stack symbols are placed by the selected frame.
Range SymbolRange(SymbolRecord *symbol) {
    if (symbol->attributes & kAttrRegister)
        FCT_Error2("##sym_nolvalue");
    Range range{RecordAddress(symbol->start, symbol->access, symbol->space),
                RecordAddress(symbol->end, symbol->access, symbol->space)};
    if (symbol->attributes & kAttrStack) {
        const SymRegisterSeam &regs = SYM_RegisterSeam();
        if (!regs.valid || !regs.valid() || !regs.pc)
            FCT_Error2("##sym_noaccess");
        const ParAddress pc = regs.pc();
        if (pc.address < symbol->validityStart || pc.address > symbol->validityEnd)
            FCT_Error2("##sym_noaccess");
        if (!(symbol->attributes & kAttrStatic)) {
            const int frame = SYM_FrameRegister();
            if (frame < 0 || !regs.word)
                FCT_Error2("##sym_noaccess");
            const std::uint32_t base =
                static_cast<std::uint32_t>(regs.word(static_cast<std::uint32_t>(frame)));
            const std::uint32_t length = symbol->end - symbol->start;
            range.start =
                ParAddress{static_cast<std::uint32_t>(base + symbol->start), pc.access, pc.attribute};
            range.end = ParAddress{static_cast<std::uint32_t>(base + symbol->start + length), pc.access,
                                   pc.attribute};
        }
    } else if (symbol->start == 0xFFFFFFFFu && symbol->end == 0) {
        FCT_Error2("##sym_nolvalue");
    }
    return range;
}

// The range as the script sees it: through the APU, empty ranges closed, an unplaced one refused.
Range TranslatedRange(const ParResult *arg) {
    SymbolRecord *symbol = ResolveQuiet(arg);
    if (!symbol) {
        if (!g.iterationSymbol)
            RaiseResolverMessage();
        symbol = g.iterationSymbol;
    }
    Range range = SymbolRange(symbol);
    EMU_ApuTranslateRange(&range.start, &range.end);
    if (range.start.address == range.end.address + 1)
        range.end.address = range.start.address;
    if (range.start.address == 0xFFFFFFFFu && range.end.address == 0)
        FCT_Error2("##sym_noaddress");
    return range;
}

void SetTranslatedRange(ParResult *result, const Range &range) {
    result->value.type = PAR_OP_ADDRESSRANGE;
    result->value.adrr.elnumber = 2;
    result->value.adrr.elemente[0] = ParAddressElement::Make(FCT_ADDRESS_WIDTH, range.start);
    result->value.adrr.elemente[1] = ParAddressElement::Make(FCT_ADDRESS_WIDTH, range.end);
    result->length = PAR_AddressRangeLength(2);
}

void SetTranslatedAddress(ParResult *result, const ParAddress &address) {
    result->value.adr = ParAddressElement::Make(FCT_ADDRESS_WIDTH, address);
    result->value.type = PAR_OP_ADDRESS;
    result->length = PAR_LENGTH_ADDRESS;
}

// ---- symbols

void SymRange(ParResult *result, const ParResult *const *args) {
    SetTranslatedRange(result, TranslatedRange(args[0]));
}
void SymBegin(ParResult *result, const ParResult *const *args) {
    SetTranslatedAddress(result, TranslatedRange(args[0]).start);
}
void SymEnd(ParResult *result, const ParResult *const *args) {
    SetTranslatedAddress(result, TranslatedRange(args[0]).end);
}
void SymSizeof(ParResult *result, const ParResult *const *args) {
    const Range range = TranslatedRange(args[0]);
    SetHex(result, range.end.address - range.start.address + 1);
}
void SymExist(ParResult *result, const ParResult *const *args) {
    FCT_SetBoolean(result, ResolveQuiet(args[0]) != nullptr);
}

template <int Bit, bool Attribute> void SymIsFlag(ParResult *result, const ParResult *const *args) {
    const SymbolRecord *symbol = ResolveOrRaise(args[0]);
    FCT_SetBoolean(result, ((Attribute ? symbol->attributes : symbol->kind) & Bit) != 0);
}

void SymType(ParResult *result, const ParResult *const *args) {
    const SymbolRecord *symbol = ResolveQuiet(args[0]);
    int type = 0;
    if (symbol)
        type = (symbol->kind & SYM_KIND_LABEL)      ? 1
               : (symbol->kind & SYM_KIND_FUNCTION) ? 2
               : (symbol->kind & SYM_KIND_DATA)     ? 3
                                                    : 4;
    SetHex(result, static_cast<std::uint64_t>(type));
}

void SymFunction(ParResult *result, const ParResult *const *args) {
    const ParAddress address = AddressArgument(args[0]);
    SetPath(result, SYM_FindSymbolAt(&address));
}

void SymName(ParResult *result, const ParResult *const *args) {
    const ParAddress address = AddressArgument(args[0]);
    SetPath(result, SYM_FindPrecedingSymbolEx(&address, &g.precedingCache, nullptr, 0));
}

void SymNameAt(ParResult *result, const ParResult *const *args) {
    const ParAddress address = AddressArgument(args[1]);
    const char *text = FCT_ArgText(args[0]);
    if (!text[0])
        return;
    SetPath(result, SYM_ResolveSymbolPath(text, &address, 0, 0, 0, 0, nullptr, nullptr));
    SYM_ClearLastPathError();
}

void SymAttribute(ParResult *result, const ParResult *const *args) {
    const ParAddress address = AddressArgument(args[0]);
    const SymAttributeRecord *entry = SYM_FindAttributeWithCursor(&address, &g.attributeCursor, 0);
    SetHex(result, entry ? entry->attribute : 0);
}

void SymSourceLine(ParResult *result, const ParResult *const *args) {
    const ParAddress address = AddressArgument(args[0]);
    int count = 0;
    const SymLineRecord *line = SYM_FindLineNear(&address, &count, 1, false);
    FCT_SetInteger(result, line ? line->line : 0);
}

void SymSourceFileName(ParResult *result, const ParResult *const *args) {
    const ParResult *addressArg = FCT_Required(args[0]);
    if (!FCT_Executing())
        return;
    const ParAddress address = AddressArgument(addressArg);
    const bool fullName = !args[1] || FCT_ArgClamped(args[1], INT64_MIN, INT64_MAX) != 0;
    int count = 0;
    const SymLineRecord *line = SYM_FindLineNear(&address, &count, 1, false);
    if (!line || !line->sourceFile || !line->sourceFile->path)
        return;
    if (!fullName) {
        FCT_SetString(result, line->sourceFile->path, line->sourceFile->pathLength);
        return;
    }
    char converted[FCT_RESULT_MAX + 1];
    SYM_ConvertSourcePathInto(converted, sizeof converted, line->sourceFile->path);
    converted[FCT_RESULT_MAX] = 0;
    FCT_SetString(result, converted);
}

// The next source file of one of the iteration's kinds: 1 the files whose text can be had, 2 the
// unreadable ones, 4 those without line records, 0 and 3 every file.
bool SourceKindTakes(int kind, std::intptr_t state) {
    switch (kind) {
    case 1:
        return state != -1 && state != -2 && state != -3;
    case 2:
        return state == -2;
    case 4:
        return state == -3;
    default:
        return true;
    }
}

void SymListSource(ParResult *result, const ParResult *const *args) {
    const int kind = static_cast<int>(FCT_ArgInRange(args[1], 0, 4));
    if (!FCT_Executing())
        return;
    const bool restart = args[0] && FCT_ArgClamped(args[0], INT64_MIN, INT64_MAX) != 0;
    const bool loadAll = args[2] && FCT_ArgClamped(args[2], INT64_MIN, INT64_MAX) != 0;
    if (loadAll) {
        SYM_LoadAllSourceTexts();
        WIN_PrintWarning("All source files loaded - missing library files may be listed in area window");
    }
    const std::uint32_t counter = SYM_ChangeCounter();
    if (restart || loadAll || !g.sourceCounterValid || counter != g.sourceCounterSeen)
        std::fill(std::begin(g.sourcePosition), std::end(g.sourcePosition), 0);
    g.sourceCounterSeen = counter;
    g.sourceCounterValid = true;
    int count = 0;
    SymSourceFile *const *files = SYM_SourceFileTable(&count);
    int &position = g.sourcePosition[kind];
    while (files && position < count) {
        const SymSourceFile *file = files[position++];
        if (!file || !file->path || !SourceKindTakes(kind, file->textState))
            continue;
        char converted[FCT_RESULT_MAX + 1];
        SYM_ConvertSourcePathInto(converted, sizeof converted, file->path);
        converted[FCT_RESULT_MAX] = 0;
        FCT_SetString(result, converted);
        return;
    }
    position = 0;
}

// The start of the symbol behind the given one in its program's list; the symbol found becomes the
// iteration symbol, so that a name that does not resolve walks on from there.
void SymNextBegin(ParResult *result, const ParResult *const *args) {
    SymbolRecord *symbol = ResolveQuiet(args[0]);
    if (!symbol) {
        if (!g.iterationSymbol)
            RaiseResolverMessage();
        symbol = g.iterationSymbol;
    }
    SymbolRecord *next = symbol->link;
    if (!next || (next->attributes & (kAttrRegister | kAttrStack)))
        FCT_Error2("##sym_nolvalue");
    if (next->start == 0xFFFFFFFFu)
        FCT_Error2("##sym_noaddress");
    g.iterationSymbol = next;
    SetAddress(result, RecordAddress(next->start, next->access, next->space));
}

// ---- indexed lists

// An index from 1 to count: outside that the parser's value messages, or the list's own.
int Index(const ParResult *arg, int count, bool outOfRangeMessage) {
    const std::int64_t index = FCT_ArgClamped(arg, INT32_MIN, INT32_MAX);
    if (index < 1 || index > count) {
        if (outOfRangeMessage)
            FCT_Error("!!index out of range");
        if (index < 1)
            CBF_ErrorValueTooSmallAtArgument();
        CBF_ErrorValueTooLargeAtArgument();
    }
    return static_cast<int>(index - 1);
}

const SymLoadRange *MapEntry(const ParResult *arg, bool outOfRangeMessage) {
    const SymRecordTable &table = SYM_LoadMapTable();
    return static_cast<const SymLoadRange *>(table.cells[Index(arg, table.count, outOfRangeMessage)]);
}

Range MapRange(const SymLoadRange *entry) {
    return Range{RecordAddress(entry->start, entry->access, entry->space),
                 RecordAddress(entry->end, entry->access, entry->space)};
}

void MapCount(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, SYM_LoadMapTable().count);
}
void MapBegin(ParResult *result, const ParResult *const *args) {
    SetAddress(result, MapRange(MapEntry(args[0], true)).start);
}
void MapEnd(ParResult *result, const ParResult *const *args) {
    SetAddress(result, MapRange(MapEntry(args[0], true)).end);
}
void MapRangeFn(ParResult *result, const ParResult *const *args) {
    SetRange(result, MapRange(MapEntry(args[0], true)));
}
void MapSize(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const SymLoadRange *entry = MapEntry(args[0], false);
    SetHex(result, static_cast<std::uint64_t>(entry->end - entry->start) + 1);
}

const SymSectionRecord *Section(const ParResult *arg) {
    const SymTable &table = SYM_SectionTable();
    return reinterpret_cast<const SymSectionRecord *>(table.cells[Index(arg, table.count, false)]);
}
Range HeadRange(const SymbolRecord &head) {
    return Range{RecordAddress(head.start, head.access, head.space),
                 RecordAddress(head.end, head.access, head.space)};
}

void SectionCount(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, SYM_SectionTable().count);
}
void SectionBegin(ParResult *result, const ParResult *const *args) {
    if (FCT_Executing())
        SetAddress(result, HeadRange(Section(args[0])->head).start);
}
void SectionRange(ParResult *result, const ParResult *const *args) {
    if (FCT_Executing())
        SetRange(result, HeadRange(Section(args[0])->head));
}
void SectionSize(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const SymbolRecord &head = Section(args[0])->head;
    SetHex(result, static_cast<std::uint64_t>(head.end - head.start) + 1);
}
void SectionPath(ParResult *result, const ParResult *const *args) {
    if (FCT_Executing())
        SetSectionPath(result, Section(args[0]));
}

const SymLoadContext *Program(const ParResult *arg) {
    return SYM_ProgramAt(Index(arg, SYM_ProgramCount(), false));
}
void ProgramCount(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, SYM_ProgramCount());
}
void ProgramBegin(ParResult *result, const ParResult *const *args) {
    if (FCT_Executing())
        SetAddress(result, HeadRange(Program(args[0])->head).start);
}
void ProgramRange(ParResult *result, const ParResult *const *args) {
    if (FCT_Executing())
        SetRange(result, HeadRange(Program(args[0])->head));
}
void ProgramSize(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const SymbolRecord &head = Program(args[0])->head;
    SetHex(result, static_cast<std::uint64_t>(head.end - head.start) + 1);
}
template <int Which> void ProgramText(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing() || SYM_ProgramCount() == 0)
        return;
    const SymLoadContext *program = Program(args[0]);
    const char *text = Which == 0   ? program->description
                       : Which == 1 ? program->filePath
                       : Which == 2 ? program->formatText
                                    : program->programName;
    FCT_SetString(result, text ? text : "");
}

void ProgramIterate(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const std::uint32_t counter = SYM_ChangeCounter();
    if ((args[0] && FCT_ArgClamped(args[0], INT64_MIN, INT64_MAX) != 0) || !g.programCounterValid ||
        counter != g.programCounterSeen)
        g.programPosition = 0;
    g.programCounterSeen = counter;
    g.programCounterValid = true;
    if (g.programPosition >= SYM_ProgramCount()) {
        g.programPosition = 0;
        return;
    }
    const SymLoadContext *program = SYM_ProgramAt(g.programPosition++);
    FCT_SetString(result, program->filePath ? program->filePath : "");
}

void Import(ParResult *result, const ParResult *const *) {
    const SymRecordTable &table = SYM_ImportTable();
    for (int i = 0; i < table.count; ++i) {
        auto *entry = static_cast<SymImportRecord *>(table.cells[i]);
        if (entry->returned)
            continue;
        FCT_SetString(result, entry->name, entry->nameLength);
        if (FCT_Executing())
            entry->returned = 1;
        return;
    }
}

// ---- section paths

SymSectionRecord *SectionOrRaise(const ParResult *arg, SymRangeList *ranges, int useLoadAddress) {
    SYM_ClearLastPathError();
    SymSectionRecord *section = SYM_ResolveSectionPath(FCT_ArgText(arg), ranges, useLoadAddress);
    if (!section)
        RaiseResolverMessage();
    return section;
}

void SecExist(ParResult *result, const ParResult *const *args) {
    SYM_ClearLastPathError();
    SymRangeList ranges{};
    FCT_SetBoolean(result, SYM_ResolveSectionPath(FCT_ArgText(args[0]), &ranges, 0) != nullptr);
    SYM_ClearLastPathError();
}
void SecAddress(ParResult *result, const ParResult *const *args) {
    SetAddress(result, HeadRange(SectionOrRaise(args[0], nullptr, 0)->head).start);
}
void SecEnd(ParResult *result, const ParResult *const *args) {
    SetAddress(result, HeadRange(SectionOrRaise(args[0], nullptr, 0)->head).end);
}
template <int UseLoadAddress> void SecRange(ParResult *result, const ParResult *const *args) {
    SymRangeList ranges{};
    SectionOrRaise(args[0], &ranges, UseLoadAddress);
    // The resolver gathers up to 33 ranges, but a result holds only as many bounds as the parser's
    // range value has room for: more than that is as ambiguous as a path the resolver refuses.
    if (ranges.count < 0 || ranges.count > static_cast<int>(PAR_MAX_BOUNDS))
        FCT_Error2("##sym_notidy");
    result->value.type = PAR_OP_ADDRESSRANGE;
    result->value.adrr.elnumber = static_cast<std::uint32_t>(ranges.count);
    for (int i = 0; i < ranges.count; ++i) {
        ParAddress address = ranges.elements[i].Address();
        EMU_ApuTranslateAddress(&address);
        result->value.adrr.elemente[i] = ParAddressElement::Make(FCT_ADDRESS_WIDTH, address);
    }
    result->length = PAR_AddressRangeLength(static_cast<std::uint32_t>(ranges.count));
}
void SecName(ParResult *result, const ParResult *const *args) {
    const ParAddress address = AddressArgument(args[0]);
    const SymSectionRecord *section = SYM_FindSectionAt(&address, 0xFF);
    SetSectionPath(result, section);
}

// ---- the table

constexpr std::uint32_t kSymbolArg = KEL_KIND_STRING;

KelFunctionRecord SymRow(const char *name, KelFunctionHandler handler, uint32_t kind, uint8_t flags = 1) {
    return PAR_FunctionRow(name, handler, kind, {kSymbolArg}, flags, KEL_FUNC_RAWTEXT(0));
}
KelFunctionRecord AddrRow(const char *name, KelFunctionHandler handler, uint32_t kind) {
    return PAR_FunctionRow(name, handler, kind, {KEL_KIND_ADDRESS});
}
KelFunctionRecord IndexRow(const char *name, KelFunctionHandler handler, uint32_t kind, uint8_t flags = 1) {
    return PAR_FunctionRow(name, handler, kind, {KEL_KIND_INTEGER}, flags);
}

template <KelFunctionHandler H> constexpr KelFunctionHandler C = FCT_Conventional<H>;

KelFunctionRecord g_functions[] = {
    AddrRow("sYmbol.ATTRIBUTE", C<SymAttribute>, KEL_KIND_HEX),
    SymRow("sYmbol.BEGIN", C<SymBegin>, KEL_KIND_ADDRESS),
    SymRow("sYmbol.END", C<SymEnd>, KEL_KIND_ADDRESS),
    SymRow("sYmbol.EXIST", C<SymExist>, KEL_KIND_BOOLEAN),
    AddrRow("sYmbol.FUNCTION", C<SymFunction>, KEL_KIND_STRING),
    PAR_FunctionRow("sYmbol.IMPORT", C<Import>, KEL_KIND_STRING),
    SymRow("sYmbol.ISFUNCTION", C<SymIsFlag<SYM_KIND_FUNCTION, false>>, KEL_KIND_BOOLEAN),
    SymRow("sYmbol.ISVARIABLE", C<SymIsFlag<SYM_KIND_DATA, false>>, KEL_KIND_BOOLEAN),
    SymRow("sYmbol.ISREGISTER", C<SymIsFlag<kAttrRegister, true>>, KEL_KIND_BOOLEAN),
    SymRow("sYmbol.ISSTACK", C<SymIsFlag<kAttrStack, true>>, KEL_KIND_BOOLEAN),
    SymRow("sYmbol.ISSTATIC", C<SymIsFlag<kAttrStatic, true>>, KEL_KIND_BOOLEAN),
    PAR_FunctionRow("sYmbol.List.MAP.COUNT", C<MapCount>, KEL_KIND_INTEGER),
    IndexRow("sYmbol.List.MAP.BEGIN", C<MapBegin>, KEL_KIND_ADDRESS),
    IndexRow("sYmbol.List.MAP.END", C<MapEnd>, KEL_KIND_ADDRESS, KEL_FN_ALIAS),
    IndexRow("sYmbol.List.MAP.RANGE", C<MapRangeFn>, KEL_KIND_ADDRESSRANGE),
    IndexRow("sYmbol.List.MAP.SIZE", C<MapSize>, KEL_KIND_HEX),
    PAR_FunctionRow("sYmbol.List.PROGRAM", C<ProgramIterate>, KEL_KIND_STRING, {KEL_KIND_INTEGER}),
    PAR_FunctionRow("sYmbol.List.Program.COUNT", C<ProgramCount>, KEL_KIND_INTEGER),
    IndexRow("sYmbol.List.Program.BEGIN", C<ProgramBegin>, KEL_KIND_ADDRESS),
    IndexRow("sYmbol.List.Program.RANGE", C<ProgramRange>, KEL_KIND_ADDRESSRANGE),
    IndexRow("sYmbol.List.Program.SIZE", C<ProgramSize>, KEL_KIND_HEX),
    IndexRow("sYmbol.List.Program.COMMAND", C<ProgramText<0>>, KEL_KIND_STRING),
    IndexRow("sYmbol.List.Program.FILE", C<ProgramText<1>>, KEL_KIND_STRING),
    IndexRow("sYmbol.List.Program.FORMAT", C<ProgramText<2>>, KEL_KIND_STRING),
    IndexRow("sYmbol.List.Program.NAME", C<ProgramText<3>>, KEL_KIND_STRING),
    PAR_FunctionRow("sYmbol.List.SECtion.COUNT", C<SectionCount>, KEL_KIND_INTEGER),
    IndexRow("sYmbol.List.SECtion.BEGIN", C<SectionBegin>, KEL_KIND_ADDRESS),
    IndexRow("sYmbol.List.SECtion.RANGE", C<SectionRange>, KEL_KIND_ADDRESSRANGE),
    IndexRow("sYmbol.List.SECtion.SIZE", C<SectionSize>, KEL_KIND_HEX),
    IndexRow("sYmbol.List.SECtion.PATH", C<SectionPath>, KEL_KIND_STRING),
    PAR_FunctionRow("sYmbol.List.SOURCE", C<SymListSource>, KEL_KIND_STRING,
                    {KEL_KIND_INTEGER, KEL_KIND_INTEGER, KEL_KIND_INTEGER}),
    AddrRow("sYmbol.NAME", C<SymName>, KEL_KIND_STRING),
    PAR_FunctionRow("sYmbol.NAME.AT", C<SymNameAt>, KEL_KIND_STRING, {kSymbolArg, KEL_KIND_ADDRESS}, 1,
                    KEL_FUNC_RAWTEXT(0)),
    SymRow("sYmbol.NEXT.BEGIN", C<SymNextBegin>, KEL_KIND_ADDRESS),
    SymRow("sYmbol.RANGE", C<SymRange>, KEL_KIND_ADDRESSRANGE),
    SymRow("sYmbol.PRANGE", C<SymRange>, KEL_KIND_ADDRESSRANGE, KEL_FN_ALIAS),
    SymRow("sYmbol.SECEXIST", C<SecExist>, KEL_KIND_BOOLEAN),
    SymRow("sYmbol.SECADDRESS", C<SecAddress>, KEL_KIND_ADDRESS),
    SymRow("sYmbol.SECEND", C<SecEnd>, KEL_KIND_ADDRESS),
    AddrRow("sYmbol.SECNAME", C<SecName>, KEL_KIND_STRING),
    SymRow("sYmbol.SECRANGE", C<SecRange<0>>, KEL_KIND_ADDRESSRANGE),
    SymRow("sYmbol.SECPRANGE", C<SecRange<1>>, KEL_KIND_ADDRESSRANGE),
    SymRow("sYmbol.SIZEOF", C<SymSizeof>, KEL_KIND_HEX),
    PAR_FunctionRow("sYmbol.SOURCEFILE", C<SymSourceFileName>, KEL_KIND_STRING,
                    {KEL_KIND_ADDRESS, KEL_KIND_BOOLEAN}, KEL_FN_CANONICAL | KEL_FN_OPTIONALARGS),
    AddrRow("sYmbol.SOURCELINE", C<SymSourceLine>, KEL_KIND_INTEGER),
    SymRow("sYmbol.TYPE", C<SymType>, KEL_KIND_HEX),
    KelFunctionRecord{},
};

} // namespace

KelFunctionRecord *SYM_ScriptFunctionTable() {
    return g_functions;
}

QVX_REGISTER_RESET(ResetSymbolFunctionState, QVX_RESET_SUBSYSTEM)
