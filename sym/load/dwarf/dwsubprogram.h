// Subprogram DIEs: the function symbol with its code range (and extra pieces for code in several
// places), abstract inline instances, external declarations without code, and the frame base of the
// function's locals (a register, or a location list turned into frame-base records).
#pragma once

#include <cstdint>
#include <functional>

struct DwarfAbbrev;
struct SymTypeRecord;
struct SymbolRecord;

// What the last subprogram left for the class reader's method list.
struct DwarfMethodNames {
    const char *display = nullptr;
    std::uint16_t displayLength = 0;
    const char *linkage = nullptr;
    std::uint16_t linkageLength = 0;
    SymTypeRecord *functionType = nullptr;
    std::int32_t vtableIndex = -1;
};
DwarfMethodNames &DWARF_MethodNames();

// Load options that shape what subprograms produce.
struct DwarfSubprogramOptions {
    bool zeroSym = false;            // keep functions at address 0 in units with code elsewhere
    bool ignoreSubFunctions = false; // no extra pieces for the further ranges of a function
    bool ulebLocLengths = false;     // .debug_loc expression lengths as ULEB128
    std::uint32_t access = 0;        // the code access and space words of the load
    std::uint32_t space = 0;
};
DwarfSubprogramOptions &DWARF_SubprogramOptions();

// inScope: the DIE lies inside a named scope (class or namespace). 0 on success, 1 when the scope
// depth is exhausted or the frame-base list lies outside .debug_loc.
int DWARF_ReadSubprogram(const DwarfAbbrev *abbrev, std::uint32_t dieOffset, const char *scopePrefix,
                         int inScope);
// Frame-base records from the location list at this offset of .debug_loc (problems are warnings).
void DWARF_ReadFrameBaseList(std::uint32_t offset);

// Registers the handler for subprogram DIEs with the walker; fresh state (start of a load).
void DWARF_InstallSubprogramHandler();

struct DwarfDieAttrs;
// Walks the range list that the entry's DW_AT_ranges names (.debug_ranges or .debug_rnglists by the
// unit's version), handing each range [start, end) to `emit`. 0: the list lies outside its section
// (warned); 1: read; 2: read, but the list was damaged inside.
int DWARF_ReadEntryRanges(const DwarfDieAttrs &a, std::uint32_t dieOffset, std::uint32_t access,
                          std::uint32_t space, const std::function<void(std::uint32_t, std::uint32_t)> &emit);
void DWARF_ResetSubprograms();
// The frame-base register word of a DWARF register number.
std::uint32_t DWARF_FrameBaseRegisterWord(std::uint32_t reg);
