#include "win/output/format.h"

#include "cmd/num/timeval.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class FormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        WIN_FormatResetState();
        WIN_SinkResetState();
    }
    void TearDown() override {
        WIN_FormatResetState();
        WIN_SinkResetState();
    }
};

// Runs a formatter into a guarded buffer; checks the returned length and that nothing was written
// behind it.
std::string Fmt(const std::function<int(char *)> &f) {
    char buffer[200];
    std::memset(buffer, '#', sizeof buffer);
    int n = f(buffer);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 190);
    EXPECT_EQ(buffer[n], '#') << "written past the returned length";
    return std::string(buffer, static_cast<size_t>(n));
}

std::string Printf(const char *format, auto... args) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Prints through the sink into a character line and returns what was written up to the cursor.
std::string Printed(const std::function<void()> &print) {
    char line[200];
    std::memset(line, '#', sizeof line);
    WIN_SeamOutputToString(line, 190);
    print();
    int end = WIN_Sink().cursorColumn;
    return std::string(line, static_cast<size_t>(std::min(end, 190)));
}

const std::uint64_t kValues[] = {0,
                                 1,
                                 9,
                                 10,
                                 15,
                                 16,
                                 99,
                                 100,
                                 255,
                                 256,
                                 4095,
                                 65535,
                                 65536,
                                 99999,
                                 100000,
                                 1234567,
                                 0x7FFFFFFF,
                                 0x80000000,
                                 0xFFFFFFFF,
                                 0x100000000ull,
                                 999999999999ull,
                                 0x123456789ABCDEFull,
                                 0x7FFFFFFFFFFFFFFFull,
                                 0x8000000000000000ull,
                                 0xFFFFFFFFFFFFFFFFull};

TEST_F(FormatTest, DecimalAndHexAgreeWithPrintf) {
    for (std::uint64_t v : kValues) {
        auto u32 = static_cast<std::uint32_t>(v);
        auto s32 = static_cast<std::int32_t>(u32);
        auto s64 = static_cast<std::int64_t>(v);
        SCOPED_TRACE(v);
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatUDec(b, u32); }), Printf("%u", u32));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatSDec(b, s32); }), Printf("%d", s32));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatUDec64(b, v); }), Printf("%" PRIu64, v));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatSDec64(b, s64); }), Printf("%" PRId64, s64));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatUDecRight10(b, u32); }), Printf("%10u", u32));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatSDecRight11(b, s32); }), Printf("%11d", s32));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatUDec64Right20(b, v); }), Printf("%20" PRIu64, v));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatSDec64Right21(b, s64); }), Printf("%21" PRId64, s64));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatDec10Z(b, u32); }), Printf("%010u", u32));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatDec64Z20(b, v); }), Printf("%020" PRIu64, v));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatDec5Z(b, u32); }), Printf("%05u", u32 % 100000));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatHex(b, u32); }), Printf("%X", u32));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatHex16(b, u32); }), Printf("%04X", u32 & 0xFFFF));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatHex32(b, u32); }), Printf("%08X", u32));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatHex64(b, u32, static_cast<std::uint32_t>(v >> 32)); }),
                  Printf("%016" PRIX64, v));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatHex64Min(b, v); }), Printf("%" PRIX64, v));
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatHexDigits(b, v, 5); }),
                  Printf("%05" PRIX64, v & 0xFFFFF));
        std::string bin;
        for (int i = 63; i >= 0; --i) {
            bin.push_back(static_cast<char>('0' + ((v >> i) & 1)));
        }
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatBin64(b, v); }), bin);
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatBinDigits(b, v, 12); }), bin.substr(52));
    }
}

struct Case {
    const char *name;
    std::function<int(char *)> format;
    const char *expected;
};

TEST_F(FormatTest, FixedFormsGiveTheirExactTexts) {
    const Case cases[] = {
        {"HexMin 10", [](char *b) { return WIN_FormatHexMin(b, 10); }, "0A"},
        {"HexMin 9", [](char *b) { return WIN_FormatHexMin(b, 9); }, "9"},
        {"HexMin 0x1234", [](char *b) { return WIN_FormatHexMin(b, 0x1234); }, "1234"},
        {"HexMinPlain 10", [](char *b) { return WIN_FormatHexMinPlain(b, 10); }, "A"},
        {"HexLeadDigit ABC", [](char *b) { return WIN_FormatHexLeadDigit(b, 0xABC); }, "0ABC"},
        {"HexLeadDigit 0x9F", [](char *b) { return WIN_FormatHexLeadDigit(b, 0x9F); }, "9F"},
        {"HexRight8 300", [](char *b) { return WIN_FormatHexRight8(b, 300); }, "    012C"},
        {"HexRight8 12", [](char *b) { return WIN_FormatHexRight8(b, 12); }, "      0C"},
        {"Hex0x 5", [](char *b) { return WIN_FormatHex0x(b, 5); }, "0x5"},
        {"SHex0x -16", [](char *b) { return WIN_FormatSHex0x(b, -16); }, "-0x10"},
        {"Hex0x8", [](char *b) { return WIN_FormatHex0x8(b, 0x1AB); }, "0xAB"},
        {"Hex0x64 high", [](char *b) { return WIN_FormatHex0x64(b, 0x100000005ull); }, "0x100000005"},
        {"Hex0x64 low", [](char *b) { return WIN_FormatHex0x64(b, 12); }, "0x0C"},
        {"Hex0x64Plain", [](char *b) { return WIN_FormatHex0x64Plain(b, 12); }, "0xC"},
        {"SHex0x64", [](char *b) { return WIN_FormatSHex0x64(b, -0x1FFFFFFFFll); }, "-0x1FFFFFFFF"},
        {"Hex64LeadDigit", [](char *b) { return WIN_FormatHex64LeadDigit(b, 0xA00000001ull); }, "0A00000001"},
        {"HexMasked nibbles", [](char *b) { return WIN_FormatHexMasked(b, 0x12345678, 0x00F0000F); },
         "0x12x4567x"},
        {"HexMasked bits", [](char *b) { return WIN_FormatHexMasked(b, 0x5, 0x2); }, "0y000001x1"},
        {"Hex64Masked wide", [](char *b) { return WIN_FormatHex64Masked(b, 0x100000000ull, 0xFull); },
         "0x000000010000000x"},
        {"UDecRight 5", [](char *b) { return WIN_FormatUDecRight(b, 1234567, 5); }, "34567"},
        {"UDecRight3", [](char *b) { return WIN_FormatUDecRight3(b, 7); }, "  7"},
        {"UDecDot", [](char *b) { return WIN_FormatUDecDot(b, 5); }, "5."},
        {"SDecDot", [](char *b) { return WIN_FormatSDecDot(b, -5); }, "-5."},
        {"UDec64Dot", [](char *b) { return WIN_FormatUDec64Dot(b, 5); }, "5."},
        {"Centered 5", [](char *b) { return WIN_FormatUDecCentered10(b, 5); }, "    5.    "},
        {"Centered long", [](char *b) { return WIN_FormatUDecCentered10(b, 4000000000u); }, "4000000000"},
        {"SDec64Right16", [](char *b) { return WIN_FormatSDec64Right16(b, -42); }, "             -42"},
        {"LastDigit", [](char *b) { return WIN_FormatLastDigit(b, 1234); }, "4"},
        {"Count10 e9", [](char *b) { return WIN_FormatCount10(b, 1234567890123ll); }, "   1234.e9"},
        {"Count10 -e6", [](char *b) { return WIN_FormatCount10(b, -123456789); }, "   -123.e6"},
        {"Count10 5", [](char *b) { return WIN_FormatCount10(b, 5); }, "        5."},
        {"Count10 -5", [](char *b) { return WIN_FormatCount10(b, -5); }, "       -5."},
        {"Count10 e12", [](char *b) { return WIN_FormatCount10(b, 2000000000000000ll); }, "  2000.e12"},
        {"Percent low", [](char *b) { return WIN_FormatPercent(b, 12345); }, " 12.345%"},
        {"Percent mid", [](char *b) { return WIN_FormatPercent(b, 12345678); }, "12345.6%"},
        {"Percent high", [](char *b) { return WIN_FormatPercent(b, 123456789); }, " 123456%"},
        {"Percent over", [](char *b) { return WIN_FormatPercent(b, 1000000000); }, ">999999%"},
        {"Percent -2", [](char *b) { return WIN_FormatPercent(b, -2); }, "   -    "},
        {"Percent -5", [](char *b) { return WIN_FormatPercent(b, -5); }, " <0.001%"},
        {"Frequency 1.5M", [](char *b) { return WIN_FormatFrequency(b, 1500000); }, "1.5MHz"},
        {"Frequency 12K", [](char *b) { return WIN_FormatFrequency(b, 12000); }, "12.0KHz"},
        {"Frequency 500", [](char *b) { return WIN_FormatFrequency(b, 500); }, "500.Hz"},
        {"Rounded 1.234M", [](char *b) { return WIN_FormatFrequencyRounded(b, 1234567); }, "1.234MHz"},
        {"Rounded 1000.M", [](char *b) { return WIN_FormatFrequencyRounded(b, 999999999); }, "1000.MHz"},
        {"Rounded 12.5K", [](char *b) { return WIN_FormatFrequencyRounded(b, 12500); }, "12.5KHz"},
        {"Rounded G", [](char *b) { return WIN_FormatFrequencyRounded(b, 2000000000); }, "2.0GHz"},
        {"Rounded huge", [](char *b) { return WIN_FormatFrequencyRounded(b, 123456000000000ull); },
         "123456GHz"},
        {"Bytes", [](char *b) { return WIN_FormatBytesScaled(b, 2048); }, "2.048KB"},
        {"BinMin", [](char *b) { return WIN_FormatBinMin(b, 256); }, "0000000100000000"},
        {"Bin0y64", [](char *b) { return WIN_FormatBin0y64(b, 5); }, "0y00000101"},
        {"Bin0yDigits", [](char *b) { return WIN_FormatBin0yDigits(b, 5, 3); }, "0y101"},
        {"BinMasked", [](char *b) { return WIN_FormatBinMasked(b, 0x100, 0x1); }, "000000010000000x"},
        {"BinMasked64", [](char *b) { return WIN_FormatBinMasked64(b, 1, 3); }, "000000xx"},
        {"EnergyScaled n", [](char *b) { return WIN_FormatEnergyScaled(b, 1500); }, "   1.500nJ"},
        {"EnergyScaled 0", [](char *b) { return WIN_FormatEnergyScaled(b, 0); }, "   0.000  "},
        {"EnergyScaled small", [](char *b) { return WIN_FormatEnergyScaled(b, -7); }, "  -0.007nJ"},
        {"PowerScaled m", [](char *b) { return WIN_FormatPowerScaled(b, 2500000000ll); }, "   2.500mW"},
        {"PowerScaled J", [](char *b) { return WIN_FormatPowerScaled(b, 12000000000000ll); }, "  12.000W "},
        // Rounding up to 1000 of a unit moves to the next unit instead of losing the leading digit.
        {"EnergyScaled carry", [](char *b) { return WIN_FormatEnergyScaled(b, 999999600); }, "   1.000mJ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fmt(c.format), c.expected);
    }
}

TEST_F(FormatTest, PlainExportDropsMarkersUnitsAndPercent) {
    WIN_SetPlainExportMode(true);
    const Case cases[] = {
        {"UDecDot", [](char *b) { return WIN_FormatUDecDot(b, 5); }, "5"},
        {"UDec64Dot", [](char *b) { return WIN_FormatUDec64Dot(b, 5); }, "5 "},
        {"Count10", [](char *b) { return WIN_FormatCount10(b, 5); }, "        5 "},
        {"Percent", [](char *b) { return WIN_FormatPercent(b, 12345); }, " 12.345 "},
        {"Percent negative", [](char *b) { return WIN_FormatPercent(b, -2); }, "      0 "},
        {"Percent over", [](char *b) { return WIN_FormatPercent(b, 2000000000); }, "9999999 "},
        {"Frequency", [](char *b) { return WIN_FormatFrequency(b, 1500000); }, "1500000"},
        {"EnergyScaled", [](char *b) { return WIN_FormatEnergyScaled(b, 1500); }, "   1.50e-9"},
        {"EnergyScaled J", [](char *b) { return WIN_FormatEnergyScaled(b, 12000000000000ll); }, "  12.000  "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fmt(c.format), c.expected);
    }
    EXPECT_EQ(Printed([] { WIN_PrintUDecRight5Dot(5); }), "    5 ");
    WIN_SetPlainExportMode(false);
    WIN_SetUnitFree(true);
    EXPECT_EQ(Fmt([](char *b) { return WIN_FormatPowerScaled(b, 2500000); }), "   2.50e-6");
    EXPECT_EQ(Printed([] { WIN_PrintEnergy(12800000000ll); }), "        1.000000000 ");
}

TEST_F(FormatTest, PrintFormsWriteTheFormattedTextAtTheCursor) {
    EXPECT_EQ(Printed([] { WIN_PrintEnergy(12800000000ll); }), "        1.000000000J");
    EXPECT_EQ(Printed([] { WIN_PrintPower(-6400000000ll); }), "       -0.500000000W");
    EXPECT_EQ(Printed([] { WIN_PrintSDecRight10(-123456789); }), "-123456789");
    EXPECT_EQ(Printed([] { WIN_PrintSDecRight10(-1234567890); }), "**********");
    EXPECT_EQ(Printed([] { WIN_PrintSDecRight11(-7); }), "         -7");
    EXPECT_EQ(Printed([] { WIN_PrintUDecRight8Dot(42); }), "      42.");
    EXPECT_EQ(Printed([] { WIN_PrintHex64Right16(0x1F); }), "              1F");
    EXPECT_EQ(Printed([] { WIN_PrintHex64Right16(0x100000000ull); }), "0000000100000000");
    EXPECT_EQ(Printed([] { WIN_PrintOct9(0777); }), "777");
    EXPECT_EQ(Printed([] { WIN_PrintOct16(0x8000); }), "100000");
    EXPECT_EQ(Printed([] { WIN_PrintOct32(0xFFFFFFFF); }), "37777777777");
    EXPECT_EQ(Printed([] { WIN_PrintOct64(01234567); }), "000000000000000001234567");
    EXPECT_EQ(Printed([] { WIN_PrintStringPadded("abcdef", 4); }), "abcd");
    EXPECT_EQ(Printed([] { WIN_PrintStringPadded("ab", 4); }), "ab  ");
    EXPECT_EQ(Printed([] { WIN_PrintCut("abc", 5); }), "  abc");
    EXPECT_EQ(Printed([] { WIN_PrintCut("abcdefg", 5); }), "abcd\x1D");
    EXPECT_EQ(Printed([] { WIN_PrintTail("abcdefg", 5); }), "cdefg");
    EXPECT_EQ(Printed([] { WIN_PrintTail("ab", 5); }), "   ab");
}

TEST_F(FormatTest, TimeFieldsTrimTheNumberCoreOfTheirFields) {
    for (std::int64_t t :
         {std::int64_t{0}, NUM_TICKS_PER_SECOND, -NUM_TICKS_PER_MILLISECOND * 3, std::int64_t{12800}}) {
        char field[22];
        NUM_FormatTime10(field, t, false);
        std::string f(field, 10);
        std::string trimmed = f.substr(f.find_first_not_of(' '));
        for (int i = 0; i < 2 && !trimmed.empty() && trimmed.back() == ' '; ++i) {
            trimmed.pop_back();
        }
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatTimeTrimmed(b, t); }), trimmed);
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatTime(b, t); }), f);
        NUM_FormatTimeSeconds22(field, t);
        std::string s(field, 22);
        s = s.substr(s.find_first_not_of(' '));
        if (s.back() == ' ') {
            s.pop_back();
        }
        EXPECT_EQ(Fmt([&](char *b) { return WIN_FormatTimeSecondsTrimmed(b, t); }), s);
    }
}

TEST_F(FormatTest, NetworkAddressesMonthsAndDecimalParsing) {
    char text[32];
    EXPECT_EQ(WIN_FormatMacAddress(text, 0xFFFF001B21A2B3C4ull), 17);
    EXPECT_STREQ(text, "00-1B-21-A2-B3-C4");
    EXPECT_EQ(WIN_FormatIpv4(text, 0xC0A80001), 11);
    EXPECT_STREQ(text, "192.168.0.1");
    EXPECT_STREQ(WIN_MonthName(1), "Jan");
    EXPECT_STREQ(WIN_MonthName(12), "Dec");
    EXPECT_STREQ(WIN_MonthName(13), "   ");
    EXPECT_STREQ(WIN_MonthName(0), "   ");
    EXPECT_STREQ(WIN_MonthNameLong(9), "September");

    const struct {
        const char *text;
        bool ok;
        std::uint32_t value;
    } parses[] = {{"0", true, 0},
                  {"000", true, 0},
                  {"42", true, 42},
                  {"4294967295", true, 0xFFFFFFFF},
                  {"0004294967295", true, 0xFFFFFFFF},
                  {"4294967296", false, 0},
                  {"99999999999", false, 0},
                  {"", false, 0},
                  {"12a", false, 0},
                  {"-1", false, 0}};
    for (const auto &p : parses) {
        std::uint32_t v = 77;
        EXPECT_EQ(WIN_ParseDecimal(p.text, &v), p.ok) << p.text;
        if (p.ok) {
            EXPECT_EQ(v, p.value) << p.text;
        }
    }
    EXPECT_EQ(WIN_MaxDecimalDigits(), 617);
}

TEST_F(FormatTest, HexBytesReturnTheByteSum) {
    const std::uint8_t bytes[] = {0x01, 0xFF, 0x10};
    char text[8];
    EXPECT_EQ(WIN_FormatHexBytes(text, bytes, 3), 0x110u);
    EXPECT_EQ(std::string(text, 6), "01FF10");
}

class CellOutput : public FormatTest {
protected:
    std::vector<WinCell> cells = std::vector<WinCell>(40, WinCell{'#', 0});
    void Select(int n) {
        cells.assign(static_cast<size_t>(n), WinCell{'#', 0});
        WIN_SeamOutputToCells(cells.data(), n);
    }
    std::vector<std::uint32_t> Codes() const {
        std::vector<std::uint32_t> out;
        for (const WinCell &c : cells) {
            out.push_back(c.code);
        }
        return out;
    }
};

TEST_F(CellOutput, PercentBarFillsWholeAndPartialCells) {
    WIN_SeamSetCellPixels(8);
    const struct {
        std::int32_t value;
        bool log;
        int full;
        std::uint32_t partial; // 0: none
    } bars[] = {
        {50000, false, 10, 0},          // 50 % of 20 cells
        {50625, false, 10, 0xE05F + 1}, // one more pixel
        {1000, true, 0, 4},             // 1 % on the log scale: empty but marked
        {0, false, 0, 0},               // nothing at all
        {100000, true, 20, 0},          // full log bar
        {250000, false, 20, 0},         // above 100 % stops at the field's end
    };
    for (const auto &b : bars) {
        Select(30);
        WIN_PrintPercentBar(nullptr, b.value, 20, 22, b.log);
        SCOPED_TRACE(b.value);
        EXPECT_EQ(WIN_Sink().cursorColumn, 22);
        for (int i = 0; i < b.full; ++i) {
            EXPECT_EQ(cells[i].code, 0xE05Fu + 8) << i;
            EXPECT_EQ(cells[i].attribute, 0x2000000u);
        }
        if (b.partial != 0) {
            EXPECT_EQ(cells[b.full].code, b.partial);
        } else if (b.full < 22) {
            EXPECT_EQ(cells[b.full].code, 32u);
        }
        EXPECT_EQ(cells[22].code, '#') << "bar ran past its field";
    }
}

TEST_F(CellOutput, FittedTextKeepsItsTailBehindTheCutMark) {
    const struct {
        const char *text;
        int n;
        std::vector<std::uint32_t> codes;
    } fits[] = {
        {"ab", 4, {'a', 'b', ' ', ' '}},
        {"abcdef", 4, {29, 'd', 'e', 'f'}},
        {"\xE4\xB8\xAD"
         "b",
         3,
         {0x4E2D, 0xFFFFFFFF, 'b'}}, // wide character fits exactly
        {"a\xE4\xB8\xAD"
         "bc",
         4,
         {29, 29, 'b', 'c'}}, // cut through the wide character
        {"a\xFF"
         "b",
         3,
         {'a', '?', 'b'}},           // invalid UTF-8 shows as '?'
        {"\xE4\xB8", 2, {'?', '?'}}, // truncated sequence
    };
    for (const auto &f : fits) {
        Select(f.n + 1);
        WIN_PrintFitted(f.text, f.n);
        auto codes = Codes();
        EXPECT_EQ(std::vector<std::uint32_t>(codes.begin(), codes.begin() + f.n), f.codes) << f.text;
        EXPECT_EQ(cells[static_cast<size_t>(f.n)].code, '#') << f.text;
    }
    std::string huge(20000, 'x');
    huge.back() = 'z';
    Select(11);
    WIN_PrintFitted(huge.c_str(), 10);
    EXPECT_EQ(cells[0].code, 29u);
    EXPECT_EQ(cells[9].code, 'z');
    EXPECT_EQ(cells[10].code, '#');
}

TEST_F(CellOutput, TextCellsUseTheCharacterMapsAndAttributeSteps) {
    WinCharDisplay &cd = WIN_CharDisplay();
    cd.charMap['a'] = 'A';
    cd.alternateMap['a'] = 'Z';
    Select(8);
    WIN_PrintTextCells("a b", 3, 0x100, 0xFC42, 0);
    EXPECT_EQ(cells[0].code, 'A' | 0x100u);
    EXPECT_EQ(cells[0].attribute, 0xFC42u);
    EXPECT_EQ(cells[3].code, '#');

    Select(8);
    WIN_PrintTextCells("aa", 2, 0, 0xFC42, std::uint64_t{1} << 32);
    EXPECT_EQ(cells[0].attribute, 0xFC42u);
    EXPECT_EQ(cells[1].attribute, 0xFC43u);

    cd.blankMarker = true;
    cd.alternateOn = true;
    Select(8);
    WIN_PrintTextCells("a b", 3, 0, 0xFC42, 0);
    EXPECT_EQ(cells[0].code, 'Z');
    EXPECT_EQ(cells[0].attribute, 0x0042u);
    EXPECT_EQ(cells[1].code, 32u);
    EXPECT_EQ(cells[1].attribute, 0x0042u);

    // A length beyond the scratch buffer is cut to it, not written past it.
    cd.blankMarker = false;
    std::string longText(5000, 'q');
    Select(4);
    WIN_PrintTextCells(longText.c_str(), 5000, 0, 0, 0);
    EXPECT_EQ(WIN_Sink().cursorColumn, WIN_CELL_SCRATCH_SIZE);
}

TEST_F(CellOutput, PrintfSplitsLinesAndBlanksTheirRest) {
    Select(6);
    WIN_Sink().attribute = std::uint64_t{0x7000} << 32;
    WIN_Printf("%s\n%d", "ab", 42);
    EXPECT_EQ(cells[0].code, 'a');
    EXPECT_EQ(cells[2].code, 32u);
    EXPECT_EQ(cells[5].attribute, 0x7000u);
    EXPECT_EQ(WIN_Sink().cursorLine, 1);
    EXPECT_EQ(WIN_Sink().cursorColumn, 2);

    std::string longText(3000, 'y');
    Select(4);
    WIN_Printf("%s", longText.c_str());
    EXPECT_EQ(WIN_Sink().cursorColumn, 1023);
}

TEST_F(CellOutput, HexCellsUseTheCurrentAttribute) {
    WIN_Sink().attribute = (std::uint64_t{0x8100} << 32) | 0x10000;
    WinCell hex[2];
    WIN_MakeHexCells(hex, 0xA7);
    EXPECT_EQ(hex[0].code, 'A' | 0x10000u);
    EXPECT_EQ(hex[1].code, '7' | 0x10000u);
    EXPECT_EQ(hex[1].attribute, 0x8100u);
}

} // namespace
