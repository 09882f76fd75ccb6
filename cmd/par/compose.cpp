#include "cmd/par/compose.h"

#include <cstdio>

#include "cmd/par/accessclass.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/par/rangelist.h"
#include "cmd/par/result.h"

namespace {

constexpr ParTypeSet
    kSegmentIsSpaceId("1, 12, 20, 23, 26, 27, 32, 36, 38, 40, 44, 50, 60, 63, 69, 70, 72, 75");
constexpr ParTypeSet kSegmentIsSpaceId64("146, 154, 165, 191, 194, 197, 201");
constexpr ParTypeSet kSegmentInOffset("3, 5, 8, 9, 17, 64, 65");
constexpr ParTypeSet kMachineIdSpaceTypes("1, 12, 20, 26, 27, 32, 36, 38, 44, 50, 60, 63, 69, 70, 72, 162");
constexpr ParTypeSet kZoneFamilies("15, 18, 22, 23, 40, 63, 73, 135, 143, 146, 191, 201");
constexpr ParTypeSet
    kSegmentFromOffsetWord("2-4, 8, 9, 11, 13, 16, 17, 19, 21, 22, 24, 25, 28-31, 33, 35, 41-43, 46, "
                           "48, 49, 51-54, 64, 65, 67, 68, 71, 74-76");
constexpr ParTypeSet
    kSegmentFromSpaceId("1, 12, 15, 18, 20, 23, 26, 27, 32, 36-40, 44, 50, 56, 63, 69, 70, 72");
constexpr ParTypeSet kBitAddress32("1-5, 7-9, 11-13, 15-33, 35-44, 46-65, 67-72, 74-76, 143, 146");

void TypeInsert(const char *routine, uint32_t type) {
    char text[24];
    PAR_HexText(type, text, sizeof text);
    PAR_SetInsert1(routine);
    PAR_SetInsert2(text);
}

void DecimalInsert(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    PAR_SetInsert1(text);
}

// The segment number of the popped operand, or false when it is beyond 0xFFFF.
bool SegmentNumber(uint64_t *segment) {
    return PAR_IntegerFits(PAR_PoppedResult().value.i, 16, segment);
}

void StoreAddress(uint32_t type, uint64_t offset, uint32_t access, uint32_t attribute) {
    PAR_SetAddress(PAR_Result(), ParAddressElement{type, 0, offset, access, attribute});
}

// The offset limits of the 32-bit and 16-bit forms; the current ParResult holds the offset.
bool Offset(unsigned bits, uint64_t *offset) {
    return PAR_IntegerFits(PAR_Result().value.i, bits, offset);
}

// The real-mode and type-5 folding: the segment goes into bits 31..16 of the offset.
int SegmentIntoOffset(const ParAddressModel &m, uint32_t access, uint32_t attribute, uint64_t segment) {
    uint64_t offset = 0;
    if (!Offset(16, &offset))
        return 2;
    StoreAddress(m.type, (segment << 16) | offset, access, attribute);
    return 0;
}

int SegmentIntoSpaceId(const ParAddressModel &m, uint32_t access, uint32_t attribute, uint64_t segment,
                       bool check32) {
    uint64_t offset = 0;
    if (check32) {
        if (!Offset(32, &offset))
            return 7;
    } else {
        offset = PAR_IntegerLow64(PAR_Result().value.i) & m.offsetMask;
    }
    StoreAddress(m.type, offset, access | uint32_t(segment), attribute);
    return 0;
}

} // namespace

int PAR_IntegerToAddress(uint32_t access, uint32_t attribute) {
    const ParAddressModel &m = PAR_RequireAddressModel();
    if (PAR_CheckAddressType(m.type) != 0)
        return -1;
    const NumBigInt &value = PAR_Result().value.i;
    uint64_t offset = PAR_IntegerLow64(value);
    const bool segmented =
        ((m.type == 7 || m.type == 135) && PAR_RealMode(access)) || (m.type == 5 && !(access & PAR_ACC_A));
    if (segmented)
        offset &= 0xFFFF;
    if (PAR_Is64BitAddressType(m.type)) {
        offset &= m.offsetMask;
    } else if (!segmented && !PAR_IntegerFits(value, 32, &offset)) {
        // The 32-bit form keeps the high half 0; a wider offset would name another location.
        return 7;
    }
    StoreAddress(m.type, offset, access, attribute);
    return 0;
}

int PAR_RangeToAddressRange(uint32_t access, uint32_t attribute) {
    const ParAddressModel &m = PAR_RequireAddressModel();
    ParResult &r = PAR_Result();
    const uint32_t count = r.value.r.elnumber;
    if (count > PAR_MAX_BOUNDS)
        return 2;
    if (!PAR_IsValidAddressType(m.type))
        return 1;
    const bool segmented =
        ((m.type == 7 || m.type == 135) && PAR_RealMode(access)) || (m.type == 5 && !(access & PAR_ACC_A));
    // The bounds and the elements share the value union: build the list aside first.
    ParAddressElement list[PAR_MAX_BOUNDS];
    for (uint32_t i = 0; i < count; ++i) {
        const NumBigInt &bound = r.value.r.elemente[i];
        uint64_t offset = PAR_IntegerLow64(bound);
        if (segmented)
            offset &= 0xFFFF;
        else if (PAR_Is64BitAddressType(m.type))
            offset &= m.offsetMask;
        else if (!PAR_IntegerFits(bound, 32, &offset))
            return 7;
        list[i] = ParAddressElement{m.type, 0, offset, access, attribute};
    }
    r.value.type = PAR_OP_ADDRESSRANGE;
    r.value.adrr.elnumber = count;
    for (uint32_t i = 0; i < count; ++i)
        r.value.adrr.elemente[i] = list[i];
    r.length = PAR_AddressRangeLength(count);
    if (segmented) {
        PAR_sort_AdrR();
        PAR_komp_AdrR();
    }
    return 0;
}

int PAR_Combine_Accessmode_Segment_Offset_To_Address(uint32_t access, uint32_t attribute) {
    const ParAddressModel &m = PAR_RequireAddressModel();
    uint64_t segment = 0;
    if (!SegmentNumber(&segment))
        return 1;
    const uint32_t type = m.type;
    if (kSegmentIsSpaceId.Has(type))
        return SegmentIntoSpaceId(m, access, attribute, segment, true);
    if (kSegmentIsSpaceId64.Has(type))
        return SegmentIntoSpaceId(m, access, attribute, segment, false);
    if (kSegmentInOffset.Has(type))
        return SegmentIntoOffset(m, access, attribute, segment);
    if (type == 7 || type == 135) {
        if (PAR_RealMode(access))
            return SegmentIntoOffset(m, access, attribute, segment);
        return SegmentIntoSpaceId(m, access, attribute, segment, type == 7);
    }
    if (type == 15 || type == 18 || type == 37 || type == 162) {
        if ((access & PAR_ACC_A) && type == 15 && segment > 1023)
            return 6;
        if ((access & PAR_ACC_A) && type != 15 && segment > 255)
            return 5;
        return SegmentIntoSpaceId(m, access, attribute, segment, type != 162);
    }
    if (type == 39) {
        const uint32_t cls = access & PAR_ACC_CLASS_MASK;
        const bool folds = attribute == 0 && (cls == 0x10000000u || cls == 0x20000000u ||
                                              cls == 0x00040000u || cls == 0x00050000u);
        return SegmentIntoSpaceId(m, access, attribute, folds ? segment : 0, true);
    }
    TypeInsert("PAR_Combine_Accessmode_Segment_Offset_To_Address", type);
    return 3;
}

int PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(uint32_t access, uint32_t attribute,
                                                            uint64_t bankNo) {
    const ParAddressModel &m = PAR_RequireAddressModel();
    if (bankNo > 0xFFFF)
        return 4;
    uint64_t segment = 0;
    if (!SegmentNumber(&segment))
        return 1;
    const uint32_t type = m.type;
    if (type == 5 || ((type == 7 || type == 135) && PAR_RealMode(access)))
        return SegmentIntoOffset(m, (access & ~PAR_ACC_SPACEID_MASK) | uint32_t(bankNo), attribute, segment);
    if (type == 7 || type == 135) {
        uint64_t offset = 0;
        if (!Offset(32, &offset))
            return 5;
        StoreAddress(type, offset, (access & ~PAR_ACC_SPACEID_MASK) | uint32_t(segment),
                     (uint32_t(bankNo) << 16) | (attribute & 0xFFFFu));
        return 0;
    }
    TypeInsert("PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address", type);
    return 3;
}

int PAR_Combine_Accessmode_MachineId_SpaceId_BankNo_Segment_Offset_To_Address(
    uint32_t access, uint32_t attribute, uint64_t machineId, uint64_t spaceId, uint64_t bankNo,
    bool machineIdGiven, bool spaceIdGiven, bool segmentGiven, bool bankNoGiven) {
    const ParAddressModel &m = PAR_RequireAddressModel();
    if (machineIdGiven && machineId > 30) {
        DecimalInsert(machineId);
        return 10;
    }
    if (spaceIdGiven && spaceId > 0xFFFF) {
        DecimalInsert(spaceId);
        return 11;
    }
    uint64_t segment = 0;
    if (segmentGiven && !SegmentNumber(&segment))
        return 1;
    const uint32_t type = m.type;
    const uint32_t space = uint32_t((spaceIdGiven ? spaceId : 0) | segment);
    if (kMachineIdSpaceTypes.Has(type))
        return SegmentIntoSpaceId(m, access, attribute, space, true);
    if (kSegmentInOffset.Has(type))
        return SegmentIntoOffset(m, access, attribute, segment);
    if (type == 7 || type == 135) {
        if (bankNoGiven) {
            const int failure =
                PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(access, attribute, bankNo);
            return failure == 4 ? 8 : failure;
        }
        if (PAR_RealMode(access))
            return SegmentIntoOffset(m, access, attribute, segment);
        return SegmentIntoSpaceId(m, access, attribute, space, type == 7);
    }
    if (kZoneFamilies.Has(type) || type == 154 || type == 165 || type == 194 || type == 197) {
        if ((access & PAR_ACC_A) && segment > 0xFF)
            return 5;
        const uint32_t bus = access & ~(PAR_ACC_E | PAR_ACC_BUS_NONSECURE | PAR_ACC_BUS_SECURE);
        if (bus == 0x00490000u && attribute == 0)
            return SegmentIntoSpaceId(m, access, 0, space, !PAR_Is64BitAddressType(type));
        const uint32_t zone = PAR_ZoneIdForAccess(type, access, segment);
        return SegmentIntoSpaceId(m, access, (attribute & ~PAR_ATTR_ZONE_MASK) | zone, space,
                                  !PAR_Is64BitAddressType(type));
    }
    TypeInsert("PAR_Combine_Accessmode_MachineId_SpaceId_BankNo_Segment_Offset_To_Address", type);
    return 3;
}

int PAR_ComposeBitAddress() {
    const ParAddressModel &m = PAR_RequireAddressModel();
    ParResult &r = PAR_Result();
    const uint32_t type = r.value.adr.type;
    const uint64_t word = PAR_IntegerLow64(PAR_PoppedResult().value.i);
    if (kBitAddress32.Has(type)) {
        r.value.adr.address = uint32_t(r.value.adr.address + word * 16);
    } else if (PAR_IsValidAddressType(type)) {
        r.value.adr.address = (r.value.adr.address + word * 16) & m.offsetMask;
    } else {
        char text[24];
        PAR_HexText(type, text, sizeof text);
        PAR_SetInsert1(text);
        return 1;
    }
    return 0;
}

uint32_t PAR_Get_SegmentAdr() {
    PAR_RequireAddressModel();
    const ParAddressElement &a = PAR_Result().value.adr;
    const uint32_t type = a.type;
    const uint32_t offsetHigh = uint32_t(a.address >> 16) & 0xFFFFu;
    if (kSegmentFromOffsetWord.Has(type))
        return uint32_t(a.address);
    if (type == 5)
        return (a.access << 16) | offsetHigh;
    if (type == 7 || type == 135) {
        if (PAR_RealMode(a.access))
            return offsetHigh;
        const uint32_t mode = PAR_ProcessorMode(a.access);
        if (mode == 2 || mode == 7)
            return (a.access & PAR_ACC_SPACEID_MASK) | (a.attribute & PAR_ATTR_BANK_MASK);
        return a.access & PAR_ACC_SPACEID_MASK;
    }
    if (kSegmentFromSpaceId.Has(type) || (PAR_Is64BitAddressType(type) && PAR_IsValidAddressType(type)))
        return a.access & PAR_ACC_SPACEID_MASK;
    char text[24];
    PAR_HexText(type, text, sizeof text);
    PAR_AddressInternalError("PAR_Get_SegmentAdr: not implemented addresstype", text);
}

uint8_t PAR_ZoneIdForAccess(uint32_t type, uint32_t access, uint64_t segment) {
    // Only the zone families derive a zone, and only with the machine-id or zone switch on; this
    // build carries no zone tables for them, so every address lies in zone 0.
    (void)type, (void)access, (void)segment;
    return 0;
}

int PAR_CompositionError(ParComposeRoutine routine, int failure) {
    switch (routine) {
    case ParComposeRoutine::IntegerToAddress:
        return failure == 7 ? 442 : 279;
    case ParComposeRoutine::RangeToAddressRange:
        return failure == 2 ? 297 : failure == 7 ? 442 : 224;
    case ParComposeRoutine::Segment:
    case ParComposeRoutine::Bank:
    case ParComposeRoutine::MachineIdSpaceId:
        break;
    }
    const bool bank = routine == ParComposeRoutine::Bank;
    const bool machine = routine == ParComposeRoutine::MachineIdSpaceId;
    switch (failure) {
    case 1:
        return 359;
    case 2:
        return 360;
    case 3:
        return 377;
    case 4:
        return bank ? 379 : 399;
    case 5:
        return bank ? 442 : 439;
    case 6:
        return bank ? 442 : 440;
    case 8:
        return machine ? 379 : 442;
    case 10:
        return machine ? 448 : 442;
    case 11:
        return machine ? 449 : 442;
    default:
        return 442;
    }
}
