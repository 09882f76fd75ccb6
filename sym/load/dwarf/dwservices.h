// Services of one DIE pass: the map from DIE offsets to type records with forward-reference
// placeholders, type-unit signatures, the module hash that finds duplicate units, the scope stack,
// and function, block and macro symbols with their range checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SymTypeRecord;
struct SymbolRecord;
struct SymModuleRecord;
struct SymFunctionRecord;
struct SymMacroRecord;

// Start of a pass over a section whose DIE offsets are below capacity.
void DWARF_BeginDiePass(std::uint32_t capacity);
void DWARF_InitOffsetMap(std::uint32_t capacity);
// Releases the pass's work tables.
void DWARF_FreeDieTables();

// The place holding the value of a DIE offset; an offset outside the map warns and uses offset 0.
SymTypeRecord **DWARF_OffsetMapSlot(std::uint32_t offset);
// The type at a DIE offset, a placeholder (kind 15) until its DIE is read. 0 and negative offsets
// give "UNKNOWN".
SymTypeRecord *DWARF_TypeAtOffset(std::int64_t offset);
std::uint32_t DWARF_HighestPlaceholder();
// The "UNKNOWN" type of the current domain.
SymTypeRecord *DWARF_UnknownType();

void DWARF_InitSignatureTable();
// The type registered under a signature, or null; remembers where to insert.
SymTypeRecord *DWARF_TypeBySignature(std::uint32_t low, std::uint32_t high);
// Registers the type at the position the last lookup ended.
void DWARF_AddSignature(std::uint32_t low, std::uint32_t high, SymTypeRecord *type);
SymTypeRecord *DWARF_MakePointerType(SymTypeRecord *target);

// Modules of the pass, by name; the position a failed lookup ended is where DWARF_InsertModule puts
// the next module.
SymModuleRecord *DWARF_FindModuleByName(const char *name, std::size_t length);
void DWARF_InsertModule(SymModuleRecord *module);
void DWARF_SetCurrentModule(SymModuleRecord *module);
SymModuleRecord *DWARF_CurrentModule();

// The scope stack.
int DWARF_ScopeDepth();
void DWARF_SetScopeDepth(int depth);
void DWARF_PushScope(SymbolRecord *owner);
int DWARF_PopScope();
SymbolRecord *DWARF_ScopeOwner();
// Adds a child record to the scope being built.
void DWARF_AddPendingChild(SymbolRecord *child);

// Function and block symbols. nameChoice: bit 1 the first name, bit 0 the second.
struct DwarfNames {
    const char *first;
    std::size_t firstLength;
    const char *second;
    std::size_t secondLength;
};
SymFunctionRecord *DWARF_CreateFunction(const SymbolRecord &scopeTemplate, const DwarfNames &names,
                                        int nameChoice, std::uint32_t attributeFlags,
                                        SymTypeRecord *functionType);
SymbolRecord *DWARF_CreateBlock(std::uint32_t start, std::uint32_t end, std::uint32_t access,
                                std::uint32_t space);
// Range check of functions and blocks: a reversed range or one of 16 MiB or more becomes empty with a
// warning. True when the range was kept.
bool DWARF_CheckRange(std::uint32_t start, std::uint32_t *end);

// Splits "NAME(args) body" and creates the macro symbol.
SymMacroRecord *DWARF_CreateMacro(const char *text, std::size_t length);
struct DwarfMacroParts {
    std::size_t nameLength; // through the closing parenthesis of the parameter list
    std::size_t bodyStart;
};
DwarfMacroParts DWARF_SplitMacro(const char *text, std::size_t length);

// The name base<T1, T2, ...> of a template instance from its parameters: a value parameter as its
// value's text, a type parameter as its type's name, one without a type as "?". False (and result
// untouched) when the base starts with "__N", the name would pass 0x7FFF characters, or a type name
// holds "?" while unknown names are not allowed.
struct SymTemplateParam;
bool DWARF_BuildTemplateName(std::string *result, const SymTemplateParam *params, int count, const char *base,
                             std::size_t length, bool allowUnknown);
