#include "app/elfloader.h"

#include <string>

#include "data/loaddrv.h"
#include "data/loadopts.h"
#include "data/loadwrite.h"
#include "sym/db/delete.h"
#include "sym/db/store.h"
#include "sym/db/tables.h"
#include "sym/lines.h"
#include "sym/load/elf/elfload.h"
#include "win/message.h"

namespace {
constexpr std::uint32_t kProgramPointer = 80; // the register the entry address goes to

void Begin() {
    ElfLoadEnvironment &env = ELF_Environment();
    const LoadOptionState &o = LOAD_Options();
    env.loadCode = o.loadCode;
    env.loadSymbols = o.loadSymbols;
    env.diag = o.learnDiag;
    env.columns = o.lineColumns;
    env.accessWord = LOAD_Command().offset.access;
    const SymLoadContext *context = SYM_CurrentContext();
    env.contextName = o.loadSymbols && context ? context->programName : "";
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
    };
    seam.endProgram = [](const char *, bool generate, bool typesOnly) {
        SymLoadContext *context = SYM_CurrentContext();
        if (!context)
            return;
        if (typesOnly)
            SYM_KeepTypesOnly(context);
        SYM_FinishLoadContext(context);
        if (generate)
            SymGenerateTables();
    };
    seam.abortProgram = SYM_AbortLoad;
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
    env.queueStart = [](std::uint32_t address) { LOAD_SetRegisterAfterLoad(kProgramPointer, address); };
    env.print = WIN_PrintInfo;
    WireSymbolSeam();
    // The debugger core's resets reach the symbol database through this seam.
    SYM_LineSeam().resetDatabase = SYM_ResetSymbolDatabase;
}
