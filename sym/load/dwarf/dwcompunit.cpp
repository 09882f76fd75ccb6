#include "sym/load/dwarf/dwcompunit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwlabels.h"
#include "sym/load/dwarf/dwlists.h"
#include "sym/load/dwarf/dwproducer.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"

namespace {

constexpr std::uint32_t kNoStart = 0xffffffffu;
constexpr std::uint32_t kLangMipsAssembler = 0x8001;

DwarfCompileUnitFlags g_flags;

void ResetCompileUnits() {
    g_flags = DwarfCompileUnitFlags{};
    g_flags.listBase = -1;
}

bool HasAttribute(const DwarfAbbrev *abbrev, int attribute) {
    for (const DwarfAttrSpec *spec = abbrev->specs; spec->attr || spec->form; ++spec)
        if (spec->attr == attribute)
            return true;
    return false;
}

std::string Text(const DwarfText &text) {
    return text.text ? std::string(text.text, text.length) : std::string();
}

bool StartsWith(const std::string &text, const char *prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The unit's name: compilers write "<artificial>" for the units they make themselves (link-time
// optimisation), and type units have none; both get a name of their own so they stay apart.
std::string UnitName(std::uint32_t tag, const std::string &name, bool hasName) {
    char numbered[32];
    if (hasName && name == "<artificial>") {
        std::snprintf(numbered, sizeof numbered, "artificial_%u", ++g_flags.nameCount);
        return numbered;
    }
    if (hasName && !name.empty())
        return name;
    if (tag == 0x41 /* type_unit */)
        return "TypeUnit";
    std::snprintf(numbered, sizeof numbered, "unnamed_%u", ++g_flags.nameCount);
    return numbered;
}

// The language after the fixes for producers that write the wrong one or none.
std::uint32_t UnitLanguage(bool has, std::uint32_t language, const std::string &producer) {
    if (has) {
        // Link-time optimisation of GCC marks even C++ units as C.
        if (language == 2 && StartsWith(producer, "GNU GIMPLE "))
            return 4;
        return language;
    }
    if (StartsWith(producer, "MetaWare ") && producer.compare(9, 4, "High") == 0)
        return ELF_Options().cpp ? 4 : 1;
    return 0;
}

bool InDroppedCode(std::uint32_t start, std::uint32_t lowPc) {
    return !ELF_Options().zeroSym && (start == 0 || lowPc == 0);
}

void SetEmpty(SymModuleRecord *m) {
    m->head.start = kNoStart;
    m->head.end = 0;
    m->head.access = ELF_Environment().programAccess;
}

SymModuleRecord *NewPiece(const SymModuleRecord *module, std::uint32_t start, std::uint32_t end) {
    SymModuleRecord t{};
    t.head.start = start;
    t.head.end = end;
    t.head.access = module->head.access;
    t.head.space = module->head.space;
    t.head.kind = SYM_KIND_UNIT_MODULE;
    t.head.attributes = module->head.attributes;
    t.primarySource = module->primarySource;
    t.typeDomain = module->typeDomain;
    return SYM_NewModuleEx(&t, module->head.name, module->head.nameLength, 0);
}

// The unit's code in pieces (DW_AT_ranges): the first range is the module's own, every further one
// a module of the same name. Ranges that touch are joined; ranges at 0 are leftovers of dropped code.
void ReadUnitRanges(SymModuleRecord *module, bool discarded, std::uint32_t lowPc, std::uint64_t offset) {
    const DwarfUnitState &unit = DWARF_Unit();
    const bool v5 = unit.version >= 5;
    DwarfListSection section;
    section.data = ELF_SectionBuffer(v5 ? ELF_SLOT_DEBUG_RNGLISTS : ELF_SLOT_DEBUG_RANGES, &section.size);
    section.bigEndian = DWARF_Stream().swap;
    section.slot = ELF_Slot(v5 ? ELF_SLOT_DEBUG_RNGLISTS : ELF_SLOT_DEBUG_RANGES);
    if (!section.data || offset >= section.size) {
        SetEmpty(module);
        return;
    }
    DwarfListCursor cursor;
    cursor.section = &section;
    cursor.pos = static_cast<std::uint32_t>(offset);
    cursor.addressSize = 4;
    cursor.dropZero = !v5 && DWARF_DropZeroRanges();
    // Version 5 lists name their addresses by index into the unit's part of .debug_addr.
    DwarfListSection addrSection;
    addrSection.data = ELF_SectionBuffer(ELF_SLOT_DEBUG_ADDR, &addrSection.size);
    addrSection.bigEndian = section.bigEndian;
    addrSection.slot = ELF_Slot(ELF_SLOT_DEBUG_ADDR);
    DwarfAddressTable addresses;
    addresses.section = &addrSection;
    addresses.base = static_cast<std::uint32_t>(DWARF_DieAttrs().addrBase);
    if (addrSection.data)
        cursor.addresses = &addresses;
    DwarfListBase base;
    base.address = g_flags.listBase >= 0 ? static_cast<std::uint32_t>(g_flags.listBase) : lowPc;
    base.access = module->head.access;
    base.space = module->head.space;

    SymModuleRecord *current = nullptr; // the piece the next range may continue
    bool first = true;
    bool moduleDiscarded = discarded;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        std::uint32_t start = 0, end = 0;
        const int got = v5 ? DWARF_NextRangeV5(&cursor, &base, &start, &end)
                           : DWARF_NextRangeV4(&cursor, &base, &start, &end);
        if (got == 0)
            break;
        if (got != 2 || end <= start)
            continue;
        const std::uint32_t last = end - 1;
        if (current && current->head.start != kNoStart) {
            if (start == current->head.end + 1) {
                if (last > current->head.end)
                    current->head.end = last;
                continue;
            }
            if (start >= current->head.start && last <= current->head.end)
                continue;
        }
        const bool dropped = start == 0 && !ELF_Options().zeroSym;
        if (start == 0 && !dropped)
            g_flags.fdeAtZero = true;
        if (first) {
            first = false;
            moduleDiscarded = dropped;
            module->head.start = dropped ? kNoStart : start;
            module->head.end = dropped ? 0 : last;
            if (dropped)
                SetEmpty(module);
            current = module;
            continue;
        }
        if (moduleDiscarded && !dropped) {
            // The module takes the first range that survived; its piece keeps the empty range.
            module->head.start = start;
            module->head.end = last;
            moduleDiscarded = false;
            SymModuleRecord *piece = NewPiece(module, kNoStart, 0);
            SetEmpty(piece);
            current = module;
            continue;
        }
        SymModuleRecord *piece = NewPiece(module, dropped ? kNoStart : start, dropped ? 0 : last);
        if (dropped)
            SetEmpty(piece);
        current = piece;
    }
    if (first)
        SetEmpty(module);
}

} // namespace
QVX_REGISTER_RESET(ResetCompileUnits, QVX_RESET_SUBSYSTEM)

DwarfCompileUnitFlags &DWARF_CompileUnitFlags() {
    return g_flags;
}

std::uint32_t DWARF_UnitLanguageClass(std::uint32_t language) {
    switch (language) {
    case 1:
    case 2:
    case 12:
    case 29:
    case 44:
        return 1;
    case 4:
    case 25:
    case 26:
    case 33:
    case 42:
    case 43:
        return 2;
    case 28:
        return 0x200;
    case 9:
        return 8;
    case 10:
    case 23:
        return 4;
    case 11:
        return 0x40;
    case 3:
    case 13:
    case 46:
    case 47:
    case 0xDDC1:
        return 0x20;
    default:
        return 0x400;
    }
}

bool DWARF_BeginCompileUnit(const DwarfAbbrev *abbrev, std::uint32_t) {
    DWARF_ReadDieAttributes(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    const ElfLoadOptions &o = ELF_Options();
    // A new load starts numbering again (the database reset clears the flags).
    g_flags.listBase = o.absLifetimes ? 0 : -1;

    const std::string producer = HasAttribute(abbrev, 0x25) ? Text(a.producer) : std::string();
    const std::string compDir = HasAttribute(abbrev, 0x1b) ? Text(a.compDir) : std::string();
    const std::string name = UnitName(abbrev->tag, Text(a.name), HasAttribute(abbrev, 0x03));
    const bool hasLanguage = HasAttribute(abbrev, 0x13);
    const std::uint32_t language =
        UnitLanguage(hasLanguage, static_cast<std::uint32_t>(a.language), producer);

    const std::uint32_t languageClass = DWARF_UnitLanguageClass(language);
    switch (languageClass) {
    case 2:
    case 0x40:
        g_flags.cppOrJava = true;
        break;
    case 0x200:
        g_flags.rust = true;
        break;
    case 4:
        g_flags.arrayBaseOne = true;
        break;
    case 0x20:
        g_flags.ada = g_flags.arrayBaseOne = true;
        break;
    default:
        break;
    }
    DWARF_SelectTypeDomain(static_cast<int>(languageClass), producer.empty() ? nullptr : producer.c_str());

    const bool hasPair = HasAttribute(abbrev, 0x11) && HasAttribute(abbrev, 0x12);
    const std::uint32_t lowPc = HasAttribute(abbrev, 0x11) ? a.lowPc[0] : 0;
    const std::uint32_t highPc = a.highPc[0];
    const bool noCode = !hasPair || o.ignoreModuleRange || (lowPc == 0 && highPc <= 1) || lowPc == highPc;
    const bool assembler = language == kLangMipsAssembler;
    const bool dropped = !noCode && !assembler && InDroppedCode(lowPc, lowPc);

    DwarfUnitModuleInput unit;
    unit.name = name.c_str();
    unit.compDir = compDir.empty() ? nullptr : compDir.c_str();
    unit.producer = producer.empty() ? nullptr : producer.c_str();
    unit.hasLanguage = hasLanguage || language != 0;
    unit.language = language;
    unit.hasRange = !noCode && !dropped;
    unit.lowPc = lowPc;
    unit.highPc = highPc;
    unit.hasRanges = HasAttribute(abbrev, 0x55) && !o.ignoreModuleRange;
    // A type unit shares its line table with the compile unit that reads it.
    unit.stmtList =
        HasAttribute(abbrev, 0x10) && abbrev->tag != 0x41 ? static_cast<std::int64_t>(a.stmtList) : -1;
    unit.macroInfo = HasAttribute(abbrev, 0x43) ? static_cast<std::int64_t>(a.macroInfo) : -1;
    unit.macros = HasAttribute(abbrev, 0x79) ? static_cast<std::int64_t>(a.macros) : -1;
    unit.access = ELF_Environment().programAccess;
    SymModuleRecord *module = nullptr;
    DWARF_NewUnitModule(unit, &module);
    if (!module)
        return true;
    if (DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(module)) {
        info->languageClass = languageClass;
        info->lowerBound = languageClass == 4 || languageClass == 0x20 ? 1 : 0;
        info->language = language;
    }
    if (unit.hasRanges)
        ReadUnitRanges(module, dropped, lowPc, a.rangesOffset);
    if (!DWARF_FindModuleByName(module->head.name, module->head.nameLength))
        DWARF_InsertModule(module);
    DWARF_SetCurrentModule(module->head.start == kNoStart && (dropped || unit.hasRanges) ? nullptr : module);
    return false;
}

void DWARF_InstallCompileUnitHandler() {
    for (std::uint32_t tag : {0x11u /* compile_unit */, 0x3cu /* partial_unit */, 0x41u /* type_unit */,
                              0x4au /* skeleton_unit */})
        DWARF_SetTagHandler(tag, DWARF_BeginCompileUnit);
}
