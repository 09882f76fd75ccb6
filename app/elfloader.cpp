#include "app/elfloader.h"

#include <cstdio>
#include <string>

#include "data/loaddrv.h"
#include "data/loadopts.h"
#include "data/loadwrite.h"
#include "sym/db/addrtables.h"
#include "sym/db/delete.h"
#include "sym/db/extrarec.h"
#include "sym/db/linelookup.h"
#include "sym/db/srcfile.h"
#include "sym/db/store.h"
#include "sym/db/tables.h"
#include "sym/lines.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwcompunit.h"
#include "sym/load/dwarf/dwlabels.h"
#include "sym/load/dwarf/dwline.h"
#include "sym/load/dwarf/dwmodules.h"
#include "sym/load/dwarf/dwreconcile.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/dwarf/dwstruct.h"
#include "sym/load/dwarf/dwsubprogram.h"
#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/dwarf/dwwalk.h"
#include "sym/load/dwarf/locconvert.h"
#include "sym/load/dwarf/locdecode.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfmodname.h"
#include "win/message.h"

namespace {
constexpr std::uint32_t kProgramPointer = 80; // the register the entry address goes to
constexpr int kModuleNames = 47;              // the post-pass that names the modules
constexpr int kSymbolFixups = 49;             // the post-pass that matches DWARF names with the ELF labels

// The source paths of this load are converted with its options.
void ApplySourcePathOptions(const LoadOptionState &o) {
    SymPathSettings &s = SYM_PathSettings();
    s.cygdrive = o.cygDrive;
    s.lowerPath = o.lowerPath;
    s.stripCount = static_cast<int>(o.stripCount);
    s.stripToFileName = o.stripPath;
    SYM_ClearStripPatterns();
    for (const std::string &pattern : o.stripParts)
        SYM_AddStripPattern(pattern.c_str(), o.stripMode == 1);
}

void Begin() {
    ElfLoadEnvironment &env = ELF_Environment();
    const LoadOptionState &o = LOAD_Options();
    env.loadCode = o.loadCode;
    env.loadSymbols = o.loadSymbols;
    env.diag = o.learnDiag;
    env.columns = o.lineColumns;
    env.includeLines = o.includeLines;
    env.accessWord = LOAD_Command().offset.access;
    const SymLoadContext *context = SYM_CurrentContext();
    env.contextName = o.loadSymbols && context ? context->programName : "";
    ApplySourcePathOptions(o);
}

// The source line of an address as the state line and the code menus ask for it: the line the
// address's record stands for, in the file's table index (-2: its text was not found).
bool LineAtAddress(const ParAddress &address, SymLine *out, int) {
    int count = 0;
    const SymLineRecord *record = SYM_FindLineAtAddress(&address, &count, 0);
    if (!record || !record->sourceFile)
        return false;
    out->start = ParAddress{record->start, address.access, address.attribute};
    out->file = record->sourceFile->textState == -2 ? -2 : static_cast<int>(record->sourceFile->tableIndex);
    out->line = record->column; // the record's own line
    return true;
}

void WireSourceLines() {
    SYM_LineSeam().findLineAtAddress = LineAtAddress;
    SYM_StoreSeam().convertSourcePath = SYM_ConvertSourcePathInto;
    // The line search of the address tables marks the autoload ranges it passes.
    SYM_LineLookupSeam().findLineCellAt = SYM_FindLineCellAt;
    SYM_LineLookupSeam().requestAutoload = SYM_MarkAutoloadAt;
    // A reset of the database drops the source-text index and the stickers with the line records; a
    // deletion builds the sticker index again over the lines that stay.
    SYM_ResetSeam().closeSourceTextFiles = SYM_SourceFilesReset;
    SYM_ResetSeam().rebuildStickerIndex = SYM_RebuildStickerIndex;
}

// The symbol side of a load, unless another loader's wiring provides it.
void WireSymbolSeam() {
    LoadSymbolSeam &seam = LOAD_SymbolSeam();
    if (seam.beginProgram)
        return;
    seam.deleteAll = SYM_DeleteAll;
    seam.beginProgram = [](const LoadProgramInfo &program) {
        SymLoadContext *context = SYM_NewLoadContext(false);
        SYM_SetProgramName(context, program.name.c_str(), program.name.size());
        SYM_SetContextText(context, SYM_TEXT_DESCRIPTION, program.commandLine.c_str());
        SYM_SetContextText(context, SYM_TEXT_FILE_PATH, program.filePath.c_str());
        SYM_SetContextText(context, SYM_TEXT_FILE_NAME, program.filePath.c_str());
        SYM_SetContextText(context, SYM_TEXT_BASE_NAME, program.baseName.c_str());
        // The loader enters what it loads into the program's load map while its symbols are read.
        SYM_SetLoadMapRecording(true);
    };
    seam.endProgram = [](const char *formatTag, bool generate, bool typesOnly) {
        SYM_SetLoadMapRecording(false);
        SymLoadContext *context = SYM_CurrentContext();
        if (!context)
            return;
        std::snprintf(context->formatText, sizeof context->formatText, "%s", formatTag ? formatTag : "");
        if (typesOnly)
            SYM_KeepTypesOnly(context);
        SYM_FinishLoadContext(context);
        if (generate)
            SymGenerateTables();
    };
    seam.abortProgram = [] {
        SYM_SetLoadMapRecording(false);
        SYM_AbortLoad();
    };
}
} // namespace

void APP_WireElfLoader() {
    ELF_RegisterFormat();
    ELF_IncludeCommonOptions(LOAD_LoadOptionTable());
    ElfLoadEnvironment &env = ELF_Environment();
    env.begin = Begin;
    env.getLoadOffset = [] { return static_cast<std::int64_t>(LOAD_Command().offset.address); };
    env.setLoadOffset = [](std::int64_t offset) {
        LOAD_Command().offset.address = static_cast<std::uint32_t>(offset);
    };
    env.clip = LOAD_ClipBlock;
    env.write = [](const ParAddress &address, const std::uint8_t *data, std::uint32_t length) {
        return LOAD_WriteBuffered(address, length, data);
    };
    env.flush = LOAD_FlushBuffered;
    env.timeSlice = [] { return LOAD_Command().stepSlice; };
    env.setFastSlice = LOAD_SetFastSlice;
    env.queueStart = [](std::uint32_t address) { LOAD_SetRegisterAfterLoad(kProgramPointer, address); };
    env.print = WIN_PrintInfo;
    WireSymbolSeam();
    // The debugger core's resets reach the symbol database through this seam.
    SYM_LineSeam().resetDatabase = SYM_ResetSymbolDatabase;
    WireSourceLines();
    ElfDebugReaders &readers = ELF_DebugReaders();
    readers.startDebugInfo = [] {
        // The units queue their line tables as they are read.
        DWARF_ResetLineReader();
        DWARF_ResetUnitModules();
        DWARF_ResetStructReader();
        DWARF_ResetSubprograms();
        DWARF_ResetLabelTable();
        DWARF_StartDebugInfo();
    };
    readers.probeRanges = DWARF_ProbeRangeLists;
    readers.readUnits = [](bool types) { return DWARF_ReadUnits(types); };
    readers.freeDieTables = [] {
        DWARF_FinishEntryWalk();
        DWARF_EndDebugInfo();
        DWARF_EndLabelLookups();
    };
    DWARF_LocationSeam().decode = [](const std::uint8_t *expr, const std::uint8_t *end, int slot,
                                     std::uint32_t sectionOffset, bool memberContext, DwarfLocation *result) {
        DWARF_ExprUnitFromReader();
        return DWARF_DecodeLocation(expr, end, slot, sectionOffset, memberContext, result);
    };
    DWARF_InstallUnitEntryHandler();
    DWARF_InstallCompileUnitHandler();
    DWARF_RegisterStructHandlers();
    if (!DWARF_StructSeam().findLabel)
        DWARF_StructSeam().findLabel = DWARF_FindMemberLabel;
    DWARF_InstallSubprogramHandler();
    DWARF_SubprogramOptions().access = ELF_Environment().programAccess;
    DWARF_InstallEntryWalker();
    // Late module names work on the DWARF pass's module hash and the units' links.
    ElfModuleLinks &links = ELF_ModuleLinks();
    links.findByName = DWARF_FindModuleByName;
    links.insert = DWARF_InsertModule;
    links.firstPiece = [](SymModuleRecord *module) -> SymModuleRecord ** {
        DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(module);
        return info ? &info->continues : nullptr;
    };
    links.lineTable = [](SymModuleRecord *module) -> std::int64_t {
        const DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(module);
        return info ? info->lineOffset : -1;
    };
    readers.readLines = [] {
        std::uint64_t bytes = 0;
        return DWARF_ReadLinePrograms(&bytes);
    };
    readers.postPass = [](int step) {
        if (step == kModuleNames) {
            ELF_SplitModuleRanges();
            ELF_FixModules();
        } else if (step == kSymbolFixups) {
            ELF_ReconcileSymbols();
        }
    };
}
