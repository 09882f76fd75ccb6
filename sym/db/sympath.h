// Symbol paths: the splitting of a path into its components, section paths (a program and a
// section name, optionally with section flags) and the expression parser's symbol and section
// operands.
//
//   name                      a name in the scope of an address
//   \module\name              a module (or \"file.c"\name: the module of a source file)
//   \\program\module\name     the program level; \\program\\name a global name of a program
//   \\\machine\\program\...   a machine prefix (one or two digits, or a machine name)
//   ...\name\name             locals and blocks of a function
//   ...\12                    a line reference
//   `...`                     names may then hold any character but the backquote
//
// Command thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/extrarec.h"

inline constexpr int SYM_PATH_COMPONENTS = 10;
inline constexpr int SYM_PATH_COMPONENT_SIZE = 4096;
enum SymPathComponentIndex {
    SYM_PATH_MACHINE,
    SYM_PATH_PROGRAM,
    SYM_PATH_MODULE, // a quoted source-file name keeps its double quotes
    SYM_PATH_NAME,
    SYM_PATH_FURTHER, // 4-9: locals and blocks
};
// An absent component is an empty text.
struct SymPathComponents {
    char text[SYM_PATH_COMPONENTS][SYM_PATH_COMPONENT_SIZE];
};

// The last path error, shared by the parse and the resolution: a message identifier ("##sym_...")
// and the offset of the component at fault within the path text. Empty identifier: none.
struct SymPathError {
    const char *id;
    int offset;
};
const SymPathError &SYM_LastPathError();
void SYM_SetLastPathError(const char *id, int offset);
void SYM_ClearLastPathError();

// The number of components the path reached (1 machine ... 4 name, 5-10 further components), or
// -1 with the last path error set.
int SYM_ParseSymbolPath(const char *text, SymPathComponents *out);

// Copies one component (up to a backslash or the terminator) into out: at most 4095 characters (a
// longer one becomes empty), cut to the significant name length when that is nonzero; a "*" or "?"
// sets the wildcard flag. The number of characters consumed from text.
std::size_t SYM_CopyPatternElement(char *out, const char *text, char terminator);
void SYM_SetSignificantNameLength(int length);
int SYM_SignificantNameLength();
bool SYM_PathWildcard();
void SYM_ClearPathWildcard();
void SYM_MarkPathWildcard();

// Section flag letters: R 0x01, W 0x02, X 0x04, 0 0x10, L 0x20.
inline constexpr int SYM_SECTION_RANGE_ELEMENTS = 64;
struct SymRangeList {
    ParAddressElement elements[SYM_SECTION_RANGE_ELEMENTS + 2];
    int count;
};
// The first section the path names, or null with the last path error set. With outRanges the
// ranges of all matching sections are appended (neighbours merged; at most 33 ranges), without it
// a path matching separate ranges is "##sym_notidy". useLoadAddress takes the sections' load
// addresses where they have one.
SymSectionRecord *SYM_ResolveSectionPath(const char *path, SymRangeList *outRanges, int useLoadAddress);
SymSectionRecord *SYM_ResolveSectionPathSimple(const char *path);
// The same answering a record head: the first matching section's, or the program's for a path
// that ends after the program; the section (null for a program) in outSection.
SymbolRecord *SYM_ResolveSectionPathHead(const char *path, SymRangeList *outRanges, int useLoadAddress,
                                         SymSectionRecord **outSection);
// A section's program (load context).
SymLoadContext *SYM_SectionProgram(const SymSectionRecord *section);

// The expression parser's operands: the address of the symbol (or line, or source file) the
// operand text names, element type 32. 1, or -1 with the last path error set; 2 when the user
// stopped the command in the symbol browser that a wildcard opened.
int SYM_EvalSymbolOperand(const char *text, ParAddressElement *out);
int SYM_EvalSectionOperand(const char *text, ParAddressElement *out);

// What the operands use of neighbouring layers.
struct SymOperandSeam {
    // The PC of the selected stack frame; false when no frame is selected.
    bool (*selectedFramePc)(ParAddress *out) = nullptr;
    // Translates an address as the emulation's address translation does (identity when null).
    ParAddress (*translate)(const ParAddress &address) = nullptr;
    // Whether the parser runs in its no-browse mode (wildcards then do not open the browser).
    bool (*noBrowse)() = nullptr;
    // The program the user-symbol operations currently hold open, or null.
    SymLoadContext *(*openUserProgram)() = nullptr;
};
SymOperandSeam &SYM_OperandSeam();
// The scope address of the operands: the selected frame's PC, else the current PC; false when
// there is neither.
bool SYM_OperandScope(ParAddress *out);
