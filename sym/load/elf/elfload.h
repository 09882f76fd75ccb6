// The ELF loader: a resumable state machine that the Data.LOAD driver calls step by step. It reads
// the ELF header, the program and section headers, writes segments (or sections) to the target
// through the driver's write path and fills the current load context with sections and symbols.
// The debug-information readers hang behind a seam and run after the symbol table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cmd/par/address.h"

struct FileObject;
struct SymSectionRecord;

// ---- The debug-section table ---------------------------------------------------------------

enum ElfSlotId : int {
    ELF_SLOT_DEBUG,
    ELF_SLOT_LINE,
    ELF_SLOT_DEBUG_ADDR,
    ELF_SLOT_DEBUG_TYPES,
    ELF_SLOT_DEBUG_SFNAMES,
    ELF_SLOT_DEBUG_SRCINFO,
    ELF_SLOT_DEBUG_CU_INDEX,
    ELF_SLOT_DEBUG_TU_INDEX,
    ELF_SLOT_DEBUG_STR_OFFSETS,
    ELF_SLOT_STAB,
    ELF_SLOT_STABSTR,
    ELF_SLOT_MDEBUG,
    ELF_SLOT_VDEBUG,
    ELF_SLOT_VDBSTRTAB,
    ELF_SLOT_VLINE,
    ELF_SLOT_NOTE,
    ELF_SLOT_BUILD_ID,
    ELF_SLOT_DEBUGLINK,
    ELF_SLOT_ALTFILE, // .gnu_debugaltlink and .debug_sup
    ELF_SLOT_GHPEPATCH,
    ELF_SLOT_AERIE,
    ELF_SLOT_SYMTAB,
    ELF_SLOT_STRTAB,
    ELF_SLOT_SHSTRTAB,
    ELF_SLOT_DYNSYM,
    ELF_SLOT_DYNSTR,
    ELF_SLOT_SYMTAB_SHNDX,
    ELF_SLOT_OVERLAY,
    ELF_SLOT_DEBUG_ABBREV,
    ELF_SLOT_DEBUG_STR,
    ELF_SLOT_DEBUG_LINE_STR,
    ELF_SLOT_DEBUG_INFO,
    ELF_SLOT_DEBUG_LINE,
    ELF_SLOT_DEBUG_FRAME,
    ELF_SLOT_EH_FRAME,
    ELF_SLOT_DEBUG_MACINFO,
    ELF_SLOT_DEBUG_MACRO,
    ELF_SLOT_DEBUG_LOC,
    ELF_SLOT_DEBUG_LOCLISTS,
    ELF_SLOT_DEBUG_RANGES,
    ELF_SLOT_DEBUG_RNGLISTS,
    ELF_SLOT_CURRENT, // the copy of .debug or .debug_info the entry walker reads from
    ELF_SLOT_COUNT
};

struct ElfSectionSlot {
    std::int32_t index;
    std::uint64_t fileOffset;
    std::uint32_t address;
    std::uint32_t size;
    std::uint32_t alignment; // 1 is stored as 0
    std::uint8_t compressed;
    std::uint64_t relocOffset;
    std::uint32_t relocSize;
    const std::uint8_t *data; // contents read whole into the load context's arena
    char name[32];            // empty: slot free
};

ElfSectionSlot *ELF_Slot(ElfSlotId id);
void ELF_FillSectionSlot(ElfSectionSlot *slot, std::int32_t index, std::uint64_t fileOffset,
                         std::uint32_t address, std::uint32_t size, std::uint32_t alignment,
                         std::uint32_t shFlags, const char *name);
void ELF_ResetSectionSlots();
void ELF_ClearSectionSlot(ElfSectionSlot *slot);
bool ELF_AddrInFilteredSection(std::uint32_t address);
SymSectionRecord *ELF_RegisterAllocSection(const char *name, std::uint32_t flags, std::uint64_t fileOffset,
                                           std::uint32_t address, std::uint32_t size);
SymSectionRecord *ELF_RegisterRelocSection(const char *name, std::uint64_t fileOffset, std::uint32_t size);
void ELF_ReadSectionHeaders();

// What the section pass found besides the slots.
struct ElfSectionInfo {
    bool splitUnitMode;
    std::uint32_t symbolCount;
    std::uint32_t dynamicSymbolCount;
    bool symbolsFromDynsym;
    std::uint32_t combinedInfoStart;
    bool relaFormat;
    int overlayMode;
    std::uint32_t excludedCount;
    struct Range {
        std::uint32_t start, end;
    } * excluded; // heap, one entry per section header
    std::uint32_t relocSectionCount;
};
ElfSectionInfo &ELF_SectionInfo();

// Section-relative diagnostics and LEB128 on the input stream.
void DWARF_WarnWrongItem(const ElfSectionSlot *slot, std::uint32_t offset);
void DWARF_WarnWrongLocDesc(const ElfSectionSlot *slot, std::uint32_t offset);
[[noreturn]] void DWARF_RaiseWrongItem(const ElfSectionSlot *slot, std::uint32_t offset);
std::uint64_t DWARF_ReadUleb(int *ok);
std::int64_t DWARF_ReadSleb32(int *ok);
// LEB128 in memory. length: bytes used (1-10), 0 when a tenth byte still continues.
std::uint64_t DWARF_DecodeUleb(const std::uint8_t *bytes, int *length);
std::int64_t DWARF_DecodeSleb(const std::uint8_t *bytes, int *length);

// ---- Program headers -----------------------------------------------------------------------

struct ElfSegmentRecord {
    ParAddress load;     // where the bytes go
    ParAddress physical; // p_paddr
    ParAddress virt;     // p_vaddr
    std::uint32_t memorySize;
    std::uint32_t fileSize;   // 0 when dropped
    std::uint32_t loadLength; // bytes written: file size, or memory size under CODEZERO
    std::uint64_t fileOffset;
};

std::uint64_t ELF_ReadProgramHeaders();
int ELF_CompareSegments(const void *a, const void *b);
void ELF_PlaceSectionsBySymbols();
void ELF_ReportLoad(std::uint32_t addressLow, std::uint32_t addressHigh, std::uint32_t accessLow,
                    std::uint32_t accessHigh, std::uint32_t size, int number, const char *kind);
void ELF_FreeLoadBlocks();

// ---- Options -------------------------------------------------------------------------------

struct ElfLoadOptions {
    bool fpu, anySym, zeroSym, noMerge, noLinkageName, noExternals, noCallInfo, pack;
    bool sectionLoad, codeZero, logLoad, physLoad, mri, gnu, stabs, noDebug, noLines, noConst;
    bool noMethods, noDebugFrame, noEhFrame, cpp, ia64, cfront, chill, pascal, ghsNames, wrs;
    bool metrowerks, metaware, altBitfields, prototypes, altReloc2, noArgCoerce, noDouble;
    bool enumConsts, absLines, absLifetimes, forceLines, funcLines, ignoreFuncLines;
    bool ignoreSubFunctions, relPath, relPath2, modulePath, chainedAbbrev, chainedLines;
    bool ignoreModuleRange, fdeBaseAbs, stripAdaNames, prefix, relocInfo;
    bool bugfix[10]; // bugfix[1] is "BUGFIX", [2] to [9] "BUGFIX2" to "BUGFIX9"
    std::int32_t relocCount;
    std::int32_t relocType;
    char loadSectionName[128];
    char removeSectionName[128];
    bool removeAfter;
    char stripPrefix[128];
    std::uint32_t stripPrefixLength;
    std::uint32_t coreMask;
    int debugInfoFile;
    char debugInfoFileName[512];
    int splitMode;
    char splitFileName[512];
    bool locateAtPending;
    std::uint32_t locateAt;
    std::uint32_t miscValue;
    std::int32_t ghsVersion;
    int chainedStab;
    int dwarfSelect;
    std::uint32_t headerOmission; // bit 0 NoFILEHDR, bit 1 NoPHDRS
    // RELOC entries
    const char *relocNames[64];
    const char *relocTargets[64];
    std::int32_t relocValues[64];
    char relocNamePool[16384];
    std::uint32_t relocNamePoolUsed;
};

ElfLoadOptions &ELF_Options();
void ELF_ResetOptionFlags();
struct CBF_entry;
CBF_entry *ELF_OptionTable();
// RELOCTYPE is refused unless an OS awareness places the sections of the file.
void ELF_LockRelocType(bool locked);
// The Data.LOAD options every format accepts, scanned among the ELF options.
void ELF_IncludeCommonOptions(CBF_entry *table);

// ---- The driver's side of a load -----------------------------------------------------------

// What the ELF loader needs of the Data.LOAD driver: its common state and its write path. The
// driver fills this in before the first step.
struct ElfLoadEnvironment {
    FileObject *file = nullptr;
    const char *contextName = "";
    std::uint32_t accessWord = 0; // access class of the Data.LOAD command
    std::uint32_t programAccess = PAR_ACC_PROGRAM;
    std::uint32_t dataAccess = PAR_ACC_DATA;
    std::int64_t loadOffset = 0;
    bool loadCode = true;    // not "NOCODE"
    bool loadSymbols = true; // not "NOSYMBOL"
    bool diag = false;
    bool bigEndianTarget = false;
    std::uint32_t blockSize = 0x1000;
    // Called when a load starts, after the options: the driver refreshes the fields above.
    void (*begin)() = nullptr;
    // The driver's load offset, when it keeps it (else loadOffset above is used).
    std::int64_t (*getLoadOffset)() = nullptr;
    void (*setLoadOffset)(std::int64_t offset) = nullptr;
    // Adds the load offset and cuts a block to the load range: 1 when something is left; the
    // bytes cut from the front are added to *skip. Null: the offset is added, nothing is cut.
    int (*clip)(ParAddress *address, std::uint64_t *length, std::uint64_t *skip) = nullptr;
    // The write path: 1 = written. Null writes nothing.
    int (*write)(const ParAddress &address, const std::uint8_t *data, std::uint32_t length) = nullptr;
    int (*flush)() = nullptr;
    // Queues the start address (PC) to be set when the load ends.
    void (*queueStart)(std::uint32_t address) = nullptr;
    // Whether a loaded OS awareness supports a feature (255: placement of relocatable files).
    bool (*awarenessSupports)(int feature) = nullptr;
    // Prints one diagnostic line of the load.
    void (*print)(const char *text) = nullptr;
    // The length of one step's time slice in milliseconds (null: 200), and the driver's short
    // slice for the rest of a load once the target data is sent (null: nothing).
    std::uint32_t (*timeSlice)() = nullptr;
    void (*setFastSlice)() = nullptr;
    bool columns = false;      // the common option "COLumns"
    bool includeLines = false; // the common option "Include": lines of every file of a unit
};
ElfLoadEnvironment &ELF_Environment();

struct ElfLoadState {
    std::uint32_t step;
    FileObject *file;
    bool is64;
    bool swap;
    std::uint32_t version;
    std::uint16_t machine;
    std::uint16_t type;
    std::uint32_t entry;
    std::uint64_t phoff, shoff;
    std::uint16_t phentsize;
    std::uint32_t phnum;
    std::uint16_t shentsize;
    std::uint32_t shnum, shstrndx;
    const char *shstrtab;
    std::uint32_t shstrtabSize;
    std::uint64_t shstrtabOffset;
    ElfSegmentRecord *segments;     // phnum records
    ElfSegmentRecord **segmentList; // the loaded ones sorted by virtual address
    std::uint32_t segmentListCount;
    std::uint32_t tlsSize;
    SymSectionRecord **sections; // shnum + 2 entries
    bool relocationMode;
    int secondaryMode;
    std::uint32_t offset, limit;
    std::int32_t index;
    ElfSegmentRecord current;
    std::uint32_t currentRemaining, currentZeros;
    std::uint64_t dataTotal, dataDone;
    std::uint64_t symbolBase, symbolTotal;
    std::uint32_t symbolsRead;
    const char *strtab;
    std::uint32_t strtabSize;
    const std::uint8_t *shndx;
    std::uint32_t shndxCount;
    void *currentModule;
    bool locateAtPending;
    std::uint32_t locateAtAddress;
};
ElfLoadState &ELF_State();

void ELF_LoadResetOptions();
// Scans the load address and the options of Data.LOAD.ELF.
void ELF_LoadOptions();
// The format's descriptor ("ELF", file type 0x19) and its registration with the load front end.
struct LoadFormatDescriptor;
const LoadFormatDescriptor &ELF_LoadDescriptor();
void ELF_RegisterFormat();
int ELF_LoadStep();
void ELF_LoadFinish();
int ELF_DownloadSegmentStep();
// The time slice of the step that runs: every call of ELF_LoadStep starts one. A long step asks
// now and then whether it is over and, when it is, returns 1 with its position kept so that the
// driver can show progress and look for a break.
void ELF_StartSlice();
bool ELF_SliceOver();
int ELF_ReadSymbolTableStep();

// Runs a whole load of the file with the environment given: the steps until done and the finish,
// all under the loader's recovery point. 0 when it ran through, -1 when it was aborted.
int ELF_RunLoad(const char *path);
// The message identifier that ended the last ELF_RunLoad ("" when it ran through).
const std::string &ELF_LastLoadError();

// Whether the load enters symbols into a load context (else the loader keeps its tables to itself).
bool ELF_Symbols();
// Memory for the load: the load context's arena, or the loader's own until ELF_LoadFinish.
void *ELF_Alloc(std::size_t size);
void ELF_FreePool();

// Raising helpers of the loader (message identifiers).
void ELF_SeekTo(std::uint64_t offset);
void ELF_ReadExact(void *buffer, std::size_t n);
std::uint16_t ELF_Get16(const std::uint8_t *p);
std::uint32_t ELF_Get32(const std::uint8_t *p);
std::uint64_t ELF_Get64(const std::uint8_t *p);
