// Symbol names as text: the path of enclosing scopes behind backslashes, the display name (demangled,
// or without the tool chain's prefix or suffix character), and the quoted forms that can be typed
// back into a command. Output buffers belong to the caller; every formatter returns the number of
// bytes it wrote and never writes past the size it was given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/records.h"

struct SymTypeRecord;

// The display setting the formatters read besides those of other modules: the demangling switch,
// argument detail and style are demangle.h's, the name prefix and suffix characters the
// name-matching characters of sortorder.h.
struct SymFormatSettings {
    bool programLevel = false; // full paths start with the program
};
SymFormatSettings &SYM_FormatSettings();

// What the formatters use of neighbouring modules; a null entry answers "none".
struct SymFormatSeam {
    // The demangled text of a name (NUL-terminated, owned by the demangler) or null; null: the
    // database's demangler.
    const char *(*demangle)(const char *name, std::size_t length, int argumentDetail) = nullptr;
    // The symbol the path names at the scope address (null: none or an error); notidy set when the
    // resolver found the path ambiguous. Null: the database's own resolver.
    SymbolRecord *(*resolvePath)(const char *path, const ParAddress *scope, bool *notidy) = nullptr;
    // The PC of the selected frame (the current PC when no frame is selected); false without one.
    // Null: the expression operands' scope address.
    bool (*selectedPc)(ParAddress *out) = nullptr;
    // The type of an expression value.
    SymTypeRecord *(*valueType)(const void *value) = nullptr;
};
SymFormatSeam &SYM_FormatSeam();
// The PC plain names are resolved at: the selected frame's, else the current one.
bool SYM_FormatterScopePc(ParAddress *out);
// The function of that name whose outermost scope is the program (any program when null); null
// when there is none or the choice is ambiguous.
SymbolRecord *SYM_FindTopLevelFunction(const char *name, const SymLoadContext *program);
// The sticker of the line cell whose column range holds the column and whose first ordering word
// is the key (the last such one); 1 with its range, else 0.
struct SymSticker;
int SYM_FindLineColumnRange(SymLineRecord *const *cell, std::uint32_t key, std::uint32_t column,
                            std::uint32_t *outStart, std::uint32_t *outEnd, SymSticker **outSticker);
// The demangled name when demangling is on and the name is mangled, else null.
const char *SYM_FormatDemangle(const char *name, std::size_t length);
// The symbol a formatted path leads back to (through the seam's resolver when one is installed).
SymbolRecord *SYM_ResolveFormattedPath(const char *path, const ParAddress *scope, bool *notidy);

// Flags of SYM_FormatSymbolPath.
enum : int {
    SYM_PATH_QUOTED_FILES = 1,
    SYM_PATH_DISPLAY_NAMES = 2,
    SYM_PATH_SHORTEST = 4,
    SYM_PATH_QUOTE = 8,
    SYM_PATH_NAME_ONLY = 0x10,
    SYM_PATH_CUT_MARK = 0x20,
};
inline constexpr char SYM_CUT_MARKER = 0x1D;

int SYM_FormatSymbolPath(char *out, int size, const SymbolRecord *symbol, const ParAddress *scope,
                         int *outLastElement, int flags);
int SYM_FormatSymbolName(char *out, int size, const SymbolRecord *symbol);
int SYM_FormatShortSymbolPath(char *out, int size, const SymbolRecord *symbol);
// NUL-terminated; quoted when needed.
int SYM_FormatUniqueSymbolPath(char *out, int size, const SymbolRecord *symbol);
int SYM_FormatUniquePathAt(char *out, int size, const SymbolRecord *symbol, const ParAddress *address);
// NUL-terminated; at most size-1 bytes.
int SYM_CopyDisplayName(char *buf, int size, const char *name, int length);
int SYM_CopyQuotedDisplayName(char *buf, int size, const char *name, int length);
int SYM_FormatDisplayNameEx(char *buf, int size, const SymbolRecord *symbol);
int SYM_FormatModuleReference(char *buf, int size, const SymModuleRecord *module);
int SYM_FormatSymbolTypeCast(char *buf, int size, const SymbolRecord *symbol);
int SYM_FormatValueTypeCast(char *buf, int size, const void *value);
// Quotes the text of the given length in place when it could not be typed back as a path.
int SYM_QuoteSymbolText(char *buf, int size, int length);
int SYM_CopyQuotedName(char *buf, int size, const char *text);
int SYM_QuotePathForExpression(char *buf, int size, const char *text);
int SYM_CopyBounded(char *dst, int dstSize, const char *src, int srcLength);

// Sub-function: a function piece with an owner function.
bool SYM_IsSubFunction(const SymbolRecord *symbol);
