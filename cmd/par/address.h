// Target addresses: the value type that names every location of the debugged target, the element
// that carries it in parser results and address-range lists, the address types of the processor
// families and the address model of the current command context.
#pragma once

#include <cstdint>

// Access word (low word of the access part), bit by bit.
constexpr uint32_t PAR_ACC_E = 0x80000000u;          // E form of the class
constexpr uint32_t PAR_ACC_A = 0x40000000u;          // A form (absolute address)
constexpr uint32_t PAR_ACC_SPACE_MASK = 0x30000000u; // 1 program, 2 data, 3 both, 0 not tied
constexpr uint32_t PAR_ACC_PROGRAM = 0x10000000u;
constexpr uint32_t PAR_ACC_DATA = 0x20000000u;
constexpr uint32_t PAR_ACC_QUALIFIER_MASK = 0x0F000000u;
constexpr uint32_t PAR_ACC_BUS_NONSECURE = 0x02000000u; // "N" bus classes
constexpr uint32_t PAR_ACC_BUS_SECURE = 0x04000000u;    // "Z" bus classes
constexpr uint32_t PAR_ACC_MODE_MASK = 0x00F00000u;
constexpr uint32_t PAR_ACC_MEMCLASS_MASK = 0x000F0000u;
constexpr uint32_t PAR_ACC_CLASS_MASK = 0xFFFF0000u;   // "AccessBits"
constexpr uint32_t PAR_ACC_SPACEID_MASK = 0x0000FFFFu; // "SpaceId/Segment"

// Memory-class nibble values shared by all families.
constexpr uint32_t PAR_MEMCLASS_BUS = 0x00090000u;
constexpr uint32_t PAR_MEMCLASS_JTAG = 0x000B0000u;
constexpr uint32_t PAR_MEMCLASS_DBG = 0x000C0000u;
constexpr uint32_t PAR_MEMCLASS_VM = 0x000E0000u;
constexpr uint32_t PAR_MEMCLASS_USR = 0x000F0000u;

// Fixed access words.
constexpr uint32_t PAR_ACC_GENERIC = 0x3F100000u;   // class "C": what an address without prefix gets
constexpr uint32_t PAR_ACC_GENERIC_E = 0xBF100000u; // prefix "E": adds the E bit only
constexpr uint32_t PAR_ACC_GENERIC_A = 0x7F100000u; // prefix "A": adds the A bit only
// An address carries no class of its own when (access AND this mask) equals PAR_ACC_GENERIC.
constexpr uint32_t PAR_ACC_NOCLASS_MASK = 0x3F1F0000u;

// Attribute word (high word of the access part).
constexpr uint32_t PAR_ATTR_BANK_MASK = 0xFFFF0000u; // "LDT/Bank/TaskNo"
constexpr uint32_t PAR_ATTR_ZONE_MASK = 0x000000FFu; // "ZoneId", bus instance of the bus classes

// The address type of this build's processor family (Nios II).
constexpr uint32_t PAR_ADDRESS_TYPE_NIOS = 32;
constexpr uint32_t PAR_ADDRESS_TYPE_64BIT = 0x80; // bit of the 64-bit form of a family

// A target address, passed by value everywhere. The machine id is not part of it.
struct ParAddress {
    uint64_t address = 0;   // the offset; the 32-bit ("STD") form keeps the high 32 bits 0
    uint32_t access = 0;    // access word: class bits 31..16, space id or segment 15..0
    uint32_t attribute = 0; // attribute word: bank/task/LDT 31..16, zone id or bus instance 7..0

    friend bool operator==(const ParAddress &, const ParAddress &) = default;
};

// An address as it travels inside a parser result (value.adr) and in address-range lists.
struct ParAddressElement {
    uint32_t type = 0; // the address type; bit 7 marks the 64-bit form
    uint32_t zero = 0; // always 0
    uint64_t address = 0;
    uint32_t access = 0;
    uint32_t attribute = 0;

    ParAddress Address() const { return ParAddress{address, access, attribute}; }
    static ParAddressElement Make(uint32_t type, const ParAddress &a) {
        return ParAddressElement{type, 0, a.address, a.access, a.attribute};
    }
    friend bool operator==(const ParAddressElement &, const ParAddressElement &) = default;
};
static_assert(sizeof(ParAddressElement) == 24);
constexpr uint32_t PAR_ADDRESS_ELEMENT_SIZE = 24;

struct ParAccessClassEntry; // cmd/par/accessclass.h

// The address model of a processor family; one per command context, never freed.
struct ParAddressModel {
    uint32_t type = 0;                               // address type (0: a context without processor)
    const ParAccessClassEntry *classTable = nullptr; // null when the family has none
    uint32_t highestOffset = 0;                      // highest offset of the 32-bit types
    uint32_t segmentsAllowed = 0;                    // "n:" before an offset may be written
    uint32_t banksAllowed = 0;                       // "bank:segment:" may be written
    uint64_t offsetMask = 0;                         // applied to offsets of the 64-bit types
    uint32_t tableSwitch[3] = {0, 0, 0};             // further class tables of type 146
};

// The model of this build: type 32, the type-32 class table, highest offset 0xFFFFFFFF, segments
// (space ids) allowed, banks not.
const ParAddressModel *PAR_NiosAddressModel();
// The all-zero model shared by the command contexts without a processor of their own.
const ParAddressModel *PAR_NoProcessorAddressModel();

// The model the parser reads; the command framework switches it with the command context.
// Null means no model at all (every address operation raises PAR error 299).
const ParAddressModel *PAR_CurrentAddressModel();
void PAR_SetCurrentAddressModel(const ParAddressModel *model);

// The three switches of the system configuration that widen the model; the parser reads them
// directly. They are cleared together when the system configuration is reset.
bool PAR_SpaceIdSwitch();   // SYStem.Option MMUSPACES: "n::" gives a space id
bool PAR_MachineIdSwitch(); // "n:::" gives a machine id (0..30)
bool PAR_ZoneSwitch();      // zone ids derived from the access class (not used by type 32)
void PAR_SetSpaceIdSwitch(bool on);
void PAR_SetMachineIdSwitch(bool on);
void PAR_SetZoneSwitch(bool on);
// Clears all three, as the reset of the system configuration does.
void PAR_ClearSystemSwitches();

// The memory layer completes an address of the generic class to the processor's default program
// or data class before an access. Until a memory layer installs its routine the address is
// returned unchanged.
using ParCompleteAccessClassFn = ParAddress (*)(const ParAddress &address, bool program);
void PAR_SetAccessClassCompletion(ParCompleteAccessClassFn fn);
ParAddress PAR_CompleteAccessClass(const ParAddress &address, bool program);

// Resets the model pointer (to the Nios model), the switches and the completion seam; for
// start-up and tests.
void PAR_AddressResetState();

// The current model; without one raises PAR error 299 at the start of the expression.
const ParAddressModel &PAR_RequireAddressModel();
// Raises PAR error code at the start of the expression, for the address routines' internal
// errors, which have no text position of their own.
[[noreturn]] void PAR_AddressError(int code);
// PAR error 377 with the two insert texts.
[[noreturn]] void PAR_AddressInternalError(const char *insert1, const char *insert2 = nullptr);

// 0 when the type is a valid address type, else -1 after writing the type (hexadecimal) into
// the parser's first insert text.
int PAR_CheckAddressType(uint32_t type);
// The same test without touching the insert texts.
bool PAR_IsValidAddressType(uint32_t type);

// A set of address types written as in the family lists ("1, 12, 15-18"), built at compile time.
class ParTypeSet {
public:
    consteval explicit ParTypeSet(const char *list) {
        uint32_t first = 0, number = 0;
        bool inRange = false, haveNumber = false;
        for (const char *p = list;; ++p) {
            if (*p >= '0' && *p <= '9') {
                number = number * 10 + uint32_t(*p - '0');
                haveNumber = true;
                continue;
            }
            if (*p == '-') {
                first = number, number = 0, inRange = true, haveNumber = false;
                continue;
            }
            if (haveNumber) {
                for (uint32_t t = inRange ? first : number; t <= number; ++t)
                    bits_[t / 64] |= uint64_t(1) << (t % 64);
            }
            number = 0, inRange = false, haveNumber = false;
            if (*p == '\0')
                break;
        }
    }
    constexpr bool Has(uint32_t type) const {
        return type < 256 && (bits_[type / 64] >> (type % 64) & 1) != 0;
    }

private:
    uint64_t bits_[4] = {0, 0, 0, 0};
};

// Kinds of address types.
inline bool PAR_Is64BitAddressType(uint32_t type) {
    return (type & PAR_ADDRESS_TYPE_64BIT) != 0;
}
// The low 16 bits of the access word are a space id; different spaces are not ordered.
bool PAR_IsSpaceIdAddressType(uint32_t type);
// The low 16 bits take part only as part of the whole access word.
bool PAR_IsPlainAddressType(uint32_t type);
// Types whose address arithmetic runs on the offset's low 32 bits with wrap-around.
bool PAR_Is32BitArithmeticType(uint32_t type);

// Lower-case hexadecimal text of a number, as the insert texts carry type numbers and words.
void PAR_HexText(uint64_t value, char *buffer, int size);
