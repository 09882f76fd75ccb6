#include "sym/db/basetypes.h"

#include <algorithm>
#include <cstring>

#include "sym/db/store.h"
#include "sym/db/typerec.h"

namespace {

struct BaseType {
    int slot;
    const char *name;
    std::uint8_t kind;
    std::int32_t size;
    std::uint32_t floatFormat;
};

// In the order the slots are written: the pointers refer to slot 0, written before them.
constexpr BaseType kDefaultTypes[] = {
    {0, "void", SYM_TYPE_VOID, 0, 0},
    {1, "bool", SYM_TYPE_BOOL, 1, 0},
    {2, "char", SYM_TYPE_SIGNED, 1, 0},
    {3, "signed char", SYM_TYPE_SIGNED, 1, 0},
    {4, "short", SYM_TYPE_SIGNED, 2, 0},
    {5, "int", SYM_TYPE_SIGNED, 4, 0},
    {6, "long", SYM_TYPE_SIGNED, 4, 0},
    {7, "long long", SYM_TYPE_SIGNED, 8, 0},
    {9, "unsigned char", SYM_TYPE_UNSIGNED, 1, 0},
    {10, "unsigned short", SYM_TYPE_UNSIGNED, 2, 0},
    {11, "unsigned int", SYM_TYPE_UNSIGNED, 4, 0},
    {12, "unsigned long", SYM_TYPE_UNSIGNED, 4, 0},
    {13, "unsigned long long", SYM_TYPE_UNSIGNED, 8, 0},
    {15, "float", SYM_TYPE_FLOAT, 4, 1},
    {16, "double", SYM_TYPE_FLOAT, 8, 2},
    {36, "void *", SYM_TYPE_POINTER, 4, 0},
    {37, "void *", SYM_TYPE_POINTER, 4, 0},
    {18, "int8_t", SYM_TYPE_SIGNED, 1, 0},
    {19, "int16_t", SYM_TYPE_SIGNED, 2, 0},
    {20, "int32_t", SYM_TYPE_SIGNED, 4, 0},
    {21, "int64_t", SYM_TYPE_SIGNED, 8, 0},
    {23, "intptr_t", SYM_TYPE_SIGNED, 4, 0},
    {24, "uint8_t", SYM_TYPE_UNSIGNED, 1, 0},
    {25, "uint16_t", SYM_TYPE_UNSIGNED, 2, 0},
    {26, "uint32_t", SYM_TYPE_UNSIGNED, 4, 0},
    {27, "uint64_t", SYM_TYPE_UNSIGNED, 8, 0},
    {29, "uintptr_t", SYM_TYPE_UNSIGNED, 4, 0},
};
constexpr int kDefaultCount = static_cast<int>(std::size(kDefaultTypes));

// Created in this order; a second slot receives the same record.
struct JavaType {
    int slot;
    int alsoSlot;
    const char *name;
    std::uint8_t kind;
    std::int32_t size;
    std::uint32_t floatFormat;
};
constexpr JavaType kJavaTypes[] = {
    {3, -1, "byte", SYM_TYPE_SIGNED, 1, 0},
    {4, -1, "short", SYM_TYPE_SIGNED, 2, 0},
    {5, -1, "int", SYM_TYPE_SIGNED, 4, 0},
    {1, -1, "bool", SYM_TYPE_SIGNED, 4, 0},
    {6, 7, "long", SYM_TYPE_SIGNED, 8, 0},
    {9, -1, "unsigned char", SYM_TYPE_UNSIGNED, 1, 0},
    {10, -1, "unsigned short", SYM_TYPE_UNSIGNED, 2, 0},
    {11, -1, "unsigned int", SYM_TYPE_UNSIGNED, 4, 0},
    {12, 13, "unsigned long", SYM_TYPE_UNSIGNED, 8, 0},
    {2, -1, "char", SYM_TYPE_CHAR, 2, 0},
    {15, -1, "float", SYM_TYPE_FLOAT, 4, 1},
    {16, -1, "double", SYM_TYPE_FLOAT, 8, 2},
    {0, -1, "void", SYM_TYPE_VOID, 0, 0},
    {36, 37, "void *", SYM_TYPE_POINTER, 4, 0},
};

constexpr char kJavaFormat[] = "(JAVA)";

// The DEFAULT records live as long as the program, outside every load arena.
struct BaseTypeState {
    SymTypeRecord records[kDefaultCount];
};
BaseTypeState g_base;

SymTypeRecord Template(const char *name, std::uint8_t kind, std::int32_t size, std::uint32_t floatFormat,
                       SymTypeRecord *target) {
    SymTypeRecord t{};
    t.name = name;
    t.nameLength = static_cast<std::uint16_t>(std::strlen(name));
    t.kind = kind;
    t.size = size;
    t.count = floatFormat;
    t.data = target;
    return t;
}

SymTypeDomain JavaDomain() {
    SymTypeDomain domain{};
    domain.languageKind = 64;
    std::strcpy(domain.name, "JAVA");
    return domain;
}

SymLoadContext *FindJavaArea(const char *name, std::size_t length) {
    int count = 0;
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    for (int i = 0; i < count; ++i) {
        SymLoadContext *c = contexts[i];
        if (c->head.nameLength == length && std::memcmp(c->programName, name, length) == 0 &&
            std::strcmp(c->formatText, kJavaFormat) == 0)
            return c;
    }
    return nullptr;
}

} // namespace

void SYM_InitDefaultBaseTypes() {
    if (SYM_TypeDomainCount() != 1)
        return;
    SYM_RegisterTypeDomain(nullptr); // selects domain 0
    SymTypeRecord **slots = SYM_CurrentTypeDomain()->baseTypes;
    for (int i = 0; i < kDefaultCount; ++i) {
        const BaseType &b = kDefaultTypes[i];
        SymTypeRecord *target = b.kind == SYM_TYPE_POINTER ? slots[SYM_BASE_VOID] : nullptr;
        g_base.records[i] = Template(b.name, b.kind, b.size, b.floatFormat, target);
        slots[b.slot] = &g_base.records[i];
    }
}

void SYM_OpenJavaSymbolArea(const char *name) {
    const std::size_t length = std::min<std::size_t>(std::strlen(name), SYM_CONTEXT_TEXT - 1);
    SYM_RegisterTypeDomain(nullptr);
    const SymTypeDomain domain = JavaDomain();
    if (SymLoadContext *found = FindJavaArea(name, length)) {
        SYM_SetCurrentContext(found);
        SYM_ClearLoadContextLists(found);
        SYM_RegisterTypeDomain(&domain);
        return;
    }
    SymLoadContext *context = SYM_NewLoadContext(true);
    SYM_SetContextText(context, SYM_TEXT_DESCRIPTION, "(JAVA symbols)");
    SYM_SetProgramName(context, name, length);
    std::strcpy(context->formatText, kJavaFormat);
    SYM_RegisterTypeDomain(&domain);

    SymTypeRecord **slots = SYM_CurrentTypeDomain()->baseTypes;
    for (const JavaType &j : kJavaTypes) {
        SymTypeRecord *target = j.kind == SYM_TYPE_POINTER ? slots[SYM_BASE_VOID] : nullptr;
        const SymTypeRecord t = Template(j.name, j.kind, j.size, j.floatFormat, target);
        SymTypeRecord *record = SYM_NewTypeRecordNamed(&t, t.name, t.nameLength);
        slots[j.slot] = record;
        if (j.alsoSlot >= 0)
            slots[j.alsoSlot] = record;
    }
    SYM_NewGlobalModule();
}
