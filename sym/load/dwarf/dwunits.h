// The units of .debug_info and .debug_types and their abbreviation tables. A unit's DIE tree is
// handed to the DIE walker, which dispatches on the tag through a table of handlers.
#pragma once

#include <cstdint>

struct ElfSectionSlot;

// One attribute entry of an abbreviation. attr: the attribute code, -1 for a code at or above
// 0x8000, -2 read and ignored. form: the form, or a negative pre-decoded action.
struct DwarfAttrSpec {
    int attr;
    int form;
    std::uint32_t value; // implicit constant (low word), string retention class, pc pair index, ...
    std::int32_t valueHigh;
};

// Pre-decoded actions (negative forms).
enum : int {
    DWARF_ACT_UNDEFINED_FORM = -1,
    DWARF_ACT_NAME_STRP = -2,
    DWARF_ACT_NAME_STRING = -3,
    DWARF_ACT_LINKAGE_STRP = -4,
    DWARF_ACT_LINKAGE_STRING = -5,
    DWARF_ACT_DECL_FILE_CONST = -6,
    DWARF_ACT_DECL_FILE_DATA1 = -7,
    DWARF_ACT_DECL_LINE_DATA1 = -8,
    DWARF_ACT_DECL_LINE_DATA2 = -9,
    DWARF_ACT_DECL_COLUMN_CONST = -10,
    DWARF_ACT_DECL_COLUMN_DATA1 = -11,
    DWARF_ACT_SIBLING_REF4 = -12,
    DWARF_ACT_SIBLING_REF_UDATA = -13,
    DWARF_ACT_TYPE_REF4 = -14,
    DWARF_ACT_TYPE_REF_UDATA = -15,
    DWARF_ACT_DECLARATION_PRESENT = -16,
    DWARF_ACT_DECLARATION_FLAG = -17,
    DWARF_ACT_EXTERNAL_PRESENT = -18,
    DWARF_ACT_EXTERNAL_FLAG = -19,
    DWARF_ACT_ARTIFICIAL_PRESENT = -20,
    DWARF_ACT_ARTIFICIAL_FLAG = -21,
};

// The attribute code that stands for every form of linkage name.
inline constexpr int DWARF_AT_LINKAGE = 0x6e;
inline constexpr int DWARF_AT_IGNORED = -2;

struct DwarfAbbrev {
    std::uint32_t code;
    std::uint32_t tag;
    std::uint32_t attrMask;
    std::uint32_t attrMask2; // 0x80000000: the DIE has children
    std::uint32_t unitAttrFlags;
    std::uint8_t pcPairCount;
    const DwarfAttrSpec *specs; // terminated by an all-zero entry
};
inline constexpr std::uint32_t DWARF_MASK2_CHILDREN = 0x80000000u;

struct DwarfAbbrevTable {
    std::uint32_t offset;
    std::uint32_t count; // slots of byCode
    DwarfAbbrevTable *next;
    DwarfAbbrev **byCode;
    std::uint32_t end; // the section offset after the table
};

struct DwarfUnitState {
    std::uint16_t version;
    std::uint8_t unitType;
    bool is64;
    std::uint8_t addressSize;
    int refAddrSize;
    std::uint32_t abbrevOffset;
    std::uint32_t unitStart;
    std::uint32_t nextUnit;
    std::uint64_t dieStart; // section offset of the first DIE
    std::uint64_t typeSignature;
    std::uint32_t typeOffset;
    std::uint64_t dwoId;
    std::uint32_t lineContribution, strOffsetsBase, rangeListBase, locListBase, macroContribution;
    int scopeDepth;
    std::uint32_t noAddress;
    bool typesSection;
    const ElfSectionSlot *slot; // the section being read
};
DwarfUnitState &DWARF_Unit();

// The DIE stream: the section being read, held whole in memory, and the position in it.
struct DwarfStream {
    const std::uint8_t *data;
    std::uint32_t size;
    std::uint32_t pos;
    std::uint32_t end; // end of the current unit
    bool swap;         // big-endian file
};
DwarfStream &DWARF_Stream();

// Bounded reads of the stream; running past the unit abandons it.
std::uint8_t DWARF_Get8();
std::uint16_t DWARF_Get16();
std::uint32_t DWARF_Get24();
std::uint32_t DWARF_Get32();
std::uint64_t DWARF_Get64();
std::uint64_t DWARF_GetOffset(); // 4 or 8 bytes by the unit's format
std::uint64_t DWARF_GetUleb();
std::int64_t DWARF_GetSleb();
const std::uint8_t *DWARF_GetBytes(std::uint32_t n);
// Ends the current unit as unreadable at the section offset: the unit loop warns and goes on with
// the next unit (or stops the load when none follows).
[[noreturn]] void DWARF_AbandonUnit(std::uint32_t offset);

// The loader step: 1 when the time slice ran out and it must be called again, 0 when the section is
// done.
int DWARF_ReadUnits(bool isTypesSection);
// Makes the table at this .debug_abbrev offset current: false on success, true with the offending
// byte's offset in *errorOffset.
bool DWARF_ReadAbbrevTable(std::uint32_t offset, std::uint32_t *errorOffset);
const DwarfAbbrevTable *DWARF_CurrentAbbrevTable();
// Releases the abbreviation cache (end of a load).
void DWARF_FreeAbbrevTables();
// The time slice of one step in milliseconds (0: one unit per call).
void DWARF_SetTimeSlice(std::uint32_t milliseconds);

// The DIE walker's dispatch: a handler per tag. A handler is called with the DIE's abbreviation after
// its code was read; it reads the attributes itself (DWARF_ReadDieAttributes) and returns true when
// it has consumed the DIE's children too. Without a handler the DIE is read and its children are
// walked in turn.
using DwarfTagHandler = bool (*)(const DwarfAbbrev *abbrev, std::uint32_t dieOffset);
void DWARF_SetTagHandler(std::uint32_t tag, DwarfTagHandler handler);
// Called before each unit's tree: the walker's unit-level settings.
void DWARF_SetUnitResetHook(void (*reset)());
// Takes every tag handler and the unit reset hook out: a test that wires only some readers starts
// from none, whatever an earlier test left installed.
void DWARF_ClearTagHandlers();
// Walks the current unit's DIEs to the unit's end: 2 when read to the end.
int DWARF_ReadDieTree();
// Reads one DIE whose abbreviation code was read as the walker would: its handler, or its attributes
// and then its children in turn. For handlers that read their own children.
void DWARF_DispatchDie(const DwarfAbbrev *abbrev, std::uint32_t dieOffset);
// The owner of the scope that the children of the DIE being handled open (set by the handler).
struct SymbolRecord;
void DWARF_SetChildScopeOwner(SymbolRecord *owner);
// Reads past the children of the DIE whose attributes were just read, without their handlers.
void DWARF_SkipChildren();

// What the reader went through, for the load's diagnostics and the tests.
struct DwarfReadCounts {
    std::uint32_t units;
    std::uint32_t typeUnits;
    std::uint64_t dies;
    std::uint32_t abandoned;
    std::uint32_t tablesRead;
};
DwarfReadCounts &DWARF_ReadCounts();

// The deepest DIE nesting a unit may have.
inline constexpr int kDwarfMaxScopeDepth = 512;

// The start and end of the DWARF part of a load: fresh state, and every work table released.
void DWARF_StartDebugInfo();
void DWARF_EndDebugInfo();
