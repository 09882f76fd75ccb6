#include "cmd/par/accessclass.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "cmd/par/parser.h"
#include "cmd/par/result.h"

namespace {

// Nios II: plain and E form of each class, then the service classes.
constexpr ParAccessClassEntry kNiosTable[] = {
    {"C", 0x3F100000u, 0},    {"E", 0xBF100000u, 0},    {"D", 0x21100000u, 0},
    {"ED", 0xA1100000u, 0},   {"P", 0x11100000u, 0},    {"EP", 0x91100000u, 0},
    {"S", 0x39100000u, 0},    {"ES", 0xB9100000u, 0},   {"SD", 0x21000000u, 0},
    {"ESD", 0xA1000000u, 0},  {"SP", 0x11000000u, 0},   {"ESP", 0x91000000u, 0},
    {"U", 0x31100000u, 0},    {"EU", 0xB1100000u, 0},   {"UD", 0x21010000u, 0},
    {"EUD", 0xA1010000u, 0},  {"UP", 0x11010000u, 0},   {"EUP", 0x91010000u, 0},
    {"DC", 0x00020000u, 0},   {"EDC", 0x80020000u, 0},  {"IC", 0x00030000u, 0},
    {"EIC", 0x80030000u, 0},  {"NC", 0x00040000u, 0},   {"ENC", 0x80040000u, 0},
    {"A", 0x7F100000u, 0},    {"EA", 0xFF100000u, 0},   {"AD", 0x61100000u, 0},
    {"EAD", 0xE1100000u, 0},  {"AP", 0x51100000u, 0},   {"EAP", 0xD1100000u, 0},
    {"AS", 0x79100000u, 0},   {"EAS", 0xF9100000u, 0},  {"ASD", 0x61000000u, 0},
    {"EASD", 0xE1000000u, 0}, {"ASP", 0x51000000u, 0},  {"EASP", 0xD1000000u, 0},
    {"AU", 0x71100000u, 0},   {"EAU", 0xF1100000u, 0},  {"AUD", 0x61010000u, 0},
    {"EAUD", 0xE1010000u, 0}, {"AUP", 0x51010000u, 0},  {"EAUP", 0xD1010000u, 0},
    {"USR", 0x000F0000u, 0},  {"VM", 0x000E0000u, 0},   {"APB", 0x00390000u, 0},
    {"DBG", 0x000C0000u, 0},  {"EDBG", 0x800C0000u, 0}, {"AVM", 0x400E0000u, 0},
    {"J", 0x000B0000u, 0},    {"EJ", 0x800B0000u, 0},   {"", 0, 0},
};
static_assert(sizeof kNiosTable / sizeof kNiosTable[0] == 51);

// Classes (access word without the E bit) that have no A form, and no E form.
constexpr uint32_t kNiosNoAForm[] = {0x000B0000u, 0x00020000u, 0x00030000u, 0x00040000u,
                                     0x000C0000u, 0x000F0000u, 0x00390000u};
constexpr uint32_t kNiosNoEForm[] = {0x000F0000u, 0x000E0000u, 0x400E0000u};

// The A prefix clears space id and attribute word of these types.
constexpr ParTypeSet
    kAbsoluteClearsSpaceSingle("1, 12, 20, 23, 26, 27, 32, 37-39, 44, 50, 63, 69, 70, 72, 143, "
                               "146, 154, 165, 191, 194, 197, 201");
constexpr ParTypeSet
    kAbsoluteClearsSpaceRange("1, 12, 20, 23, 26, 27, 32, 37-39, 44, 50, 63, 69, 70, 72, 143, "
                              "146, 154, 165, 191, 197");
// An absolute class prefix replaces the whole access word of these types, space id included.
constexpr ParTypeSet
    kAbsoluteClassReplacesSpace("1, 12, 20, 23, 26, 27, 32, 37-39, 44, 50, 63, 69, 70, 72, 154, "
                                "165, 191, 194, 197, 201");

template <size_t N> bool Listed(const uint32_t (&list)[N], uint32_t word) {
    for (uint32_t w : list)
        if (w == word)
            return true;
    return false;
}

[[noreturn]] void NotImplemented(const char *routine, uint32_t type) {
    char text[24];
    PAR_HexText(type, text, sizeof text);
    PAR_AddressInternalError(routine, text);
}

bool RealMode(uint32_t access) {
    return (access & 0x00200000u) && !(access & 0x00800000u) && !(access & PAR_ACC_A);
}

uint32_t ModeOf(uint32_t access) {
    return (access >> 21) & 7;
}

bool IsAddressOperand(const ParResult &r) {
    return r.value.type == PAR_OP_ADDRESS || r.value.type == PAR_OP_ADDRESSRANGE;
}

// The elements of an Address or Addressrange operand.
ParAddressElement *Elements(ParResult &r, uint32_t *count) {
    if (r.value.type == PAR_OP_ADDRESS) {
        *count = 1;
        return &r.value.adr;
    }
    *count = r.value.adrr.elnumber;
    return r.value.adrr.elemente;
}

void MakeAbsolute(ParAddressElement &e, bool single) {
    const uint32_t type = e.type;
    const bool wasAbsolute = e.access & PAR_ACC_A;
    if (type == 5) {
        e.access &= ~PAR_ACC_SPACEID_MASK;
        if (!wasAbsolute)
            e.address &= ~uint64_t(0xFFFF0000u);
    } else if (type == 7 || type == 135) {
        const bool real = RealMode(e.access);
        const uint32_t mode = ModeOf(e.access);
        e.access &= ~PAR_ACC_SPACEID_MASK;
        e.attribute = 0;
        if (real)
            e.address &= ~uint64_t(0xFFFF0000u);
        if (type == 135 && (real || mode == 2 || mode == 7))
            e.address &= 0xFFFFFFFFu;
        if (e.access & PAR_ACC_MODE_MASK)
            e.access &= ~PAR_ACC_MODE_MASK;
    } else if (type == 15 || type == 18) {
        if (!wasAbsolute) {
            e.access &= ~PAR_ACC_SPACEID_MASK;
            e.attribute = 0;
        }
    } else if (single ? kAbsoluteClearsSpaceSingle.Has(type) : kAbsoluteClearsSpaceRange.Has(type)) {
        e.access &= ~PAR_ACC_SPACEID_MASK;
        e.attribute = 0;
    }
    e.access |= PAR_ACC_A;
}

const ParAccessClassEntry *SearchByName(const ParAccessClassEntry *table, const char *upper) {
    for (; table && table->name[0] != '\0'; ++table)
        if (std::strcmp(table->name, upper) == 0)
            return table;
    return nullptr;
}

// Upper-case copy; false when the name is empty or longer than any class name can be.
bool UpperName(const char *name, char (&out)[sizeof(ParAccessClassEntry::name)]) {
    if (!name || !*name)
        return false;
    size_t n = std::strlen(name);
    if (n >= sizeof out)
        return false;
    for (size_t i = 0; i <= n; ++i)
        out[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
    return true;
}

} // namespace

const ParAccessClassEntry *PAR_AccessClassTable(uint32_t type) {
    return type == PAR_ADDRESS_TYPE_NIOS ? kNiosTable : nullptr;
}

uint64_t PAR_FindAccessClass(const char *name) {
    const ParAddressModel *model = PAR_CurrentAddressModel();
    if (!model || !model->classTable || !name || std::strlen(name) > PAR_MAX_CLASS_NAME)
        return PAR_NO_ACCESS_CLASS;
    char upper[sizeof(ParAccessClassEntry::name)];
    if (!UpperName(name, upper))
        return PAR_NO_ACCESS_CLASS;
    const ParAccessClassEntry *e = SearchByName(model->classTable, upper);
    return e ? (uint64_t(e->attribute) << 32) | e->access : PAR_NO_ACCESS_CLASS;
}

int PAR_ScanAccessClassPrefix(const char *name, uint32_t *access, uint32_t *attribute) {
    const ParAddressModel &model = PAR_RequireAddressModel();
    if (!model.classTable)
        PAR_AddressError(280);
    *access = 0;
    *attribute = 0;
    char upper[sizeof(ParAccessClassEntry::name)];
    if (!UpperName(name, upper))
        return 0;
    const ParAccessClassEntry *e = SearchByName(model.classTable, upper);
    if (!e)
        return 0;
    *access = e->access;
    *attribute = e->attribute;
    return 1;
}

const ParAccessClassEntry *PAR_FindAccessClassEntry(uint32_t access, uint32_t attribute,
                                                    const ParAccessClassEntry *table) {
    for (; table && (table->access != 0 || table->attribute != 0); ++table)
        if (table->access == access && table->attribute == attribute)
            return table;
    return nullptr;
}

const char *PAR_Convert_AccessMode_To_String(uint32_t type, uint32_t access, uint32_t attribute) {
    (void)attribute; // the name is that of the class itself; bus instances have no entries of their own
    if ((access & PAR_ACC_CLASS_MASK) == 0)
        return "empty:";
    if (type < 1 || type > 201)
        NotImplemented("PAR_Convert_AccessMode_To_String: e2", type);
    const ParAccessClassEntry *table = nullptr;
    if (type == 1) {
        const ParAddressModel *model = PAR_CurrentAddressModel();
        if (!model)
            PAR_AddressError(340);
        if (!model->classTable)
            PAR_AddressError(341);
        if (model->classTable != PAR_AccessClassTable(1))
            NotImplemented("PAR_Convert_AccessMode_To_String: e1", type);
        table = model->classTable;
    } else {
        table = PAR_AccessClassTable(type);
    }
    if (!table)
        NotImplemented("PAR_Convert_AccessMode_To_String: not implemented addresstype", type);
    const ParAccessClassEntry *e = PAR_FindAccessClassEntry(access & PAR_ACC_CLASS_MASK, 0, table);
    return e ? e->name : ":";
}

namespace {

int UnvalidForm(bool aForm, uint32_t type, uint32_t access, uint32_t attribute) {
    if (!PAR_IsValidAddressType(type))
        NotImplemented(aForm ? "PAR_Unvalid_A_AccessMode: not implemented addresstype"
                             : "PAR_Unvalid_E_AccessMode: not implemented addresstype",
                       type);
    if (!aForm && type == 1) {
        const ParAddressModel &model = PAR_RequireAddressModel();
        if (!model.classTable || model.classTable != PAR_AccessClassTable(1))
            NotImplemented("PAR_Unvalid_E_AccessMode: e1", type);
    }
    if (type != PAR_ADDRESS_TYPE_NIOS)
        return 0; // the other families carry no restriction lists in this build
    const uint32_t word = access & 0x7FFF0000u;
    if (!(aForm ? Listed(kNiosNoAForm, word) : Listed(kNiosNoEForm, word)))
        return 0;
    PAR_SetInsert1(PAR_Convert_AccessMode_To_String(type, access, attribute));
    return -1;
}

// Common steps of the A and E prefixes: valid type, address operand, every element allowed.
int CheckPrefixOperand(bool aForm) {
    const ParAddressModel &model = PAR_RequireAddressModel();
    if (!PAR_IsValidAddressType(model.type))
        return 1;
    ParResult &r = PAR_Result();
    if (!IsAddressOperand(r))
        return 2;
    uint32_t count = 0;
    ParAddressElement *e = Elements(r, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (UnvalidForm(aForm, e[i].type, e[i].access, e[i].attribute) != 0)
            return 3;
    return 0;
}

} // namespace

int PAR_Unvalid_A_AccessMode(uint32_t type, uint32_t access, uint32_t attribute) {
    return UnvalidForm(true, type, access, attribute);
}

int PAR_Unvalid_E_AccessMode(uint32_t type, uint32_t access, uint32_t attribute) {
    return UnvalidForm(false, type, access, attribute);
}

int PAR_ApplyRunTimePrefix() {
    if (int failure = CheckPrefixOperand(false))
        return failure;
    uint32_t count = 0;
    ParAddressElement *e = Elements(PAR_Result(), &count);
    for (uint32_t i = 0; i < count; ++i)
        e[i].access |= PAR_ACC_E;
    return 0;
}

int PAR_ApplyAbsolutePrefix() {
    if (int failure = CheckPrefixOperand(true))
        return failure;
    ParResult &r = PAR_Result();
    const bool single = r.value.type == PAR_OP_ADDRESS;
    uint32_t count = 0;
    ParAddressElement *e = Elements(r, &count);
    for (uint32_t i = 0; i < count; ++i)
        MakeAbsolute(e[i], single);
    return 0;
}

int PAR_ApplyAccessClassPrefix(uint32_t access, uint32_t attribute) {
    const ParAddressModel &model = PAR_RequireAddressModel();
    if (!PAR_IsValidAddressType(model.type))
        return 1;
    ParResult &r = PAR_Result();
    if (!IsAddressOperand(r))
        return 2;
    uint32_t count = 0;
    ParAddressElement *e = Elements(r, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if ((access & PAR_ACC_A) && kAbsoluteClassReplacesSpace.Has(e[i].type))
            e[i].access = access;
        else
            e[i].access = (access & PAR_ACC_CLASS_MASK) | (e[i].access & PAR_ACC_SPACEID_MASK);
        e[i].attribute = attribute;
    }
    return 0;
}

const char *PAR_AccessClassDisplayName(uint32_t access, uint32_t attribute,
                                       char buffer[PAR_DISPLAY_NAME_SIZE]) {
    struct Fixed {
        uint32_t access;
        const char *name;
    };
    static constexpr Fixed kFixed[] = {
        {0x00020000u, "  DC:"}, {0x80020000u, " EDC:"}, {0x00030000u, "  IC:"}, {0x80030000u, " EIC:"},
        {0x00040000u, "  NC:"}, {0x80040000u, " ENC:"}, {0x000B0000u, "   J:"}, {0x800B0000u, "  EJ:"},
        {0x000C0000u, " DBG:"}, {0x800C0000u, "EDBG:"}, {0x000E0000u, "  VM:"}, {0x100E0000u, "  VM:"},
        {0x200E0000u, "  VM:"}, {0x400E0000u, " AVM:"}, {0x000F0000u, " USR:"}, {0x11000000u, "  SP:"},
        {0x91000000u, " ESP:"}, {0x11010000u, "  UP:"}, {0x91010000u, " EUP:"}, {0x11100000u, "   P:"},
        {0x91100000u, "  EP:"}, {0x21000000u, "  SD:"}, {0xA1000000u, " ESD:"}, {0x21010000u, "  UD:"},
        {0xA1010000u, " EUD:"}, {0x21100000u, "   D:"}, {0xA1100000u, "  ED:"},
    };
    for (const Fixed &f : kFixed) {
        if (f.access == access) {
            std::snprintf(buffer, PAR_DISPLAY_NAME_SIZE, "%s", f.name);
            return buffer;
        }
    }
    // Bus classes: memory class 9, bus kind in the mode nibble, N/Z qualifier and E form.
    static constexpr const char *kBus[] = {nullptr, "DAP", "DP", "APB", "AXI", "AHB"};
    const uint32_t kind = (access >> 20) & 0xF;
    const uint32_t qualifier = access & PAR_ACC_QUALIFIER_MASK;
    const bool busWord =
        (access & ~(PAR_ACC_E | PAR_ACC_QUALIFIER_MASK | PAR_ACC_MODE_MASK)) == PAR_MEMCLASS_BUS;
    const bool qualifierFits =
        qualifier == 0 ||
        (kind >= 3 && (qualifier == PAR_ACC_BUS_NONSECURE || qualifier == PAR_ACC_BUS_SECURE));
    if (busWord && kind >= 1 && kind <= 5 && qualifierFits) {
        const uint32_t instance = attribute & PAR_ATTR_ZONE_MASK;
        const uint32_t maxInstance = kind <= 2 ? 1 : 8;
        char name[8] = {};
        char suffix[2] = {};
        if (instance != 0)
            suffix[0] = instance <= maxInstance ? char('1' + instance) : '?';
        std::snprintf(name, sizeof name, "%s%s%s%s", (access & PAR_ACC_E) ? "E" : "",
                      qualifier == PAR_ACC_BUS_NONSECURE ? "N"
                      : qualifier == PAR_ACC_BUS_SECURE  ? "Z"
                                                         : "",
                      kBus[kind], suffix);
        std::snprintf(buffer, PAR_DISPLAY_NAME_SIZE, "%6.6s:", name);
        return buffer;
    }
    const char *generic = (access & PAR_ACC_E) ? ((access & PAR_ACC_A) ? "  EA:" : "   E:")
                                               : ((access & PAR_ACC_A) ? "   A:" : "   C:");
    std::snprintf(buffer, PAR_DISPLAY_NAME_SIZE, "%s", generic);
    return buffer;
}

uint32_t PAR_AbsoluteDataAccessWord() {
    return 0x61000000u;
}

int PAR_Bitaddress_AccessMode(uint32_t access) {
    const ParAddressModel &model = PAR_RequireAddressModel();
    if (!PAR_IsValidAddressType(model.type))
        NotImplemented("PAR_Bitaddress_AccessMode: not implemented addresstype", model.type);
    return model.type == 12 && (access & PAR_ACC_CLASS_MASK) == 0x00030000u ? 1 : 0;
}

uint32_t PAR_Get_BitAccessmode() {
    const ParAddressModel &model = PAR_RequireAddressModel();
    if (!PAR_IsValidAddressType(model.type))
        NotImplemented("PAR_Get_BitAccessmode: not implemented addresstype", model.type);
    if (model.type != 12)
        NotImplemented("PAR_Get_BitAccessmode: wrong addresstype", model.type);
    return 0x00030000u;
}
