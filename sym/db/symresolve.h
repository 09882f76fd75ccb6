// Symbol path resolution: a path into a symbol record, or the line or source file it names, and
// the program, section and auxiliary lookups the resolution and its callers use.
//
// Command thread only: the resolver keeps its buffers and its last line and source file in globals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/extrarec.h"
#include "sym/db/gentables.h"
#include "sym/db/records.h"

// What an ambiguous path yields: exact "##sym_notidy"; best the preferred candidate; choose the
// preferred candidate with the choice flagged.
enum SymMatchMode { SYM_MATCH_EXACT = 0, SYM_MATCH_BEST = 1, SYM_MATCH_CHOOSE = 2 };
void SYM_SetMatchMode(SymMatchMode mode);
SymMatchMode SYM_MatchMode();

// The symbol the path names, or null with the last path error set (sympath.h). A path naming a
// line gives "##sym_isline" with the line in SYM_LastPathLine(); a source file "##sym_issource"
// with the file in SYM_LastPathSourceFile(). scopeAddress (may be null) is where plain names are
// resolved. outChoose (may be null) gets 1 when in "choose" mode the result was one of several.
SymbolRecord *SYM_ResolveSymbolPath(const char *path, const ParAddress *scopeAddress, int nameFlags,
                                    int acceptAmbiguous, int resolveFlags1, int resolveFlags2, void *reserved,
                                    int *outChoose);
// The same in the scope of the selected frame's PC (or the current PC).
SymbolRecord *SYM_ResolvePathAtPC(const char *path);
SymLineRecord *SYM_LastPathLine();
SymSourceFile *SYM_LastPathSourceFile();

// Programs.
int SYM_ProgramCount();
SymLoadContext *SYM_ProgramAt(int index);
// machine 0 or 255 (any), else null.
SymLoadContext *SYM_FindProgramByName(const char *name, int machine);
SymLoadContext *SYM_FindProgramAt(const ParAddress *address);
SymLoadContext *SYM_FindProgramRangeAt(const ParAddress *address, ParAddress *outBase, std::uint32_t *outLow,
                                       std::uint32_t *outHigh);
// The program a record belongs to: the root of its scope chain, else the program whose memory
// holds it.
SymLoadContext *SYM_ProgramOfRecord(const SymbolRecord *record);

// Sections and further address lookups.
SymLoadContext *SYM_FindSectionOwnerAt(const ParAddress *address);
SymSectionRecord *SYM_FindSectionAt(const ParAddress *address, std::uint32_t flagMask);
SymLoaderRecord *SYM_FindPatchAt(const ParAddress *address);
SymLoaderRecord *SYM_FindRelocInfoIn(std::uint32_t start, std::uint32_t length);
SymbolRecord *SYM_FindFirstSymbolAt(const ParAddress *address);
SymbolRecord *SYM_FindDataSymbolAt(const char *name, const ParAddress *address);

// The symbol a value denotes in the scope of an address. register: -2 a register variable whose
// register number is the value; the frame register: a frame-relative local at that offset; the
// static-base register: the value is relative to it; else an address. exact: only a symbol that
// starts at the address, else the one at or before it. Values 0, 1 and 0xFFFFFFFF denote none.
SymbolRecord *SYM_FindSymbolForValue(const ParAddress *scopeAddress, std::uint32_t value, int reg,
                                     bool exact);
// The register indices of the frame and the static base (after a reset 27 and -1: none).
void SYM_SetFrameRegisters(int frame, int staticBase);
int SYM_FrameRegister();
int SYM_StaticBaseRegister();
// The data object "this" in the scope of the selected frame's PC (or the current PC), remembered
// per PC.
SymbolRecord *SYM_FindThisSymbol();
// The stack-table entry whose range holds the address (up to the next entry's start).
SymStackRecord *SYM_FindStackEntryAt(const ParAddress *address);

// Source files whose path ends with the given one, in turn from the cursor (reset it first);
// outMatchLength gets the number of characters that matched.
void SYM_ResetSourceFileCursor();
SymSourceFile *SYM_FindSourceFileByPath(const char *path, std::size_t *outMatchLength);

// The results of a plain name resolved at an address: 0 unique, 1 chosen among several, -1 no
// symbol of that name, -2 none valid at the address, -3 ambiguous without a choice.
enum : int {
    SYM_NAME_UNIQUE = 0,
    SYM_NAME_CHOSEN = 1,
    SYM_NAME_NONE = -1,
    SYM_NAME_NOT_HERE = -2,
    SYM_NAME_AMBIGUOUS = -3
};

// What the resolution uses of neighbouring lookups, replaceable by their full versions.
struct SymResolveSeam {
    // The symbol a plain name denotes at the address (locals shadowing globals) with one of the
    // results above.
    int (*resolveNameAtAddress)(const char *name, const ParAddress *scope, int nameFlags, int flags1,
                                int flags2, SymbolRecord **out) = nullptr;
    // The line record of a line (and column, 0: any) of a source file, searched in the scope of a
    // module (may be null); the occurrence counts from 1.
    SymLineRecord *(*findLineRecordByLine)(SymSourceFile *file, int line, int column, int occurrence,
                                           SymModuleRecord *module) = nullptr;
    // The line record at or before an address.
    SymLineRecord *(*findLineNear)(const ParAddress *address) = nullptr;
    // The module whose range holds the address.
    SymModuleRecord *(*findModuleAt)(const ParAddress *address) = nullptr;
};
SymResolveSeam &SYM_ResolveSeam();
// The least versions used when nothing else is installed.
int SYM_ResolveNameAtAddressDefault(const char *name, const ParAddress *scope, int nameFlags, int flags1,
                                    int flags2, SymbolRecord **out);
SymLineRecord *SYM_FindLineRecordByLineDefault(SymSourceFile *file, int line, int column, int occurrence,
                                               SymModuleRecord *module);
SymLineRecord *SYM_FindLineNearDefault(const ParAddress *address);
SymModuleRecord *SYM_FindModuleAtDefault(const ParAddress *address);
