// The enum-name tables, the names of mask bits and the serial bit-rate list.
#include <gtest/gtest.h>

#include <string>

#include "sr/enumnames.h"
#include "testing/fixture.h"

namespace {

std::string Name(const char *text) {
    return text != nullptr ? text : "(null)";
}

} // namespace

TEST(SrEnumNames, ListedValuesAndFallbacks) {
    struct Case {
        SREnumNameFunction function;
        std::uint32_t value;
        const char *expected;
    } cases[] = {
        {SR_NameOfTraceChannelID, 3, "ONCHIP_4"},
        {SR_NameOfTraceChannelID, 4, "ONCHIP_3"},
        {SR_NameOfTraceChannelID, 10, "ONCHIP_TC_4"},
        {SR_NameOfTraceChannelID, 11, "ONCHIP_TC_3"},
        {SR_NameOfTraceChannelID, 0x7FFFFFFF, "UNKNOWN"},
        {SR_NameOfTraceChannelID, 5, "error"},
        {SR_NameOfJtagDriverMode, 255, "Multi"},
        {SR_NameOfJtagDriverMode, 2, "error"},
        {SR_NameOfExtWdtPinMode, 6, "SLAVE"},
        {SR_NameOfExtWdtPinMode, 7, "???"},
        {SR_NameOfIOSignalLine, 37, "TMS"},
        {SR_NameOfIOSignalLine, 3, "(null)"},
        {SR_NameOfETBType, 0x30000016, "ARM_TMC2_ETS"},
        {SR_NameOfETBType, 1, "(null)"},
        {SR_NameOfDebugPortID, 0, "UNKNOWN"},
        {SR_NameOfDebugPortID, 34, "LINUXMMAP0"},
        {SR_NameOfDebugPortID, 7, "error"},
        {SR_NameOfDebugPortType, 11, "TOOL0+1"},
        {SR_NameOfDebugPortType, 27, "error"},
        {SR_NameOfHWCompressType, 96, "NONE20"},
        {SR_NameOfHWCompressType, 1, "error"},
        {SR_NameOfPortFilter, 4, "AUTO"},
        {SR_NameOfPortFilter, 5, "error"},
        {SR_NameOfModelConnectionLevel, 8, "SIMULATIONRUNNING"},
        {SR_NameOfStackMode, 5, "STREAM"},
        {SR_NameOfStackMode, 7, "error"},
        {SR_NameOfCableHead, 3, "TolvaneD"},
        {SR_NameOfCableHead, 4, "error"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Name(c.function(c.value)), c.expected) << c.value;
    }
}

TEST(SrEnumNames, JoinNamesOfSetBits) {
    struct Case {
        SREnumNameFunction function;
        std::uint32_t low, high;
        const char *expected;
    } cases[] = {
        {SR_NameOfStackMode, 3, 0, "FIFO|STACK"},
        {SR_NameOfStackMode, 0x21, 0, "FIFO|STREAM"},
        {SR_NameOfStackMode, 0x80, 0, "error"},
        {SR_NameOfStackMode, 0, 0, ""},
        {SR_NameOfCableHead, 0, 1, "error"}, // bit 32
        // A function without a name for a bit leaves an empty place between the separators.
        {SR_NameOfIOSignalLine, 0x0D, 0, "|LEDRTC|"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SR_JoinEnumNames(c.function, c.low, c.high, '|'), c.expected) << c.low;
    }
}

class SrSerialBitRates : public QvxTest {};

TEST_F(SrSerialBitRates, ListsByKindReductionAndFilter) {
    const std::string kind115 =
        "625Mbps,750Mbps,850Mbps,900Mbps,1000Mbps,1240Mbps,1250Mbps,1500Mbps,1563Mbps,"
        "1700Mbps,1800Mbps,2000Mbps,2500Mbps,3000Mbps,3125Mbps,3400Mbps,3600Mbps,"
        "4000Mbps,4250Mbps,5000Mbps,6000Mbps,6250Mbps";
    EXPECT_EQ(SR_BuildSerialBitRateList(115, false, nullptr), kind115);
    EXPECT_EQ(SR_SerialBitRateList(), kind115);
    EXPECT_FALSE(SR_SerialBitRateEnabled(4)) << "931Mbps";

    const std::string other = SR_BuildSerialBitRateList(1, false, nullptr);
    for (const char *kept :
         {"2150Mbps", "2480Mbps", "4300Mbps", "4960Mbps", "32000Mbps", "931Mbps", "1075Mbps"}) {
        EXPECT_NE(("," + other + ",").find(std::string(",") + kept + ","), std::string::npos) << kept;
    }
    EXPECT_EQ(other.find("2340Mbps"), std::string::npos);
    // 117 keeps the rates that 115 drops for their clock but none from 6800 Mbit/s on.
    const std::string kind117 = SR_BuildSerialBitRateList(117, false, nullptr);
    EXPECT_NE(kind117.find("931Mbps"), std::string::npos);
    EXPECT_EQ(kind117.substr(kind117.rfind(',') + 1), "6250Mbps");

    // Reduced drops 1075 < rate < 1240; entry 8 holds 1250000 and stays.
    SR_BuildSerialBitRateList(1, true, nullptr);
    EXPECT_TRUE(SR_SerialBitRateEnabled(7)) << "1075Mbps";
    EXPECT_TRUE(SR_SerialBitRateEnabled(8)) << "1240Mbps";
    EXPECT_EQ(SR_SerialBitRate(8)->rate, 1250000u);
    EXPECT_EQ(SR_SerialBitRate(50), nullptr);

    EXPECT_EQ(
        SR_BuildSerialBitRateList(1, false, [](std::uint32_t entry) { return entry == 0 || entry == 49; }),
        "625Mbps,32000Mbps");
    EXPECT_EQ(SR_BuildSerialBitRateList(1, false, [](std::uint32_t) { return false; }), "");
}
