#include <cstdio>
#include <cstring>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/zrtl/resetreg.h"
#include "sym/load/elf/elfload.h"

namespace {
ElfLoadOptions g_options;

void SetDefaults() {
    std::memset(&g_options, 0, sizeof g_options);
    g_options.enumConsts = true;
}

void ELF_ResetOptionsModule() {
    SetDefaults();
}

// The integer value of the last scanned argument (an address gives its offset).
std::uint64_t ScannedValue(std::uint32_t type) {
    const ParResult &r = PAR_Result();
    if (type & (PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE))
        return r.value.adr.address;
    if (type & PAR_TYPE_INTEGERS)
        return PAR_IntegerLow64(r.value.i);
    CBF_Error("##cbf_invval");
}

std::uint64_t ScanNumber(const char *prompt) {
    return ScannedValue(CBF_ScanValue(prompt));
}

void ScanName(const char *prompt, char *out, int size) {
    out[0] = 0;
    CBF_ScanStringEx(prompt, out, size, CBF_SCAN_DQUOTE | CBF_SCAN_REQUIRED);
}

// One handler per flag; the table's value names the flag.
enum Flag : std::intptr_t {
    F_FPU_ON,
    F_FPU_OFF,
    F_ANYSYM,
    F_ZEROSYM,
    F_NOMERGE,
    F_NOLINKAGENAME,
    F_NOEXTERNALS,
    F_NOCALLINFO,
    F_PACK,
    F_NOTHING,
    F_CODESEC,
    F_CODEPROG,
    F_CODEZERO,
    F_LOGLOAD,
    F_PHYSLOAD,
    F_MRI,
    F_GNU,
    F_STABS,
    F_DWARF,
    F_DWARF2,
    F_NODEBUG,
    F_NOLINES,
    F_NOCONST,
    F_NOMETHODS,
    F_NODEBUGFRAME,
    F_NOEHFRAME,
    F_CPP,
    F_GNUCPP,
    F_IA64,
    F_CFRONT,
    F_CHILL,
    F_PASCAL,
    F_GHILLS,
    F_GHS,
    F_WRS,
    F_METROWERKS,
    F_METAWARE,
    F_ALTBITFIELDS,
    F_PROTOTYPES,
    F_ALTRELOC2,
    F_NOARGCOERCE,
    F_NODOUBLE,
    F_ENUMCONSTS,
    F_NOENUMCONSTS,
    F_ABSLINES,
    F_ABSLIFETIMES,
    F_FORCELINES,
    F_FUNCLINES,
    F_IGNOREFUNCLINES,
    F_IGNORESUBFUNCTIONS,
    F_RELPATH,
    F_RELPATH2,
    F_MODULEPATH,
    F_CHAINEDSTAB,
    F_CHAINEDSTAB4,
    F_CHAINEDABBREV,
    F_CHAINEDLINES,
    F_IGNOREMODULERANGE,
    F_FDEBASEABS,
    F_STRIPADANAMES,
    F_PREFIX,
    F_RELOCINFO,
    F_RELOCSTRIPPED,
    F_NOFILEHDR,
    F_NOPHDRS,
    F_DWOFILES,
    F_BUGFIX = 100, // + 1..9
};

int OptFlag(std::intptr_t value) {
    ElfLoadOptions &o = g_options;
    if (value > F_BUGFIX && value <= F_BUGFIX + 9) {
        o.bugfix[value - F_BUGFIX] = true;
        return 1;
    }
    switch (value) {
    case F_FPU_ON:
        o.fpu = true;
        break;
    case F_FPU_OFF:
        o.fpu = false;
        break;
    case F_ANYSYM:
        o.anySym = o.zeroSym = true;
        break;
    case F_ZEROSYM:
        o.zeroSym = true;
        break;
    case F_NOMERGE:
        o.noMerge = true;
        break;
    case F_NOLINKAGENAME:
        o.noLinkageName = true;
        break;
    case F_NOEXTERNALS:
        o.noExternals = true;
        break;
    case F_NOCALLINFO:
        o.noCallInfo = true;
        break;
    case F_PACK:
        o.pack = true;
        break;
    case F_NOTHING:
        break;
    case F_CODESEC:
        o.sectionLoad = true;
        break;
    case F_CODEPROG:
        o.sectionLoad = false;
        break;
    case F_CODEZERO:
        o.codeZero = true;
        break;
    case F_LOGLOAD:
        o.logLoad = true;
        break;
    case F_PHYSLOAD:
        o.physLoad = true, o.logLoad = false;
        break;
    case F_MRI:
        o.mri = true;
        break;
    case F_GNU:
        o.gnu = true;
        break;
    case F_STABS:
        o.stabs = true;
        break;
    case F_DWARF:
        o.dwarfSelect = 1;
        break;
    case F_DWARF2:
        o.dwarfSelect = 2;
        break;
    case F_NODEBUG:
        o.noDebug = true;
        break;
    case F_NOLINES:
        o.noLines = true;
        break;
    case F_NOCONST:
        o.noConst = true;
        break;
    case F_NOMETHODS:
        o.noMethods = true;
        break;
    case F_NODEBUGFRAME:
        o.noDebugFrame = true;
        break;
    case F_NOEHFRAME:
        o.noEhFrame = true;
        break;
    case F_CPP:
        o.cpp = true;
        break;
    case F_GNUCPP:
        o.cpp = o.gnu = true;
        break;
    case F_IA64:
        o.ia64 = true;
        break;
    case F_CFRONT:
        o.cfront = o.cpp = true;
        break;
    case F_CHILL:
        o.chill = true;
        break;
    case F_PASCAL:
        o.pascal = true;
        break;
    case F_GHILLS:
        o.ghsVersion = 2, o.ghsNames = true;
        break;
    case F_GHS:
        o.ghsVersion = 1, o.ghsNames = true;
        break;
    case F_WRS:
        o.wrs = true;
        break;
    case F_METROWERKS:
        o.metrowerks = true;
        break;
    case F_METAWARE:
        o.metaware = true;
        break;
    case F_ALTBITFIELDS:
        o.altBitfields = true;
        break;
    case F_PROTOTYPES:
        o.prototypes = true;
        break;
    case F_ALTRELOC2:
        o.altReloc2 = true;
        break;
    case F_NOARGCOERCE:
        o.noArgCoerce = true;
        break;
    case F_NODOUBLE:
        o.noDouble = true;
        break;
    case F_ENUMCONSTS:
        o.enumConsts = true;
        break;
    case F_NOENUMCONSTS:
        o.enumConsts = false;
        break;
    case F_ABSLINES:
        o.absLines = true;
        break;
    case F_ABSLIFETIMES:
        o.absLifetimes = true;
        break;
    case F_FORCELINES:
        o.forceLines = true;
        break;
    case F_FUNCLINES:
        o.funcLines = true;
        break;
    case F_IGNOREFUNCLINES:
        o.ignoreFuncLines = true;
        break;
    case F_IGNORESUBFUNCTIONS:
        o.ignoreSubFunctions = true;
        break;
    case F_RELPATH:
        o.relPath = true;
        break;
    case F_RELPATH2:
        o.relPath2 = true;
        break;
    case F_MODULEPATH:
        o.modulePath = true;
        break;
    case F_CHAINEDSTAB:
        o.chainedStab = 1;
        break;
    case F_CHAINEDSTAB4:
        o.chainedStab = 2;
        break;
    case F_CHAINEDABBREV:
        o.chainedAbbrev = true;
        break;
    case F_CHAINEDLINES:
        o.chainedLines = true;
        break;
    case F_IGNOREMODULERANGE:
        o.ignoreModuleRange = true;
        break;
    case F_FDEBASEABS:
        o.fdeBaseAbs = true;
        break;
    case F_STRIPADANAMES:
        o.stripAdaNames = true;
        break;
    case F_PREFIX:
        o.prefix = true;
        break;
    case F_RELOCINFO:
        o.relocInfo = true;
        break;
    case F_RELOCSTRIPPED:
        o.relocType = -1, o.relocCount = -1;
        break;
    case F_NOFILEHDR:
        o.headerOmission |= 1;
        break;
    case F_NOPHDRS:
        o.headerOmission |= 2;
        break;
    case F_DWOFILES:
        o.splitMode = 3;
        break;
    default:
        break;
    }
    return 1;
}

int OptStripPrefix(std::intptr_t) {
    ScanName(" \"<prefix>\"  ", g_options.stripPrefix, sizeof g_options.stripPrefix);
    g_options.stripPrefixLength = static_cast<std::uint32_t>(std::strlen(g_options.stripPrefix));
    return 1;
}

int OptLoadSec(std::intptr_t) {
    // Only one section name per command.
    if (g_options.loadSectionName[0])
        CBF_Error("##cbf_serror");
    ScanName(" \"<secname>\"  ", g_options.loadSectionName, sizeof g_options.loadSectionName);
    g_options.sectionLoad = true;
    return 1;
}

int OptRemoveModule(std::intptr_t after) {
    ScanName(" \"<secname>\"  ", g_options.removeSectionName, sizeof g_options.removeSectionName);
    g_options.removeAfter = after != 0;
    return 1;
}

int OptLocateAt(std::intptr_t) {
    g_options.locateAt = static_cast<std::uint32_t>(ScanNumber(" <address>  "));
    g_options.locateAtPending = true;
    return 1;
}

int OptMisc(std::intptr_t) {
    g_options.miscValue = static_cast<std::uint32_t>(ScanNumber(" <value>  "));
    return 1;
}

int OptRelocType(std::intptr_t) {
    g_options.relocType = static_cast<std::int32_t>(ScanNumber(" <type>  "));
    g_options.relocCount = -1;
    return 1;
}

int OptFilterByCore(std::intptr_t) {
    // One or more core numbers, up to the next option or the end of the line.
    do {
        const std::uint64_t core = ScanNumber(" <core>  ");
        if (core > 6)
            CBF_Error("##cbf_valtoolarge");
        g_options.coreMask |= 1u << core;
        const char *p = CBF_SkipSpaces();
        if (!p || !*p || *p == '/' || *p == ',' || *p == '\n' || *p == ';')
            break;
    } while (true);
    return 1;
}

int OptDebugInfoFile(std::intptr_t) {
    const char *p = CBF_SkipSpaces();
    if (p && *p && *p != '/') {
        ScanName(" <file>  ", g_options.debugInfoFileName, sizeof g_options.debugInfoFileName);
        g_options.debugInfoFile = 1;
    } else {
        g_options.debugInfoFile = 2;
    }
    return 1;
}

int OptDwpFile(std::intptr_t) {
    const char *p = CBF_SkipSpaces();
    if (p && *p && *p != '/') {
        ScanName(" <file>  ", g_options.splitFileName, sizeof g_options.splitFileName);
        g_options.splitMode = 1;
    } else {
        g_options.splitMode = 2;
    }
    return 1;
}

// RELOC <secname> AT <address> | AFTER <secname> | AFTERALIGN <secname> <alignment> | LIKE <secname>
char g_relocName[128];
char g_relocTarget[128];

const char *PoolCopy(const char *text) {
    ElfLoadOptions &o = g_options;
    const std::size_t n = std::strlen(text) + 1;
    if (o.relocNamePoolUsed + n > sizeof o.relocNamePool)
        CBF_Error("##cbf_toolongspec");
    char *copy = o.relocNamePool + o.relocNamePoolUsed;
    std::memcpy(copy, text, n);
    o.relocNamePoolUsed += static_cast<std::uint32_t>(n);
    return copy;
}

int RelocSub(std::intptr_t kind) {
    ElfLoadOptions &o = g_options;
    const int n = o.relocCount < 0 ? 0 : o.relocCount;
    if (n >= 64)
        CBF_Error("##cbf_tmitems");
    std::int32_t value = 0;
    const char *target = nullptr;
    switch (kind) {
    case 0: // AT
        value = static_cast<std::int32_t>(ScanNumber(" <address>  "));
        break;
    case 1: // AFTER
        ScanName(" \"<secname>\"  ", g_relocTarget, sizeof g_relocTarget);
        target = g_relocTarget;
        break;
    case 2: // AFTERALIGN
        ScanName(" \"<secname>\"  ", g_relocTarget, sizeof g_relocTarget);
        target = g_relocTarget;
        value = static_cast<std::int32_t>(ScanNumber(" <alignment>  "));
        break;
    default: // LIKE
        ScanName(" \"<secname>\"  ", g_relocTarget, sizeof g_relocTarget);
        target = g_relocTarget;
        value = -1;
        break;
    }
    o.relocNames[n] = PoolCopy(g_relocName);
    o.relocTargets[n] = target ? PoolCopy(target) : nullptr;
    o.relocValues[n] = value;
    o.relocCount = n + 1;
    return 1;
}

CBF_entry g_relocTable[] = {
    {CBF_TYPECOMMAND, "AT", "AT", "AT", 0, RelocSub, nullptr, nullptr},
    {CBF_TYPECOMMAND, "AFTER", "AFTER", "AFTER", 1, RelocSub, nullptr, nullptr},
    {CBF_TYPECOMMAND, "AFTERALIGN", "AFTERALIGN", "AFTERALIGN", 2, RelocSub, nullptr, nullptr},
    {CBF_TYPECOMMAND, "LIKE", "LIKE", "LIKE", 3, RelocSub, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

int OptReloc(std::intptr_t) {
    ScanName(" \"<secname>\"  ", g_relocName, sizeof g_relocName);
    if (!CBF_ScanKeyword(g_relocTable)) {
        if (CBF_GetWordBuffer()[0] != 0)
            CBF_Error("##cbf_invkeyw");
        CBF_Error("##cbf_needkeyword");
    }
    const CBF_entry *entry = CBF_Match().entry;
    return entry->handler(entry->next);
}

#define QVX_OPT(name, longname, soft, value, handler)                                                        \
    { CBF_TYPECOMMAND, name, longname, soft, value, handler, nullptr, nullptr }
#define QVX_FLAG(name, longname, soft, value) QVX_OPT(name, longname, soft, value, OptFlag)

// The keyword order is the order of the soft keys.
CBF_entry g_table[] = {
    QVX_FLAG("FPU", "FPU", "FPU", F_FPU_ON),
    QVX_FLAG("NOFPU", "NOFPU", "NOFPU", F_FPU_OFF),
    QVX_FLAG("AS", "ANYSYM", "AnySym", F_ANYSYM),
    QVX_FLAG("ZS", "ZEROSYM", "ZeroSym", F_ZEROSYM),
    QVX_FLAG("NOMERGE", "NOMERGE", "NOMERGE", F_NOMERGE),
    QVX_FLAG("NOLINKAGENAME", "NOLINKAGENAME", "NOLINKAGENAME", F_NOLINKAGENAME),
    QVX_FLAG("NOEXTERNALS", "NOEXTERNALS", "NOEXTERNALS", F_NOEXTERNALS),
    QVX_FLAG("NOCALLINFO", "NOCALLINFO", "NOCALLINFO", F_NOCALLINFO),
    QVX_OPT("STRIPPREFIX", "STRIPPREFIX", "STRIPPREFIX", 0, OptStripPrefix),
    QVX_FLAG("PACK", "PACK", "PACK", F_PACK),
    QVX_FLAG("FASTPACK", "FASTPACK", "", F_PACK),
    QVX_FLAG("P", "PUZZLED", "", F_NOTHING),
    QVX_FLAG("CODESEC", "CODESEC", "CODESEC", F_CODESEC),
    QVX_FLAG("CODEPROG", "CODEPROG", "CODEPROG", F_CODEPROG),
    QVX_FLAG("CODEZERO", "CODEZERO", "CODEZERO", F_CODEZERO),
    QVX_FLAG("LOGLOAD", "LOGLOAD", "LOGLOAD", F_LOGLOAD),
    QVX_FLAG("PHYSLOAD", "PHYSLOAD", "PHYSLOAD", F_PHYSLOAD),
    QVX_OPT("LOADSEC", "LOADSEC", "LOADSEC", 0, OptLoadSec),
    QVX_FLAG("GT", "GLOBTYPES", "", F_NOTHING),
    QVX_FLAG("FGT", "FASTGLOBTYPES", "", F_NOTHING),
    QVX_FLAG("SGT", "SLOWGLOBTYPES", "", F_NOTHING),
    QVX_FLAG("NGT", "NOGLOBTYPES", "", F_NOTHING),
    QVX_FLAG("MRI", "MRI", "MRI", F_MRI),
    QVX_FLAG("IAR", "IAR", "", F_NOTHING),
    QVX_FLAG("GNU", "GNU", "GNU", F_GNU),
    QVX_FLAG("STABS", "STABS", "STABS", F_STABS),
    QVX_FLAG("DWARF", "DWARF", "DWARF", F_DWARF),
    QVX_FLAG("DWARF2", "DWARF2", "DWARF2", F_DWARF2),
    QVX_FLAG("NODEBUG", "NODEBUG", "NODEBUG", F_NODEBUG),
    QVX_FLAG("NOLINES", "NOLINES", "NOLINES", F_NOLINES),
    QVX_FLAG("NOCONST", "NOCONST", "NOCONST", F_NOCONST),
    QVX_FLAG("NOMETHODS", "NOMETHODS", "NOMETHODS", F_NOMETHODS),
    QVX_FLAG("NODEBUGFRAME", "NODEBUGFRAME", "NODEBUGFRAME", F_NODEBUGFRAME),
    QVX_FLAG("NOEHFRAME", "NOEHFRAME", "NOEHFRAME", F_NOEHFRAME),
    QVX_FLAG("REF", "REFERENCE", "", F_NOTHING),
    QVX_FLAG("CPP", "CPP", "CPP", F_CPP),
    QVX_FLAG("GNUCPP", "GNUCPP", "GNUCPP", F_GNUCPP),
    QVX_FLAG("GCC3", "IA64", "IA64", F_IA64),
    QVX_FLAG("CFRONT", "CFRONT", "CFRONT", F_CFRONT),
    QVX_FLAG("CHILL", "CHILL", "CHILL", F_CHILL),
    QVX_FLAG("PASCAL", "PASCAL", "PASCAL", F_PASCAL),
    QVX_FLAG("GHILLS", "GHILLS", "", F_GHILLS),
    QVX_FLAG("GHS", "GHS", "GHS", F_GHS),
    QVX_FLAG("WRS", "WRS", "WRS", F_WRS),
    QVX_FLAG("MW", "METROWERKS", "MetroWerks", F_METROWERKS),
    QVX_FLAG("METAWARE", "METAWARE", "METAWARE", F_METAWARE),
    QVX_FLAG("ALTBITFIELDS", "ALTBITFIELDS", "ALTBITFIELDS", F_ALTBITFIELDS),
    QVX_FLAG("PROTOTYPES", "PROTOTYPES", "PROTOTYPES", F_PROTOTYPES),
    QVX_FLAG("ALTRELOC2", "ALTRELOC2", "ALTRELOC2", F_ALTRELOC2),
    QVX_FLAG("NOARGCOERCE", "NOARGCOERCE", "NOARGCOERCE", F_NOARGCOERCE),
    QVX_FLAG("NODOUBLE", "NODOUBLE", "NODOUBLE", F_NODOUBLE),
    QVX_FLAG("ENUMCONSTS", "ENUMCONSTS", "", F_ENUMCONSTS),
    QVX_FLAG("NOENUMCONSTS", "NOENUMCONSTS", "NOENUMCONSTS", F_NOENUMCONSTS),
    QVX_FLAG("ABSLINES", "ABSLINES", "ABSLINES", F_ABSLINES),
    QVX_FLAG("ABSLIFETIMES", "ABSLIFETIMES", "ABSLIFETIMES", F_ABSLIFETIMES),
    QVX_FLAG("FL", "FORCELINES", "ForceLines", F_FORCELINES),
    QVX_FLAG("FUNCL", "FUNCLINES", "FUNCLines", F_FUNCLINES),
    QVX_FLAG("IFUNCL", "IGNOREFUNCLINES", "IgnoreFUNCLines", F_IGNOREFUNCLINES),
    QVX_FLAG("ISF", "IGNORESUBFUNCTIONS", "IgnoreSubFunctions", F_IGNORESUBFUNCTIONS),
    QVX_FLAG("RPATH", "RELPATH", "RelPATH", F_RELPATH),
    QVX_FLAG("RPATH2", "RELPATH2", "RelPATH2", F_RELPATH2),
    QVX_FLAG("MPATH", "MODULEPATH", "ModulePATH", F_MODULEPATH),
    QVX_FLAG("CS", "CHAINEDSTAB", "ChainedStab", F_CHAINEDSTAB),
    QVX_FLAG("CS4", "CHAINEDSTAB4", "ChainedStab4", F_CHAINEDSTAB4),
    QVX_FLAG("CA", "CHAINEDABBREV", "ChainedAbbrev", F_CHAINEDABBREV),
    QVX_FLAG("CL", "CHAINEDLINES", "ChainedLines", F_CHAINEDLINES),
    QVX_FLAG("IMR", "IGNOREMODULERANGE", "IgnoreModuleRange", F_IGNOREMODULERANGE),
    QVX_FLAG("FDEBASEABS", "FDEBASEABS", "", F_FDEBASEABS),
    QVX_FLAG("STRIPADANAMES", "STRIPADANAMES", "STRIPADANAMES", F_STRIPADANAMES),
    QVX_FLAG("PREFIX", "PREFIX", "PREFIX", F_PREFIX),
    QVX_FLAG("BUGFIX", "BUGFIX", "", F_BUGFIX + 1),
    QVX_FLAG("BUGFIX2", "BUGFIX2", "", F_BUGFIX + 2),
    QVX_FLAG("BUGFIX3", "BUGFIX3", "", F_BUGFIX + 3),
    QVX_FLAG("BUGFIX4", "BUGFIX4", "", F_BUGFIX + 4),
    QVX_FLAG("BUGFIX5", "BUGFIX5", "", F_NOTHING),
    QVX_FLAG("BUGFIX6", "BUGFIX6", "", F_BUGFIX + 6),
    QVX_FLAG("BUGFIX7", "BUGFIX7", "", F_BUGFIX + 7),
    QVX_FLAG("BUGFIX8", "BUGFIX8", "", F_BUGFIX + 8),
    QVX_FLAG("BUGFIX9", "BUGFIX9", "", F_BUGFIX + 9),
    QVX_FLAG("RELOCINFO", "RELOCINFO", "RELOCINFO", F_RELOCINFO),
    QVX_OPT("RELOC", "RELOC", "RELOC", 0, OptReloc),
    QVX_OPT("RELOCTYPE", "RELOCTYPE", "RELOCTYPE", 0, OptRelocType),
    QVX_FLAG("RELOCSTRIPPED", "RELOCSTRIPPED", "RELOCSTRIPPED", F_RELOCSTRIPPED),
    QVX_OPT("LOCATEAT", "LOCATEAT", "LOCATEAT", 0, OptLocateAt),
    QVX_OPT("RMIS", "REMOVEMODULEINSECTION", "RemoveModuleInSection", 0, OptRemoveModule),
    QVX_OPT("RMAS", "REMOVEMODULEAFTERSECTION", "RemoveModuleAfterSection", 1, OptRemoveModule),
    QVX_OPT("FBCORE", "FILTERBYCORE", "FilterByCORE", 0, OptFilterByCore),
    QVX_FLAG("SBCORE", "SPLITBYCORE", "", F_NOTHING),
    QVX_FLAG("NFILEHDR", "NOFILEHDR", "NoFILEHDR", F_NOFILEHDR),
    QVX_FLAG("NPHDRS", "NOPHDRS", "NoPHDRS", F_NOPHDRS),
    QVX_OPT("DBGIFILE", "DEBUGINFOFILE", "DeBuGInfoFILE", 0, OptDebugInfoFile),
    QVX_OPT("DWPFILE", "DWPFILE", "DWPFILE", 0, OptDwpFile),
    QVX_FLAG("DWOFILES", "DWOFILES", "DWOFILES", F_DWOFILES),
    QVX_OPT("MISC", "MISC", "", 0, OptMisc),
    // The common options of Data.LOAD, set when the driver is wired.
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
} // namespace
QVX_REGISTER_RESET(ELF_ResetOptionsModule, QVX_RESET_SUBSYSTEM)

ElfLoadOptions &ELF_Options() {
    return g_options;
}

void ELF_ResetOptionFlags() {
    SetDefaults();
}

CBF_entry *ELF_OptionTable() {
    return g_table;
}

void ELF_LockRelocType(bool locked) {
    for (CBF_entry *e = g_table; e->type != CBF_TYPEEND; ++e)
        if (e->longname && std::strcmp(e->longname, "RELOCTYPE") == 0)
            e->type = locked ? (e->type | CBF_FLAGLOCKED) : (e->type & ~CBF_FLAGLOCKED);
}

void ELF_IncludeCommonOptions(CBF_entry *table) {
    for (CBF_entry *e = g_table; e->type != CBF_TYPEEND; ++e)
        if (CBF_EntryType(e) == CBF_TYPEINCLUDE)
            e->next = CBF_TableRef(table);
}
