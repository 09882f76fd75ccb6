// The whole ELF load over a file of any bytes: header checks, program and section headers, the
// segment download (into nowhere: no target is attached) and the symbol table into a load
// context. Whatever the bytes, the load runs through or ends with a message identifier, without a
// crash, an endless loop or a read outside the file; either way the file is closed and the next
// load starts clean.
//
// Input: the file itself.
#include <fstream>
#include <string>

#include "fuzz/fuzztarget.h"
#include "sym/db/store.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"

QVX_FUZZ_TARGET(elf_load) {
    const std::string path = QVX_FuzzTempDir() + "/elf_load.elf";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));

    SymLoadContext *context = SYM_NewLoadContext(false);
    SYM_SetProgramName(context, "fuzz", 4);
    ELF_LoadResetOptions();
    ElfLoadEnvironment &env = ELF_Environment();
    env = ElfLoadEnvironment{};
    env.contextName = "fuzz";
    ELF_DebugReaders() = ElfDebugReaders{};
    const int result = ELF_RunLoad(path.c_str());
    if (result != 0 && (result != -1 || ELF_LastLoadError().rfind('#', 0) != 0))
        __builtin_trap();
    if (result == 0 && !ELF_LastLoadError().empty())
        __builtin_trap();
    if (env.file != nullptr)
        __builtin_trap();
    SYM_DestroyLoadContext(context);
}
