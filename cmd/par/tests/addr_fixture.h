// Helpers of the address, range and comparison tests: operands built straight into the two
// result records, lists read back as interval pairs, and PAR error identifiers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "host/error.h"

using Intervals = std::vector<std::pair<uint64_t, uint64_t>>;

inline void SetInt(ParResult &r, uint64_t value, uint32_t code = PAR_OP_INTEGER) {
    PAR_SetUnsigned(r, code, value);
}

inline void SetAddr(ParResult &r, uint32_t access, uint64_t offset, uint32_t attribute = 0,
                    uint32_t type = PAR_ADDRESS_TYPE_NIOS) {
    PAR_SetAddress(r, ParAddressElement{type, 0, offset, access, attribute});
}

inline void SetAddrRange(ParResult &r, uint32_t access, const Intervals &list,
                         uint32_t type = PAR_ADDRESS_TYPE_NIOS) {
    r.value.type = PAR_OP_ADDRESSRANGE;
    r.value.adrr.elnumber = uint32_t(list.size() * 2);
    for (size_t i = 0; i < list.size(); ++i) {
        r.value.adrr.elemente[2 * i] = ParAddressElement{type, 0, list[i].first, access, 0};
        r.value.adrr.elemente[2 * i + 1] = ParAddressElement{type, 0, list[i].second, access, 0};
    }
    r.length = PAR_AddressRangeLength(r.value.adrr.elnumber);
}

inline void SetRange(ParResult &r, const Intervals &list) {
    r.value.type = PAR_OP_RANGE;
    r.value.r.elnumber = uint32_t(list.size() * 2);
    for (size_t i = 0; i < list.size(); ++i) {
        NUM_BigFromUnsigned64(&r.value.r.elemente[2 * i], list[i].first);
        NUM_BigFromUnsigned64(&r.value.r.elemente[2 * i + 1], list[i].second);
    }
    r.length = PAR_RangeLength(r.value.r.elnumber);
}

inline Intervals ReadAddrRange(const ParResult &r) {
    Intervals out;
    EXPECT_EQ(r.value.type, PAR_OP_ADDRESSRANGE);
    EXPECT_EQ(r.length, PAR_AddressRangeLength(r.value.adrr.elnumber));
    for (uint32_t i = 0; i + 1 < r.value.adrr.elnumber; i += 2)
        out.emplace_back(r.value.adrr.elemente[i].address, r.value.adrr.elemente[i + 1].address);
    return out;
}

inline Intervals ReadRange(const ParResult &r) {
    Intervals out;
    EXPECT_EQ(r.value.type, PAR_OP_RANGE);
    EXPECT_EQ(r.length, PAR_RangeLength(r.value.r.elnumber));
    for (uint32_t i = 0; i + 1 < r.value.r.elnumber; i += 2)
        out.emplace_back(NUM_BigWord(&r.value.r.elemente[i], 0), NUM_BigWord(&r.value.r.elemente[i + 1], 0));
    return out;
}

inline bool ReadBoolean(const ParResult &r) {
    EXPECT_EQ(r.value.type, PAR_OP_BOOLEAN);
    return NUM_BigWord(&r.value.i, 0) != 0;
}

inline std::string ParId(int code) {
    char text[24];
    std::snprintf(text, sizeof text, "@(=)##PAR_%03d", code);
    return text;
}

// The identifier the call raised, or "" when it returned.
inline std::string RaisedId(const std::function<void()> &call) {
    try {
        call();
    } catch (const HostErrorUnwind &e) {
        return e.Id();
    }
    return "";
}

// Fresh parser and number state in the Nios II address model.
class AddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        NUM_BigResetState();
        PAR_ResetState();
        PAR_AddressResetState();
    }
    void TearDown() override { PAR_AddressResetState(); }
    ParResult &Left() { return PAR_PoppedResult(); }
    ParResult &Right() { return PAR_Result(); }
};
