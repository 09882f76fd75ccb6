#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/dwarf/dwservices.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwline.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfload.h"

namespace {

constexpr std::uint32_t kLangMipsAssembler = 0x8001;
constexpr std::uint32_t kLangVendorAssembler = 0x8002;

struct UnitModuleState {
    SymModuleRecord *previous = nullptr;
    bool lineOffsetZeroTaken = false;
    int merges = 0;
    // The modules this reader made: only they carry the information behind the record.
    std::unordered_set<const SymModuleRecord *> made;
};
UnitModuleState g_units;

void ResetUnitModuleState() {
    g_units = UnitModuleState{};
}

struct Language {
    std::uint32_t languageClass;
    std::int32_t lowerBound;
};

Language LanguageOf(bool has, std::uint32_t code) {
    if (!has)
        return {DWARF_LANGUAGE_OTHER, 0};
    switch (code) {
    case 0x01: // C89
    case 0x02: // C
    case 0x0c: // C99
        return {DWARF_LANGUAGE_C, 0};
    case 0x03: // Ada83
    case 0x0d: // Ada95
        return {DWARF_LANGUAGE_ADA, 1};
    case 0x04: // C++
        return {DWARF_LANGUAGE_CPP, 0};
    case 0x09: // Pascal83
        return {DWARF_LANGUAGE_PASCAL, 1};
    case 0x0a: // Modula2
        return {DWARF_LANGUAGE_MODULA2, 1};
    case 0x0b: // Java
    case 0x8752:
        return {DWARF_LANGUAGE_JAVA, 0};
    default:
        return {DWARF_LANGUAGE_OTHER, 0};
    }
}

const char *Keep(const char *text) {
    if (!text)
        return nullptr;
    const char *out = nullptr;
    SYM_AddBytes(&out, text, std::strlen(text));
    return out;
}

} // namespace
QVX_REGISTER_RESET(ResetUnitModuleState, QVX_RESET_SUBSYSTEM)

DwarfUnitModuleInfo *DWARF_UnitModuleInfo(SymModuleRecord *module) {
    if (!module || module->head.kind != SYM_KIND_UNIT_MODULE || !g_units.made.count(module))
        return nullptr;
    // The information stands right behind the record (SYM_NewModuleEx).
    return reinterpret_cast<DwarfUnitModuleInfo *>(reinterpret_cast<char *>(module) +
                                                   ((sizeof(SymModuleRecord) + 7) & ~std::size_t(7)));
}

int DWARF_UnitModuleMerges() {
    return g_units.merges;
}

void DWARF_ResetUnitModules() {
    ResetUnitModuleState();
}

SymSourceFile *DWARF_NewUnitModule(const DwarfUnitModuleInput &unit, SymModuleRecord **out) {
    // What an earlier load left behind (its context may be gone) is forgotten.
    if (g_units.previous && SYM_ContextOfRecord(g_units.previous) != SYM_CurrentContext())
        ResetUnitModuleState();
    const ElfLoadOptions &o = ELF_Options();
    std::string name = unit.name ? unit.name : "";
    for (char &c : name)
        if (c == '\\')
            c = '/';
    const std::string compDir = unit.compDir && !o.relPath ? unit.compDir : "";

    // The range of the unit's code.
    std::uint32_t start = 0xffffffffu, end = 0;
    const Language language = LanguageOf(unit.hasLanguage, unit.language);
    if (unit.hasRange && unit.lowPc != 0xffffffffu && unit.lowPc < unit.highPc && !o.ignoreModuleRange) {
        const bool assembler =
            !unit.hasLanguage || unit.language == kLangMipsAssembler || unit.language == kLangVendorAssembler;
        if (unit.lowPc != 0 || assembler || o.zeroSym) {
            start = unit.lowPc;
            end = unit.highPc - 1;
        }
    }
    const bool hasCode = start <= end && start != 0xffffffffu;

    SymModuleRecord *previous = g_units.previous;
    SymModuleRecord *module = nullptr;
    if (previous && previous->head.nameLength == name.size() &&
        std::memcmp(previous->head.name, name.data(), name.size()) == 0 && DWARF_UnitModuleInfo(previous)) {
        // A unit that repeats the previous unit's name continues its module.
        DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(previous);
        module = info->continues ? info->continues : previous;
        ++g_units.merges;
        if (hasCode) {
            const bool had = module->head.start != 0xffffffffu;
            module->head.start = had ? std::min(module->head.start, start) : start;
            module->head.end = had ? std::max(module->head.end, end) : end;
        }
    } else {
        SymModuleRecord t{};
        t.head.start = hasCode ? start : 0xffffffffu;
        t.head.end = hasCode ? end : 0;
        t.head.access = unit.access;
        t.head.space = unit.space;
        t.head.kind = SYM_KIND_UNIT_MODULE;
        t.head.attributes = 65;
        module = SYM_NewModuleEx(&t, name.data(), name.size(), sizeof(DwarfUnitModuleInfo));
        g_units.made.insert(module);
        DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(module);
        info->languageClass = language.languageClass;
        info->lowerBound = language.lowerBound;
        info->language = unit.hasLanguage ? unit.language : 0;
        info->lineOffset = -1;
        info->macroInfo = unit.macroInfo;
        info->macros = unit.macros;
        info->baseAddress = hasCode ? start : 0;
        info->compDir = compDir.empty() ? nullptr : Keep(compDir.c_str());
        info->producer = Keep(unit.producer);
        // The unit's own source: its name against the compilation directory, normalised.
        info->sourceFile = DWARF_GetLineFileRecord(module, info->compDir, name.c_str(), nullptr, 0, 0, false);
        module->primarySource = info->sourceFile;
    }
    g_units.previous = module;
    DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(module);

    // A line-table offset of 0 stays with the first unit that has code (in one range or in pieces):
    // one table is read once.
    std::int64_t lineOffset = unit.stmtList;
    if (lineOffset == 0) {
        if (g_units.lineOffsetZeroTaken || !(hasCode || unit.hasRanges))
            lineOffset = -1;
        else
            g_units.lineOffsetZeroTaken = true;
    }
    if (lineOffset >= 0 && lineOffset <= 0xffffffff) {
        if (info->lineOffset < 0)
            info->lineOffset = lineOffset;
        DwarfLineUnit line;
        line.module = module;
        line.offset = static_cast<std::uint32_t>(lineOffset);
        line.compDir = info->compDir;
        line.name = module->head.name;
        line.access = unit.access;
        line.space = unit.space;
        DWARF_QueueLineUnit(line);
    }
    if (out)
        *out = module;
    return info->sourceFile;
}

namespace {

bool HasAttribute(const DwarfAbbrev *abbrev, int attribute) {
    for (const DwarfAttrSpec *spec = abbrev->specs; spec->attr || spec->form; ++spec)
        if (spec->attr == attribute)
            return true;
    return false;
}

std::string Text(const DwarfText &text) {
    return text.text ? std::string(text.text, text.length) : std::string();
}

// The unit DIE: its module, then its children by the walker's default.
bool ReadUnitEntry(const DwarfAbbrev *abbrev, std::uint32_t) {
    DWARF_ReadDieAttributes(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    const std::string name = Text(a.name), compDir = Text(a.compDir), producer = Text(a.producer);
    DwarfUnitModuleInput unit;
    unit.name = name.c_str();
    unit.compDir = HasAttribute(abbrev, 0x1b) ? compDir.c_str() : nullptr;
    unit.producer = HasAttribute(abbrev, 0x25) ? producer.c_str() : nullptr;
    unit.hasLanguage = HasAttribute(abbrev, 0x13);
    unit.language = static_cast<std::uint32_t>(a.language);
    unit.hasRange = HasAttribute(abbrev, 0x11) && HasAttribute(abbrev, 0x12);
    unit.hasRanges = HasAttribute(abbrev, 0x55);
    unit.lowPc = a.lowPc[0];
    unit.highPc = a.highPc[0];
    unit.stmtList = HasAttribute(abbrev, 0x10) ? static_cast<std::int64_t>(a.stmtList) : -1;
    unit.macroInfo = HasAttribute(abbrev, 0x43) ? static_cast<std::int64_t>(a.macroInfo) : -1;
    unit.macros = HasAttribute(abbrev, 0x79) ? static_cast<std::int64_t>(a.macros) : -1;
    unit.access = ELF_Environment().programAccess;
    SymModuleRecord *module = nullptr;
    DWARF_NewUnitModule(unit, &module);
    // The entries of the unit read their language and bounds from it.
    DWARF_SetCurrentModule(module);
    return false;
}

} // namespace

void DWARF_InstallUnitEntryHandler() {
    for (std::uint32_t tag : {0x11u /* compile_unit */, 0x3cu /* partial_unit */, 0x4au /* skeleton_unit */})
        DWARF_SetTagHandler(tag, ReadUnitEntry);
}
