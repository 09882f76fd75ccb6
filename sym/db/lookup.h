// Lookups by address in the address-sorted tables, the per-caller caches that make neighbouring
// lookups cheap, the address keys under which addresses of different spaces are compared, the reset
// of every lookup state and the wildcard comparison of symbol names.
//
// Lookups run on the command thread, take no locks, allocate nothing and never raise (apart from
// the out-of-memory of an outstanding table rebuild).
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/tables.h"

// A remembered answer: for every address with these two words whose offset lies in [low, high],
// the lookup would return result. low > high: nothing remembered.
struct SymLookupCache {
    std::uint32_t low;
    std::uint32_t high;
    std::uint32_t access;
    std::uint32_t space;
    std::uint32_t sliceKeyAccess;
    std::uint32_t sliceKeySpace;
    const SymSpaceSlice *slice;
    SymbolRecord *result;
};
void SYM_ResetLookupCache(SymLookupCache *cache);

// A range of target offsets (end inclusive) with its address words.
struct SymAddressRange {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t access;
    std::uint32_t space;
};

// The function covering the address (a nested function hides the outer one behind its own end).
SymbolRecord *SYM_FindSymbolAt(const ParAddress *address);
// The same through a cache of the caller's own.
SymbolRecord *SYM_FindSymbolAtCached(const ParAddress *address, SymLookupCache *cache);
SymbolRecord *SYM_FindTopLevelSymbolAt(const ParAddress *address);
SymbolRecord *SYM_FindOwnerSymbolAt(const ParAddress *address);
SymbolRecord **SYM_FindTableSlot(const SymTable &table, const SymbolRecord *record);
SymbolRecord **SYM_FindFunctionSlot(const SymbolRecord *record);
SymbolRecord *SYM_FindFirstAtStart(SymbolRecord *const *cells, int count, std::uint32_t offset);
const SymSpaceSlice *SYM_FindSpaceSlice(const SymSpaceSlice *directory, int count, std::uint32_t keyAccess);

// 1 with the first cell and the number of consecutive function-table entries from the first one
// starting in the range on that overlap it; 46 (no cell, count 0) when there is none. The last range
// asked for is remembered.
int SYM_FindFunctionsInRange(const SymAddressRange &range, SymbolRecord ***outFirstCell, int *outCount);
// The first function starting at or above the range start and below its end, or null.
SymbolRecord *SYM_FindFirstFunctionIn(const SymAddressRange &range);

std::uint64_t SYM_AddressSpaceKey(const ParAddress *address);
std::uint32_t SYM_AddressSpaceId(const ParAddress *address);
std::uint32_t SYM_ProgramAccessWord(std::uint32_t spaceId);
std::uint64_t SYM_AddressHook(std::uint64_t value);

// The nearest symbol of any kind at or before the address. Mode bits: 1 global (secondary entries
// 0x101 and 0x21 skipped), 2 enclosing (a data object around the address preferred), 4 the found
// symbol even when the address lies behind its end.
enum : int { SYM_PRECEDING_GLOBAL = 1, SYM_PRECEDING_ENCLOSING = 2, SYM_PRECEDING_BEHIND = 4 };
SymbolRecord *SYM_FindPrecedingSymbolEx(const ParAddress *address, SymLookupCache *cache, int *outIndex,
                                        int mode);
SymbolRecord *SYM_FindPrecedingSymbol(const ParAddress *address);
SymbolRecord *SYM_FindPrecedingSymbolIndex(const ParAddress *address, int *outIndex);
SymbolRecord *SYM_FindPrecedingGlobalSymbol(const ParAddress *address);
SymbolRecord *SYM_FindPrecedingGlobalSymbolEx(const ParAddress *address, std::uint32_t *outLow,
                                              std::uint32_t *outHigh);
SymbolRecord *SYM_FindEnclosingSymbol(const ParAddress *address);
// The cell of the first all-symbols entry starting at or after the range start and the number of
// entries from it that start at or below the range end; null when every entry starts before it.
SymbolRecord **SYM_FindSymbolsStartingIn(const SymAddressRange &range, int *outCount);

// The local variable of the function at the current PC whose register- or frame-relative storage
// holds the data address; outOffset gets the address minus the base register's value. Null without
// a register block or when no variable holds it.
SymbolRecord *SYM_FindFrameVariableAt(const ParAddress *address, std::int64_t *outOffset);

// The current core's register block as the frame-variable search reads it; the register layer
// installs it.
struct SymRegisterSeam {
    // False while there is no valid register block.
    bool (*valid)() = nullptr;
    // The current PC with its address words.
    ParAddress (*pc)() = nullptr;
    // A word of the register block by its index in the block.
    std::uint64_t (*word)(std::uint32_t index) = nullptr;
    // The size of a type whose record does not hold it yet; null: such a type has no size.
    std::uint32_t (*typeSize)(SymTypeRecord *type) = nullptr;
};
SymRegisterSeam &SYM_RegisterSeam();

// Forgets every remembered lookup and tells the other layers that the symbols changed.
void SymbolTablesReset();
// Only the line lookups start again (source files or line records changed).
void SymbolLineCacheReset();
// Grows with every reset; iterations compare it with the value they saw.
std::uint32_t SYM_ChangeCounter();

// 0 when the text matches the pattern ("?" one character, "*" any run, parts in double quotes or
// backquotes literal); else the difference of the folded characters at the first mismatch.
int SYM_MatchWildcard(const char *pattern, const char *text);

// The layers that keep symbol pointers of their own and drop them at a reset (none yet).
struct SymLookupSeam {
    void (*symbolsChanged)() = nullptr;
};
SymLookupSeam &SYM_LookupSeam();
