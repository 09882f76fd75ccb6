// The load set-up the DWARF reader tests share.
#pragma once

#include "sym/db/store.h"
#include "sym/load/dwarf/locdecode.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"

// A fresh program "prog" loaded with default options: writes succeed, nothing is printed.
inline SymLoadContext *DwarfTestLoadContext() {
    SymLoadContext *context = SYM_NewLoadContext(false);
    SYM_SetProgramName(context, "prog", 4);
    ELF_LoadResetOptions();
    ElfLoadEnvironment &env = ELF_Environment();
    env = ElfLoadEnvironment{};
    env.write = [](const ParAddress &, const std::uint8_t *, std::uint32_t) { return 1; };
    env.print = [](const char *) {};
    env.contextName = "prog";
    ELF_ClearLoadLog();
    return context;
}

// Locations decoded by the reader's own decoder, in the unit being read.
inline void DwarfTestLocationDecoder() {
    DWARF_LocationSeam().decode = [](const std::uint8_t *expr, const std::uint8_t *end, int slot,
                                     std::uint32_t at, bool member, DwarfLocation *result) {
        DWARF_ExprUnitFromReader();
        return DWARF_DecodeLocation(expr, end, slot, at, member, result);
    };
}
