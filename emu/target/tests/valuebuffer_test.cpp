#include <gtest/gtest.h>

#include <cstdint>

#include "emu/target/valuebuffer.h"

namespace {

const std::uint8_t kBytes[9] = {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0x99};

TEST(ValueBuffer, WidthsAndByteOrders) {
    struct Case {
        int width;
        bool little;
        std::uint64_t unsignedValue;
        std::int64_t signedValue;
    };
    const Case cases[] = {
        {0, true, 0x81, -0x7F},
        {1, false, 0x81, -0x7F},
        {2, true, 0x0281, 0x0281},
        {2, false, 0x8102, -0x7EFE},
        {3, true, 0x030281, 0x030281},
        {3, false, 0x810203, static_cast<std::int64_t>(0xFFFFFFFFFF810203ull)},
        {5, false, 0x8102030405ull, static_cast<std::int64_t>(0xFFFFFF8102030405ull)},
        {7, true, 0x07060504030281ull, 0x07060504030281ll},
        {8, true, 0x8807060504030281ull, static_cast<std::int64_t>(0x8807060504030281ull)},
        {8, false, 0x8102030405060788ull, static_cast<std::int64_t>(0x8102030405060788ull)},
        {9, true, 0, 0},
        {16, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << (c.little ? " little" : " big"));
        EXPECT_EQ(EMU_GetValueFromBuffer(kBytes, c.width, c.little), c.unsignedValue);
        EXPECT_EQ(EMU_GetSignedValueFromBuffer(kBytes, c.width, c.little), c.signedValue);
        // What is read back from a stored value is the value, and nothing beyond the width is
        // touched.
        std::uint8_t out[10] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EMU_PutValueToBuffer(out, c.unsignedValue, c.width, c.little);
        const int stored = c.width > 8 ? 0 : c.width <= 1 ? 1 : c.width;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(out[i] == 0xEE, i >= stored) << i;
        if (stored) {
            EXPECT_EQ(EMU_GetValueFromBuffer(out, c.width, c.little), c.unsignedValue);
        }
    }
}

} // namespace
