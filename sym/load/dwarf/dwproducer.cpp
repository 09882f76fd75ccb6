#include "sym/load/dwarf/dwproducer.h"

#include <algorithm>
#include <cstring>

#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/elf/elfload.h"

namespace {
DwarfProducerState g_producer;

constexpr std::uint32_t kDomainRegistered = 0x01;
constexpr std::uint32_t kDomainNoArgCoerce = 0x02;
constexpr std::uint32_t kDomainGnu = 0x2000000;
constexpr int kCodeBase = 38; // code c is slot 38 + c

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One digit gives its value, two digits the two-digit number, a non-digit 0.
int ReadVersion(const char *p) {
    if (!IsDigit(p[0]))
        return 0;
    if (IsDigit(p[1]))
        return (p[0] - '0') * 10 + (p[1] - '0');
    return p[0] - '0';
}

bool StartsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// "GNU C" and "GNU C++": a blank and the version, or a two-digit standard suffix, a blank and the
// version. True when the suffix form was found.
bool ReadGnuVersion(const char *rest) {
    if (rest[0] == ' ') {
        g_producer.gnuMajor = ReadVersion(rest + 1);
        return false;
    }
    if (IsDigit(rest[0]) && IsDigit(rest[1]) && rest[2] == ' ') {
        g_producer.gnuMajor = ReadVersion(rest + 3);
        return true;
    }
    return false;
}

int ReadGhsVersion(const char *d) {
    if (d[0] >= '1' && d[0] <= '9' && d[1] == '.')
        return (d[0] - '0') * 16;
    if (d[0] == '2' && IsDigit(d[1]) && IsDigit(d[2]) && IsDigit(d[3])) {
        int version = ((d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 + (d[3] - '0')) * 100;
        if (d[4] == '.' && IsDigit(d[5])) {
            if (d[6] >= '1' && d[6] <= '9')
                version += (d[5] - '0') * 10 + (d[6] - '0');
            else
                version += d[5] - '0';
        }
        return version;
    }
    // A GHS producer whose version cannot be read counts as an old one.
    return 1;
}

struct BaseType {
    const char *name;
    std::uint8_t kind;
    std::int32_t size;
    std::uint32_t format;
    int codes[2];
    int slots[2];
};

// The base types of a new domain: codes and named slots of the domain's table.
constexpr BaseType kBaseTypes[] = {
    {"void", SYM_TYPE_VOID, 0, 0, {20, -1}, {0, -1}},
    {"bool", SYM_TYPE_BOOL, 1, 0, {21, -1}, {1, -1}},
    {"signed char", SYM_TYPE_SIGNED, 1, 0, {2, -1}, {3, -1}},
    {"char", SYM_TYPE_SIGNED, 1, 0, {1, -1}, {2, -1}},
    {"short", SYM_TYPE_SIGNED, 2, 0, {5, 4}, {4, -1}},
    {"long", SYM_TYPE_SIGNED, 4, 0, {11, 10}, {6, -1}},
    {"long int", SYM_TYPE_SIGNED, 4, 0, {34, -1}, {-1, -1}},
    {"long long", SYM_TYPE_SIGNED, 8, 0, {24, -1}, {7, -1}},
    {"long long int", SYM_TYPE_SIGNED, 8, 0, {36, -1}, {-1, -1}},
    {"int", SYM_TYPE_SIGNED, 4, 0, {8, 7}, {5, -1}},
    {"unsigned char", SYM_TYPE_UNSIGNED, 1, 0, {3, -1}, {9, -1}},
    {"unsigned short", SYM_TYPE_UNSIGNED, 2, 0, {6, -1}, {10, -1}},
    {"unsigned long", SYM_TYPE_UNSIGNED, 4, 0, {12, -1}, {12, -1}},
    {"unsigned long int", SYM_TYPE_UNSIGNED, 4, 0, {35, -1}, {-1, -1}},
    {"long unsigned int", SYM_TYPE_UNSIGNED, 4, 0, {38, -1}, {-1, -1}},
    {"unsigned long long", SYM_TYPE_UNSIGNED, 8, 0, {25, -1}, {13, -1}},
    {"unsigned long long int", SYM_TYPE_UNSIGNED, 8, 0, {37, -1}, {-1, -1}},
    {"long long unsigned int", SYM_TYPE_UNSIGNED, 8, 0, {39, -1}, {-1, -1}},
    {"unsigned int", SYM_TYPE_UNSIGNED, 4, 0, {9, -1}, {11, -1}},
    {"float", SYM_TYPE_FLOAT, 4, 1, {14, -1}, {15, -1}},
    {"_Complex float", SYM_TYPE_COMPLEX, 8, 1, {40, -1}, {33, -1}},
    {"_Complex double", SYM_TYPE_COMPLEX, 16, 2, {41, 42}, {34, 35}},
    {"_Imaginary float", SYM_TYPE_IMAGINARY, 4, 1, {43, -1}, {30, -1}},
    {"_Imaginary double", SYM_TYPE_IMAGINARY, 8, 2, {44, 45}, {31, 32}},
    {"int8_t", SYM_TYPE_SIGNED, 1, 0, {-1, -1}, {18, -1}},
    {"int16_t", SYM_TYPE_SIGNED, 2, 0, {-1, -1}, {19, -1}},
    {"int32_t", SYM_TYPE_SIGNED, 4, 0, {-1, -1}, {20, -1}},
    {"int64_t", SYM_TYPE_SIGNED, 8, 0, {-1, -1}, {21, -1}},
    {"uint8_t", SYM_TYPE_UNSIGNED, 1, 0, {-1, -1}, {24, -1}},
    {"uint16_t", SYM_TYPE_UNSIGNED, 2, 0, {-1, -1}, {25, -1}},
    {"uint32_t", SYM_TYPE_UNSIGNED, 4, 0, {-1, -1}, {26, -1}},
    {"uint64_t", SYM_TYPE_UNSIGNED, 8, 0, {-1, -1}, {27, -1}},
    {"intmax_t", SYM_TYPE_SIGNED, 8, 0, {-1, -1}, {22, -1}},
    {"uintmax_t", SYM_TYPE_UNSIGNED, 8, 0, {-1, -1}, {28, -1}},
    {"__int128", SYM_TYPE_SIGNED, 16, 0, {47, -1}, {8, -1}},
    {"__uint128", SYM_TYPE_UNSIGNED, 16, 0, {-1, -1}, {14, -1}},
    {"unsigned __int128", SYM_TYPE_UNSIGNED, 16, 0, {46, -1}, {-1, -1}},
};

SymTypeRecord *Make(const char *name, std::uint8_t kind, std::int32_t size, std::uint32_t format,
                    void *data = nullptr) {
    SymTypeRecord t{};
    t.kind = kind;
    t.size = size;
    t.count = format;
    t.data = data;
    return name ? SYM_NewTypeRecordNamed(&t, name, std::strlen(name)) : SymNewTypeRecord(&t);
}

void Put(SymTypeDomain *d, const int (&codes)[2], const int (&slots)[2], SymTypeRecord *type) {
    for (int c : codes)
        if (c >= 0)
            d->baseTypes[kCodeBase + c] = type;
    for (int s : slots)
        if (s >= 0)
            d->baseTypes[s] = type;
}

void FillBaseTypes(SymTypeDomain *d, int addressSize) {
    const ElfLoadOptions &o = ELF_Options();
    SymTypeRecord *unknown = Make("UNKNOWN", SYM_TYPE_VOID, 0, 0);
    for (int c = 0; c < 60; ++c)
        d->baseTypes[kCodeBase + c] = unknown;
    for (const BaseType &b : kBaseTypes)
        Put(d, b.codes, b.slots, Make(b.name, b.kind, b.size, b.format));
    SymTypeRecord *doubleType = Make("double", SYM_TYPE_FLOAT, o.noDouble ? 4 : 8, o.noDouble ? 1 : 2);
    Put(d, {15, -1}, {16, -1}, doubleType);
    Put(d, {16, -1}, {17, -1}, Make("long double", SYM_TYPE_FLOAT, doubleType->size, doubleType->count));
    if (o.metaware) {
        d->baseTypes[kCodeBase + 26] = d->baseTypes[kCodeBase + 25];
        d->baseTypes[kCodeBase + 25] = d->baseTypes[kCodeBase + 24];
    }
    const std::int32_t pointerSize = addressSize == 8 ? 8 : 4;
    SymTypeRecord *voidType = d->baseTypes[0];
    Put(d, {13, -1}, {36, 37}, Make(nullptr, SYM_TYPE_POINTER, pointerSize, 0, voidType));
    Put(d, {-1, -1}, {23, -1}, Make("intptr_t", SYM_TYPE_SIGNED, pointerSize, 0));
    Put(d, {-1, -1}, {29, -1}, Make("uintptr_t", SYM_TYPE_UNSIGNED, pointerSize, 0));
    // Codes 60 to 119 are the pointers to codes 0 to 59, made after those.
    for (int k = 0; k < 60; ++k)
        d->baseTypes[kCodeBase + 60 + k] =
            Make(nullptr, SYM_TYPE_POINTER, pointerSize, 0, d->baseTypes[kCodeBase + k]);
    d->baseTypes[kCodeBase + 120] = Make(nullptr, SYM_TYPE_FUNCTION, 0, 0, voidType);
    SymTypeRecord *prototyped = Make(nullptr, SYM_TYPE_FUNCTION, 0, 0, voidType);
    prototyped->flags |= 0x40;
    d->baseTypes[kCodeBase + 121] = prototyped;
    d->baseTypes[kCodeBase + 122] = Make(nullptr, SYM_TYPE_UNKNOWN, 0, 0);
    SymTypeRecord *method =
        Make("void (void::*)()", SYM_TYPE_METHOD_POINTER, addressSize == 8 ? 16 : 8, 0x10);
    d->baseTypes[kCodeBase + 123] = method;
    d->baseTypes[kCodeBase + 124] = Make(nullptr, SYM_TYPE_POINTER, 4, 0, method);
}

const char *DomainName(int kind) {
    switch (kind) {
    case 1:
        return "ELF-C";
    case 2:
        return "ELF-C++";
    case 4:
        return "ELF-M2";
    case 32:
        return "ELF-ADA";
    case 64:
        return "ELF-JAVA";
    case 512:
        return "ELF-RUST";
    case 1024:
        return "ELF-ASM";
    default:
        return "ELF";
    }
}
} // namespace

void DWARF_ResetProducer() {
    g_producer = DwarfProducerState{};
}
QVX_REGISTER_RESET(DWARF_ResetProducer, QVX_RESET_SUBSYSTEM)

DwarfProducerState &DWARF_Producer() {
    return g_producer;
}

void DWARF_ReadProducer(const char *p) {
    if (StartsWith(p, "GNU C++")) {
        if (ReadGnuVersion(p + 7) || g_producer.gnuMajor > 2)
            g_producer.ia64 = true;
    } else if (StartsWith(p, "GNU C")) {
        ReadGnuVersion(p + 5);
    } else if (StartsWith(p, "GNU GIMPLE ")) {
        g_producer.gnuMajor = ReadVersion(p + 11);
        g_producer.ia64 = true;
    } else if (StartsWith(p, "GNU Ada ")) {
        g_producer.gnuMajor = ReadVersion(p + 8);
        g_producer.adaNames = true;
        g_producer.dottedNames = false;
        ELF_Options().noMerge = true;
    } else if (StartsWith(p, "GHS C ") || StartsWith(p, "GHS C++ ")) {
        g_producer.ghsNames = true;
        g_producer.ghsVersion = ReadGhsVersion(p + (p[5] == '+' ? 8 : 6));
    }
}

int DWARF_RefAddrSize(int version, bool is64, int addressSize) {
    const int ghs = g_producer.ghsVersion;
    if (version == 2 && (ghs == 0 || ghs >= 201805))
        return addressSize;
    return is64 ? 8 : 4;
}

int DWARF_LanguageKind(std::uint64_t language) {
    switch (language) {
    case 0x01: // C89
    case 0x02: // C
    case 0x0c: // C99
    case 0x1d: // C11
    case 0x2c: // C17
        return 1;
    case 0x04: // C++
    case 0x19: // C++03
    case 0x1a: // C++11
    case 0x21: // C++14
        return 2;
    case 0x03: // Ada83
    case 0x0d: // Ada95
        return 32;
    case 0x0a: // Modula-2
        return 4;
    case 0x0b: // Java
        return 64;
    case 0x1c: // Rust
        return 512;
    case 0x8001: // MIPS assembler
        return 1024;
    default:
        return 0;
    }
}

void DWARF_SelectTypeDomain(int kind, const char *producer) {
    ElfLoadOptions &o = ELF_Options();
    if (o.cfront)
        kind = 2;
    g_producer.cUnit = kind == 1;
    g_producer.useLinkageNames = !o.noLinkageName;
    g_producer.prototypes = o.prototypes || kind == 2 || kind == 512;
    g_producer.m2Scopes = kind == 4 || kind == 32;
    g_producer.dottedNames = true;
    if (o.ia64)
        g_producer.ia64 = true;
    if (o.ghsVersion && !g_producer.ghsVersion)
        g_producer.ghsVersion = o.ghsVersion;
    g_producer.producerGiven = producer != nullptr;
    if (producer)
        DWARF_ReadProducer(producer);

    SymTypeDomain domain{};
    domain.languageKind = static_cast<std::uint32_t>(kind);
    std::strncpy(domain.name, DomainName(kind), SYM_DOMAIN_NAME - 1);
    if (producer)
        std::strncpy(domain.producer, producer, SYM_DOMAIN_PRODUCER - 1);
    domain.flags = kDomainRegistered;
    if (o.gnu || g_producer.gnuMajor)
        domain.flags |= kDomainGnu;
    if (o.noArgCoerce)
        domain.flags |= kDomainNoArgCoerce;
    if (SymLoadContext *context = SYM_CurrentContext()) {
        if (producer && StartsWith(producer, "MetaWare"))
            context->demangleStyle = 1025;
        else if ((producer && StartsWith(producer, "clang")) || g_producer.ia64)
            context->demangleStyle = 2048;
    }
    if (!SYM_CurrentContext())
        return;
    SYM_RegisterTypeDomain(&domain);
    SymTypeDomain *current = SYM_CurrentTypeDomain();
    if (!current || current->baseTypes[kCodeBase])
        return;
    FillBaseTypes(current, 4);
}
