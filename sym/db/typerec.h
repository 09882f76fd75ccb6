// Type records: creation, interning of structurally equal types across translation units, the
// debug-information globals, the type-name formatter and size completion.
//
// Every walk along type references is bounded by a depth, so a damaged file whose typedef refers
// to itself gives the fallback of the walk, never an endless loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sym/db/records.h"

enum SymTypeKind : std::uint8_t {
    SYM_TYPE_UNKNOWN = 0,
    SYM_TYPE_POINTER = 1,
    SYM_TYPE_SIGNED = 2,
    SYM_TYPE_UNSIGNED = 3,
    SYM_TYPE_ARRAY = 4,
    SYM_TYPE_BITMASK = 5,
    SYM_TYPE_STRUCT = 6,
    SYM_TYPE_UNION = 7,
    SYM_TYPE_CLASS = 8,
    SYM_TYPE_ENUM = 9,
    SYM_TYPE_NAMESPACE = 10,
    SYM_TYPE_FUNCTION = 11,
    SYM_TYPE_FLOAT = 12,
    SYM_TYPE_VOID = 13,
    SYM_TYPE_RANGE = 14,
    SYM_TYPE_PLACEHOLDER = 15,
    SYM_TYPE_FILE = 16,
    SYM_TYPE_SET = 17,
    SYM_TYPE_CHAR = 18,
    SYM_TYPE_BOOL = 19,
    SYM_TYPE_REFERENCE = 20,
    SYM_TYPE_EXTRACT = 21,
    SYM_TYPE_SECOND = 23,
    SYM_TYPE_RANGE2 = 24,
    SYM_TYPE_MEMBER_POINTER = 25,
    SYM_TYPE_METHOD_POINTER = 26,
    SYM_TYPE_BITARRAY = 27,
    SYM_TYPE_STRING = 29,
    SYM_TYPE_BIT = 30,
    SYM_TYPE_WRAPPER = 31,
    SYM_TYPE_IMAGINARY = 33,
    SYM_TYPE_COMPLEX = 34,
    SYM_TYPE_ALIAS = 36,
    SYM_TYPE_TYPEDEF = 37,
    SYM_TYPE_CONST = 38,
    SYM_TYPE_VOLATILE = 39,
    SYM_TYPE_RESTRICT = 40,
};

struct SymTypeRecord {
    const char *name;
    std::uint16_t nameLength;
    std::uint8_t kind;
    std::uint8_t flags;
    std::int32_t size; // 0 = not known yet
    void *data;
    // Member or enumerator count, array layout, pointer data word; for functions the parameter
    // list (a null-terminated array of types) and for kinds 23, 25, 26 the second type: hence
    // pointer-sized.
    std::uintptr_t count;
    std::uint32_t loaderWord;
    SymSourceFile *declFile;
    std::int32_t declLine;
    std::int32_t declColumn;
    std::uintptr_t attributes; // a function type with flag 0x80 keeps its declaration record here
    void *link;
};
struct SymTypeRecordLong {
    SymTypeRecord type;
    std::uintptr_t forward; // 1 while temporary; the canonical record afterwards (bit 0: created)
    std::uint32_t fullHash;
    std::uint32_t headerHash;
};
// The fields a template gives: from the name through the attribute word.
inline constexpr std::size_t SYM_TYPE_TEMPLATE = offsetof(SymTypeRecord, link);

inline constexpr std::uint8_t SYM_TYPE_FLAG_SORTED = 0x04;
inline constexpr std::uint8_t SYM_TYPE_FLAG_EXTENDED = 0x08;
inline constexpr std::uint8_t SYM_TYPE_FLAG_TAG = 0x20;

struct SymArrayInfo {
    std::int32_t low;
    std::int32_t high; // -1 with low 0: not known
    SymTypeRecord *element;
    SymTypeRecord *index;
};
struct SymBitArrayInfo {
    std::int32_t low;
    std::int32_t high;
    SymTypeRecord *element;
    SymTypeRecord *index;
    std::uint32_t width;
};
struct SymRangeInfo {
    std::int64_t low;
    std::int64_t high;
    SymTypeRecord *base;
};
struct SymMember {
    std::uint64_t position; // in bits; a static member keeps its location text or symbol here
    const char *name;
    std::uint16_t nameLength;
    std::uint16_t flags;
    std::uint32_t bitWidth; // low 7 bits the width, then three bytes of loader data
    SymTypeRecord *type;
};
inline constexpr std::uint16_t SYM_MEMBER_STATIC = 0x08;
inline constexpr std::uint16_t SYM_MEMBER_UNLINKED = 0x100;
struct SymEnumerator {
    std::uint64_t value;
    const char *name;
    std::uint16_t nameLength;
};
// Stands directly in front of an extended member list.
struct SymMemberHeader {
    std::uint16_t baseCount;
    std::uint16_t methodCount;
    std::uint16_t templateCount;
    std::int16_t vtableMember;
    std::uint8_t flags;
    std::uint8_t hiddenPointers;
};
struct SymMethod {
    const char *name;
    const char *linkageName;
    std::uint16_t nameLength;
    std::uint16_t linkageLength;
    std::uint16_t flags;
    std::int16_t vtableIndex;
    SymTypeRecord *type;
    SymTypeRecord *second;
};
struct SymTemplateParam {
    const std::uint8_t *value;
    const char *name;
    std::uint16_t nameLength;
    std::uint16_t valueLength;
    SymTypeRecord *type;
};

// Creation in the current load context.
SymTypeRecord *SymNewTypeRecord(const SymTypeRecord *templ);
SymTypeRecord *SYM_NewTypeRecordNamed(const SymTypeRecord *templ, const char *name, std::size_t length);
SymTypeRecordLong *SYM_NewTypeRecordLong(const SymTypeRecord *templ, const char *name, std::size_t length);
SymTypeRecordLong *SYM_NewTypeRecordLongUnnamed(const SymTypeRecord *templ);
SymTypeRecordLong *SYM_NewTempType(const SymTypeRecord *templ);
SymTypeRecordLong *SYM_NewTempTypeNamed(const SymTypeRecord *templ, const char *name, std::size_t length);

// Interning.
void SYM_BeginTypeInterning(std::uint64_t sizeHint);
void SYM_InternTempTypes();
// The canonical record; bit 0 of the address is set when this call created it.
std::uintptr_t SYM_InternType(SymTypeRecordLong *temp);
std::uint32_t SYM_TypeHash(SymTypeRecord *type, int depth, bool withMembers);
std::uint32_t SYM_HashBytes(const void *bytes, std::size_t length);
void SYM_ResetTempTypes();
void SYM_EndTypeInterning();
// The interning table's size, 0 while none exists.
std::size_t SYM_TypeInterningSlots();

// Debug-information globals.
void SYM_BeginDebugGlobals(std::uint64_t sizeHint);
void SYM_EndDebugGlobals();
SymbolRecord *SYM_NewDebugGlobal(SymTypeRecord *type);
SymbolRecord *SYM_NewDebugGlobalNamed(SymTypeRecord *type, const char *name, std::size_t length);
SymbolRecord *SYM_FindDebugGlobal(std::uint32_t sizeKey, std::uint32_t kindKey, const char *name,
                                  std::size_t length, SymbolRecord ***slot);
SymbolRecord *SYM_FindOrAddDebugGlobal(SymTypeRecord *type, const char *name, std::size_t length,
                                       bool byIdentity, bool fresh);
// The debug-global list's first record and count.
SymbolRecord *SYM_DebugGlobals(std::uint32_t *count);

// Names and comparison.
int SYM_FormatTypeName(char *out, int limit, SymTypeRecord *type, bool withScope, int depth);
const char *SYM_GetName(SymTypeRecord *type, int *outLength, bool formatAlways);
bool SYM_TypesDiffer(SymTypeRecord *first, SymTypeRecord *second, int depth);
bool SYM_TypesDifferDefault(SymTypeRecord *second, SymTypeRecord *first);
SymTypeRecord *SYM_StripTypeModifiers(SymTypeRecord *type);
void SYM_MakeTypePermanent(SymTypeRecord *type);

// The text of a constant of the type whose value bytes are in the target's byte order; its length.
// The buffer holds SYM_CONSTANT_TEXT characters.
inline constexpr int SYM_CONSTANT_TEXT = 80;
int SYM_FormatConstantValue(char *out, SymTypeRecord *type, const std::uint8_t *valueBytes);

// Size completion.
void SYM_CompleteTypeSize(SymTypeRecord *type, int depth);
void SYM_CompleteTypeSizeDeep(SymTypeRecord *type);
void SYM_CompleteContextTypeSizes(SymLoadContext *context);

// The type display setting of the variable display, read by the formatter for array bounds and
// references (0 until the variable display installs its own).
struct SymTypeDisplaySeam {
    std::uint32_t (*setting)() = nullptr;
};
SymTypeDisplaySeam &SYM_TypeDisplaySeam();
