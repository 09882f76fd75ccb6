// The records of the symbol database. Every record lives in the arena of the load context that
// created it and never moves; tables hold pointers to them.
//
// Pointer fields are pointer-sized on this host; target addresses stay 32-bit offsets with their
// access and space words.
#pragma once

#include <cstddef>
#include <cstdint>

struct SymTypeRecord;
struct SymSourceFile;
struct SymLoadContext;
struct HostPool;

// Kind words of symbol records.
inline constexpr std::uint16_t SYM_KIND_MODULE = 0x10;
inline constexpr std::uint16_t SYM_KIND_UNIT_MODULE = 0x810;
inline constexpr std::uint16_t SYM_KIND_FUNCTION = 0x20;
inline constexpr std::uint16_t SYM_KIND_SCOPE = 0x40;
inline constexpr std::uint16_t SYM_KIND_DATA = 0x80;
inline constexpr std::uint16_t SYM_KIND_ENUM_CONSTANT = 0x82;
inline constexpr std::uint16_t SYM_KIND_LABEL = 0x100;
inline constexpr std::uint16_t SYM_KIND_PROGRAM = 0x200;

// The head every symbol, scope, module and load context shares.
struct SymbolRecord {
    std::uint32_t start;
    std::uint32_t end; // inclusive; start - 1 for a symbol without extent
    std::uint32_t access;
    std::uint32_t space;
    const char *name;
    std::uint16_t nameLength;
    std::uint16_t kind;
    std::uint16_t attributes;
    SymbolRecord *scope;
    SymbolRecord *link;
    std::uint32_t loaderWord;
    SymTypeRecord *type;
    std::uint32_t firstLine;
    std::uint32_t loaderWord2;
    SymSourceFile *sourceFile;
    // Register- or frame-relative symbols: the PC range in which the location holds. Functions: the
    // first scope record and the inline table.
    union {
        std::uintptr_t validityStart;
        SymbolRecord *locals;
    };
    union {
        std::uintptr_t validityEnd;
        void *inlineTable;
    };
};
// Symbols, declarations and blocks end behind the three words that follow the type.
inline constexpr std::size_t SYM_HEAD_THROUGH_TYPE = offsetof(SymbolRecord, firstLine);
inline constexpr std::size_t SYM_HEAD_WITHOUT_VALIDITY = offsetof(SymbolRecord, validityStart);

struct SymFunctionData {
    SymbolRecord *owner; // the main function of a piece, else null
    SymbolRecord *nextPiece;
    std::uint32_t prototypeMarks[2];
    std::uint32_t visibilityMarks[2];
    std::uint32_t defaults[2];
    std::uint32_t frameBase;
    // The block map (SYM_BuildBlockMap): which block covers each offset range of the function.
    struct SymBlockMapEntry *blockMap;
    std::uint32_t blockMapCount;
};
// One boundary of a block map: from this offset (relative to the function's start) up to the next
// entry's offset, the innermost block there (null: the function's own scope).
struct SymBlockMapEntry {
    std::uint32_t offset;
    SymbolRecord *block;
};
struct SymFunctionRecord {
    SymbolRecord head;
    SymFunctionData function;
};

// A local or enumeration constant with a value: the value bytes follow the length, the name (when
// stored inline) follows the value area rounded up to 8 bytes.
struct SymValueRecord {
    SymbolRecord head;
    std::uint32_t valueLength;
    std::uint8_t value[4];
};
inline constexpr std::size_t SYM_VALUE_OFFSET = offsetof(SymValueRecord, value);

struct SymModuleRecord {
    SymbolRecord head;
    SymSourceFile *primarySource;
    SymModuleRecord *parent;
    SymModuleRecord *nextSibling;
    SymModuleRecord *lastChild;
    std::uint32_t endHint;
    std::int32_t typeDomain;
};

using SymLineCallback = int (*)(SymSourceFile *file);

inline constexpr int SYM_WORKING_PATH = 512;

struct SymSourceFile {
    const char *path;
    std::uint32_t pathLength;
    std::uint32_t tableIndex;
    void *lineArray;
    std::uint32_t *lineMarks;
    std::uint32_t lineRecordCount;
    void *lineChainHead;
    void *lineChainTail;
    std::uint32_t lineArraySize;
    std::int32_t highestLine;
    std::int32_t textOffset;
    std::uint32_t textLength;
    std::uint32_t fileSize;
    std::uint64_t modificationTime;
    std::intptr_t textState; // -1 not read, -2 unreadable, -3 no line records, else the file object
    SymLineCallback lineCallback;
    std::uint8_t pathReset;
    const char *convertedPath;
    void *link; // next file of the context; after generation the owning context
    char workingPath[SYM_WORKING_PATH];
};

struct SymLineRecord {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t access;
    std::uint32_t space;
    std::int32_t line;
    std::int32_t column;
    std::int16_t firstColumn;
    std::int16_t lastColumn;
    std::uint32_t serial;
    std::int64_t textOffset;
    SymSourceFile *sourceFile;
    SymModuleRecord *module;
    SymLineRecord *link;
    SymLineRecord *fileLink;
};

// One list of a context's records: appended at the tail through the record's link field.
struct SymRecordList {
    void *head;
    void *tail;
    std::uint32_t count;
};

enum SymListIndex : int {
    SYM_LIST_TYPES,
    SYM_LIST_SYMBOLS,
    SYM_LIST_DECLARATIONS,
    SYM_LIST_LOCALS,
    SYM_LIST_ENUM_CONSTANTS,
    SYM_LIST_MODULES,
    SYM_LIST_SOURCE_FILES,
    SYM_LIST_LINES,
    SYM_LIST_STACK,
    SYM_LIST_FRAME_RULES,
    SYM_LIST_ATTRIBUTES,
    SYM_LIST_IMPORTS,
    SYM_LIST_PATCHES,
    SYM_LIST_RELOC_INFO,
    SYM_LIST_LOAD_MAP,
    SYM_LIST_MACROS,
    SYM_LIST_SECTIONS,
    SYM_LIST_REFERENCES,
    SYM_LIST_COUNT
};

inline constexpr int SYM_CONTEXT_TEXT = 1044; // up to 1043 characters and the NUL
inline constexpr int SYM_FORMAT_TEXT = 20;

using SymNameCompareHook = int (*)(const char *, const char *, std::size_t);

struct SymLoadContext {
    SymbolRecord head; // a context is the root of every scope chain
    SymLoadContext *nextNew;
    HostPool *arena;
    SymRecordList lists[SYM_LIST_COUNT];
    void *expressionContextsHead;
    void *expressionContextsTail;
    std::uint32_t startAtFinish;
    std::uint32_t loadOptions;
    std::int32_t loadOrder;
    std::int32_t firstLeadingChar;
    std::int32_t secondLeadingChar;
    std::int32_t trailingChar;
    std::int32_t framePointer;
    std::int32_t thirdRegister;
    std::int32_t staticPointer;
    std::uint8_t cfaSwitch;
    std::uint8_t merged;
    std::int32_t demangleStyle;
    std::uint8_t demangleRequest;
    SymNameCompareHook nameCompare;
    char *description;
    char *filePath;
    char *fileName;
    char *baseName;
    char formatText[SYM_FORMAT_TEXT];
    char programName[SYM_CONTEXT_TEXT];
    // The four texts the pointers above point to, part of the record.
    char texts[4][SYM_CONTEXT_TEXT];
};

inline constexpr int SYM_DOMAIN_SLOTS = 256;
inline constexpr int SYM_DOMAIN_NAME = 50;
inline constexpr int SYM_DOMAIN_PRODUCER = 512;

struct SymTypeDomain {
    std::uint32_t languageKind;
    std::uint32_t flags;
    SymTypeRecord *baseTypes[SYM_DOMAIN_SLOTS];
    SymLoadContext *owner;
    char name[SYM_DOMAIN_NAME];
    char producer[SYM_DOMAIN_PRODUCER];
};

// Base-type slots the storage uses.
inline constexpr int SYM_BASE_INT = 5;
inline constexpr int SYM_BASE_UNSIGNED_INT = 11;
