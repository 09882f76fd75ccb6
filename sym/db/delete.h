// Removing a program from the symbol database and resetting the whole database.
//
// A program's records are referenced from every program-wide table; its deletion takes the
// references out of every table, rebuilds what depends on them and only then frees the program's
// arena. The full reset frees every program and table and rebuilds the built-in state: the DEFAULT
// type domain with its base types.
//
// Command thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sym/db/records.h"

// A counted name, as the removals by name take them.
struct SymName {
    const char *text;
    std::size_t length;
};

// The transient set of names the removals by name look names up in: open addressing over record
// pointers, slot = byte hash of the name modulo the size, collisions probe the next slot.
class SymNameSet {
public:
    // slots 0: sized from the count (SYM_NameSetSlots).
    SymNameSet(const SymName *names, int count, std::size_t slots = 0);
    ~SymNameSet();
    SymNameSet(const SymNameSet &) = delete;
    SymNameSet &operator=(const SymNameSet &) = delete;
    // False when the set could not hold every name (no memory, or more distinct names than
    // slots): the caller then walks the name list, so that no name is ever lost.
    bool usable() const { return usable_; }
    bool contains(const char *text, std::size_t length) const;

private:
    const SymName **slots_ = nullptr;
    std::size_t size_ = 0;
    bool usable_ = false;
};
// The number of slots for count names: always more than count.
std::size_t SYM_NameSetSlots(std::size_t count);

// Removals of one program's entries from one table each; an optional name (or address) list limits
// them to the entries it names. The tables keep their order; directories and dependent tables are
// rebuilt. Running out of memory on the way raises the loader's out-of-memory error.
void SYM_RemoveContextSymbols(SymLoadContext *context, const SymName *names, int count);
void SYM_RemoveContextLocals(SymLoadContext *context, const SymName *names, int count);
void SYM_RemoveContextEnumConstants(SymLoadContext *context, const SymName *names, int count);
void SYM_RemoveContextMacros(SymLoadContext *context, const SymName *names, int count);
void SYM_RemoveContextAttributes(SymLoadContext *context, const std::uint32_t *addresses, int count);
void SYM_RemoveContextModules(SymLoadContext *context);
void SYM_RemoveContextNamedSymbols(SymLoadContext *context);

// Removes the program from every table, then frees it.
void SYM_DeleteLoadContext(SymLoadContext *context);
// The program of that name (nothing when the name is empty or unknown).
void SYM_DeleteLoadContextByName(const char *name, bool caseSensitive);
// The shorter removal of a user symbol area: symbols, modules, macros, attributes, the named
// table, then the area itself.
void SYM_RemoveUserLoadContext(SymLoadContext *context);

// The full reset of the database (a load that replaces every program, sYmbol.Delete without a
// program). It is installed behind sym/lines.h's SYM_ResetDatabase.
void SYM_ResetSymbolDatabase();
// sYmbol.RESet and the global RESet: the symbol settings back to their defaults, then the full
// reset, and the source directories the user set go as well.
void SYM_ResetSymbolSettings();
// At program end: closes the source-text files.
void SYM_FreeAtExit();

// What the deletion and the reset call of the layers that keep state of their own about symbols;
// the entries left null do nothing.
struct SymResetSeam {
    // The two files of the source-text index.
    void (*closeSourceTextFiles)() = nullptr;
    // The source directories: those the loads added go; with all, the user's go as well.
    void (*resetSourceDirectories)(bool all) = nullptr;
    // The source-line sticker index, built again over the remaining files.
    void (*rebuildStickerIndex)() = nullptr;
    // Code coverage lets go of its symbol pointers.
    void (*dropCoverageReferences)() = nullptr;
    // The pending user module of the user symbol area.
    void (*clearPendingUserModule)() = nullptr;
    // Free the task trace states of the OS awareness.
    void (*freeTaskTraceStates)() = nullptr;
};
SymResetSeam &SYM_ResetSeam();
