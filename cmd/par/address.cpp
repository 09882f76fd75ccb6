#include "cmd/par/address.h"

#include "cmd/par/accessclass.h"
#include "cmd/par/parser.h"
#include "cmd/par/scanner.h"

#include "host/zrtl/resetreg.h"
#include <cstdio>

namespace {

constexpr ParTypeSet
    kValidTypes("1-5, 7-9, 11-13, 15-33, 35-44, 46-65, 67-72, 74-76, 135, 143, 146, 154, 162, "
                "165, 173, 191, 194, 197, 201");
constexpr ParTypeSet
    kSpaceIdTypes("1, 12, 15, 18, 20, 23, 26, 27, 32, 36-40, 44, 50, 56, 60, 63, 69, 70, 72");
constexpr ParTypeSet
    kPlainTypes("2-4, 8, 9, 11, 13, 16, 17, 19, 21, 22, 24, 25, 28-31, 33, 35, 41-43, 46-49, "
                "51-55, 57-59, 61, 62, 64, 65, 67, 68, 71, 74-76");
constexpr ParTypeSet k32BitArithmeticTypes("1-4, 8, 9, 11-13, 15-33, 35-44, 46-65, 67-72, 74-76");

ParAddress KeepAddress(const ParAddress &address, bool) {
    return address;
}

struct AddressState {
    const ParAddressModel *model = nullptr;
    bool spaceIdSwitch = false;
    bool machineIdSwitch = false;
    bool zoneSwitch = false;
    ParCompleteAccessClassFn complete = KeepAddress;
};

AddressState &State() {
    static AddressState state{PAR_NiosAddressModel()};
    return state;
}

} // namespace

const ParAddressModel *PAR_NiosAddressModel() {
    static const ParAddressModel model{PAR_ADDRESS_TYPE_NIOS,
                                       PAR_AccessClassTable(PAR_ADDRESS_TYPE_NIOS),
                                       0xFFFFFFFFu,
                                       1,
                                       0,
                                       0xFFFFFFFFu,
                                       {0, 0, 0}};
    return &model;
}

const ParAddressModel *PAR_NoProcessorAddressModel() {
    static const ParAddressModel model{};
    return &model;
}

const ParAddressModel *PAR_CurrentAddressModel() {
    return State().model;
}
void PAR_SetCurrentAddressModel(const ParAddressModel *model) {
    State().model = model;
}

bool PAR_SpaceIdSwitch() {
    return State().spaceIdSwitch;
}
bool PAR_MachineIdSwitch() {
    return State().machineIdSwitch;
}
bool PAR_ZoneSwitch() {
    return State().zoneSwitch;
}
void PAR_SetSpaceIdSwitch(bool on) {
    State().spaceIdSwitch = on;
}
void PAR_SetMachineIdSwitch(bool on) {
    State().machineIdSwitch = on;
}
void PAR_SetZoneSwitch(bool on) {
    State().zoneSwitch = on;
}

void PAR_ClearSystemSwitches() {
    AddressState &s = State();
    s.spaceIdSwitch = s.machineIdSwitch = s.zoneSwitch = false;
}

void PAR_SetAccessClassCompletion(ParCompleteAccessClassFn fn) {
    State().complete = fn ? fn : KeepAddress;
}
ParAddress PAR_CompleteAccessClass(const ParAddress &address, bool program) {
    return State().complete(address, program);
}

void PAR_AddressResetState() {
    State() = AddressState{PAR_NiosAddressModel()};
}

const ParAddressModel &PAR_RequireAddressModel() {
    const ParAddressModel *model = State().model;
    if (!model)
        PAR_AddressError(299);
    return *model;
}

void PAR_AddressError(int code) {
    const char *start = PAR_Pass().expressionStart;
    PAR_Error(code, start ? start : PAR_GetScanPosition());
}

void PAR_AddressInternalError(const char *insert1, const char *insert2) {
    PAR_SetInsert1(insert1);
    if (insert2)
        PAR_SetInsert2(insert2);
    PAR_AddressError(377);
}

bool PAR_IsValidAddressType(uint32_t type) {
    return kValidTypes.Has(type);
}

int PAR_CheckAddressType(uint32_t type) {
    if (kValidTypes.Has(type))
        return 0;
    char text[24];
    PAR_HexText(type, text, sizeof text);
    PAR_SetInsert1(text);
    return -1;
}

bool PAR_IsSpaceIdAddressType(uint32_t type) {
    return kSpaceIdTypes.Has(type);
}
bool PAR_IsPlainAddressType(uint32_t type) {
    return kPlainTypes.Has(type);
}
bool PAR_Is32BitArithmeticType(uint32_t type) {
    return k32BitArithmeticTypes.Has(type);
}

void PAR_HexText(uint64_t value, char *buffer, int size) {
    std::snprintf(buffer, size_t(size), "%llx", static_cast<unsigned long long>(value));
}

QVX_REGISTER_RESET(PAR_AddressResetState, QVX_RESET_COMMANDS)
