// The DIE walker inside functions: the nesting levels with their kinds, block scopes (lexical,
// catch and try blocks), inlined-call scopes with their call position and origin, the locals and
// parameters that belong to them, and labels.
#pragma once

#include <cstddef>
#include <cstdint>

struct SymbolRecord;
struct SymTypeRecord;
struct DwarfAbbrev;

// Kinds of a nesting level (the level kind and the scope kind each take one of them).
enum : std::uint8_t {
    DWARF_LEVEL_PLAIN = 2,
    DWARF_LEVEL_UNIT = 4,
    DWARF_LEVEL_NAMESPACE = 16,
    DWARF_LEVEL_FUNCTION = 17,
    DWARF_LEVEL_ABSTRACT = 19, // an abstract inline instance
    DWARF_LEVEL_INLINE = 20,   // an inline function, or (scope kind) an inlined call
};

// Flag words of the scope records.
inline constexpr std::uint16_t DWARF_SCOPE_BLOCK = 64;
inline constexpr std::uint16_t DWARF_SCOPE_INLINED_ENTRY = 65; // the piece the call enters first
inline constexpr std::uint16_t DWARF_SCOPE_INLINED_PIECE = 66; // further pieces of an inlined call

// What the children of the DIE being read see. A level starts as a copy of its parent.
struct DwarfLevelView {
    std::uint8_t levelKind;
    std::uint8_t scopeKind;
    SymbolRecord *function; // the function whose code the level lies in; null outside functions
    SymbolRecord *scope;    // the innermost scope record (the function's own scope at its top level)
    bool buildsParameters;  // the function's own level: parameters join its parameter list
    int inlinedDepth;       // inlined calls between the function and this level
};
DwarfLevelView DWARF_CurrentLevel();

// The subprogram reader opens the level of a function DIE with children: kind 17, 19 for an abstract
// instance, 20 for an inline function; function is null when the DIE made no function symbol.
void DWARF_OpenFunctionLevel(SymbolRecord *function, std::uint8_t kind);
// A plain level (kind 2 or 0x0202 for modules) for a handler that leaves the children to the walker.
void DWARF_OpenPlainLevel(std::uint8_t levelKind, std::uint8_t scopeKind);

// Enters a local of the current level: a parameter of the function's own level goes to the
// function's parameter list (the start of its local list), any other local to the innermost scope,
// and once more to every inlined call that encloses it. The records made (the first one returned).
SymbolRecord *DWARF_EnterLocal(const SymbolRecord &templ, const char *name, std::size_t length,
                               bool parameter);
// The same for a constant local whose value bytes are given.
SymbolRecord *DWARF_EnterLocalConstant(const SymbolRecord &templ, const char *name, std::size_t length,
                                       const std::uint8_t *value, std::uint32_t valueLength);

// The inlined calls of a function, for the address formatting: built when the function's level
// closes. Null when the function holds no inlined code.
bool DWARF_FunctionHasInlinedCode(const SymbolRecord *function);

struct DwarfScopeCounts {
    std::uint32_t blocks;
    std::uint32_t inlinedCalls;
    std::uint32_t scopeRecords; // one per range
    std::uint32_t locals;
    std::uint32_t labels;
};
DwarfScopeCounts &DWARF_ScopeCounts();

// The handlers of scopes, labels and modules; installed with the rest of the entry walker.
void DWARF_InstallScopeHandlers();
// The start of each unit.
void DWARF_ResetScopeWalk();

// Entry `index` of the unit's address table (.debug_addr from DW_AT_addr_base): true, without
// reading, when the entry lies outside the section.
bool DWARF_ReadAddrTableEntry(std::uint64_t index, std::uint32_t *out);
