// Load contexts and record storage. Every creation operation works on the current load context,
// allocates from its arena (bump allocation, sizes rounded up to 8, nothing freed singly) and
// unwinds through the loader's recovery point when memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sym/db/records.h"

// The context array and the current context.
SymLoadContext *SYM_NewLoadContext(bool small);
SymLoadContext *SYM_CurrentContext();
void SYM_SetCurrentContext(SymLoadContext *context);
// Contexts in creation order, null-terminated; the sorted copy stands behind the terminator.
SymLoadContext **SYM_Contexts(int *count, int *capacity);
void SYM_FinishLoadContext(SymLoadContext *context);
void SYM_AbortLoad();
void SYM_KeepTypesOnly(SymLoadContext *context);
// Destroys the context: its arena and every record in it, and its slot in the context array.
void SYM_DestroyLoadContext(SymLoadContext *context);
// Empties every record list and resets the per-load settings.
void SYM_ClearLoadContextLists(SymLoadContext *context);
// Sets one of the context's text fields (cut to 1043 characters).
enum SymContextText { SYM_TEXT_DESCRIPTION, SYM_TEXT_FILE_PATH, SYM_TEXT_FILE_NAME, SYM_TEXT_BASE_NAME };
void SYM_SetContextText(SymLoadContext *context, SymContextText which, const char *text);
void SYM_SetProgramName(SymLoadContext *context, const char *name, std::size_t length);

// Arenas.
void *SYM_Alloc(std::size_t size);
void *SYM_AllocTemp(std::size_t size);
// Memory in the arena of the program that owns the symbol; null when no program owns it.
void *SYM_AllocForSymbolProgram(const SymbolRecord *symbol, std::size_t size);
std::size_t SYM_AddBytes(const char **out, const void *data, std::size_t length);
std::size_t SYM_AddBytesTemp(const char **out, const void *data, std::size_t length);
void *SYM_CopyBytes(const void *data, std::size_t length);
// The temporary arena exists between SYM_BeginTypeInterning and SYM_EndTypeInterning.
void SYM_CreateTempArena();
void SYM_ResetTempArena();
void SYM_DestroyTempArena();
bool SYM_HaveTempArena();

// Whether the record lies in the temporary arena; the context whose arena holds it, or null.
bool SYM_InTempArena(const void *record);
SymLoadContext *SYM_ContextOfRecord(const void *record);
// Whether the symbols changed since the flag was last cleared.
bool SYM_SymbolsChanged(bool clear);

// Type domains.
int SYM_RegisterTypeDomain(const SymTypeDomain *domain);
SymTypeDomain *SYM_CurrentTypeDomain();
int SYM_CurrentTypeDomainIndex();
int SYM_TypeDomainCount();
// Makes the domain of that index current: its language kind and base-type slots.
void SYM_SelectTypeDomain(int index);
void SYM_ClearContextTypeDomains(SymLoadContext *context);
// Only the DEFAULT domain is left, with its base types (the database reset).
void SYM_ResetTypeDomains();

// Modules, source files, lines.
SymModuleRecord *SYM_NewModule(const SymModuleRecord *templ, const char *name, std::size_t length);
SymModuleRecord *SYM_NewModuleEx(const SymModuleRecord *templ, const char *name, std::size_t length,
                                 std::size_t extension);
SymModuleRecord *SYM_NewGlobalModule();
SymSourceFile *SYM_NewSourceFile(const char *path, std::size_t length);
void SYM_ReconvertSourcePath(SymSourceFile *file, const char *path);
SymSourceFile *SYM_FindOrAddSourceFile(const char *path, std::size_t length);
SymLineRecord *SYM_AddLineRecord(const SymLineRecord *templ);

// Symbols and locals.
SymbolRecord *SYM_NewSymbol(const SymbolRecord *templ);
SymbolRecord *SYM_NewSymbolNamed(const SymbolRecord *templ, const char *name, std::size_t length);
SymFunctionRecord *SYM_NewFunction(const SymbolRecord *templ);
SymFunctionRecord *SYM_NewFunctionNamed(const SymbolRecord *templ, const char *name, std::size_t length);
SymFunctionRecord *SYM_NewFunctionUnlinked(const SymbolRecord *templ);
SymbolRecord *SYM_NewDeclaration(const SymbolRecord *templ);
SymbolRecord *SYM_NewDeclarationNamed(const SymbolRecord *templ, const char *name, std::size_t length);
SymbolRecord *SYM_NewLocalNamed(const SymbolRecord *templ, const char *name, std::size_t length);
SymbolRecord *SYM_NewLocalNamedAfter(const SymbolRecord *templ, const char *name, std::size_t length,
                                     SymbolRecord *after);
SymbolRecord *SYM_NewLocalWithName(const SymbolRecord *templ, const char *name, std::size_t length,
                                   SymbolRecord *after);
SymbolRecord *SYM_NewLocalAnonymous(const SymbolRecord *templ);
SymbolRecord *SYM_NewLocalAnonymousAfter(const SymbolRecord *templ, SymbolRecord *after);
SymbolRecord *SYM_NewLocalBlock(const SymbolRecord *templ, SymbolRecord *after);
// The template is a SymValueRecord whose value holds valueLength bytes.
SymValueRecord *SYM_NewLocalValueNamed(const SymValueRecord *templ, const char *name, std::size_t length,
                                       std::uint32_t valueLength, SymbolRecord *after);
SymValueRecord *SYM_NewLocalValue(const SymValueRecord *templ, const char *name, std::size_t length,
                                  std::uint32_t valueLength, SymbolRecord *after);
struct SymEnumEntry {
    std::uint32_t low;
    std::uint32_t high;
    const char *name;
    std::uint32_t nameLength;
};
SymTypeRecord *SYM_AddEnumConstants(const SymEnumEntry *entries, int count, bool isUnsigned,
                                    SymbolRecord *scope);
// Appends a record to one of the current context's lists through the link field at linkOffset.
void SYM_AppendToList(SymListIndex list, void *record, std::size_t linkOffset);

// Program-wide defaults the storage copies into new records.
void SYM_SetDefaultAddressWords(std::uint32_t access, std::uint32_t space);
void SYM_SetFunctionDefaults(std::uint32_t first, std::uint32_t second);
std::uint32_t SYM_LineSerial();
void SYM_ResetLineSerial();

// Services of neighbouring layers the storage calls, installed by them.
struct SymStoreSeam {
    // Whether the target stores values big-endian (the target-access layer).
    bool (*targetBigEndian)() = nullptr;
    // Converts a source path into the working path; the converted length.
    std::size_t (*convertSourcePath)(char *out, std::size_t limit, const char *path) = nullptr;
    // Tells the other layers that the symbols changed and their lookups must start again.
    void (*symbolsChanged)() = nullptr;
    // Frees an expression context of the evaluator that belongs to a program.
    void (*freeExpressionContext)(void *context) = nullptr;
};
SymStoreSeam &SYM_StoreSeam();

// The records of a context, one line each, for tests and diagnostics.
std::string SYM_DescribeContext(const SymLoadContext *context);
