// Address texts and class completion as tables of address, settings and expected text or words.
#include "emu/addrtext.h"

#include "emu/addrprint.h"
#include "win/output/sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "testing/fixture.h"

namespace {

std::uint8_t g_spaceSetting = 0;
std::uint8_t g_machineSetting = 0;
EmuCoreClassPairs g_core;

class AddressTextTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_spaceSetting = 0;
        g_machineSetting = 0;
        g_core = EmuCoreClassPairs{};
        EmuAddressServices services;
        services.spaceIdSetting = [] { return g_spaceSetting; };
        services.machineIdSetting = [] { return g_machineSetting; };
        services.currentCore = [] { return g_core; };
        EMU_SetAddressServices(services);
    }
};

constexpr std::uint32_t kP = 0x11100000, kSP = 0x11000000, kUP = 0x11010000, kSD = 0x21000000,
                        kUD = 0x21010000, kD = 0x21100000;

std::string Text(int (*format)(char *, const ParAddress &), const ParAddress &a) {
    char buffer[64];
    return std::string(buffer, static_cast<std::size_t>(format(buffer, a)));
}

std::string Padded(const ParAddress &a, int width) {
    char buffer[64];
    return std::string(buffer, static_cast<std::size_t>(EMU_FormatAddressPadded(buffer, a, width)));
}

TEST_F(AddressTextTest, ShortAndFixedFormsWithTheirPrefixes) {
    struct Case {
        std::uint8_t space, machine;
        ParAddress address;
        const char *shortForm, *fixedForm;
    };
    const Case cases[] = {
        {0, 0, {0, kP, 0}, "P:0x0", "   P:00000000"},
        {0, 0, {0x1234ABCD0000FFFFull, kSD, 0}, "SD:0xFFFF", "  SD:0000FFFF"},
        {0x01, 0, {0x1000, kP | 5, 0}, "P:0x5::0x1000", "   P:0005::00001000"},
        {0x02, 0, {0x1000, kP | 5, 0}, "P:0x5:0x1000", "   P:0005:00001000"},
        {0x01, 0, {0x1000, kP | 5, 0x100}, "P:0x1000", "   P:00001000"}, // no space of its own
        {0x01, 0, {0x20, 0x000C0000, 0}, "DBG:0x20", " DBG:00000020"},   // DBG: space 0
        {0x01, 0, {0x20, 0x000C0001, 0}, "DBG:0x1::0x20", " DBG:0001::00000020"},
        {0x01, 1, {0x40, kSD | 0x40000000 | 0x3A, 0}, "A:0x3A:0x40", "   A:3A:00000040"}, // machine
        {0x01, 0, {0x40, kSD | 0x40000000 | 0x3A, 0}, "A:0x40", "   A:00000040"},
    };
    for (const Case &c : cases) {
        g_spaceSetting = c.space;
        g_machineSetting = c.machine;
        EXPECT_EQ(Text(EMU_FormatAddress, c.address), c.shortForm);
        EXPECT_EQ(Text(EMU_FormatAddressFixed, c.address), c.fixedForm);
    }
    // The class name is the lookup's: bit 30 reads as the A form there.
    g_spaceSetting = 0;
    char buffer[64];
    EXPECT_EQ(EMU_FormatAddressRangeZ(buffer, {0x1000, kP, 0}, {0x1FFF, kP, 0}), 16);
    EXPECT_STREQ(buffer, "P:0x1000--0x1FFF");
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(EMU_FormatAccessClass(buffer, kUD, 0))), "UD:");
}

TEST_F(AddressTextTest, PaddedFormsFitTheWidthAndMarkTheCut) {
    struct Case {
        ParAddress address;
        int width;
        const char *text;
        int cutMark;
    };
    const Case cases[] = {
        {{0, kP, 0}, 0, "P:00000000", -1},
        {{0x1000, kP, 0}, 16, "      P:00001000", -1},
        {{0x1000, kP, 0}, 13, "   P:00001000", -1},
        {{0x1000, kP, 0}, 10, "P:00001000", -1},
        {{0x1000, kP, 0}, 8, "P:001000", -1},
        {{0x10000000, kSD, 0}, 9, "SD:10.000", 5},
        {{0x12345678, kP, 0}, 6, "345678", 0},
        {{0xFFFF0000, kSD, 0}, 9, "SD:F.0000", 4}, // the first of two runs as long
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Padded(c.address, c.width), c.text) << c.width;
        EXPECT_EQ(EMU_AddressCutMark(), c.cutMark) << c.text;
    }
    char range[64];
    const int n = EMU_FormatAddressRangePadded(range, {0x1000, kP, 0}, {0x1FFF, kP, 0}, 16);
    EXPECT_EQ(std::string(range, static_cast<std::size_t>(n)), "P:1000--00001FFF");
}

TEST_F(AddressTextTest, OpenClassesAreCompletedFromTheCurrentCore) {
    struct Case {
        bool program; // the program completer, else the data completer
        EmuCoreClassPairs core;
        ParAddress in, out;
    };
    const EmuCoreClassPairs user{kUP, 0x10000, kUD, 0x20000, true};
    const Case cases[] = {
        {false, user, {0x10, 0, 0x100}, {0x10, kUD, 0}},                // unqualified: the core's data class
        {false, user, {0x10, kP | 7, 0x100}, {0x10, kUP | 7, 0x10000}}, // P: takes the program pair
        {false, user, {0x10, 0x31100000, 0}, {0x10, kUD, 0}},
        {false, user, {0x10, 0x39100000, 0}, {0x10, kSD, 0}},
        {false, {}, {0x10, 3, 0}, {0x10, kSD | 3, 0}},               // last resort SD:, space kept
        {false, user, {0x10, kSP, 0}, {0x10, kSP, 0}},               // explicit: unchanged
        {false, user, {0x10, 0x00190000, 0}, {0x10, 0x00190000, 0}}, // class kind 9: never
        {true, user, {0x10, kD, 0}, {0x10, kUD, 0x20000}},           // D: takes the data pair
        {true, user, {0x10, 0x31100000, 0}, {0x10, kUP, 0}},
        {true, user, {0x10, 0x39100000, 0}, {0x10, kSP, 0}},
        {true, user, {0x10, 4, 0x100}, {0x10, kUP | 4, 0}},
        {true, {}, {0x10, 4, 0x104}, {0x10, kSP, 0}}, // last resort exactly SP:, space dropped
    };
    for (const Case &c : cases) {
        g_core = c.core;
        ParAddress a = c.in;
        (c.program ? EMU_AddressDefaultProgramClass : EMU_AddressDefaultDataClass)(&a);
        EXPECT_EQ(a, c.out) << std::hex << c.in.access << " program " << c.program;
    }
    ParAddress vm{0, 0x000E0000, 0}, sp{0, kSP, 0};
    EMU_AddressSetEAccess(&vm);
    EMU_AddressSetEAccess(&sp);
    EXPECT_EQ(vm.access, 0x000E0000u);
    EXPECT_EQ(sp.access, 0x91000000u);
}

TEST_F(AddressTextTest, ColumnWidthsAndTheTracePrefixFollowTheSettings) {
    EMU_UpdateAddressColumnWidths();
    EXPECT_EQ(EMU_AddressColumnNarrow(), 12);
    EXPECT_EQ(EMU_AddressColumnWide(), 22);
    g_spaceSetting = 0x80;
    EMU_UpdateAddressColumnWidths();
    EXPECT_EQ(EMU_AddressColumnNarrow(), 19);
    EXPECT_EQ(EMU_AddressColumnWide(), 29);

    char buffer[8];
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(EMU_FormatTraceAccessPrefix(buffer))), "e:");
    g_core.valid = true;
    EXPECT_EQ(EMU_FormatTraceAccessPrefix(buffer), 0);
}

} // namespace

namespace {

// What a printer writes at the window output, the cut sign shown as '~'.
template <typename Fn> std::string Printed(Fn print) {
    char buffer[128] = {};
    WIN_SetOutputToString(buffer, sizeof buffer - 1);
    WIN_Sink().ops->SetCursor(0, 0);
    print();
    std::string text(buffer, static_cast<std::size_t>(WIN_Sink().cursorColumn));
    std::replace(text.begin(), text.end(), EMU_CUT_SIGN, '~');
    return text;
}

} // namespace

TEST_F(AddressTextTest, PrintersWriteTheTextsWithTheCutSign) {
    const ParAddress p{0x1000, kP, 0}, sd{0x10000000, kSD, 0};
    struct Case {
        std::function<void()> print;
        std::string text;
    } cases[] = {
        {[&] { EMU_PrintAddress(p, 14); }, "    P:00001000"},
        {[&] { EMU_PrintAddress(p, 0); }, "P:00001000"},
        {[&] { EMU_PrintAddress(sd, 9); }, "SD:10~000"},
        {[&] {
             EMU_PrintAddress({0x12345678, kP, 0}, 6);
         },
         "~45678"},
        {[&] { EMU_PrintAddress(p, 500); }, std::string(53, ' ') + "P:00001000"},
        {[&] {
             EMU_PrintAddressRangePadded(p, {0x1FFF, kP, 0}, 0);
         },
         "P:00001000--00001FFF"},
        {[&] {
             EMU_PrintAddressRange(p, {0x1FFF, kP, 0});
         },
         "P:0x1000--0x1FFF"},
        {[&] { EMU_PrintAddressText(p); }, "P:0x1000"},
        {[&] { EMU_PrintAccessClass(kUD, 0); }, "UD:"},
        {[] { EMU_PrintHex32Padded(0xABC, 0); }, "00000ABC"},
        {[] { EMU_PrintHex32Padded(0xABC, 10); }, "  00000ABC"},
        {[] { EMU_PrintHex32Padded(0x10000000, 6); }, "10~000"},
        {[] { EMU_PrintHex32Padded(0x12345678, 4); }, "~678"},
        {[] { EMU_PrintHex0x(0xABC); }, "0xABC"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Printed(c.print), c.text);
}
